/*
 * Shows one tray item with a menu and passes clicks on to the program's handler. Building goes in
 * a fixed order: menu, icon file, bus connection, then the indicator, which is made from the first
 * two. A timer then checks whether the indicator has connected to a tray host and replaces it a
 * limited number of times. Menu, icon and id are kept as members so that each replacement shows
 * the same thing.
 */
#include "shell/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/tray_icon_file.h"

namespace tressio::shell::gtk {

namespace {

class AppIndicatorTray;

// What an item's "activate" handler needs; owned by the tray, so it lives as long as
// the handler is connected.
struct ItemBinding {
    AppIndicatorTray* tray;
    std::string id;
    // Borrowed from the menu, which the tray keeps until the handlers are disconnected.
    GtkWidget* widget;
};

class AppIndicatorTray final : public Tray {
public:
    AppIndicatorTray(Application& app, MenuEventHandler handler) : m_app(app), m_handler(std::move(handler)) {}

    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    ~AppIndicatorTray() override {
        for (const auto& binding : m_bindings)
            g_signal_handlers_disconnect_by_data(binding->widget, binding.get());
        // The timer's callback reads the indicator, so it must stop before the indicator is
        // released.
        m_registration_check.reset();
        // The indicator exports the menu over D-Bus; take it down before the menu goes.
        m_indicator = {};
        if (m_menu)
            gtk_widget_destroy(GTK_WIDGET(m_menu.get()));
        // Send what is still queued, such as the reply to the menu click that quit us.
        if (m_session_bus)
            g_dbus_connection_flush_sync(m_session_bus.get(), nullptr, nullptr);
    }

    Status build(const Menu& menu, const std::string& id, const std::optional<Image>& icon) {
        // A new menu starts with a floating reference; sinking it makes it ours, and adopt takes
        // that one over without adding another.
        m_menu = RefPtr<GtkMenu>::adopt(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
        for (const auto& item : menu.items())
            append_item(item);
        gtk_widget_show_all(GTK_WIDGET(m_menu.get()));

        m_id = id;
        if (icon) {
            if (auto directory = private_icon_directory())
                m_icon = write_icon(*icon, *directory);
        }
        m_session_bus = RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (Status created = create_indicator(); !created)
            return created;
        // The timer holds a bare pointer to this object, which therefore is neither copied nor
        // moved and cancels the timer in its destructor. Without a session bus there is no host to
        // look for, so no check is started.
        if (m_session_bus)
            m_registration_check.reset(g_timeout_add(registration_check_ms, check_registration, this));
        return {};
    }

private:
    static constexpr guint registration_check_ms = 1500;
    static constexpr int registration_attempts = 3;

    // Runs once from build and again from the registration check. The old indicator is released
    // first, so that two with the same id are never held together.
    Status create_indicator() {
        const char* icon_name = m_icon ? m_icon->name.c_str() : "";
        const char* theme_path = m_icon ? m_icon->theme_path.c_str() : nullptr;
        m_indicator = {};
        m_indicator = RefPtr<AppIndicator>::adopt(app_indicator_new_with_path(
            m_id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path));
        if (!m_indicator)
            return Error{"could not create the tray item"};
        app_indicator_set_menu(m_indicator.get(), m_menu.get());
        app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

    // Needs a session bus, which holds because the timer starts only with one. It blocks the
    // calling thread for up to 1000 ms, and a failed call counts as no host.
    bool tray_host_present() const {
        GVariantPtr owner(g_dbus_connection_call_sync(
            m_session_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
        gboolean present = FALSE;
        if (owner)
            g_variant_get(owner.get(), "(b)", &present);
        return present;
    }

    // The indicator library can miss a tray host that appears while it is still connecting
    // to the session bus, and then never registers with it. A fresh indicator does.
    static gboolean check_registration(gpointer self) {
        auto* tray = static_cast<AppIndicatorTray*>(self);
        gboolean connected = FALSE;
        g_object_get(tray->m_indicator.get(), "connected", &connected, nullptr);
        // The order matters: a connected indicator skips both the count and the blocking bus call.
        // With a host present but no connection, the checks at about 1.5 s and 3 s each make a new
        // indicator, and the one at 4.5 s brings the count to 3 and gives up.
        if (connected || ++tray->m_registration_tries >= registration_attempts || !tray->tray_host_present()) {
            // The return value already removes the source, so its id is dropped here to keep a
            // later reset from removing it again.
            tray->m_registration_check.forget();
            return G_SOURCE_REMOVE;
        }
        (void)tray->create_indicator();
        return G_SOURCE_CONTINUE;
    }

    void append_item(const MenuItem& item) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu.get()), widget);

        // Each binding has its own allocation, so the pointer given to the signal stays valid when
        // the vector grows.
        auto& binding = m_bindings.emplace_back(std::make_unique<ItemBinding>(ItemBinding{this, item.id, widget}));
        // With noexcept, an exception from the handler ends the program instead of unwinding
        // through GTK's C frames.
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) noexcept {
                             auto* bound = static_cast<ItemBinding*>(data);
                             bound->tray->deliver(bound->id);
                         }),
                         binding.get());
    }

    void deliver(const std::string& id) {
        if (m_handler)
            m_handler(m_app, MenuEvent{id});
    }

    Application& m_app;
    MenuEventHandler m_handler;
    std::vector<std::unique_ptr<ItemBinding>> m_bindings;
    RefPtr<GtkMenu> m_menu;
    std::string m_id;
    std::optional<TrayIconFile> m_icon;
    RefPtr<GDBusConnection> m_session_bus;
    RefPtr<AppIndicator> m_indicator;
    SourceId m_registration_check;
    int m_registration_tries = 0;
};

}  // namespace

// The handler is moved out of the item first; its menu and icon are untouched and still readable
// in build. When build fails, the tray is destroyed on return, and its destructor copes with the
// parts not yet made.
Result<std::unique_ptr<Tray>> create_tray(Application& app, TrayItem item) {
    auto tray = std::make_unique<AppIndicatorTray>(app, std::move(item.on_menu_event));
    if (auto status = tray->build(item.menu, app.configuration().identifier, item.icon); !status)
        return status.error();
    return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace tressio::shell::gtk
