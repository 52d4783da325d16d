/*
 * Answers where the user's home, temporary files, program data and the running executable are,
 * from the environment first where a variable exists for it. app_data_directory builds on
 * home_directory, which falls back to the user database; the values are read afresh on each call.
 */
#include "shell/seam/platform_facts.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tressio::shell {

namespace {

std::optional<std::string> home_from_user_database() {
    // sysconf gives -1 when it has no limit to suggest; 16384 bytes then serve.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry is reported as success with a null result, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_dir ||
        !*result->pw_dir)
        return std::nullopt;
    return std::string(result->pw_dir);
}

}  // namespace

std::optional<std::string> home_directory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    return home_from_user_database();
}

std::string temp_directory() {
    // TMPDIR is taken verbatim, even when empty. Linux has no per-user temporary directory
    // of its own to ask for.
    if (const char* tmpdir = std::getenv("TMPDIR"))
        return tmpdir;
    return "/tmp";
}

std::optional<std::string> app_data_directory(std::string_view identifier) {
    std::string base;
    // Relative XDG paths are invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::optional<std::string> home = home_directory();
        if (!home)
            return std::nullopt;
        base = *home + "/.local/share";
    }
    // Neither branch leaves `base` empty, so back() is valid here.
    if (base.back() != '/')
        base += '/';
    return base + std::string(identifier);
}

std::optional<std::string> executable_path() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        // readlink cuts a long path silently and adds no terminator; a full buffer may hold a cut
        // path, so it is doubled and read again.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

Accelerator::Modifier primary_modifier() {
    return Accelerator::control;
}

}  // namespace tressio::shell
