#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tressio::shell {

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInfo {
    std::string product_name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

enum class Theme { follow_system, light, dark };

struct WindowConfig {
    std::string label;
    std::string url;  // relative to the application's own origin
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    bool centered = false;
    // Where the window's frame goes, in the desktop's units; the desktop's choice when none.
    std::optional<Point> position;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    Theme theme = Theme::follow_system;
    bool scripts_enabled = true;
    bool drag_drop = true;
    bool incognito = false;
};

// One embedded file, stored Brotli-compressed.
struct Asset {
    std::string_view path;  // below the application's origin, with a leading "/"
    std::string_view content_type;
    std::span<const std::uint8_t> compressed;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// A page context from which bridge calls may come.
struct PageContext {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    std::string url_pattern;  // remote only
};

// Which window, pages and operations may use the script bridge.
struct Grant {
    std::string window_pattern;  // glob over window labels
    std::vector<PageContext> contexts;
    std::vector<std::string_view> allowed;  // native commands and service operations
};

struct Configuration {
    std::string identifier;  // bundle identifier; names the data directory
    PackageInfo package;
    std::vector<WindowConfig> windows;
    std::span<const Asset> assets;
    std::optional<Image> default_window_icon;
    std::vector<Grant> grants;
};

}  // namespace tressio::shell
