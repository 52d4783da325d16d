/*
 * Assembles the one Configuration the shell is built from: identity, package data, the main
 * window, the generated assets and icon, and the grant that says which pages may call what. The
 * panel's addresses come from build-time macros, so another panel address needs another build.
 */
#include "app/configuration.h"

#include "app/generated.h"
#include "app/permissions.h"

namespace tressio::app {

namespace {

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    // The grant's window pattern and the lookup in on_activation use the same label; a change here
    // alone would leave the window without its permissions.
    window.label = std::string(main_window_label);
    window.url = std::string(launch_page);
    window.title = "Трессио";
    window.inner_size = {1280, 860};
    window.min_inner_size = shell::Size{980, 640};
    // No upper limit, so the window can grow from 1280x860 freely but not shrink below 980x640.
    window.max_inner_size = std::nullopt;
    window.centered = false;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.decorations = true;
    window.visible = true;
    window.focus = true;
    window.fullscreen = false;
    window.maximized = false;
    window.always_on_top = false;
    window.theme = shell::Theme::follow_system;
    window.scripts_enabled = true;
    window.drag_drop = true;
    window.incognito = false;
    return window;
}

shell::Image default_window_icon() {
    shell::Image icon;
    icon.width = generated::window_icon_size;
    icon.height = generated::window_icon_size;
    // Copies the generated pixels; at four bytes each, a 32x32 icon takes 32 * 32 * 4 = 4096
    // bytes.
    icon.rgba.assign(generated::window_icon_rgba.begin(), generated::window_icon_rgba.end());
    return icon;
}

}  // namespace

shell::Configuration make_configuration() {
    shell::Configuration config;
    config.identifier = std::string(bundle_identifier);
    config.package = shell::PackageInfo{
        .product_name = "Трессио",
        .version = {0, 1, 0},
        .authors = "",
        .description = "Велмо.Про — десктопное приложение (Windows/macOS)",
        .package_name = "velmo-desktop",
    };
    config.windows.push_back(main_window());
    config.assets = generated::assets;
    config.default_window_icon = default_window_icon();
    // An empty development address adds no context, which leaves only the local pages and the
    // production panel.
    config.grants.push_back(main_window_grant(TRESSIO_ADMIN_URL, TRESSIO_DEV_URL));
    return config;
}

}  // namespace tressio::app
