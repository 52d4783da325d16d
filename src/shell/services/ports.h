#pragma once

// What the platform-free services need of a back end, as narrow interfaces over plain data.
// Windows are reached through shell::Window and shell::Application.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/config.h"
#include "shell/result.h"

namespace tressio::shell::services {

// Decodes encoded images (PNG, JPEG, ICO and what else the platform reads) into pixels.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    virtual Result<Image> decode(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<Image> load(const std::string& path) = 0;
};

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
    // "deb" when running from an installed package, none otherwise.
    virtual std::optional<std::string> bundle_type() = 0;
};

}  // namespace tressio::shell::services
