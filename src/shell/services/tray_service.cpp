/*
 * Lets a page put icons on the desktop's tray and later find, change or remove them. A new icon is
 * read, counted against the page's limits, entered in the shared resource table and then shown
 * through the port, which knows it by the table's handle. The table owns the icon and this service
 * keeps weak references, so closing the handle leads to the destructor that takes it off the tray.
 * Setters edit a copy of the description and commit it once the port has accepted it. Activations
 * come back through a handler on the port, and edits to menus through an observer on the shared
 * state.
 */
#include <map>
#include <utility>

#include "shell/services/builtin_services.h"
#include "shell/services/held.h"
#include "shell/services/image_resource.h"
#include "shell/services/menu_model.h"
#include "shell/services/table_service.h"
#include "shell/services/text_limits.h"

namespace tressio::shell::services {

namespace {

// A tray icon a page made: on the desktop's tray for as long as the page holds its handle.
class TrayIcon final : public Resource {
public:
    TrayIcon(TrayPort& port, std::string owner_label) : m_port(port), owner(std::move(owner_label)) {}
    // A copy's destructor would take the same handle off the tray a second time.
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    // Also runs for an icon that make gives up before registering it; the handle passed is then
    // still 0.
    ~TrayIcon() override { m_port.remove(handle); }

private:
    TrayPort& m_port;

public:
    std::string owner;  // the window whose page made it
    // Stays 0 until the resource table has taken the icon; from then on it also names the icon to
    // the port.
    ResourceTable::Id handle = 0;
    std::string id;
    TrayDescription description;
    // Shared ownership keeps the menu alive for this icon after the page closes its own handle to
    // it. Null when the icon has no menu.
    std::shared_ptr<MenuNode> menu;
    Kept kept;  // its texts, against its page's allowance
};

// Tray icons of pages, beside the program's own tray item, which pages cannot reach: the
// port never touches it, and only icons made here can be found by id.
class TrayService final : public TableService<TrayService> {
public:
    static constexpr std::string_view service_name = "tray";
    static constexpr std::string_view page_property = "tray";
    static std::span<const Operation<TrayService>> table();

    TrayService(std::shared_ptr<SharedState> shared, TrayPort& port) : m_shared(std::move(shared)), m_port(port) {
        // The status goes back to whoever runs the observers, so a menu edit that an icon cannot
        // take is known there.
        m_shared->menu_observers.push_back([this] { return refresh_menus(); });
    }

    Status initialize(Application& app) override {
        m_port.set_activation_handler([this, &app](std::int64_t tray, const std::string& item) {
            // The icon may be gone by the time an activation arrives, or have lost its menu; the
            // activation is then dropped.
            if (const auto icon = live(tray); icon && icon->menu)
                menu_item_activated(app, *m_shared, icon->owner, *icon->menu, item);
        });
        return {};
    }

    void make(const Call& call, Responder& responder) {
        auto id = call.args.optional_text("id", max_name_bytes);
        if (!id)
            return reply(responder, id.error());
        // The result wraps an optional: the test above catches a bad value, this one asks whether
        // an id was given at all. Ids are unique per window, so two windows may each have a "mail"
        // icon.
        if (*id && find(call.command.window_label, **id))
            return reply(responder, call.args.invalid("id", "an id no other tray icon of this page has"));
        // With 15 live icons one more is let through and makes 16; the call after that is refused.
        if (count(call.command.window_label) >= max_trays)
            return responder.reject("a page may show at most " + std::to_string(max_trays) +
                                    " tray icons at once; close one first");

        // Built before the arguments are read because set_menu stores the menu on the icon itself.
        // An early return below simply destroys it.
        auto icon = std::make_shared<TrayIcon>(m_port, call.command.window_label);
        TrayDescription& description = icon->description;
        Status read = set_icon(call, description);
        if (read)
            read = set_template(call, description, "icon_as_template");
        if (read)
            read = set_menu(call, *icon, description);
        // Once a read has failed the later ones are skipped, so the page hears about the first bad
        // argument.
        for (auto [key, field] :
             {std::pair{"tooltip", &TrayDescription::tooltip}, {"title", &TrayDescription::title}}) {
            if (read)
                read = set_text(call, description, key, field);
        }
        if (read)
            read = set_flag(call, description, "show_menu_on_left_click", &TrayDescription::menu_on_left_click);
        // An id the service has to make up is not known yet and counts as no bytes here; change
        // counts it from the icon later.
        Result<Kept> kept = read ? keep_texts(call, id->value_or(""), description) : Result<Kept>(read.error());
        if (!kept)
            return reply(responder, kept.error());
        icon->kept = std::move(*kept);

        auto handle = m_shared->resources.add(call.command.window_label, icon);
        if (!handle)
            return reply(responder, handle.error());
        icon->handle = *handle;
        // Without an id from the page the icon answers to its handle in decimal: handle 12 is
        // found as "12".
        icon->id = id->value_or(std::to_string(icon->handle));
        // On failure the page is not told the handle and could not close it, so the table's entry
        // is closed here. The icon joins m_trays after this step, so there is nothing to undo in
        // the map.
        if (Status shown = m_port.update(icon->handle, description); !shown) {
            (void)m_shared->resources.close(call.command.window_label, icon->handle);
            return reply(responder, shown.error());
        }
        m_trays[icon->handle] = icon;
        responder.resolve(icon->handle);
    }

