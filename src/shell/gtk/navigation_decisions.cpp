// The web view's navigation questions, translated to plain data for the window's
// NavigationPolicy (shell/host/navigation.h), and its answers applied. Links and forms aimed
// at a new window come as a new-window policy decision; window.open asks for the new web view
// directly ("create"). The window opens no second window.

#include <algorithm>
#include <string>

#include "shell/gtk/desktop_launch.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/web_window.h"
#include "shell/seam/origin.h"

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

// A link opened by a middle click, or Control and a click, asks for a new window, as in a browser.
bool asks_for_new_window(WebKitNavigationAction* action) {
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           (webkit_navigation_action_get_mouse_button(action) == 2 ||
            (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK));
}

Navigation request_of(WebKitNavigationAction* action, NavigationOpening opening, bool input_in_shown_page) {
    Navigation navigation;
    navigation.step = Navigation::Step::request;
    navigation.target = address_of(webkit_navigation_action_get_request(action));
    navigation.kind = kind_of(webkit_navigation_action_get_navigation_type(action));
    navigation.opening = asks_for_new_window(action) ? NavigationOpening::new_window : opening;
    navigation.user_gesture = webkit_navigation_action_is_user_gesture(action);
    navigation.redirect = webkit_navigation_action_is_redirect(action);
    navigation.input_in_shown_page = input_in_shown_page;
    return navigation;
}

bool is_app_page(std::string_view uri) {
    return uri.starts_with(app_scheme) && uri.substr(app_scheme.size()).starts_with(':');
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
    g_signal_connect(m_web_view, "context-menu", G_CALLBACK(on_context_menu), this);
    // Each press and release of a button or key is seen here before the web view hands it to
    // the page. The page's report of the document it reached comes after it; a document that
    // reports nothing (a frame whose scripts are off has no bridge) counts as another site's.
    for (const char* input : {"button-press-event", "button-release-event", "key-press-event", "key-release-event"}) {
        g_signal_connect(m_web_view, input, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<WebWindow*>(self)->m_input_in_shown_page = false;
                             return FALSE;
                         }),
                         this);
    }
}

// The context menu's "Open Link in New Window" and "Open Image in New Window" ask for a new web
// view with no click of the page behind them: the user's choice in the menu is the gesture.
gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    window->m_context_targets.clear();
    for (const char* uri : {webkit_hit_test_result_get_link_uri(hit), webkit_hit_test_result_get_image_uri(hit)}) {
        if (uri)
            window->m_context_targets.emplace_back(uri);
    }
    return FALSE;  // the engine's own menu
}

bool WebWindow::chosen_in_context_menu(std::string_view uri) {
    if (std::find(m_context_targets.begin(), m_context_targets.end(), uri) == m_context_targets.end())
        return false;
    m_context_targets.clear();
    return true;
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
            return window->follow(decision, request_of(action, opening, window->m_input_in_shown_page));
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return window->follow(decision, response_of(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
    }
    return FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    Navigation navigation = request_of(action, NavigationOpening::new_window, window->m_input_in_shown_page);
    if (!navigation.user_gesture)
        navigation.user_gesture = window->chosen_in_context_menu(navigation.target);
    const NavigationAnswer answer = window->m_navigation.decide(navigation);
    if (answer == NavigationAnswer::print_popup)
        return window->open_print_popup();
    window->hand_on(answer, std::string(navigation.target));
    return nullptr;
}

gboolean WebWindow::follow(WebKitPolicyDecision* decision, const Navigation& navigation) {
    const NavigationAnswer answer = m_navigation.decide(navigation);
    if (answer == NavigationAnswer::allow) {
        if (!changes_site(navigation))
            return FALSE;  // the engine goes ahead
        PageEvent event{PageEvent::Kind::site_changing};
        event.url = std::string(navigation.target);
        guarded([&] { m_on_page_event(*this, event); });
        if (!event.held_back)
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    std::string target(navigation.target);
    // Refused or handed on: either way the page shown stays.
    webkit_policy_decision_ignore(decision);
    hand_on(answer, target);
    return TRUE;
}

// Between the program's own pages and the web's: the engine swaps the page's web process. The
// engine does not say which frame a request is for, but the program's pages hold no frames and
// a page of the web gets none of the program's.
bool WebWindow::changes_site(const Navigation& navigation) const {
    if (navigation.step != Navigation::Step::request || navigation.opening != NavigationOpening::this_window ||
        !m_web_view)
        return false;
    const char* shown = webkit_web_view_get_uri(m_web_view);
    return shown && *shown && is_app_page(shown) != is_app_page(navigation.target);
}

void WebWindow::hand_on(NavigationAnswer answer, const std::string& uri) {
    if (answer != NavigationAnswer::hand_to_desktop && answer != NavigationAnswer::open_in_browser)
        return;
    // Both go to the desktop's program for the address; for the web that is the browser.
    launch_with_desktop(uri.c_str(), m_window ? gtk_widget_get_display(m_window) : nullptr);
}

}  // namespace tressio::shell::gtk
