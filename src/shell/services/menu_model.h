#pragma once

// Menus and menu items that page script holds by handle, and what they become for the
// back end (plain menu entries) and for the page (plain JSON).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"
#include "shell/services/ports.h"
#include "shell/services/resource_table.h"

namespace tressio::shell::services {

class MenuNode final : public Resource, public MenuItemFields {
public:
    // A menu holds items; a submenu is an item that holds items too.
    enum class Kind { menu, text, check, separator, submenu, icon };

    Kind kind = Kind::menu;
    std::vector<std::shared_ptr<MenuNode>> items;
    ResourceTable::Id handle = 0;  // the handle it was made with

    bool holds_items() const { return kind == Kind::menu || kind == Kind::submenu; }
};

std::optional<MenuNode::Kind> menu_kind(std::string_view name);
std::string_view menu_kind_name(MenuNode::Kind kind);

// Whether `node` is `container` or lies anywhere inside it.
bool contains(const MenuNode& container, const MenuNode& node);

// The first item with this id, at any depth.
std::shared_ptr<MenuNode> find_item(const MenuNode& menu, std::string_view id);

std::vector<MenuEntry> menu_entries(const MenuNode& menu);

// {rid, id, kind, text, enabled, checked, accelerator}: rid is null once the page has
// closed the item's handle.
Json describe(const MenuNode& node, const ResourceTable& resources, std::string_view window_label);

// A standard menu for a Linux program: "Файл" and "Правка", each item a handle of its own.
std::shared_ptr<MenuNode> make_default_menu(ResourceTable& resources, std::string_view window_label);

}  // namespace tressio::shell::services
