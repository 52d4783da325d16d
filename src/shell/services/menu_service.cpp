/*
 * Serves the menu operations that a page calls by handle: making menus and items, rearranging
 * them, changing their fields, and showing them as a window's bar or as a popup. The operation
 * table leads to MenuService methods, which check arguments, resolve handles to shared MenuNodes
 * and answer through the responder. Edits made by a page end in changed(), through which refresh()
 * rebuilds the installed bars from the nodes. m_installed and m_popups remember what was shown in
 * which window, so that an activation, which comes back from the port as a window label, a menu
 * number and an item id, finds its node again and becomes a "menu:activated" event.
 */
#include <map>

#include "shell/services/builtin_services.h"
#include "shell/services/held.h"
#include "shell/services/image_resource.h"
#include "shell/services/menu_model.h"
#include "shell/services/table_service.h"
#include "shell/services/text_limits.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell::services {

// Brings the node in line with what the user did, then tells the page. `item` is an id and not a
// handle, so when two items of the menu share an id, the first in display order takes the
// activation. `window_label` says where the event goes: for a menu bar that is its owner's window,
// which may differ from the window that shows the bar.
void menu_item_activated(Application& app, const SharedState& shared, std::string_view window_label, MenuNode& menu,
                         std::string_view item) {
    // An open popup is not rebuilt when its menu changes, so the activated entry may have left the
    // model by now; then nothing is flipped and no event goes out.
    const auto found = find_item(menu, item);
    if (!found)
        return;
    // The back end's check item has flipped already.
    if (found->kind == MenuNode::Kind::check)
        found->checked = !found->checked;
    // "menu" is the handle of the whole menu that was shown, even when the item sits in one of its
    // submenus.
    shared.events.emit(app, "menu:activated", Json{{"id", found->id}, {"menu", menu.handle}}, window_label);
}

namespace {

using Kind = MenuNode::Kind;

// True for text, check, submenu and icon items.
bool has_text(const MenuNode& node) {
    return node.kind != Kind::menu && node.kind != Kind::separator;
}
// True for text, check and icon items. A submenu can therefore be renamed through set_text, but
// set_enabled, is_enabled and set_accelerator refuse it.
bool can_activate(const MenuNode& node) {
    return has_text(node) && node.kind != Kind::submenu;
}

// A menu installed in a window, by the page of `owner`.
struct Installed {
    // The label of the window whose page installed the menu. Activations are reported there, and
    // the bar is taken down when that page is replaced.
    std::string owner;
    // Shared ownership keeps the menu alive while it is installed, even after its page has closed
    // the handle.
    std::shared_ptr<MenuNode> menu;
};

// Menus and menu items as handles, a window's menu bar, and menus popped up at the pointer.
class MenuService final : public TableService<MenuService> {
public:
    static constexpr std::string_view service_name = "menu";
    static constexpr std::string_view page_property = "menu";
    static std::span<const Operation<MenuService>> table();

    MenuService(std::shared_ptr<SharedState> shared, MenuPort& port) : m_shared(std::move(shared)), m_port(port) {
        // The observer captures `this`, so the shared state must not call it once the service is
        // gone. Its Status carries a menu that has outgrown its limits back to place(), which then
        // undoes its insertion.
        m_shared->menu_observers.push_back([this] { return refresh(); });
    }

    Status initialize(Application& app) override {
        // The handler keeps references to both the service and `app`, so both must outlive the
        // port's use of it.
        m_port.set_activation_handler([this, &app](const MenuActivation& activation) { activated(app, activation); });
        return {};
    }

    void make(const Call& call, Responder& responder) { reply(responder, make_node(call)); }

    // The page receives the handle of the top menu alone; the items inside have handles of their
    // own, which `items` and `get` report.
    void create_default(const Call& call, Responder& responder) {
        auto menu = make_default_menu(m_shared->resources, call.command.window_label);
        reply(responder, menu ? Result<Json>((*menu)->handle) : menu.error());
    }

    // append, prepend and insert differ just in the position they hand to place(): none means
    // after the last item, 0 means before the first.
    void append(const Call& call, Responder& responder) { place(call, responder, std::nullopt); }
    void prepend(const Call& call, Responder& responder) { place(call, responder, 0); }
    void insert(const Call& call, Responder& responder) {
        auto position = call.args.required<std::int64_t>("position");
        if (!position)
            return reply(responder, position.error());
        place(call, responder, *position);
    }

