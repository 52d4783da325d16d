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

#include "shell/accelerator.h"
#include "shell/config.h"
#include "shell/result.h"

namespace tressio::shell::services {

// Decodes encoded images (PNG, JPEG, ICO and what else the platform reads) into pixels. An
// image of more than `max_pixels` is refused, where the format allows from its header,
// before its pixels are decoded.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    virtual Result<Image> decode(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) = 0;
    // Reads a regular file only, never a device, FIFO, socket or directory.
    virtual Result<Image> load(const std::string& path, std::int64_t max_pixels) = 0;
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
    // The user clicked the notification itself, not one of its actions.
    std::function<void(std::uint32_t id)> clicked;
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

namespace tressio::shell::services {

// What a standard menu item does by itself, besides reaching the page.
enum class MenuAction { none, close_window, undo, redo, cut, copy, paste, select_all };

// What a menu item shows and does.
struct MenuItemFields {
    std::string id;  // reported back when the item is activated
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::optional<Image> icon;
    MenuAction action = MenuAction::none;
};

// One entry of a menu as the back end builds it.
struct MenuEntry : MenuItemFields {
    enum class Kind { text, check, separator, submenu, icon };
    Kind kind = Kind::text;
    std::vector<MenuEntry> children;  // a submenu's entries
};

// An entry of a menu was activated: `menu` is the number the menu was installed or popped
// up with, `item` the entry's id.
struct MenuActivation {
    std::string window_label;
    std::int64_t menu = 0;
    std::string item;
};
using MenuActivationHandler = std::function<void(const MenuActivation&)>;

// Menus in windows: a menu bar above a window's web view, and menus popped up at the pointer.
class MenuPort {
public:
    virtual ~MenuPort() = default;
    virtual void set_activation_handler(MenuActivationHandler handler) = 0;
    // Replaces the window's menu bar (if any) by one built from `entries`.
    virtual Status set_window_menu(std::string_view window_label, std::int64_t menu,
                                   const std::vector<MenuEntry>& entries) = 0;
    virtual void remove_window_menu(std::string_view window_label) = 0;
    // Pops the menu up at the pointer over the window.
    virtual Status popup(std::string_view window_label, std::int64_t menu, const std::vector<MenuEntry>& entries) = 0;
};

// One status item (tray icon) as the back end shows it.
struct TrayDescription {
    std::optional<Image> icon;
    bool icon_is_template = false;  // a hint for monochrome menu bars; no effect on Linux
    std::string tooltip;
    std::string title;
    bool visible = true;
    bool menu_on_left_click = true;
    std::int64_t menu = 0;  // the number activations report; 0 without a menu
    std::vector<MenuEntry> menu_entries;
    // Where the icon file goes; none for the program's own private directory.
    std::optional<std::string> icon_directory;
};

// An entry of a tray icon's menu was activated.
using TrayActivationHandler = std::function<void(std::int64_t tray, const std::string& item)>;

// Status items on the desktop's tray beside the program's own, which this port never touches.
class TrayPort {
public:
    virtual ~TrayPort() = default;
    virtual void set_activation_handler(TrayActivationHandler handler) = 0;
    // Creates the status item `tray` or brings it up to date with `description`. On an error
    // the item keeps showing what it showed before.
    virtual Status update(std::int64_t tray, const TrayDescription& description) = 0;
    virtual void remove(std::int64_t tray) = 0;
};

}  // namespace tressio::shell::services
