#pragma once

// The port that shows the menus pages make in windows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/result.h"
#include "shell/seam/menu.h"

namespace tressio::shell::services {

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

}  // namespace tressio::shell::services
