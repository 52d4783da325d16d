/*
 * Answers questions about the user's directories, the web engine and how the program was
 * installed. Directories come from GLib or from shared helpers, and an answer that does not exist
 * is an empty optional, not an error.
 */
#include "shell/gtk/desktop_ports.h"

#include <webkit2/webkit2.h>

#include <fstream>

#include "shell/gtk/gobject_ptr.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell::gtk {

namespace {

// The identifier is copied first because a string_view need not end in a null.
// "/home/user/.config" and "app" give "/home/user/.config/app".
std::string in(const char* base, std::string_view identifier) {
    GCharPtr path(g_build_filename(base, std::string(identifier).c_str(), nullptr));
    return path.get();
}

std::optional<std::string> special(GUserDirectory directory) {
    const char* path = g_get_user_special_dir(directory);
    // GLib gives null for a directory the user has not set up, and a string must not be made from
    // null.
    return path ? std::optional<std::string>(path) : std::nullopt;
}

}  // namespace

std::optional<std::string> GtkDesktop::base_directory(services::BaseDirectory directory, std::string_view identifier) {
    using services::BaseDirectory;
    switch (directory) {
        case BaseDirectory::home:
            return g_get_home_dir();
        case BaseDirectory::data:
            return g_get_user_data_dir();
        case BaseDirectory::config:
            return g_get_user_config_dir();
        case BaseDirectory::cache:
            return g_get_user_cache_dir();
        case BaseDirectory::desktop:
            return special(G_USER_DIRECTORY_DESKTOP);
        case BaseDirectory::documents:
            return special(G_USER_DIRECTORY_DOCUMENTS);
        case BaseDirectory::downloads:
            return special(G_USER_DIRECTORY_DOWNLOAD);
        case BaseDirectory::pictures:
            return special(G_USER_DIRECTORY_PICTURES);
        case BaseDirectory::temp:
            return temp_directory();
        case BaseDirectory::app_data:
            return app_data_directory(identifier);
        case BaseDirectory::app_config:
            return in(g_get_user_config_dir(), identifier);
        case BaseDirectory::app_cache:
            return in(g_get_user_cache_dir(), identifier);
        // Logs share the plain temporary directory; the identifier plays no part here.
        case BaseDirectory::app_log:
            return temp_directory();
    }
    // Reached only by a value outside the cases above.
    return std::nullopt;
}

std::string GtkDesktop::shell_version() {
    // These functions report the library loaded at run time, which may be newer than the headers
    // built against.
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

// Says "deb" only if the running executable is itself listed by the installed package, so a copy
// started from another folder does not count.
std::optional<std::string> GtkDesktop::bundle_type() {
    const std::optional<std::string> executable = executable_path();
    if (!executable)
        return std::nullopt;
    // dpkg lists every file of an installed package, one path a line.
    std::ifstream files("/var/lib/dpkg/info/" TRESSIO_PACKAGE_NAME ".list");
    // If the list cannot be opened, the loop does not run and the answer is empty.
    for (std::string line; std::getline(files, line);) {
        // The whole line has to match, as a longer path may begin with the same text.
        if (line == *executable)
            return "deb";
    }
    return std::nullopt;
}

}  // namespace tressio::shell::gtk
