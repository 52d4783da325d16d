/*
 * Makes a folder for the program's runtime files and returns its path only after checking its
 * type, owner and mode.
 */
#include "shell/gtk/runtime_directory.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::gtk {

std::optional<std::string> private_runtime_directory(std::string_view below) {
    const std::string relative(below);  // an empty element adds nothing to the path
    GCharPtr path(g_build_filename(g_get_user_runtime_dir(), "tressio-desktop", relative.c_str(), nullptr));
    if (g_mkdir_with_parents(path.get(), 0700) != 0)
        return std::nullopt;
    GStatBuf info;
    // lstat looks at the name itself, so a link to a folder is refused.
    if (g_lstat(path.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return std::nullopt;
    // A mode of 0755 leaves 055 under the mask, so such a folder is closed first.
    if ((info.st_mode & 077) != 0 && g_chmod(path.get(), 0700) != 0)
        return std::nullopt;
    return std::string(path.get());
}

}  // namespace tressio::shell::gtk
