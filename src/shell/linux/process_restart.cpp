/*
 * Replaces the running program with a fresh start of itself in the same process and passes its
 * state through an environment variable. restart_process puts the state into the new environment,
 * and the restarted run collects it with take_restart_state. restart_idle_time gives the wait
 * before such a restart.
 */
#include "shell/seam/process_restart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace tressio::shell {

namespace {

constexpr const char* state_variable = "TRESSIO_RESTART_STATE";
// Tests shorten the wait; the front desk gets a few minutes.
constexpr const char* idle_variable = "TRESSIO_RESTART_IDLE_SECONDS";
constexpr std::chrono::seconds default_idle_time{300};

// The launcher's startup notification was this run's to finish; another run must not take it.
bool handed_on(std::string_view entry) {
    // The old state goes too, so that the new one is the variable's only entry.
    for (std::string_view name : {state_variable, "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> take_restart_state() {
    const char* value = std::getenv(state_variable);
    if (!value)
        return std::nullopt;
    // Copied before the variable is removed; children started later do not inherit it, and a
    // second call finds none.
    std::string state(value);
    ::unsetenv(state_variable);
    return state;
}

std::chrono::seconds restart_idle_time() {
    const char* value = std::getenv(idle_variable);
    if (!value)
        return default_idle_time;
    const std::string_view text(value);
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "10s" gives the default, "0" means no wait.
    if (error != std::errc{} || end != text.data() + text.size() || seconds < 0)
        return default_idle_time;
    return std::chrono::seconds(seconds);
}

Error restart_process(const std::string& program, const std::string& state) {
    std::vector<std::string> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (handed_on(*entry))
            kept.emplace_back(*entry);
    }
    kept.push_back(std::string(state_variable) + "=" + state);
    // These pointers lead into the strings of `kept`, which must not grow from here on.
    std::vector<char*> environment;
    for (std::string& entry : kept)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string name = program;
    char* const arguments[] = {name.data(), nullptr};
    // Whatever this run left open (libraries' descriptors without close-on-exec) stays with it.
    (void)::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program.c_str(), arguments, environment.data());
    // Reached only when execve failed. The descriptors were marked, not closed, so this run can go
    // on using them.
    return Error{"cannot start " + program + " again: " + std::strerror(errno)};
}

}  // namespace tressio::shell
