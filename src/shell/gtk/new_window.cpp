// A page's request for a new window: a link with target=_blank, a form aimed at one, or
// window.open. The window shows one page and opens no second window; what the user asked to
// open goes to the desktop's program for its address (the browser for the web), and the page
// in the window stays where it is.

#include "shell/gtk/web_window.h"
#include "shell/host/navigation.h"

namespace tressio::shell::gtk {

void WebWindow::connect_new_windows() {
    // Links and forms aimed at a new window come as a new-window policy decision (in
    // on_decide_policy); window.open asks for the new web view directly.
    g_signal_connect(m_web_view, "create", G_CALLBACK(on_create), this);
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    static_cast<WebWindow*>(self)->open_new_window(action);
    return nullptr;
}

void WebWindow::open_new_window(WebKitNavigationAction* action) {
    // A page cannot start the browser, or anything else, on its own.
    if (!webkit_navigation_action_is_user_gesture(action))
        return;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && new_window_target(uri) == NavigationTarget::hand_to_desktop)
        open_with_desktop(uri);
}

}  // namespace tressio::shell::gtk
