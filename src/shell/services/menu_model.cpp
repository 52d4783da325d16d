/*
 * Models menus as nodes that share their items through shared pointers, so one item may appear in
 * several places and a menu may even end up inside itself. The walks that can meet such a graph
 * therefore use a stack or worklist of their own and remember visited nodes. Before a menu is
 * turned into the entries to show, its extent is measured and checked, because that step recurses
 * and copies every place an item appears. The rest builds the default menu, finds items and
 * describes nodes to pages.
 */
#include "shell/services/menu_model.h"
#include "shell/base/utf8.h"
#include "shell/seam/platform_facts.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tressio::shell::services {

namespace {

// Read in both directions, by menu_kind and menu_kind_name. A kind without a row here cannot be
// looked up by name and gets an empty name.
constexpr std::array<std::pair<std::string_view, MenuNode::Kind>, 6> kind_names{{
    {"menu", MenuNode::Kind::menu},
    {"text", MenuNode::Kind::text},
    {"check", MenuNode::Kind::check},
    {"separator", MenuNode::Kind::separator},
    {"submenu", MenuNode::Kind::submenu},
    {"icon", MenuNode::Kind::icon},
}};

// A menu placed inside another shows as a submenu, so both kinds map to the same entry kind.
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

// An empty text marks a separator; standard_submenu then ignores the accelerator and the action.
struct StandardItem {
    std::string_view id;
    std::string_view text;
    std::string_view accelerator;
    MenuAction action;
};

Result<std::shared_ptr<MenuNode>> add_node(ResourceTable& resources, std::string_view window_label,
                                           std::shared_ptr<MenuNode> node) {
    // The table gets a copy of the pointer, not the moved one, because the node still has to be
    // given its handle afterwards.
    auto handle = resources.add(window_label, node);
    if (!handle)
        return handle.error();
    node->handle = *handle;
    return node;
}

// Registers each item before the submenu that holds it, so every node has its own handle. The
// first refusal ends the work and is returned.
Result<std::shared_ptr<MenuNode>> standard_submenu(ResourceTable& resources, std::string_view window_label,
                                                   std::string_view id, std::string_view text,
                                                   std::span<const StandardItem> items) {
    auto submenu = std::make_shared<MenuNode>();
    submenu->kind = MenuNode::Kind::submenu;
    submenu->id = id;
    submenu->text = text;
    for (const StandardItem& item : items) {
        auto node = std::make_shared<MenuNode>();
        node->id = item.id;
        if (item.text.empty()) {
            node->kind = MenuNode::Kind::separator;
        } else {
            node->kind = MenuNode::Kind::text;
            node->text = item.text;
            // Unwrapped without a check, so each non-separator row needs an accelerator text that
            // parses.
            node->accelerator = parse_accelerator(item.accelerator, primary_modifier()).value();
            node->action = item.action;
        }
        auto added = add_node(resources, window_label, std::move(node));
        if (!added)
            return added.error();
        submenu->items.push_back(std::move(*added));
    }
    return add_node(resources, window_label, std::move(submenu));
}

// How far a menu reaches: its entries, each place a shared item appears counted, and its
// levels. Both stop counting just past their limit.
struct Extent {
    std::int64_t entries = 0;
    std::int64_t depth = 0;
};

// Remembering each node's extent keeps shared items cheap: twenty levels that each hold the next
// one twice have about a million paths but only some twenty nodes. As an example of the count, a
// submenu with 3 text items placed twice in a menu gives 2 × (1 + 3) = 8 entries and a depth of 2.
Extent measure(const MenuNode& menu) {
    constexpr Extent too_far{max_menu_entries + 1, max_menu_depth + 1};
    // Each node is measured once, after its items: a depth-first walk on a stack of its own.
    std::unordered_map<const MenuNode*, Extent> measured;
    struct Step {
        const MenuNode* node;
        std::size_t next = 0;
    };
    std::vector<Step> stack{{&menu}};
    // A node still on the stack counts as too far: a menu inside itself never ends.
    measured[&menu] = too_far;
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next < step.node->items.size()) {
            // The index advances before the push below, which may reallocate the stack and leave
            // step dangling.
            const MenuNode* item = step.node->items[step.next++].get();
            // Inserting does two jobs: it marks the item as being on the stack, and it fails for a
            // node already measured or still open, which is then not walked again.
            if (measured.try_emplace(item, too_far).second)
                stack.push_back({item});
            continue;
        }
        // All items have an extent by now. One that is still open further down the stack has the
        // too-far value, which carries up through every node of the loop.
        Extent extent{0, step.node->holds_items() ? 1 : 0};
        for (const auto& item : step.node->items) {
            const Extent& inner = measured.at(item.get());
            // Capping at each step keeps the sums small, however often shared items multiply, so
            // they cannot overflow.
            extent.entries = std::min(extent.entries + 1 + inner.entries, too_far.entries);
            extent.depth = std::min(std::max(extent.depth, 1 + inner.depth), too_far.depth);
        }
        measured[step.node] = extent;
        stack.pop_back();
    }
    return measured.at(&menu);
}

