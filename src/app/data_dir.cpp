#include "app/data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/unique_fd.h"
#include "shell/seam/platform_facts.h"

namespace tressio::app {

void keep_app_data_dir_private(std::string_view identifier) {
    const std::optional<std::string> dir = shell::app_data_directory(identifier);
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
