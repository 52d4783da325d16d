#include "shell/gtk/trays.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/gtk/guard.h"
#include "shell/gtk/menu_widgets.h"
#include "shell/gtk/tray_icon_file.h"

namespace tressio::shell::gtk {

namespace {

constexpr guint registration_check_ms = 1500;
constexpr int registration_attempts = 3;

bool tray_host_present(GDBusConnection* bus) {
    GVariantPtr owner(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, nullptr));
    gboolean present = FALSE;
    if (owner)
        g_variant_get(owner.get(), "(b)", &present);
    return present;
}

}  // namespace

// One status item: an indicator with its menu, and what it shows, so that a fresh indicator
// can show the same.
class GtkTrays::Item {
public:
    Item(std::string id, GDBusConnection* session_bus) : m_id(std::move(id)), m_session_bus(session_bus) {}
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    ~Item() {
        m_registration_check.reset();
        // The indicator exports the menu over D-Bus; take it down before the menu goes.
        m_indicator = {};
        m_menu.reset();
    }

    // `own`: the program's item, whose icon file stays when a page's goes, and which shows no
    // icon rather than none at all when its file cannot be written.
    Status update(const services::TrayDescription& description, bool own, MenuWidgets::Activated on_activated) {
        if (description.icon_directory) {
            if (Status usable = check_icon_directory(*description.icon_directory); !usable)
                return usable;
        }
        std::optional<TrayIconFile> icon;
        if (description.icon) {
            auto directory = description.icon_directory ? description.icon_directory : private_icon_directory();
            if (directory)
                icon = write_icon(*description.icon, *directory, own ? "tray-" : "page-tray-");
            if (!icon && !own)
                return Error{"the tray icon cannot be written as an image file"};
        }
        m_icon = icon.value_or(TrayIconFile{});
        m_tooltip = description.tooltip;
        m_title = description.title;
        m_visible = description.visible;
        m_menu = std::make_unique<MenuWidgets>(MenuWidgets::Shape::menu, description.menu_entries,
                                               std::move(on_activated));
        if (!m_indicator) {
            if (Status created = create_indicator(); !created)
                return created;
            // Watched from the first showing on, whatever is shown later.
            if (m_session_bus)
                m_registration_check.reset(g_timeout_add(registration_check_ms, check_registration, this));
            return {};
        }
        if (icon)
            app_indicator_set_icon_theme_path(m_indicator.get(), m_icon.theme_path.c_str());
        show();
        return {};
    }

    // The file the tray host reads the icon from; empty without an icon.
    std::string icon_file() const {
        return m_icon.name.empty() ? std::string() : m_icon.theme_path + "/" + m_icon.name + ".png";
    }

private:
    Status create_indicator() {
        m_indicator = {};
        m_indicator = RefPtr<AppIndicator>::adopt(
            app_indicator_new_with_path(m_id.c_str(), m_icon.name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                        m_icon.name.empty() ? nullptr : m_icon.theme_path.c_str()));
        if (!m_indicator)
            return Error{"could not create the tray icon"};
        show();
        return {};
    }

    void show() {
        // The status item has no tooltip of its own: the icon's description is what hosts read out.
        app_indicator_set_icon_full(m_indicator.get(), m_icon.name.c_str(), m_tooltip.c_str());
        // Until an item has a title, the host reads the program's name as its title.
        m_titled = m_titled || !m_title.empty();
        if (m_titled) {
            app_indicator_set_title(m_indicator.get(), m_title.c_str());
            app_indicator_set_label(m_indicator.get(), m_title.c_str(), m_title.c_str());
        }
        app_indicator_set_menu(m_indicator.get(), GTK_MENU(m_menu->widget()));
        app_indicator_set_status(m_indicator.get(),
                                 m_visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }

    // The indicator library can miss a tray host that appears while it is still connecting
    // to the session bus, and then never registers with it. A fresh indicator does.
    static gboolean check_registration(gpointer self) {
        return guarded([self]() -> gboolean {
            auto* item = static_cast<Item*>(self);
            gboolean connected = FALSE;
            g_object_get(item->m_indicator.get(), "connected", &connected, nullptr);
            if (connected || ++item->m_registration_tries >= registration_attempts ||
                !tray_host_present(item->m_session_bus)) {
                item->m_registration_check.forget();
                return G_SOURCE_REMOVE;
            }
            (void)item->create_indicator();
            return G_SOURCE_CONTINUE;
        });
    }

    std::string m_id;
    GDBusConnection* m_session_bus;  // the trays' own, which outlives the item
    TrayIconFile m_icon;
    std::string m_tooltip;
    std::string m_title;
    bool m_visible = true;
    bool m_titled = false;
    RefPtr<AppIndicator> m_indicator;
    std::unique_ptr<MenuWidgets> m_menu;
    SourceId m_registration_check;
    int m_registration_tries = 0;
};

GtkTrays::GtkTrays(std::string identifier)
    : m_identifier(std::move(identifier)),
      m_session_bus(RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {}

GtkTrays::~GtkTrays() {
    while (!m_items.empty())
        remove(m_items.begin()->first);
    // Send what is still queued, such as the reply to the menu click that quit us.
    if (m_session_bus)
        g_dbus_connection_flush_sync(m_session_bus.get(), nullptr, nullptr);
}

void GtkTrays::icon_file_used(const std::string& path) {
    if (!path.empty())
        ++m_icon_file_users[path];
}

void GtkTrays::icon_file_unused(const std::string& path) {
    const auto found = m_icon_file_users.find(path);
    if (found == m_icon_file_users.end() || --found->second > 0)
        return;
    m_icon_file_users.erase(found);
    (void)g_unlink(path.c_str());
}

Status GtkTrays::update(std::int64_t tray, const services::TrayDescription& description) {
    const bool own = tray == services::program_tray;
    auto& item = m_items[tray];
    const bool made = !item;
    if (made)
        item = std::make_unique<Item>(own ? m_identifier : m_identifier + "-page-tray-" + std::to_string(tray),
                                      m_session_bus.get());
    auto on_activated = [this, tray](const MenuEntry& entry) {
        guarded([&] {
            if (m_handler)
                m_handler(tray, entry.id);
        });
    };
    const std::string previous_icon = item->icon_file();
    Status status = item->update(description, own, on_activated);
    if (!status && made)
        m_items.erase(tray);
    if (status && !own && item->icon_file() != previous_icon) {
        // Icon files written for a page's tray go as soon as no tray shows them any more.
        icon_file_used(item->icon_file());
        icon_file_unused(previous_icon);
    }
    return status;
}

void GtkTrays::remove(std::int64_t tray) {
    const auto found = m_items.find(tray);
    if (found == m_items.end())
        return;
    const std::string icon = found->second->icon_file();
    m_items.erase(found);
    icon_file_unused(icon);
}

}  // namespace tressio::shell::gtk
