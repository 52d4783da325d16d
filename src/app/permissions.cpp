/*
 * Defines what a page in the main window may ask of the native side. The lists are fixed at
 * compile time, and main_window_grant joins the first two into one grant, together with the window
 * label and the page contexts it holds for. Permission is by listing: the access check works from
 * the grant, so an operation in neither of those lists is refused. The accessors expose the
 * granted and refused shell operations as views of static arrays, valid for the whole run.
 */
#include "app/permissions.h"

#include <array>
#include <string>

namespace tressio::app {

namespace {

// The program's own commands, the same names that dispatch_command compares. A new command needs
// an entry here as well as a branch there, or pages cannot call it. They are kept apart from the
// shell's operations and so do not appear in granted_operations.
constexpr std::array native_commands = std::to_array<std::string_view>({"save_snapshot", "load_snapshot"});

// Each name here can be called by the launch page and by the remote panel alike, so an addition
// has to be acceptable for both.
constexpr std::array granted = std::to_array<std::string_view>({
    // Application
    "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
    "app.supports_multiple_windows", "app.add_listener", "app.remove_listener",
    // Events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // Images
    "image.from_rgba", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // Menus
    "menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at",
    "menu.items", "menu.get", "menu.popup", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_window_list_menu", "menu.set_as_help_menu", "menu.text", "menu.set_text", "menu.is_enabled",
    "menu.set_enabled", "menu.set_accelerator", "menu.is_checked", "menu.set_checked", "menu.set_icon",
    // Paths
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname", "path.extname",
    "path.basename", "path.is_absolute",
    // Resources
    "resources.close",
    // Tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_template", "tray.set_menu", "tray.set_show_menu_on_left_click", "tray.set_temp_dir",
    "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    // Web views
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // Windows: reading, plus show and focus; nothing else that changes a window.
    "window.list", "window.scale_factor", "window.inner_position", "window.outer_position", "window.inner_size",
    "window.outer_size", "window.is_fullscreen", "window.is_minimized", "window.is_maximized", "window.is_focused",
    "window.is_decorated", "window.is_resizable", "window.is_maximizable", "window.is_minimizable",
    "window.is_closable", "window.is_visible", "window.is_enabled", "window.is_always_on_top", "window.title",
    "window.theme", "window.current_monitor", "window.primary_monitor", "window.monitor_from_point",
    "window.available_monitors", "window.cursor_position", "window.activity_name", "window.scene_identifier",
    "window.toggle_maximize", "window.show", "window.set_focus",
    // Notifications
    "notification.is_permission_granted", "notification.request_permission", "notification.permission_state",
    "notification.check_permissions", "notification.notify", "notification.show", "notification.batch",
    "notification.cancel", "notification.get_pending", "notification.get_active", "notification.remove_active",
    "notification.register_action_types", "notification.register_listener", "notification.create_channel",
    "notification.delete_channel", "notification.list_channels",
    // Global hot keys: none. Shortcuts exist only as the native side registers them.
});
// The array takes its size from the initializer, so this is the one place that pins the count.
// Adding or dropping a name stops the build until the number is changed too, which keeps the list
// from growing unnoticed. The native commands are not counted.
static_assert(granted.size() == 110);

// Names known to be withheld. main_window_grant does not read this list: "window.close" is refused
// because it is absent from the granted list, not because it stands here. Moving an operation
// between the lists therefore means editing both, and the count above.
constexpr std::array refused = std::to_array<std::string_view>({
    // Application
    "app.hide",
    "app.show",
    "app.default_window_icon",
    "app.list_data_stores",
    "app.remove_data_store",
    "app.set_theme",
    "app.set_dock_visibility",
    // Windows
    "window.create",
    "window.close",
    "window.destroy",
    "window.hide",
    "window.minimize",
    "window.unminimize",
    "window.maximize",
    "window.unmaximize",
    "window.center",
    "window.set_size",
    "window.set_min_size",
    "window.set_max_size",
    "window.set_position",
    "window.set_title",
    "window.set_decorations",
    "window.set_fullscreen",
    "window.set_always_on_top",
    "window.set_resizable",
    "window.set_enabled",
    "window.set_icon",
    "window.set_theme",
    "window.start_dragging",
    "window.request_user_attention",
    // Web views
    "webview.create",
    "webview.close",
    "webview.show",
    "webview.hide",
    "webview.set_position",
    "webview.set_size",
    "webview.set_zoom",
    "webview.set_focus",
    "webview.set_background_color",
    "webview.reparent",
    "webview.print",
    "webview.clear_browsing_data",
    // Global hot keys
    "global_shortcut.is_registered",
    "global_shortcut.register",
    "global_shortcut.register_all",
    "global_shortcut.unregister",
    "global_shortcut.unregister_all",
});

}  // namespace

// Builds a single grant whose contexts share one list of operations; a page needs to match just
// one of the contexts. Giving the panel fewer rights than the launch page would take a second
// grant.
shell::Grant main_window_grant(std::string_view admin_url, std::string_view dev_url) {
    shell::Grant grant;
    grant.window_pattern = "main";
    // The application's own pages, which need no address.
    grant.contexts.push_back({shell::PageContext::Kind::local, {}});
    grant.contexts.push_back({shell::PageContext::Kind::remote, std::string(admin_url)});
    // A release build passes an empty development address; skipping it keeps a remote context
    // without an address out of the grant.
    if (!dev_url.empty()) {
        grant.contexts.push_back({shell::PageContext::Kind::remote, std::string(dev_url)});
    }
    // Room for both lists at once, 2 + 110 = 112 names, so the insertion below does not
    // reallocate.
    grant.allowed.reserve(native_commands.size() + granted.size());
    grant.allowed.assign(native_commands.begin(), native_commands.end());
    grant.allowed.insert(grant.allowed.end(), granted.begin(), granted.end());
    return grant;
}

std::span<const std::string_view> granted_operations() {
    return granted;
}

std::span<const std::string_view> refused_operations() {
    return refused;
}

}  // namespace tressio::app
