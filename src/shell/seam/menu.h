#pragma once

// The one menu model: what the program's tray menu and the menus pages make are built from,
// and what a back end turns into its own menus.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/accelerator.h"
#include "shell/base/result.h"
#include "shell/seam/config.h"

namespace tressio::shell {

// What a standard menu item does by itself, besides reaching whoever made the menu.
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

// One entry of a menu.
struct MenuEntry : MenuItemFields {
    enum class Kind { text, check, separator, submenu, icon };
    Kind kind = Kind::text;
    std::vector<MenuEntry> children;  // a submenu's entries
};

// A text entry; `accelerator`, when given, must parse.
Result<MenuEntry> make_menu_item(std::string id, std::string text, bool enabled,
                                 std::optional<std::string_view> accelerator);

// A menu whose entries have one id each.
class Menu {
public:
    Status append(MenuEntry item);
    const std::vector<MenuEntry>& items() const { return m_items; }

private:
    std::vector<MenuEntry> m_items;
};

}  // namespace tressio::shell
