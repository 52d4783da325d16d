/*
 * Shows notifications through the desktop's server and turns the server's signals into events for
 * the program. A first request connects to the bus, asks for the server's capabilities and only
 * then sends the notification; later ones go out at once. The id in the server's reply goes to the
 * caller, and the same id ties later clicks and closings to that notification. What a pending call
 * needs travels with it on the heap and is freed by its callback, also when the call was
 * cancelled.
 */
#include "shell/gtk/dbus_notifications.h"

#include <cstring>
#include <memory>
#include <utility>

#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";
// A server that has not answered by then is taken as hung: the page hears of the failure.
constexpr int call_timeout_ms = 5000;

// Codes other than 1 to 3 become `other`, so an unknown reason still reports the closing.
services::NotificationClosed closed_reason(guint32 code) {
    switch (code) {
        case 1:
            return services::NotificationClosed::expired;
        case 2:
            return services::NotificationClosed::dismissed;
        case 3:
            return services::NotificationClosed::closed_by_call;
        default:
            return services::NotificationClosed::other;
    }
}

// The action a server invokes when the notification itself is clicked.
constexpr const char* default_action = "default";

// Builds the arguments of Notify. Actions are a flat list of id and label in turn: with a server
// that has actions and one button "reply" labelled "Reply", the list is "default", "", "reply",
// "Reply". The order matters, as the server reads the strings in pairs.
GVariant* notify_parameters(const services::NotificationRequest& request, bool server_has_actions) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Only to a server that has actions: others may show any action as a button, or the
    // notification as a dialog.
    if (server_has_actions) {
        g_variant_builder_add(&actions, "s", default_action);
        g_variant_builder_add(&actions, "s", "");
    }
    for (const auto& action : request.actions) {
        g_variant_builder_add(&actions, "s", action.id.c_str());
        g_variant_builder_add(&actions, "s", action.label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!request.desktop_entry.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(request.desktop_entry.c_str()));
    if (request.silent)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    // The two builders are used up here and need no clearing. The result is a floating reference,
    // which the D-Bus call it is passed to takes over. The final -1 leaves the time on screen to
    // the server.
    return g_variant_new("(susssasa{sv}i)", request.app_name.c_str(), request.replaces, request.icon.c_str(),
                         request.title.c_str(), request.body.c_str(), &actions, &hints, -1);
}

}  // namespace

// The shared session connection: the single-instance claim has made it at start already.
Status DbusNotifications::connect() {
    // A connection already made is kept, so the signals are subscribed to once and no event
    // arrives twice.
    if (m_bus)
        return {};
    GErrorOut error;
    auto bus = RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.receive()));
    // m_bus is still empty after a failure, so the next notification tries to connect again.
    if (!bus)
        return Error{"no session bus: " + error.to_error().text};
    m_bus = std::move(bus);
    // Only from the server's owner: another client cannot close ours or click their actions.
    m_signals = SignalSubscription(m_bus, g_dbus_connection_signal_subscribe(
                                              m_bus.get(), server_name, server_interface, nullptr, server_path, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifications::on_signal, this, nullptr));
    return {};
}

// What the server can do is asked before the first notification, and again after a
// server that did not answer: a notification waits for the answer.
struct DbusNotifications::Waiting {
    // Not owned. It may be used only after the reply is known not to be cancelled.
    DbusNotifications* port;
    // A copy, as the caller's request may be gone when the reply arrives.
    services::NotificationRequest request;
    Shown shown;
};

void DbusNotifications::show(const services::NotificationRequest& request, Shown shown) {
    // Without a bus the callback runs at once, before show() returns; otherwise it runs later,
    // from the main loop.
    if (Status connected = connect(); !connected)
        return shown(connected.error());
    // Notifications shown before the first answer arrives each ask for themselves, and each is
    // sent on by its own reply.
    if (!m_server_has_actions) {
        g_dbus_connection_call(m_bus.get(), server_name, server_path, server_interface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, m_calls.get(),
                               &DbusNotifications::on_capabilities, new Waiting{this, request, std::move(shown)});
        return;
    }
    notify(request, std::move(shown));
}

void DbusNotifications::notify(const services::NotificationRequest& request, Shown shown) {
    // on_notified takes over the heap copy of the callback and deletes it.
    g_dbus_connection_call(m_bus.get(), server_name, server_path, server_interface, "Notify",
                           notify_parameters(request, m_server_has_actions.value_or(false)), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, m_calls.get(), &DbusNotifications::on_notified,
                           new Shown(std::move(shown)));
}

void DbusNotifications::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    // Owned from the first line, so that every return below frees it.
    std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.receive()));
    // Has to come before waiting->port is touched, since the port may no longer exist after a
    // cancelled call.
    if (error.cancelled())
        return;
    guarded([&] {
        if (!reply)
            return waiting->shown(Error{remote_error_text(error)});
        GVariantPtr capabilities(g_variant_get_child_value(reply.get(), 0));
        const char* capability = nullptr;
        GVariantIter iter;
        g_variant_iter_init(&iter, capabilities.get());
        bool actions = false;
        // "&s" lends each string from `capabilities` without a copy, so nothing is freed in the
        // loop.
        while (g_variant_iter_next(&iter, "&s", &capability))
            actions = actions || std::strcmp(capability, "actions") == 0;
        // Set before notify(), which reads it to decide on the default action.
        waiting->port->m_server_has_actions = actions;
        waiting->port->notify(waiting->request, std::move(waiting->shown));
    });
}

void DbusNotifications::close(std::uint32_t id) {
    // Without a connection nothing has been shown, so there is nothing to close.
    if (!m_bus)
        return;
    // No callback: a failure goes unreported, and a closing is heard of through the
    // NotificationClosed signal, where reason 3 stands for this call.
    g_dbus_connection_call(m_bus.get(), server_name, server_path, server_interface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, m_calls.get(),
                           nullptr, nullptr);
}

void DbusNotifications::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Shown> shown(static_cast<Shown*>(data));
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.receive()));
    if (error.cancelled())
        return;  // the port is gone, and whoever waited with it
    guarded([&] {
        if (!reply)
            return (*shown)(Error{remote_error_text(error)});
        // The id the server chose is what close() takes and what the signals carry.
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        (*shown)(id);
    });
}

void DbusNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                  GVariant* parameters, gpointer data) {
    auto* self = static_cast<DbusNotifications*>(data);
    guint32 id = 0;
    guarded([&] {
        // The type is checked before the values are unpacked, because g_variant_get needs a
        // matching format. A signal of another shape is ignored.
        if (std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const char* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            Activation activation;
            // The token counts only for the notification it was sent for. If one is held for 7 and
            // an action arrives for 8, the event for 8 carries no token.
            if (self->m_activation_token && self->m_activation_token->first == id)
                activation.token = std::move(self->m_activation_token->second);
            // Dropped whether it matched or not, so that an old token cannot reach a later click.
            self->m_activation_token.reset();
            if (std::strcmp(action, default_action) == 0) {
                if (self->m_events.clicked)
                    self->m_events.clicked(id, activation);
            } else if (self->m_events.action_invoked) {
                self->m_events.action_invoked(id, action);
            }
        } else if (std::strcmp(signal, "ActivationToken") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            // Sent just before ActionInvoked: lets the window the click brings forward take the focus.
            const char* token = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &token);
            // Replaces a token still held: one at most is kept, the latest.
            self->m_activation_token.emplace(id, token);
        } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            if (self->m_events.closed)
                self->m_events.closed(id, closed_reason(reason));
        }
    });
}

}  // namespace tressio::shell::gtk
