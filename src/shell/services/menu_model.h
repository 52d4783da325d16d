#pragma once

// Menus and menu items that page script holds by handle, and what they become for the
// back end (plain menu entries) and for the page (plain JSON).
//
// A page builds menus from handles, so an item may sit in many menus at once and a menu may
// hold a chain of submenus as long as the page likes. Nothing here recurses along a page's
// structure or walks a shared item twice in one call; what the back end is given is bounded
// by `max_menu_entries` and `max_menu_depth`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/json.h"
#include "shell/services/menu_port.h"
#include "shell/services/resource_table.h"

namespace tressio::shell::services {

// The entries one menu may expand to, each place a shared item appears counted, and so the
// items it may hold.
constexpr std::int64_t max_menu_entries = 1024;
// Levels of submenus: a menu of plain items is 1 deep.
constexpr std::int64_t max_menu_depth = 16;
// The start of a menu text that a menu shows; the rest is cut off with "…". A menu is as
// wide as its widest text, so no text a person could read is longer, while laying out
// a thousand texts of the longest kept (max_label_bytes) held the window for many seconds.
constexpr std::size_t max_menu_text_shown_bytes = 512;
// The side of a menu item's icon, drawn at 16 pixels.
constexpr int max_menu_icon_side = 64;

class MenuNode final : public Resource, public MenuItemFields {
public:
    // A menu holds items; a submenu is an item that holds items too.
    enum class Kind { menu, text, check, separator, submenu, icon };

    MenuNode() = default;
    // Releases a chain of submenus one link at a time, never by nested destructors.
    ~MenuNode() override;

    Kind kind = Kind::menu;
    std::vector<std::shared_ptr<MenuNode>> items;
    ResourceTable::Id handle = 0;  // the handle it was made with
    Kept kept;                     // its id and text, against its page's allowance

    bool holds_items() const { return kind == Kind::menu || kind == Kind::submenu; }
};

std::optional<MenuNode::Kind> menu_kind(std::string_view name);
std::string_view menu_kind_name(MenuNode::Kind kind);

// Whether `node` is one of `containers` or lies anywhere inside one.
bool contains(std::span<const std::shared_ptr<MenuNode>> containers, const MenuNode& node);

// The first item with this id, at any depth, in the order the menu shows them.
std::shared_ptr<MenuNode> find_item(const MenuNode& menu, std::string_view id);

// Refused when the menu expands to more than `max_menu_entries` or nests deeper than
// `max_menu_depth`: the error says which.
Status check_menu_size(const MenuNode& menu);

// The menu as the back end builds it; refused as `check_menu_size` refuses.
Result<std::vector<MenuEntry>> menu_entries(const MenuNode& menu);

// {rid, id, kind, text, enabled, checked, accelerator}: rid is null once the page has
// closed the item's handle.
Json describe(const MenuNode& node, const ResourceTable& resources, std::string_view window_label);

// A standard menu for a Linux program: "Файл" and "Правка", each item a handle of its own.
Result<std::shared_ptr<MenuNode>> make_default_menu(ResourceTable& resources, std::string_view window_label);

}  // namespace tressio::shell::services
