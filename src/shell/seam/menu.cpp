/*
 * Builds text entries and gathers entries into a menu; input that breaks a rule comes back as an
 * error, with no entry made or added.
 */
#include "shell/seam/menu.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell {

Result<MenuEntry> make_menu_item(std::string id, std::string text, bool enabled,
                                 std::optional<std::string_view> accelerator) {
    if (id.empty())
        return Error{"a menu item needs an id"};
    MenuEntry item;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled;
    if (accelerator) {
        // The platform's own modifier goes in here because the text may say "CmdOrCtrl", which is
        // Control on Linux and Command on macOS.
        auto parsed = parse_accelerator(*accelerator, primary_modifier());
        if (!parsed)
            return parsed.error();
        item.accelerator = std::move(*parsed);
    }
    return item;
}

Status Menu::append(MenuEntry item) {
    // Only ids at the menu's top level are compared, not those of a submenu's children.
    for (const MenuEntry& existing : m_items) {
        if (existing.id == item.id)
            return Error{"the menu already has an item with id \"" + item.id + "\""};
    }
    m_items.push_back(std::move(item));
    return {};
}

}  // namespace tressio::shell
