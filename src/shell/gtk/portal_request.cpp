/*
 * Carries one portal call from sending to its single answer. It subscribes to the expected request
 * path, makes the call, and subscribes again if the reply names another path. A failed call, a
 * malformed answer, a refusal and a result all end in finish(), which lets only the first of them
 * through to the callback.
 */
#include "shell/gtk/portal_request.h"

#include <string>
#include <utility>

#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

// Where the portal puts the request object for a call with this token from this connection.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    // A connection named ":1.42" with token "t1" gives
    // "/org/freedesktop/portal/desktop/request/1_42/t1".
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(portal_object_path) + "/request/" + sender + "/" + token;
}

// Code 0 is success and does not come here.
std::string response_text(guint32 code) {
    switch (code) {
        case 1:
            return "the user cancelled it";
        case 2:
            return "the portal ended it";
        default:
            return "the portal answered " + std::to_string(code);
    }
}

}  // namespace

PortalRequest::PortalRequest(RefPtr<GDBusConnection> bus, std::string token)
    : m_bus(std::move(bus)), m_token(std::move(token)) {}

void PortalRequest::send(const char* interface, const char* method, GVariant* parameters, Done done) {
    m_done = std::move(done);
    listen(request_path(m_bus.get(), m_token));
    // The default timeout of -1 covers only the return of the request's path, not the user's time
    // to answer.
    g_dbus_connection_call(m_bus.get(), portal_bus_name, portal_object_path, interface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, m_call.get(), &PortalRequest::on_returned,
                           this);
}

// The path is kept so that on_returned can tell whether the portal chose another one.
void PortalRequest::listen(const std::string& path) {
    m_path = path;
    const guint id = g_dbus_connection_signal_subscribe(m_bus.get(), portal_bus_name, "org.freedesktop.portal.Request",
                                                        "Response", m_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &PortalRequest::on_response, this, nullptr);
    m_response = SignalSubscription(m_bus, id);
}

void PortalRequest::finish(Result<GVariantPtr> result) {
    if (!m_done)
        return;
    // The callback is moved out and cleared before it runs, so a second answer finds none, and the
    // function being run does not lie in an object it may destroy.
    Done done = std::move(m_done);
    m_done = nullptr;
    m_response = {};
    done(std::move(result));  // may have destroyed this
}

void PortalRequest::on_returned(GObject* source, GAsyncResult* result, gpointer data) {
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.receive()));
    // Cancelled means the request was destroyed, so data must not be touched before this check.
    if (error.cancelled())
        return;  // the request is gone
    auto* self = static_cast<PortalRequest*>(data);
    guarded([&] {
        if (!reply) {
            self->finish(error.to_error());
            return;
        }
        // Portals older than the request-path convention answer with a path of their own.
        const char* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        // When the answer has already come, the callback is gone and there is nothing left to
        // listen for.
        if (self->m_done && self->m_path != handle)
            self->listen(handle);
    });
}

void PortalRequest::on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalRequest*>(data);
    guarded([&] {
        // g_variant_get requires a value that matches its format string, so the type is checked
        // first.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            self->finish(Error{"the portal's answer is malformed"});
            return;
        }
        guint32 code = 0;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        // The "@" format hands over a reference; owning it before the code is checked releases it
        // on the error path too.
        GVariantPtr owned(results);
        if (code != 0) {
            self->finish(Error{response_text(code)});
            return;
        }
        self->finish(std::move(owned));
    });
}

}  // namespace tressio::shell::gtk
