#include "app/snapshot_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/data_dir.h"
#include "app/log.h"
#include "app/os_error.h"
#include "app/unique_fd.h"
#include "shell/base/utf8.h"
#include "shell/seam/platform_facts.h"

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

// The temporary file of a save is the snapshot's name, a dot and six letters or digits.
constexpr std::string_view temp_suffix = ".XXXXXX";

bool is_temporary_name(std::string_view name) {
    if (name.size() != snapshot_file_name.size() + temp_suffix.size() || !name.starts_with(snapshot_file_name) ||
        name[snapshot_file_name.size()] != '.')
        return false;
    const std::string_view random = name.substr(snapshot_file_name.size() + 1);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A save that ended between creating its temporary file and renaming it (the process was
// killed, the machine lost power) left that file behind; the next save removes it.
void remove_stale_temporaries(const std::string& dir) {
    std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (is_temporary_name(entry->d_name))
            ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
    }
}

// The rest of the file's text; nothing when a read fails or the text does not fit in memory.
std::optional<std::string> read_all(int fd) {
    try {
        std::string text;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0)
            text.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

Status write_replacing(const std::string& path, std::string_view text) {
    std::string temp_path = path + std::string(temp_suffix);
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
    std::string dir = shell::app_data_directory(identifier).value_or(shell::temp_directory());
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + std::string(snapshot_file_name);
}

Status save_snapshot(std::string_view identifier, std::string_view text) {
    const std::string path = snapshot_path(identifier);
    create_directories(parent_of(path));
    keep_app_data_dir_private(identifier);
    remove_stale_temporaries(parent_of(path));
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
    std::optional<std::string> text = read_all(fd.get());
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;
    return text;
}

}  // namespace tressio::app