    // Takes the item out of this menu's direct items wherever it occurs, so an item listed twice
    // loses both places. Copies inside submenus stay. The answer tells whether there was anything
    // to take out.
    void remove(const Call& call, Responder& responder) {
        auto menu = container(call);
        auto item = held<MenuNode>(call, *m_shared, "item", "the handle of a menu item");
        if (!menu || !item)
            return reply(responder, !menu ? menu.error() : item.error());
        // Removing items cannot make a menu larger or deeper, so the status of the refresh that
        // follows is not needed for the answer.
        const bool removed = std::erase((*menu)->items, *item) > 0;
        (void)changed();
        responder.resolve(removed);
    }
    void remove_at(const Call& call, Responder& responder) {
        auto menu = container(call);
        auto position = call.args.required<std::int64_t>("position");
        if (!menu || !position)
            return reply(responder, !menu ? menu.error() : position.error());
        auto& items = (*menu)->items;
        // A position outside the list is answered with null and not with an error, unlike in
        // insert. The check also comes before the cast to size_t, where -1 would turn into a huge
        // index.
        if (*position < 0 || *position >= static_cast<std::int64_t>(items.size()))
            return responder.resolve(nullptr);
        // A copy of the pointer, not a reference into the vector: the erase below would leave a
        // reference naming the next item, or nothing.
        const auto removed = items[static_cast<std::size_t>(*position)];
        items.erase(items.begin() + *position);
        (void)changed();
        responder.resolve(describe(*removed, m_shared->resources, call.command.window_label));
    }
    // Lists the direct items; what a submenu holds is asked for with the submenu's own handle.
    void items(const Call& call, Responder& responder) {
        auto menu = container(call);
        if (!menu)
            return reply(responder, menu.error());
        Json list = Json::array();
        for (const auto& item : (*menu)->items)
            list.push_back(describe(*item, m_shared->resources, call.command.window_label));
        responder.resolve(std::move(list));
    }
    // Unlike `items`, this searches submenus too, and answers null when no item has the id.
    void get(const Call& call, Responder& responder) {
        auto menu = container(call);
        auto id = call.args.required<std::string>("id");
        if (!menu || !id)
            return reply(responder, !menu ? menu.error() : id.error());
        const auto item = find_item(**menu, *id);
        responder.resolve(item ? describe(*item, m_shared->resources, call.command.window_label) : Json(nullptr));
    }

    // The menu is expanded to entries first, so one beyond the size limits is refused before the
    // port sees it.
    void popup(const Call& call, Responder& responder) {
        auto menu = container(call);
        if (!menu)
            return reply(responder, menu.error());
        const std::string& label = call.command.window_label;
        auto entries = menu_entries(**menu);
        if (!entries)
            return reply(responder, entries.error());
        if (Status shown = m_port.popup(label, (*menu)->handle, *entries); !shown)
            return reply(responder, shown.error());
        // Recorded after the port has accepted the menu, so a failed popup leaves the earlier
        // record in place. One menu is remembered for each window, and the next popup there
        // replaces it.
        m_popups[label] = *menu;
        responder.resolve(nullptr);
    }
    void set_as_window_menu(const Call& call, Responder& responder) {
        install(call, call.command.window_label, responder);
    }
    // Linux has no application-wide menu bar: the application menu is the main window's.
    void set_as_app_menu(const Call& call, Responder& responder) {
        // The first configured window counts as the main one; with none configured, the caller's
        // own window gets the bar. The caller stays the owner in both cases.
        const auto& windows = call.app.configuration().windows;
        install(call, windows.empty() ? call.command.window_label : windows.front().label, responder);
    }
    // The window-list and help menus of macOS's menu bar: nothing of the kind on Linux.
    void macos_only(const Call&, Responder& responder) { responder.resolve(nullptr); }