    void get_by_id(const Call& call, Responder& responder) {
        auto id = call.args.required<std::string>("id");
        if (!id)
            return reply(responder, id.error());
        const auto icon = find(call.command.window_label, *id);
        responder.resolve(icon ? Json(icon->handle) : Json(nullptr));
    }
    void remove_by_id(const Call& call, Responder& responder) {
        auto id = call.args.required<std::string>("id");
        if (!id)
            return reply(responder, id.error());
        const auto icon = find(call.command.window_label, *id);
        // An unknown id resolves to false, not to an error. The local pointer keeps the icon alive
        // until this method returns, so its destructor tells the port after the answer has been
        // given.
        responder.resolve(icon && m_shared->resources.close(call.command.window_label, icon->handle));
    }

    void set_icon(const Call& call, Responder& responder) {
        // The call inside picks the private overload, which takes a description and returns a
        // Status.
        change(call, responder, [&](TrayIcon&, TrayDescription& description) { return set_icon(call, description); });
    }
    void set_icon_as_template(const Call& call, Responder& responder) {
        change(call, responder,
               [&](TrayIcon&, TrayDescription& description) { return set_template(call, description, "as_template"); });
    }
    void set_icon_with_template(const Call& call, Responder& responder) {
        // Both values go into the same copy, so a bad flag discards the new image too, and the
        // port gets one update for the pair.
        change(call, responder, [&](TrayIcon&, TrayDescription& description) {
            Status icon = set_icon(call, description);
            return icon ? set_template(call, description, "as_template") : icon;
        });
    }
    void set_menu(const Call& call, Responder& responder) {
        change(call, responder,
               [&](TrayIcon& icon, TrayDescription& description) { return set_menu(call, icon, description); });
    }
    void set_show_menu_on_left_click(const Call& call, Responder& responder) {
        // The flag is required here, while make treats its counterpart as optional and keeps the
        // default.
        change(call, responder, [&](TrayIcon&, TrayDescription& description) {
            return set_flag(call, description, "show", &TrayDescription::menu_on_left_click, true);
        });
    }
    void set_visible(const Call& call, Responder& responder) {
        change(call, responder, [&](TrayIcon&, TrayDescription& description) {
            return set_flag(call, description, "visible", &TrayDescription::visible, true);
        });
    }
    // One body serves the title and the tooltip: the argument's name follows from the member it is
    // instantiated with.
    template <std::string TrayDescription::*field>
    void set_text(const Call& call, Responder& responder) {
        const std::string_view key = field == &TrayDescription::title ? "title" : "tooltip";
        change(call, responder, [&](TrayIcon&, TrayDescription& description) {
            // The private overload leaves the field alone when it gets no text, which suits make;
            // a setter called without the text clears it instead.
            if (!call.args.find(key))
                description.*field = {};
            return set_text(call, description, key, field);
        });
    }
    // The back end refuses a directory that is not private to the user.
    void set_temp_dir(const Call& call, Responder& responder) {
        auto path = call.args.optional_text("path", max_name_bytes);
        if (!path)
            return reply(responder, path.error());
        change(call, responder, [&](TrayIcon&, TrayDescription& description) {
            // A call without a path sets the directory back to none.
            description.icon_directory = *path;
            return Status{};
        });
    }

private:
    // Each is a status item of its own on the session bus, with its icon file.
    static constexpr std::size_t max_trays = 16;
    // The icon is written as a PNG file for the tray host.
    static constexpr int max_icon_side = 1024;

