#include "shell/services/menu_model.h"

#include <array>
#include <utility>

namespace tressio::shell::services {

namespace {

constexpr std::array<std::pair<std::string_view, MenuNode::Kind>, 6> kind_names{{
    {"menu", MenuNode::Kind::menu},
    {"text", MenuNode::Kind::text},
    {"check", MenuNode::Kind::check},
    {"separator", MenuNode::Kind::separator},
    {"submenu", MenuNode::Kind::submenu},
    {"icon", MenuNode::Kind::icon},
}};

MenuEntry::Kind entry_kind(MenuNode::Kind kind) {
    switch (kind) {
        case MenuNode::Kind::check:
            return MenuEntry::Kind::check;
        case MenuNode::Kind::separator:
            return MenuEntry::Kind::separator;
        case MenuNode::Kind::menu:
        case MenuNode::Kind::submenu:
            return MenuEntry::Kind::submenu;
        case MenuNode::Kind::icon:
            return MenuEntry::Kind::icon;
        case MenuNode::Kind::text:
            break;
    }
    return MenuEntry::Kind::text;
}

struct StandardItem {
    std::string_view id;
    std::string_view text;
    std::string_view accelerator;
    MenuAction action;
};

std::shared_ptr<MenuNode> add_node(ResourceTable& resources, std::string_view window_label, MenuNode node) {
    auto shared = std::make_shared<MenuNode>(std::move(node));
    shared->handle = resources.add(window_label, shared);
    return shared;
}

std::shared_ptr<MenuNode> standard_submenu(ResourceTable& resources, std::string_view window_label, std::string_view id,
                                           std::string_view text, std::span<const StandardItem> items) {
    MenuNode submenu;
    submenu.kind = MenuNode::Kind::submenu;
    submenu.id = id;
    submenu.text = text;
    for (const StandardItem& item : items) {
        MenuNode node;
        if (item.text.empty()) {
            node.kind = MenuNode::Kind::separator;
            node.id = item.id;
        } else {
            node.kind = MenuNode::Kind::text;
            node.id = item.id;
            node.text = item.text;
            node.accelerator = parse_accelerator(item.accelerator).value();
            node.action = item.action;
        }
        submenu.items.push_back(add_node(resources, window_label, std::move(node)));
    }
    return add_node(resources, window_label, std::move(submenu));
}

}  // namespace

std::optional<MenuNode::Kind> menu_kind(std::string_view name) {
    for (const auto& [text, kind] : kind_names) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

std::string_view menu_kind_name(MenuNode::Kind kind) {
    for (const auto& [text, each] : kind_names) {
        if (each == kind)
            return text;
    }
    return {};
}

bool contains(const MenuNode& container, const MenuNode& node) {
    if (&container == &node)
        return true;
    for (const auto& item : container.items) {
        if (contains(*item, node))
            return true;
    }
    return false;
}

std::shared_ptr<MenuNode> find_item(const MenuNode& menu, std::string_view id) {
    for (const auto& item : menu.items) {
        if (item->id == id)
            return item;
        if (auto found = find_item(*item, id))
            return found;
    }
    return nullptr;
}

std::vector<MenuEntry> menu_entries(const MenuNode& menu) {
    std::vector<MenuEntry> entries;
    entries.reserve(menu.items.size());
    for (const auto& item : menu.items) {
        MenuEntry entry;
        static_cast<MenuItemFields&>(entry) = *item;
        entry.kind = entry_kind(item->kind);
        entry.children = menu_entries(*item);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Json describe(const MenuNode& node, const ResourceTable& resources, std::string_view window_label) {
    const bool held = resources.get<MenuNode>(window_label, node.handle).get() == &node;
    return Json{{"rid", held ? Json(node.handle) : Json(nullptr)},
                {"id", node.id},
                {"kind", menu_kind_name(node.kind)},
                {"text", node.text},
                {"enabled", node.enabled},
                {"checked", node.checked},
                {"accelerator", node.accelerator ? Json(to_string(*node.accelerator)) : Json(nullptr)}};
}

std::shared_ptr<MenuNode> make_default_menu(ResourceTable& resources, std::string_view window_label) {
    static constexpr StandardItem file_items[] = {
        {"close_window", "Закрыть окно", "CmdOrCtrl+W", MenuAction::close_window},
    };
    static constexpr StandardItem edit_items[] = {
        {"undo", "Отменить", "CmdOrCtrl+Z", MenuAction::undo},
        {"redo", "Повторить", "CmdOrCtrl+Shift+Z", MenuAction::redo},
        {"edit_separator", "", "", MenuAction::none},
        {"cut", "Вырезать", "CmdOrCtrl+X", MenuAction::cut},
        {"copy", "Копировать", "CmdOrCtrl+C", MenuAction::copy},
        {"paste", "Вставить", "CmdOrCtrl+V", MenuAction::paste},
        {"select_all", "Выделить всё", "CmdOrCtrl+A", MenuAction::select_all},
    };
    MenuNode menu;
    menu.kind = MenuNode::Kind::menu;
    menu.id = "default";
    menu.items.push_back(standard_submenu(resources, window_label, "file", "Файл", file_items));
    menu.items.push_back(standard_submenu(resources, window_label, "edit", "Правка", edit_items));
    return add_node(resources, window_label, std::move(menu));
}

}  // namespace tressio::shell::services