    template <std::string MenuItemFields::*field>
    void read_text(const Call& call, Responder& responder) {
        with_item(call, responder, has_text, "the handle of an item with text",
                  [](MenuNode& node) -> Result<Json> { return Json(node.*field); });
    }
    template <bool MenuItemFields::*flag>
    void read_flag(const Call& call, Responder& responder) {
        // The flag chosen at compile time also chooses which items qualify: `checked` needs a
        // check item, `enabled` any item that can be activated.
        with_item(call, responder, flag == &MenuNode::checked ? is_check : can_activate, item_kind_text(flag),
                  [](MenuNode& node) -> Result<Json> { return Json(node.*flag); });
    }
    void set_text(const Call& call, Responder& responder) {
        auto text = call.args.text("text", max_label_bytes);
        if (!text)
            return reply(responder, text.error());
        // The lambda runs within this call, before change() returns, so capturing the local text
        // by reference and moving out of it is sound.
        change(call, responder, has_text, "the handle of an item with text", [&](MenuNode& node) -> Status {
            // The allowance for the new text is obtained before the node is touched, so a refusal
            // leaves the old text and its `kept` as they were. The id is counted again because one
            // Kept covers both strings.
            auto kept = keep_texts(call, node.id, *text);
            if (!kept)
                return kept.error();
            node.text = std::move(*text);
            node.kept = std::move(*kept);
            return {};
        });
    }
    template <bool MenuItemFields::*flag>
    void set_flag(const Call& call, Responder& responder) {
        const std::string_view key = flag == &MenuNode::checked ? "checked" : "enabled";
        auto value = call.args.required<bool>(key);
        if (!value)
            return reply(responder, value.error());
        // The same pairing of flag and item kind as in read_flag; the two must agree, or a page
        // could set a flag that it cannot read back.
        change(call, responder, flag == &MenuNode::checked ? is_check : can_activate, item_kind_text(flag),
               [&](MenuNode& node) -> Status {
                   node.*flag = *value;
                   return {};
               });
    }
    void set_accelerator(const Call& call, Responder& responder) {
        auto text = call.args.optional<std::string>("accelerator");
        if (!text)
            return reply(responder, text.error());
        // Stays empty when the page gives no accelerator, and storing it then clears the item's
        // shortcut.
        std::optional<Accelerator> accelerator;
        if (*text) {
            auto parsed = parse_accelerator(**text, primary_modifier());
            if (!parsed)
                return reply(responder, call.args.invalid("accelerator", "a shortcut such as \"CmdOrCtrl+Shift+N\""));
            accelerator = *parsed;
        }
        change(call, responder, can_activate, "the handle of a menu item", [&](MenuNode& node) -> Status {
            node.accelerator = accelerator;
            return {};
        });
    }
    void set_icon(const Call& call, Responder& responder) {
        auto image = held_if_given<ImageResource>(call, *m_shared, "icon", "the handle of an image");
        if (!image)
            return reply(responder, image.error());
        // Checked before change(), so an image that is too large leaves the current icon in place.
        // A call without an icon passes, and clears it below.
        if (*image && !fits_menu_icon((*image)->image()))
            return reply(responder, call.args.invalid("icon", menu_icon_text));
        change(call, responder, is_icon, "the handle of an icon item", [&](MenuNode& node) -> Status {
            node.icon = *image ? std::optional<Image>((*image)->image()) : std::nullopt;
            return {};
        });
    }

    // Forgets what the old page showed. Popups go by the window they opened over, but bars go by
    // owner: if window "b" installed the bar of window "a", replacing the page of "b" removes that
    // bar, while replacing the page of "a" does not.
    void page_replaced(Application&, Window& window) override {
        m_popups.erase(window.label());
        for (auto installed = m_installed.begin(); installed != m_installed.end();) {
            if (installed->second.owner == window.label()) {
                // The port is told first, because the label passed to it is the map key that the
                // erase destroys. The erase returns the next entry, which keeps the loop valid.
                m_port.remove_window_menu(installed->first);
                installed = m_installed.erase(installed);
            } else {
                ++installed;
            }
        }
    }

private:
    static bool is_check(const MenuNode& node) { return node.kind == Kind::check; }
    static bool is_icon(const MenuNode& node) { return node.kind == Kind::icon; }
    static constexpr std::string_view menu_icon_text = "the handle of an image of at most 64×64 pixels";
    // Both sides count separately: 64×64 fits, 65×16 does not.
    static bool fits_menu_icon(const Image& image) {
        return image.width <= max_menu_icon_side && image.height <= max_menu_icon_side;
    }
    static constexpr std::string_view item_kind_text(bool MenuItemFields::*flag) {
        return flag == &MenuNode::checked ? "the handle of a check item" : "the handle of a menu item";
    }