// Call it only for a menu that passed check_menu_size: on a menu inside itself the recursion would
// not end. A shared item is copied anew for each place it appears.
std::vector<MenuEntry> entries_of(const MenuNode& menu) {
    std::vector<MenuEntry> entries;
    entries.reserve(menu.items.size());
    for (const auto& item : menu.items) {
        MenuEntry entry;
        // Copies just the fields that nodes and entries have in common; the kind and the children
        // are converted separately below.
        static_cast<MenuItemFields&>(entry) = *item;
        // Only the copy is shortened; the node keeps its full text. The ellipsis is added after
        // the cut, so it does not count towards the limit.
        if (entry.text.size() > max_menu_text_shown_bytes)
            entry.text = std::string(utf8_prefix(entry.text, max_menu_text_shown_bytes)) + "…";
        entry.kind = entry_kind(item->kind);
        // As deep as the menu, which check_menu_size has bounded.
        entry.children = entries_of(*item);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

// The match is exact, including case; any other name gives none.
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

// Left to the shared pointers, a long chain of nested items would be destroyed by nested
// destructor calls, one per level, and could exhaust the call stack.
MenuNode::~MenuNode() {
    // Items only this node holds go with it; their own items are taken over first, so that
    // each node is destroyed with nothing left inside.
    std::vector<std::shared_ptr<MenuNode>> releasing = std::move(items);
    while (!releasing.empty()) {
        std::shared_ptr<MenuNode> node = std::move(releasing.back());
        releasing.pop_back();
        // A count of one means that this local pointer is the last owner. A node queued twice is
        // merely let go the first time and taken apart the second; one held elsewhere keeps its
        // items.
        if (node.use_count() == 1) {
            for (auto& item : node->items)
                releasing.push_back(std::move(item));
            node->items.clear();
        }
    }
}

// A container counts as containing itself, so this also answers true when node is one of the
// containers. The seen set makes the search end on loops and visit shared items once. The pointers
// must not be null.
bool contains(std::span<const std::shared_ptr<MenuNode>> containers, const MenuNode& node) {
    std::unordered_set<const MenuNode*> seen;
    std::vector<const MenuNode*> pending;
    for (const auto& container : containers) {
        if (seen.insert(container.get()).second)
            pending.push_back(container.get());
    }
    while (!pending.empty()) {
        const MenuNode* current = pending.back();
        pending.pop_back();
        if (current == &node)
            return true;
        for (const auto& item : current->items) {
            if (seen.insert(item.get()).second)
                pending.push_back(item.get());
        }
    }
    return false;
}

// The first match in display order wins when ids repeat. The starting menu's own id is not
// compared, only those of the items below it.
std::shared_ptr<MenuNode> find_item(const MenuNode& menu, std::string_view id) {
    // In the order the menu shows its items, each shared item searched once.
    std::unordered_set<const MenuNode*> seen;
    struct Step {
        const MenuNode* node;
        std::size_t next = 0;
    };
    std::vector<Step> stack{{&menu}};
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next == step.node->items.size()) {
            stack.pop_back();
            continue;
        }
        // A reference into the node's item list and not into the stack, so it stays valid when the
        // push below moves the stack.
        const auto& item = step.node->items[step.next++];
        if (item->id == id)
            return item;
        if (seen.insert(item.get()).second)
            stack.push_back({item.get()});
    }
    return nullptr;
}

// A menu of exactly the limit passes. A menu inside itself is reported as having too many entries,
// since its extent is past both limits and entries are tested first.
Status check_menu_size(const MenuNode& menu) {
    const Extent extent = measure(menu);
    if (extent.entries > max_menu_entries)
        return Error{"the menu would have more than " + std::to_string(max_menu_entries) +
                     " entries, counting each place an item appears"};
    if (extent.depth > max_menu_depth)
        return Error{"the menu would nest submenus more than " + std::to_string(max_menu_depth) + " levels deep"};
    return {};
}

Result<std::vector<MenuEntry>> menu_entries(const MenuNode& menu) {
    // Has to come before entries_of, which relies on the bound for its recursion and for the
    // number of copies.
    if (Status fits = check_menu_size(menu); !fits)
        return fits.error();
    return entries_of(menu);
}

Json describe(const MenuNode& node, const ResourceTable& resources, std::string_view window_label) {
    // The handle may have been released or belong to another window. Comparing addresses also
    // excludes a handle that leads to a different node, so the page gets a rid only if it refers
    // to this very node.
    const bool held = resources.get<MenuNode>(window_label, node.handle).get() == &node;
    return Json{{"rid", held ? Json(node.handle) : Json(nullptr)},
                {"id", node.id},
                {"kind", menu_kind_name(node.kind)},
                {"text", node.text},
                {"enabled", node.enabled},
                {"checked", node.checked},
                {"accelerator", node.accelerator ? Json(to_string(*node.accelerator)) : Json(nullptr)}};
}

// Builds two submenus with 1 and 7 items and registers every node for the window, which takes 11
// handles: 8 items, 2 submenus and the menu.
Result<std::shared_ptr<MenuNode>> make_default_menu(ResourceTable& resources, std::string_view window_label) {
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
    auto menu = std::make_shared<MenuNode>();
    menu->kind = MenuNode::Kind::menu;
    menu->id = "default";
    // The explicit spans give both tuples the same type although the tables differ in length; a
    // braced list to loop over needs that. The order here is the order shown.
    for (auto [id, text, items] : {std::tuple{"file", "Файл", std::span<const StandardItem>(file_items)},
                                   std::tuple{"edit", "Правка", std::span<const StandardItem>(edit_items)}}) {
        auto submenu = standard_submenu(resources, window_label, id, text, items);
        if (!submenu)
            return submenu.error();
        menu->items.push_back(std::move(*submenu));
    }
    // Registered last, once its submenus are in place, so a refusal on the way leaves no handle
    // for a half-built menu.
    return add_node(resources, window_label, std::move(menu));
}

}  // namespace tressio::shell::services
