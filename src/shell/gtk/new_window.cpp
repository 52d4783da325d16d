// A page's request for a new window: a link with target=_blank, a form aimed at one, or
// window.open; a link the user opened in a new window (a middle click, Control and a click,
// the context menu's "Open Link in New Window"). The window shows one page and opens no
// second window; what the user asked to open goes to the desktop's program for its address
// (the browser for the web), and the page in the window stays where it is.
//
// One kind of new window is the panel's own: a receipt printed the usual way, through an
// empty popup that the panel writes, prints and closes. The popup is a web view that is never
// shown: it exists for its print dialog, and goes when the page closes it.

#include <algorithm>

#include "shell/acl.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/web_window.h"
#include "shell/navigation.h"

namespace tressio::shell::gtk {

namespace {

bool is_blank(const char* uri) {
    return !uri || !*uri || g_str_equal(uri, "about:blank");
}

// A link opened by a middle click or Control and a click asks for a new window, as in a browser.
bool asks_for_new_window(WebKitNavigationAction* action) {
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           (webkit_navigation_action_get_mouse_button(action) == 2 ||
            (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK));
}

}  // namespace

void WebWindow::connect_new_windows() {
    // Links and forms aimed at a new window come as a new-window policy decision (in
    // on_decide_policy); window.open and the context menu ask for the new web view directly.
    g_signal_connect(m_web_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_web_view, "context-menu", G_CALLBACK(on_context_menu), this);
}

bool WebWindow::open_as_new_window(WebKitNavigationAction* action) {
    if (!asks_for_new_window(action))
        return false;
    open_new_window(action);
    return true;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // What the menu's "in a new window" entries would open: the user chose it by the entry.
    window->m_context_targets.clear();
    for (const char* uri : {webkit_hit_test_result_get_link_uri(hit), webkit_hit_test_result_get_image_uri(hit)}) {
        if (uri)
            window->m_context_targets.emplace_back(uri);
    }
    return FALSE;  // the engine's own menu
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    return guarded([&]() -> GtkWidget* {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_blank(uri) && webkit_navigation_action_is_user_gesture(action) &&
            is_granted_page(window->m_grants, window->m_shown_url))
            return window->open_print_popup();
        window->open_new_window(action);
        return nullptr;
    });
}

void WebWindow::open_new_window(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A page cannot start the browser, or anything else, on its own: only a click or key, or
    // the user's choice in the context menu, does.
    const auto chosen = uri ? std::find(m_context_targets.begin(), m_context_targets.end(), uri) : m_context_targets.end();
    const bool from_context_menu = chosen != m_context_targets.end();
    if (from_context_menu)
        m_context_targets.clear();
    if (!webkit_navigation_action_is_user_gesture(action) && !from_context_menu)
        return;
    if (uri && new_window_target(uri) == NavigationTarget::hand_to_desktop)
        open_with_desktop(uri);
}

GtkWidget* WebWindow::open_print_popup() {
    // One at a time: a new one takes the place of one the page left open.
    close_print_popup();
    auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(m_web_view));
    m_print_popup = RefPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(popup)));
    g_signal_connect(popup, "print", G_CALLBACK(+[](WebKitWebView* view, WebKitPrintOperation*, gpointer self) {
                         auto* window = static_cast<WebWindow*>(self);
                         auto operation = RefPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
                         webkit_print_operation_run_dialog(operation.get(),
                                                           window->m_window ? GTK_WINDOW(window->m_window) : nullptr);
                         return TRUE;
                     }),
                     this);
    // It shows what its opener wrote into it, nothing it would load.
    g_signal_connect(popup, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                             return FALSE;
                         WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                             is_blank(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
                             return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(popup, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    // Closed by its page; dropped once the engine has finished with the signal.
    g_signal_connect(popup, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<WebWindow*>(self)->m_closing_popup.reset(g_idle_add(+[](gpointer data) -> gboolean {
                             auto* window = static_cast<WebWindow*>(data);
                             window->m_closing_popup.forget();
                             window->close_print_popup();
                             return G_SOURCE_REMOVE;
                         }, self));
                     }),
                     this);
    return GTK_WIDGET(popup);
}

void WebWindow::close_print_popup() {
    m_closing_popup.reset();
    if (!m_print_popup)
        return;
    g_signal_handlers_disconnect_by_data(m_print_popup.get(), this);
    gtk_widget_destroy(GTK_WIDGET(m_print_popup.get()));
    m_print_popup = {};
}

}  // namespace tressio::shell::gtk