    // Counts bytes, not characters, against the allowance of the calling window: an id of 4 bytes
    // with a text of 10 asks for 14.
    Result<Kept> keep_texts(const Call& call, std::string_view id, std::string_view text) {
        return m_shared->resources.keep(call.command.window_label, static_cast<std::int64_t>(id.size() + text.size()));
    }

    // Builds the node completely before it enters the resource table, so a refusal on the way
    // leaves no handle behind. Handle and id come last, since the table hands out the number.
    Result<Json> make_node(const Call& call) {
        auto kind_name = call.args.optional<std::string>("kind");
        auto id = call.args.optional_text("id", max_name_bytes);
        auto text = call.args.optional_text("text", max_label_bytes);
        auto enabled = call.args.optional<bool>("enabled");
        auto checked = call.args.optional<bool>("checked");
        auto accelerator_text = call.args.optional<std::string>("accelerator");
        auto image = held_if_given<ImageResource>(call, *m_shared, "icon", "the handle of an image");
        if (const Error* error = first_error(kind_name, id, text, enabled, checked, accelerator_text, image))
            return *error;
        // A call without a kind makes a menu.
        const auto kind = menu_kind(kind_name->value_or("menu"));
        if (!kind)
            return call.args.invalid("kind", "one of menu, text, check, separator, submenu, icon");
        auto node = std::make_shared<MenuNode>();
        node->kind = *kind;
        node->text = text->value_or("");
        node->enabled = enabled->value_or(true);
        node->checked = checked->value_or(false);
        if (*accelerator_text) {
            auto parsed = parse_accelerator(**accelerator_text, primary_modifier());
            if (!parsed)
                return call.args.invalid("accelerator", "a shortcut such as \"CmdOrCtrl+Shift+N\"");
            node->accelerator = *parsed;
        }
        if (*image) {
            if (!fits_menu_icon((*image)->image()))
                return call.args.invalid("icon", menu_icon_text);
            node->icon = (*image)->image();
        }
        // The kind must be set by now, since item_list refuses a node that cannot hold items.
        if (call.args.find("items")) {
            auto listed = item_list(call, *node);
            if (!listed)
                return listed.error();
            node->items = std::move(*listed);
            // item_list limits the direct items alone; this also counts what their submenus expand
            // to, and how deep they go.
            if (Status fits = check_menu_size(*node); !fits)
                return fits.error();
        }
        auto kept = keep_texts(call, id->value_or(""), node->text);
        if (!kept)
            return kept.error();
        node->kept = std::move(*kept);
        // The table shares this node, so the handle and id filled in below are seen by later
        // lookups as well.
        auto handle = m_shared->resources.add(call.command.window_label, node);
        if (!handle)
            return handle.error();
        node->handle = *handle;
        // Without an id from the page the handle serves as one: handle 7 gives the id "7", which
        // find_item and activations then use.
        node->id = id->value_or(std::to_string(node->handle));
        return Json(node->handle);
    }

    static constexpr std::string_view not_items_text =
        "handles of menu items, none of them a menu or holding this menu";

    // The items named by "items" (a list of handles) or "item" (one handle), each fit to go into `menu`.
    Result<std::vector<std::shared_ptr<MenuNode>>> item_list(const Call& call, const MenuNode& menu) {
        // Both forms become one list of handles, so the checks below are written once. If a call
        // has both, "items" wins.
        std::vector<Json> handles;
        if (call.args.find("items")) {
            auto list = call.args.required<Json::array_t>("items");
            if (!list)
                return list.error();
            handles = std::move(*list);
        } else {
            auto one = call.args.required<Json>("item");
            if (!one)
                return one.error();
            handles.push_back(std::move(*one));
        }
        const std::string_view key = call.args.find("items") ? "items" : "item";
        if (!menu.holds_items())
            return call.args.invalid("rid", "the handle of a menu or submenu");
        // Done before any handle is looked up, which bounds the work a long list can cause. A menu
        // with 1000 items takes 24 more, but not 25.
        if (static_cast<std::int64_t>(menu.items.size() + handles.size()) > max_menu_entries)
            return call.args.invalid(key, "at most " + std::to_string(max_menu_entries) + " items in one menu");
        std::vector<std::shared_ptr<MenuNode>> items;
        // Handles are looked up under the calling window's label, and values that are not integers
        // count as unknown. The same handle may appear twice and then gives two places to one
        // shared item. A node of kind menu is refused, so only submenus nest.
        for (const Json& handle : handles) {
            auto item = handle.is_number_integer()
                            ? m_shared->resources.get<MenuNode>(call.command.window_label, handle.get<std::int64_t>())
                            : nullptr;
            if (!item || item->kind == Kind::menu)
                return call.args.invalid(key, not_items_text);
            items.push_back(std::move(item));
        }
        // A menu cannot hold itself, at any depth: building it would never end.
        if (contains(items, menu))
            return call.args.invalid(key, not_items_text);
        return items;
    }

