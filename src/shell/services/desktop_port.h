#pragma once

// The port through which services read facts about the desktop and the installation.

#include <optional>
#include <string>
#include <string_view>

namespace tressio::shell::services {

enum class BaseDirectory {
    home,
    data,
    config,
    cache,
    desktop,
    documents,
    downloads,
    pictures,
    temp,
    app_data,
    app_config,
    app_cache,
    app_log,
};

// Facts about the desktop and the installation.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    // None when the desktop defines no such directory for the user.
    virtual std::optional<std::string> base_directory(BaseDirectory directory, std::string_view identifier) = 0;
    // The web engine's version, e.g. "WebKitGTK 2.50.1".
    virtual std::string shell_version() = 0;
    // The kind of package the program was installed from, as the platform names it ("deb" for
    // a Debian package); none when it runs from elsewhere (a build tree).
    virtual std::optional<std::string> bundle_type() = 0;
};

}  // namespace tressio::shell::services
