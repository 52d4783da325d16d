#include "app/snapshot_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/data_dir.h"
#include "app/log.h"
#include "app/os_error.h"
#include "app/unique_fd.h"
#include "shell/utf8.h"

namespace tressio::app {

namespace {

constexpr std::string_view snapshot_file_name = "offline-snapshot.json";

// The snapshot holds clients' names and phone numbers: private to the user.
constexpr mode_t private_dir_mode = 0700;

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

void create_directories(const std::string& dir) {
    if (dir.empty() || ::mkdir(dir.c_str(), private_dir_mode) == 0 || errno == EEXIST)
        return;
    if (errno != ENOENT)
        return;
    create_directories(parent_of(dir));
    ::mkdir(dir.c_str(), private_dir_mode);
}

Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Error{os_error_text(errno)};
        }
        if (written == 0)
            return Error{"failed to write whole buffer"};
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status write_replacing(const std::string& path, std::string_view text) {
    std::string temp_path = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));  // created 0600
    if (!fd.valid())
        return Error{os_error_text(errno)};

    Status status = write_all(fd.get(), text);
    if (status && ::fsync(fd.get()) != 0)
        status = Error{os_error_text(errno)};
    if (!fd.close() && status)
        status = Error{os_error_text(errno)};
    if (status && ::rename(temp_path.c_str(), path.c_str()) != 0)
        status = Error{os_error_text(errno)};
    if (!status)
        ::unlink(temp_path.c_str());
    return status;
}

}  // namespace

std::string snapshot_path(std::string_view identifier) {
    std::string dir = app_data_dir(identifier).value_or(system_temp_dir());
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + std::string(snapshot_file_name);
}

Status save_snapshot(std::string_view identifier, std::string_view text) {
    const std::string path = snapshot_path(identifier);
    create_directories(parent_of(path));
    keep_app_data_dir_private(identifier);
    Status status = write_replacing(path, text);
    if (!status)
        log_line("снимок не записан: " + status.error().text);
    return status;
}

std::optional<std::string> load_snapshot(std::string_view identifier) {
    const std::string path = snapshot_path(identifier);
    // Only the file the program wrote: a symbolic link planted at its name is not followed.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return std::nullopt;
    std::string text;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
        text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    bool failed = false;
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (failed || !is_valid_utf8(text))
        return std::nullopt;
    return text;
}

}  // namespace tressio::app