    // Resolves "rid" and insists on a node that can hold items; an error from the lookup passes
    // through unchanged.
    Result<std::shared_ptr<MenuNode>> container(const Call& call) {
        auto menu = held<MenuNode>(call, *m_shared, "rid", "the handle of a menu or submenu");
        if (menu && !(*menu)->holds_items())
            return call.args.invalid("rid", "the handle of a menu or submenu");
        return menu;
    }

    // At `position`, or after the last item.
    void place(const Call& call, Responder& responder, std::optional<std::int64_t> position) {
        // Inserts first and checks afterwards, undoing the insertion on failure, because the
        // limits apply to the expanded result and to installed menus that hold this one further
        // up.
        auto menu = container(call);
        if (!menu)
            return reply(responder, menu.error());
        auto items = item_list(call, **menu);
        if (!items)
            return reply(responder, items.error());
        auto& list = (*menu)->items;
        auto where = list.end();
        if (position) {
            // The size itself is a valid position: with 3 items, 3 appends and 4 is refused.
            if (*position < 0 || *position > static_cast<std::int64_t>(list.size()))
                return reply(responder, call.args.invalid("position", "an index from 0 to the number of items"));
            where = list.begin() + *position;
        }
        // `first` stays valid for the undo below as long as nothing else edits this list in
        // between, so an observer run by changed() must not alter it.
        const auto first = list.insert(where, items->begin(), items->end());
        // Whatever shows the menu, or a menu that holds it, must still fit its limits.
        Status fits = check_menu_size(**menu);
        // The menu's own check passes even when a menu holding it becomes too large or too deep;
        // the refresh finds that for installed bars.
        if (fits)
            fits = changed();
        if (!fits) {
            // The refresh that failed may already have rebuilt other bars with the new items.
            // Taking the items out and calling changed() again brings those bars back to the
            // restored model.
            list.erase(first, first + static_cast<std::ptrdiff_t>(items->size()));
            (void)changed();
            return reply(responder, fits.error());
        }
        responder.resolve(nullptr);
    }

    template <typename Fits, typename Read>
    void with_item(const Call& call, Responder& responder, Fits fits, std::string_view what, Read read) {
        // `what` serves both refusals, so an unknown handle and an item of the wrong kind are
        // described to the page in the same words.
        auto node = held<MenuNode>(call, *m_shared, "rid", what);
        if (node && !fits(**node))
            node = call.args.invalid("rid", what);
        if (!node)
            return reply(responder, node.error());
        reply(responder, read(**node));
    }
    template <typename Fits, typename Apply>
    void change(const Call& call, Responder& responder, Fits fits, std::string_view what, Apply apply) {
        // The refresh runs after `apply` has succeeded; a refused change leaves the bars alone.
        // The changes made this way touch fields of one node and add no entries, so they cannot
        // break the size limits, and the refresh status is dropped.
        with_item(call, responder, fits, what, [&](MenuNode& node) -> Result<Json> {
            if (Status status = apply(node); !status)
                return status.error();
            (void)changed();
            return Json(nullptr);
        });
    }

    // Shared by the window and application menu operations. `target` is the window that gets the
    // bar, while the calling window is recorded as owner. A submenu is refused here, although
    // popup accepts one.
    void install(const Call& call, const std::string& target, Responder& responder) {
        auto menu = held_if_given<MenuNode>(call, *m_shared, "rid", "the handle of a menu");
        if (menu && *menu && (*menu)->kind != Kind::menu)
            menu = call.args.invalid("rid", "the handle of a menu");
        if (!menu)
            return reply(responder, menu.error());
        // A call without a menu takes the bar down, whichever window's page had installed it.
        if (!*menu) {
            m_port.remove_window_menu(target);
            m_installed.erase(target);
            return responder.resolve(nullptr);
        }
        auto entries = menu_entries(**menu);
        if (!entries)
            return reply(responder, entries.error());
        if (Status shown = m_port.set_window_menu(target, (*menu)->handle, *entries); !shown)
            return reply(responder, shown.error());
        // Stored after the port has accepted the bar, so a failure keeps the record of the
        // previous one. A new bar on the same target also replaces the owner.
        m_installed[target] = Installed{call.command.window_label, *menu};
        responder.resolve(nullptr);
    }

