#pragma once

// What the platform-free services need of a back end, as narrow interfaces over plain data.
// Windows are reached through shell::Window and shell::Application.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One notification as the desktop's notification server is asked to show it.
struct NotificationRequest {
    // The server's id of a notification that this one replaces on screen, 0 for none.
    std::uint32_t replaces = 0;
    std::string app_name;
    std::string desktop_entry;  // the program's .desktop file, without the extension
    std::string title;
    std::string body;
    std::string icon;  // an icon name or a file path; empty for the program's own icon
    struct Action {
        std::string id;
        std::string label;
    };
    std::vector<Action> actions;
    bool silent = false;
};

// Why the server took a notification off the screen.
enum class NotificationClosed { expired, dismissed, closed_by_call, other };

// What the notification server reports back, by the server's id of a notification.
struct NotificationEvents {
    std::function<void(std::uint32_t id, const std::string& action)> action_invoked;
    std::function<void(std::uint32_t id, NotificationClosed reason)> closed;
};

// The desktop's notification server. Never waits for it: answers come through callbacks on
// the event loop, and none come after the port is destroyed.
class NotificationPort {
public:
    using Shown = std::function<void(Result<std::uint32_t> id)>;
    virtual ~NotificationPort() = default;
    virtual void set_events(NotificationEvents events) = 0;
    // `shown` gets the server's id for the notification, or why it was not shown.
    virtual void show(const NotificationRequest& request, Shown shown) = 0;
    virtual void close(std::uint32_t id) = 0;
};

}  // namespace tressio::shell::services