    // Goes through the icons of all windows and counts those this one owns. Expired entries are
    // passed over but stay in the map.
    std::size_t count(std::string_view window_label) {
        std::size_t made = 0;
        for (const auto& [handle, weak] : m_trays) {
            const auto icon = weak.lock();
            made += icon && icon->owner == window_label ? 1 : 0;
        }
        return made;
    }

    // Gives the icon behind a handle, or null, and drops the map entry if the icon has gone.
    std::shared_ptr<TrayIcon> live(ResourceTable::Id handle) {
        const auto found = m_trays.find(handle);
        if (found == m_trays.end())
            return nullptr;
        auto icon = found->second.lock();
        if (!icon)
            m_trays.erase(found);
        return icon;
    }
    // Compares the owner as well as the id, so an icon of another window with the same id is not a
    // match. Expired entries met before the match are cleared out on the way.
    std::shared_ptr<TrayIcon> find(std::string_view window_label, std::string_view id) {
        for (auto entry = m_trays.begin(); entry != m_trays.end();) {
            auto icon = entry->second.lock();
            if (!icon) {
                // Erasing already yields the next entry, so the loop must not advance again.
                entry = m_trays.erase(entry);
                continue;
            }
            if (icon->owner == window_label && icon->id == id)
                return icon;
            ++entry;
        }
        return nullptr;
    }

    Status set_icon(const Call& call, TrayDescription& description) {
        auto image = held_if_given<ImageResource>(call, *m_shared, "icon", "the handle of an image");
        if (!image)
            return image.error();
        // Each side is tested by itself: 1024×1024 passes, 1025×1 does not.
        if (*image && ((*image)->image().width > max_icon_side || (*image)->image().height > max_icon_side))
            return call.args.invalid("icon", "the handle of an image of at most 1024×1024 pixels");
        // With no handle given the description loses its image, which is how a page clears the
        // icon.
        description.icon = *image ? std::optional<Image>((*image)->image()) : std::nullopt;
        return {};
    }
    // The argument's name is passed in because make reads "icon_as_template" and the setters read
    // "as_template".
    static Status set_template(const Call& call, TrayDescription& description, std::string_view key) {
        return set_flag(call, description, key, &TrayDescription::icon_is_template);
    }
    Status set_menu(const Call& call, TrayIcon& icon, TrayDescription& description) {
        auto menu = held_if_given<MenuNode>(call, *m_shared, "menu", "the handle of a menu");
        // A MenuNode may be of another kind, such as a submenu. The refusal is stored in the same
        // result, so the one test below covers it and a bad handle alike.
        if (menu && *menu && (*menu)->kind != MenuNode::Kind::menu)
            menu = call.args.invalid("menu", "the handle of a menu");
        if (!menu)
            return menu.error();
        // describe_menu reads the menu from the icon, so the new one has to be in place first; the
        // old one returns if the new one cannot be described. With no menu given, the icon ends up
        // without one.
        const auto previous = std::exchange(icon.menu, *menu);
        Status described = describe_menu(icon, description);
        if (!described)
            icon.menu = previous;
        return described;
    }
    static Status set_text(const Call& call, TrayDescription& description, std::string_view key,
                           std::string TrayDescription::*field) {
        auto text = call.args.optional_text(key, max_label_bytes);
        if (!text)
            return text.error();
        if (*text)
            description.*field = **text;
        return {};
    }
    // The icon's texts as they will be, against its page's allowance.
    Result<Kept> keep_texts(const Call& call, std::string_view id, const TrayDescription& description) {
        // An id "mail", title "3 new" and tooltip "Inbox" with no directory make 4 + 5 + 5 + 0 =
        // 14 bytes. The image and the menu's entries are not part of the sum.
        const std::size_t bytes = id.size() + description.title.size() + description.tooltip.size() +
                                  (description.icon_directory ? description.icon_directory->size() : 0);
        return m_shared->resources.keep(call.command.window_label, static_cast<std::int64_t>(bytes));
    }
    // When required, a missing flag is an error; otherwise a missing flag leaves the field at its
    // current value.
    static Status set_flag(const Call& call, TrayDescription& description, std::string_view key,
                           bool TrayDescription::*flag, bool required = false) {
        if (required) {
            auto value = call.args.required<bool>(key);
            if (!value)
                return value.error();
            description.*flag = *value;
            return {};
        }
        auto value = call.args.optional<bool>(key);
        if (!value)
            return value.error();
        if (*value)
            description.*flag = **value;
        return {};
    }
    // Sets the menu's handle and entries together, and only after the entries were built, so a
    // failure leaves the description untouched. Without a menu it sets handle 0 and no entries.
    static Status describe_menu(const TrayIcon& icon, TrayDescription& description) {
        auto entries = icon.menu ? menu_entries(*icon.menu) : std::vector<MenuEntry>{};
        if (!entries)
            return entries.error();
        description.menu = icon.menu ? icon.menu->handle : 0;
        description.menu_entries = std::move(*entries);
        return {};
    }

