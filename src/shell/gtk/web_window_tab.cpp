// What a browser tab does around its page: the keys and mouse buttons every user knows
// (reload, back and forward, zoom, print), the page's own question before it is left, and the
// clipboard for the program's pages. Which key does what is decided above the back end
// (tab.h); here GTK's events become those actions and WebKit carries them out.

#include <algorithm>

#include "shell/gtk/guard.h"
#include "shell/gtk/key_match.h"
#include "shell/gtk/tab_storage.h"
#include "shell/gtk/web_window.h"

namespace tressio::shell::gtk {

namespace {

// A page that neither lets go nor asks the user within this time is not answering: it cannot
// hold the quit back.
constexpr guint leave_answer_seconds = 5;

// How long after a print dialog closed a page still not answering is taken as stuck.
constexpr guint after_print_seconds = 5;

// The mouse's back and forward buttons, as X numbers them.
constexpr guint back_button = 8;
constexpr guint forward_button = 9;

}  // namespace

void WebWindow::watch_user_input() {
    // ::event comes before the event's own signal, whoever handles that.
    const auto on_event = +[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
        switch (event->type) {
            case GDK_KEY_PRESS:
            case GDK_BUTTON_PRESS:
            case GDK_SCROLL:
            case GDK_MOTION_NOTIFY:
            case GDK_TOUCH_BEGIN:
                static_cast<WebWindow*>(self)->m_last_input = std::chrono::steady_clock::now();
                break;
            default:
                break;
        }
        return FALSE;
    };
    g_signal_connect(m_window, "event", G_CALLBACK(on_event), this);
    g_signal_connect(m_web_view, "event", G_CALLBACK(on_event), this);
}

void WebWindow::connect_tab() {
    watch_user_input();
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_web_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_web_view, "scroll-event", G_CALLBACK(on_scroll), this);
    g_signal_connect(m_web_view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(m_web_view, "query-permission-state", G_CALLBACK(on_permission_query), this);
    g_signal_connect(m_web_view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(m_web_view, "close", G_CALLBACK(on_page_closes), this);
    // The page's own print(), as Control+P: one dialog, in front of the window.
    g_signal_connect(m_web_view, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
                         static_cast<WebWindow*>(self)->run_print_dialog(operation);
                         return TRUE;
                     }),
                     this);
}

gboolean WebWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    if (event->is_modifier)
        return FALSE;
    if (window->m_web_view)
        enable_spell_checking(webkit_web_view_get_context(window->m_web_view));
    for (const TabKey& key : tab_keys()) {
        if (key_event_matches(key.accelerator, *event)) {
            guarded([&] { window->m_on_tab_action(*window, key.action); });
            return TRUE;
        }
    }
    return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    if (event->type != GDK_BUTTON_PRESS || (event->button != back_button && event->button != forward_button))
        return FALSE;
    const TabAction action = event->button == back_button ? TabAction::back : TabAction::forward;
    guarded([&] { window->m_on_tab_action(*window, action); });
    return TRUE;
}

gboolean WebWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    if ((event->state & GDK_CONTROL_MASK) == 0)
        return FALSE;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        dy = event->delta_y;
    // A touchpad sends many small steps: a zoom step takes a wheel notch's worth of them.
    window->m_zoom_scroll += dy;
    if (window->m_zoom_scroll <= -1 || window->m_zoom_scroll >= 1) {
        const TabAction action = window->m_zoom_scroll < 0 ? TabAction::zoom_in : TabAction::zoom_out;
        window->m_zoom_scroll = 0;
        guarded([&] { window->m_on_tab_action(*window, action); });
    }
    return TRUE;
}

Status WebWindow::reload_bypassing_cache() {
    if (!m_web_view)
        return Error{"the window is gone"};
    m_pending_reload.reset();
    webkit_web_view_reload_bypass_cache(m_web_view);
    return {};
}

std::optional<std::string> WebWindow::history_neighbour(int step) const {
    if (!m_web_view)
        return std::nullopt;
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_nth_item(webkit_web_view_get_back_forward_list(m_web_view), step);
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri ? std::optional<std::string>(uri) : std::nullopt;
}

