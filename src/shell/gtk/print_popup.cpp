// The panel prints a receipt the usual way: an empty popup that it writes, prints and closes.
// The popup is a web view that is never shown: it exists for its print dialog, shows nothing
// it would load itself, and goes when its page closes it.

#include "shell/gtk/web_window.h"

namespace tressio::shell::gtk {

namespace {

bool is_blank(const char* uri) {
    return !uri || !*uri || g_str_equal(uri, "about:blank");
}

}  // namespace

GtkWidget* WebWindow::open_print_popup() {
    // One at a time: a new one takes the place of one the page left open.
    close_print_popup();
    auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(m_web_view));
    m_print_popup = RefPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(popup)));
    g_signal_connect(popup, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
                         static_cast<WebWindow*>(self)->run_print_dialog(operation);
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
