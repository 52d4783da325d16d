// What happens to the page in a window that the program may want to answer: its web
// process went away, or a main-frame load failed.

#include <utility>

#include "shell/gtk/guard.h"
#include "shell/gtk/web_window.h"

namespace tressio::shell::gtk {

namespace {

// How long a page the engine reports as not answering may stay so before its process is ended.
constexpr guint unresponsive_grace_seconds = 10;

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
    g_signal_connect(m_web_view, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                         static_cast<WebWindow*>(self)->end_unresponsive_page();
                     }),
                     this);
}

// The engine says the page has not answered it for a few seconds: a script that never
// returns holds the page, its clicks and the program's own scripts. While the window is
// shown the user is waiting on it, so once the page has stayed silent for a while more (a
// page busy with a large task answers within it) its process is ended and the page loaded
// again. A hidden window's page is looked at again when the window is shown.
void WebWindow::end_unresponsive_page() {
    if (!m_web_view || webkit_web_view_get_is_web_process_responsive(m_web_view)) {
        m_unresponsive_wait.reset();
        m_waiting_on_unresponsive = false;
        return;
    }
    if (!stuck_while_shown() || m_waiting_on_unresponsive)
        return;
    m_waiting_on_unresponsive = true;
    m_unresponsive_wait.reset(g_timeout_add_seconds(unresponsive_grace_seconds, +[](gpointer self) -> gboolean {
        auto* window = static_cast<WebWindow*>(self);
        window->m_unresponsive_wait.forget();
        window->m_waiting_on_unresponsive = false;
        if (window->stuck_while_shown()) {
            window->m_ending_unresponsive = true;
            webkit_web_view_terminate_web_process(window->m_web_view);
        }
        return G_SOURCE_REMOVE;
    }, this));
}

// The page's web process says it holds more than any page should (host/page_memory.h): it is
// ended and the page loaded again, as after any end of its process.
void WebWindow::end_page_over_memory() {
    if (!m_web_view || m_ending_over_memory)
        return;
    m_ending_over_memory = true;
    webkit_web_view_terminate_web_process(m_web_view);
}

// A page printing waits for the print dialog, and the engine counts it as not answering
// meanwhile: it is not stuck. It is looked at again when the dialog closes.
bool WebWindow::stuck_while_shown() const {
    return m_web_view && m_window && gtk_widget_get_mapped(m_window) && m_print_dialogs == 0 &&
           !webkit_web_view_get_is_web_process_responsive(m_web_view);
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    const bool unresponsive = std::exchange(window->m_ending_unresponsive, false);
    const bool over_memory = std::exchange(window->m_ending_over_memory, false);
    // The scripts still waiting went with the process; their answers come as errors.
    *window->m_overdue_scripts = 0;
    window->m_unresponsive_wait.reset();
    window->m_waiting_on_unresponsive = false;
    window->m_input_in_shown_page = false;
    // The page and all it held went with the process.
    window->emit(WindowEvent::Kind::page_replaced);
    guarded([&] {
        PageEvent event{PageEvent::Kind::web_process_ended};
        event.web_process_end = end_of(reason);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && unresponsive)
            event.web_process_end = WebProcessEnd::unresponsive;
        else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && over_memory)
            event.web_process_end = WebProcessEnd::exceeded_memory_limit;
        window->m_on_page_event(*window, event);
    });
    // The page was ended to make way for a load: that load, not a reload of the page that was stuck.
    if (std::optional<std::string> url = std::exchange(window->m_load_after_end, std::nullopt)) {
        if (window->m_web_view)
            (void)window->navigate(std::move(*url));
    }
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
