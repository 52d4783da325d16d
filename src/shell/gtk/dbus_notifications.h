#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/services/notification_port.h"

namespace tressio::shell::gtk {

// The desktop's notification server (org.freedesktop.Notifications) on the session bus.
// Every call is asynchronous; a server that does not answer in time fails the call.
class DbusNotifications final : public services::NotificationPort {
public:
    DbusNotifications() = default;
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    void set_events(services::NotificationEvents events) override { m_events = std::move(events); }
    void show(const services::NotificationRequest& request, Shown shown) override;
    void close(std::uint32_t id) override;

private:
    struct Waiting;
    Status connect();
    void notify(const services::NotificationRequest& request, Shown shown);
    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer waiting);
    static void on_notified(GObject* source, GAsyncResult* result, gpointer shown);
    // ActionInvoked, ActivationToken and NotificationClosed.
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer self);

    services::NotificationEvents m_events;
    // The xdg-activation token the server sent for a notification, just before it tells of the
    // click it belongs to: handed on with that click.
    std::optional<std::pair<std::uint32_t, std::string>> m_activation_token;
    RefPtr<GDBusConnection> m_bus;
    // Whether the server shows actions: asked once, before the first notification.
    std::optional<bool> m_server_has_actions;
    // Declared after the bus: it goes before it.
    SignalSubscription m_signals;
    CancelOnDestroy m_calls;
};

}  // namespace tressio::shell::gtk
