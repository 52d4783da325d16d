#include "app/data_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/unique_fd.h"

namespace tressio::app {

namespace {

std::optional<std::string> home_from_user_database() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_dir ||
        !*result->pw_dir)
        return std::nullopt;
    return std::string(result->pw_dir);
}

}  // namespace

std::optional<std::string> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    return home_from_user_database();
}

std::optional<std::string> app_data_dir(std::string_view identifier) {
    std::string base;
    // Relative XDG paths are invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::optional<std::string> home = home_dir();
        if (!home)
            return std::nullopt;
        base = *home + "/.local/share";
    }
    if (base.back() != '/')
        base += '/';
    return base + std::string(identifier);
}

void keep_app_data_dir_private(std::string_view identifier) {
    const std::optional<std::string> dir = app_data_dir(identifier);
    if (!dir)
        return;
    // Through a descriptor of the directory itself: a symbolic link at its name is not followed.
    UniqueFd fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    if ((info.st_mode & 07777) != 0700)
        ::fchmod(fd.get(), 0700);
}

}  // namespace tressio::app
