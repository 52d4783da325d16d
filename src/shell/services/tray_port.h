#pragma once

// The port that shows status items (tray icons): the program's own and those pages make.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/base/result.h"
#include "shell/seam/menu.h"

namespace tressio::shell::services {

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

// The program's own status item, named after the program itself; the items pages make have
// the numbers of their handles, from 1 on.
inline constexpr std::int64_t program_tray = 0;

// Status items on the desktop's tray. An item is shown until removed or until the port goes.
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
