#pragma once

#include <functional>
#include <string>

#include "shell/base/result.h"
#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::gtk {

inline constexpr const char* portal_bus_name = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_object_path = "/org/freedesktop/portal/desktop";

// One call of a desktop portal method that answers later, through the Response signal of
// a request object. Listens before it calls: the answer may come before the call returns.
// Destroying the request drops the answer, if it has not come yet.
class PortalRequest {
public:
    // The results of an answer with response code 0, or why there are none.
    using Done = std::function<void(Result<GVariantPtr>)>;

    PortalRequest(RefPtr<GDBusConnection> bus, std::string token);
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // The token that goes in the call's options as "handle_token".
    const std::string& token() const { return m_token; }
    // `parameters` may be floating. `done` is called once and may destroy this request.
    void send(const char* interface, const char* method, GVariant* parameters, Done done);

private:
    void listen(const std::string& path);
    void finish(Result<GVariantPtr> result);
    static void on_returned(GObject* source, GAsyncResult* result, gpointer self);
    static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer self);

    RefPtr<GDBusConnection> m_bus;
    std::string m_token;
    std::string m_path;
    Done m_done;
    SignalSubscription m_response;
    CancelOnDestroy m_call;
};

}  // namespace tressio::shell::gtk
