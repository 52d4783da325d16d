#include "app/log.h"

#include "app/unique_fd.h"
#include "shell/seam/platform_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tressio::app {

namespace {

constexpr std::string_view log_file_name = "tressio-desktop.log";

void write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

std::string log_path() {
    std::string path = shell::temp_directory();
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += log_file_name;
    return path;
}

void log_line(std::string_view message) {
    const std::string path = log_path();
    // The log usually lives in a world-writable directory, where another user could plant
    // a symbolic link or a file of their own at this fixed name: neither is written to.
    // The log is the user's own and private to them.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid())
        return;

    timespec now{};
    long long seconds = 0;
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec > 0)
        seconds = now.tv_sec;

    std::string line;
    line.reserve(message.size() + 32);
    line += "[unix ";
    line += std::to_string(seconds);
    line += "]  ";
    line += message;
    line += '\n';
    // One write per line, so concurrent appenders never split each other's lines.
    write_fully(fd.get(), line);
}

}  // namespace tressio::app
