// The web view's navigation questions, translated to plain data for the window's
// NavigationPolicy (shell/host/navigation.h), and its answers applied. Links and forms aimed
// at a new window come as a new-window policy decision; window.open asks for the new web view
// directly ("create"). The window opens no second window.

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/web_window.h"

namespace tressio::shell::gtk {

namespace {

NavigationKind kind_of(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationKind::link;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationKind::form;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationKind::back_forward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationKind::reload;
        case WEBKIT_NAVIGATION_TYPE_OTHER:
            break;
    }
    return NavigationKind::other;
}

const char* address_of(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

Navigation request_of(WebKitNavigationAction* action, NavigationOpening opening) {
    Navigation navigation;
    navigation.step = Navigation::Step::request;
    navigation.target = address_of(webkit_navigation_action_get_request(action));
    navigation.kind = kind_of(webkit_navigation_action_get_navigation_type(action));
    navigation.opening = opening;
    navigation.user_gesture = webkit_navigation_action_is_user_gesture(action);
    return navigation;
}

Navigation response_of(WebKitResponsePolicyDecision* decision) {
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    Navigation navigation;
    navigation.step = Navigation::Step::response;
    navigation.target = address_of(request);
    navigation.main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    navigation.referrer = referrer ? referrer : "";
    return navigation;
}

}  // namespace

void WebWindow::connect_navigation_decisions() {
    g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_web_view, "create", G_CALLBACK(on_create), this);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const NavigationOpening opening = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                                  ? NavigationOpening::new_window
                                                  : NavigationOpening::this_window;
            return window->follow(decision, request_of(action, opening));
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return window->follow(decision, response_of(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
    }
    return FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    const Navigation navigation = request_of(action, NavigationOpening::new_window);
    window->hand_on(window->m_navigation.decide(navigation), std::string(navigation.target));
    return nullptr;
}

gboolean WebWindow::follow(WebKitPolicyDecision* decision, const Navigation& navigation) {
    const NavigationAnswer answer = m_navigation.decide(navigation);
    if (answer == NavigationAnswer::allow)
        return FALSE;  // the engine goes ahead
    std::string target(navigation.target);
    // Refused or handed on: either way the page shown stays.
    webkit_policy_decision_ignore(decision);
    hand_on(answer, target);
    return TRUE;
}

void WebWindow::hand_on(NavigationAnswer answer, const std::string& uri) {
    if (answer != NavigationAnswer::hand_to_desktop && answer != NavigationAnswer::open_in_browser)
        return;
    // Both go to the desktop's program for the address; for the web that is the browser.
    GdkDisplay* display = m_window ? gtk_widget_get_display(m_window) : gdk_display_get_default();
    auto context = RefPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
    // Asynchronous: finding and starting the handler must not hold up the window. With no
    // handler for the scheme nothing happens, as in a browser without one.
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr, nullptr,
                                            nullptr);
}

}  // namespace tressio::shell::gtk