Status WebWindow::go_in_history(int step) {
    if (!m_web_view)
        return Error{"the window is gone"};
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_nth_item(webkit_web_view_get_back_forward_list(m_web_view), step);
    if (!item)
        return Error{"no such step in the page's history"};
    webkit_web_view_go_to_back_forward_list_item(m_web_view, item);
    return {};
}

Status WebWindow::set_zoom(double level) {
    if (!m_web_view)
        return Error{"the window is gone"};
    webkit_web_view_set_zoom_level(m_web_view, level);
    return {};
}

Status WebWindow::print() {
    if (!m_web_view)
        return Error{"the window is gone"};
    auto operation = RefPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(m_web_view));
    run_print_dialog(operation.get());
    return {};
}

void WebWindow::run_print_dialog(WebKitPrintOperation* operation) {
    // The dialog runs its own loop until the user has printed or cancelled; a page's print()
    // waits for it all that time.
    ++m_print_dialogs;
    const WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation, m_window ? GTK_WINDOW(m_window) : nullptr);
    --m_print_dialogs;
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // The pages are made after the dialog has closed: the job is kept until they are.
        m_print_jobs.push_back(RefPtr<WebKitPrintOperation>::retain(operation));
        g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer self) {
                             auto* window = static_cast<WebWindow*>(self);
                             g_signal_handlers_disconnect_by_data(done, self);
                             std::erase_if(window->m_print_jobs, [done](const auto& job) { return job.get() == done; });
                         }),
                         this);
    }
    // The engine marks the page as answering again only at its next check: a page that is
    // still silent a while after the dialog closed is stuck after all.
    m_after_print.reset(g_timeout_add_seconds(after_print_seconds, +[](gpointer self) -> gboolean {
        auto* window = static_cast<WebWindow*>(self);
        window->m_after_print.forget();
        window->end_unresponsive_page();
        return G_SOURCE_REMOVE;
    }, this));
}

Status WebWindow::ask_to_leave(std::function<void()> let_go) {
    if (!m_web_view)
        return Error{"the window is gone"};
    m_let_go = std::move(let_go);
    m_leave_deadline.reset(g_timeout_add_seconds(leave_answer_seconds, +[](gpointer self) -> gboolean {
        auto* window = static_cast<WebWindow*>(self);
        window->m_leave_deadline.forget();
        window->let_go();
        return G_SOURCE_REMOVE;
    }, this));
    // The engine runs the page's beforeunload; "close" follows when the page may be left.
    webkit_web_view_try_close(m_web_view);
    return {};
}

void WebWindow::let_go() {
    m_leave_deadline.reset();
    if (auto go = std::exchange(m_let_go, nullptr))
        guarded(go);
}

void WebWindow::on_page_closes(WebKitWebView*, gpointer self) {
    // Only a quit the user asked for ends anything; a page's own window.close() does not.
    static_cast<WebWindow*>(self)->let_go();
}

gboolean WebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && window->m_let_go) {
        // The page asks the user: the question is theirs to answer, however long they take. It
        // is drawn in the web view, so a hidden window comes forward to show it.
        window->m_leave_deadline.reset();
        (void)window->show();
        (void)window->set_focus({});
    }
    return FALSE;  // the engine's own dialog
}

gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    const auto* window = static_cast<WebWindow*>(self);
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return FALSE;  // the engine's default: refused
    // The engine asks only on a click or key in the page. Only the program's pages and the
    // panel may read what the user copied; the web extension keeps frames of other origins
    // from asking at all.
    if (window->m_navigation.shows_program_page())
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// navigator.permissions.query() for notifications agrees with Notification.permission: granted
// to the program's pages and the panel, whose notifications the service shows, denied to others.
gboolean WebWindow::on_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self) {
    const auto* window = static_cast<WebWindow*>(self);
    if (g_strcmp0(webkit_permission_state_query_get_name(query), "notifications") != 0)
        return FALSE;
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    GCharPtr text(origin ? webkit_security_origin_to_string(origin) : nullptr);
    const bool granted = text && window->m_navigation.is_program_origin(text.get());
    webkit_permission_state_query_finish(query, granted ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

}  // namespace tressio::shell::gtk