    Status changed() { return m_shared->menus_changed(); }

    // Installed menu bars follow their menus; a menu that is open stays as it was opened.
    // A bar that would outgrow its limits keeps what it showed, and that is the error.
    Status refresh() {
        // Holds the first error met; the loop goes on, so one oversized menu does not keep the
        // other bars from being updated.
        Status result;
        for (const auto& [target, installed] : m_installed) {
            auto entries = menu_entries(*installed.menu);
            if (!entries) {
                if (result)
                    result = entries.error();
                continue;
            }
            (void)m_port.set_window_menu(target, installed.menu->handle, *entries);
        }
        return result;
    }

    // Matches both window and menu number, so a late activation from a bar or popup that has since
    // been replaced by another menu finds nothing and is dropped. Bars are tried before popups.
    void activated(Application& app, const MenuActivation& activation) {
        for (const auto& [target, installed] : m_installed) {
            if (target == activation.window_label && installed.menu->handle == activation.menu)
                return menu_item_activated(app, *m_shared, installed.owner, *installed.menu, activation.item);
        }
        const auto popup = m_popups.find(activation.window_label);
        if (popup != m_popups.end() && popup->second->handle == activation.menu)
            menu_item_activated(app, *m_shared, activation.window_label, *popup->second, activation.item);
    }

    std::shared_ptr<SharedState> m_shared;
    MenuPort& m_port;
    std::map<std::string, Installed, std::less<>> m_installed;  // by the window that shows it
    // The last menu popped up over each window, by label. Nothing here reports a popup closing, so
    // an entry stays until the next popup or until the page is replaced.
    std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> m_popups;
};

using M = MenuService;
// Each row gives an operation's two spellings and the method that serves it. The template
// arguments fix which field a row reads or sets, so is_enabled and is_checked share one body.
constexpr Operation<MenuService> menu_operations[] = {
    {"new", "new", &M::make},
    {"create_default", "createDefault", &M::create_default},
    {"append", "append", &M::append},
    {"prepend", "prepend", &M::prepend},
    {"insert", "insert", &M::insert},
    {"remove", "remove", &M::remove},
    {"remove_at", "removeAt", &M::remove_at},
    {"items", "items", &M::items},
    {"get", "get", &M::get},
    {"popup", "popup", &M::popup},
    {"set_as_app_menu", "setAsAppMenu", &M::set_as_app_menu},
    {"set_as_window_menu", "setAsWindowMenu", &M::set_as_window_menu},
    {"set_as_window_list_menu", "setAsWindowsMenuForNSApp", &M::macos_only},
    {"set_as_help_menu", "setAsHelpMenuForNSApp", &M::macos_only},
    {"text", "text", &M::read_text<&MenuNode::text>},
    {"set_text", "setText", &M::set_text},
    {"is_enabled", "isEnabled", &M::read_flag<&MenuNode::enabled>},
    {"set_enabled", "setEnabled", &M::set_flag<&MenuNode::enabled>},
    {"set_accelerator", "setAccelerator", &M::set_accelerator},
    {"is_checked", "isChecked", &M::read_flag<&MenuNode::checked>},
    {"set_checked", "setChecked", &M::set_flag<&MenuNode::checked>},
    {"set_icon", "setIcon", &M::set_icon},
};

}  // namespace

// Defined after the array, which itself needs the complete class for its method pointers. The
// array has static storage, so the span stays valid for the life of the program.
std::span<const Operation<MenuService>> MenuService::table() {
    return menu_operations;
}

// The service keeps a reference to `menus`, so the port must outlive it.
std::unique_ptr<Service> make_menu_service(std::shared_ptr<SharedState> shared, MenuPort& menus) {
    return std::make_unique<MenuService>(std::move(shared), menus);
}

}  // namespace tressio::shell::services
