// What happens to the page in a window that the program may want to answer: its web
// process went away, or a main-frame load failed.

#include "shell/gtk/guard.h"
#include "shell/gtk/web_window.h"

namespace tressio::shell::gtk {

namespace {

WebProcessEnd end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return WebProcessEnd::exceeded_memory_limit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return WebProcessEnd::terminated;
        case WEBKIT_WEB_PROCESS_CRASHED:
            break;
    }
    return WebProcessEnd::crashed;
}

// The engine reports the network library's own errors (GIO, the resolver, TLS) next to its
// own network errors; policy, plug-in, download and media errors are no network trouble.
LoadError classify(const GError* error) {
    if (!error)
        return LoadError::other;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return LoadError::cancelled;
            case WEBKIT_NETWORK_ERROR_FAILED:
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                return LoadError::network;
            default:
                return LoadError::other;
        }
    }
    if (error->domain == G_IO_ERROR)
        return error->code == G_IO_ERROR_CANCELLED ? LoadError::cancelled : LoadError::network;
    if (error->domain == G_RESOLVER_ERROR || error->domain == G_TLS_ERROR)
        return LoadError::network;
    return LoadError::other;
}

}  // namespace

void WebWindow::connect_page_events() {
    g_signal_connect(m_web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_web_view, "load-failed", G_CALLBACK(on_load_failed), this);
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // The page and all it held went with the process.
    window->emit(WindowEvent::Kind::page_replaced);
    guarded([&] {
        PageEvent event{PageEvent::Kind::web_process_ended};
        event.web_process_end = end_of(reason);
        window->m_on_page_event(*window, event);
    });
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    return guarded([&] {
        PageEvent event{PageEvent::Kind::load_failed};
        event.url = uri ? uri : "";
        event.load_error = classify(error);
        window->m_on_page_event(*window, event);
        return event.error_page_suppressed ? TRUE : FALSE;
    });
}

}  // namespace tressio::shell::gtk