    // Changes a copy of the icon's description; kept only once the back end shows it.
    template <typename Apply>
    void change(const Call& call, Responder& responder, Apply apply) {
        auto icon = held<TrayIcon>(call, *m_shared, "rid", "the handle of a tray icon");
        if (!icon)
            return reply(responder, icon.error());
        TrayDescription description = (*icon)->description;
        // apply may swap the menu on the icon itself, which the copied description does not cover.
        // It is saved here and put back if any later step fails.
        const auto menu = (*icon)->menu;
        Status status = apply(**icon, description);
        // Counted before the port is asked, so texts beyond the allowance are not shown. The icon
        // holds on to its former allowance until the commit below replaces it.
        Result<Kept> kept = status ? keep_texts(call, (*icon)->id, description) : Result<Kept>(status.error());
        if (kept)
            status = m_port.update((*icon)->handle, description);
        else
            status = kept.error();
        if (!status) {
            (*icon)->menu = menu;
            return reply(responder, status.error());
        }
        (*icon)->description = std::move(description);
        (*icon)->kept = std::move(*kept);
        responder.resolve(nullptr);
    }

    // A menu that would outgrow its limits leaves the icon's menu as it was: that is the error.
    Status refresh_menus() {
        Status result;
        // Expired entries are skipped rather than erased, since erasing would break this loop. An
        // icon that fails does not stop the others from being refreshed, and the first error is
        // the one returned.
        for (const auto& [handle, weak] : m_trays) {
            const auto icon = weak.lock();
            if (!icon || !icon->menu)
                continue;
            if (Status described = describe_menu(*icon, icon->description); !described) {
                if (result)
                    result = described;
                continue;
            }
            (void)m_port.update(handle, icon->description);
        }
        return result;
    }

    std::shared_ptr<SharedState> m_shared;
    TrayPort& m_port;
    // Weak, so the map does not keep an icon on the tray once its handle is closed; live and find
    // clear out expired entries.
    std::map<ResourceTable::Id, std::weak_ptr<TrayIcon>> m_trays;
};

using T = TrayService;
// The two names in a row cannot be derived from each other: set_temp_dir goes with setTempDirPath.
// Where a method has a private overload of the same name, the member type of Operation selects the
// public one.
constexpr Operation<TrayService> tray_operations[] = {
    {"new", "new", &T::make},
    {"get_by_id", "getById", &T::get_by_id},
    {"remove_by_id", "removeById", &T::remove_by_id},
    {"set_icon", "setIcon", &T::set_icon},
    {"set_icon_as_template", "setIconAsTemplate", &T::set_icon_as_template},
    {"set_icon_with_template", "setIconWithAsTemplate", &T::set_icon_with_template},
    {"set_menu", "setMenu", &T::set_menu},
    {"set_show_menu_on_left_click", "setShowMenuOnLeftClick", &T::set_show_menu_on_left_click},
    {"set_temp_dir", "setTempDirPath", &T::set_temp_dir},
    {"set_title", "setTitle", &T::set_text<&TrayDescription::title>},
    {"set_tooltip", "setTooltip", &T::set_text<&TrayDescription::tooltip>},
    {"set_visible", "setVisible", &T::set_visible},
};

}  // namespace

std::span<const Operation<TrayService>> TrayService::table() {
    return tray_operations;
}

// The port is held by reference here and in each icon, whose destructor calls it, so it must
// outlive both the service and the icons in the shared table.
std::unique_ptr<Service> make_tray_service(std::shared_ptr<SharedState> shared, TrayPort& trays) {
    return std::make_unique<TrayService>(std::move(shared), trays);
}

}  // namespace tressio::shell::services
