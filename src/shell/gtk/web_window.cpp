#include "shell/gtk/web_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib's macro would rename our Status type.
#undef Status
#endif

#include <utility>

#include "shell/gtk/user_time.h"

namespace tressio::shell::gtk {

namespace {

RefPtr<GdkPixbuf> pixbuf_from_image(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return {};
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                              image.height, image.width * 4));
}

// The time stamp of the request to activate the window: the user input that asked for it (a
// shortcut press, another start's launch), else the event GTK is handling now. A tray menu
// click comes over D-Bus with no X time of its own, so it is stamped with the X server's time
// as it is handled, which is later than the click and than any earlier input.
guint32 activation_time(GdkWindow* window) {
    if (guint32 time = current_user_time())
        return time;
    if (guint32 time = gtk_get_current_event_time())
        return time;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(window))
        return gdk_x11_get_server_time(window);
#endif
    return GDK_CURRENT_TIME;
}

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, WebKitWebContext* context, const std::optional<Image>& icon,
                     EventSink on_event, PageSink on_page_event, MessageSink on_message)
    : m_label(config.label),
      m_on_event(std::move(on_event)),
      m_on_page_event(std::move(on_page_event)),
      m_on_message(std::move(on_message)) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.inner_size.width, config.inner_size.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    if (config.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_inner_size) {
        geometry.min_width = config.min_inner_size->width;
        geometry.min_height = config.min_inner_size->height;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_inner_size) {
        geometry.max_width = config.max_inner_size->width;
        geometry.max_height = config.max_inner_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

    if (icon) {
        if (RefPtr<GdkPixbuf> pixbuf = pixbuf_from_image(*icon))
            gtk_window_set_icon(window, pixbuf.get());
    }

    m_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(m_web_view);
    webkit_settings_set_enable_javascript(settings, config.scripts_enabled);
    if (config.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(m_web_view), config.min_inner_size->width,
                                    config.min_inner_size->height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_web_view, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    connect_page_events();
}

WebWindow::~WebWindow() {
    if (!m_window)
        return;
    g_signal_handlers_disconnect_by_data(m_web_view, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
}

void WebWindow::load(const std::string& uri) {
    webkit_web_view_load_uri(m_web_view, uri.c_str());
}

void WebWindow::present_at_start(bool focus) {
    gtk_widget_show_all(m_window);
    if (focus)
        gtk_window_present(GTK_WINDOW(m_window));
}

Status WebWindow::show() {
    if (!m_window)
        return Error{"the window is gone"};
    gtk_widget_show_all(m_window);
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    if (!gdk_window)
        return {};
    // A minimised window stays visible to GTK: showing it means asking for it back.
    m_restoring = (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (m_restoring)
        gtk_window_deiconify(GTK_WINDOW(m_window));
    gdk_window_raise(gdk_window);
    return {};
}

Status WebWindow::hide() {
    if (!m_window)
        return Error{"the window is gone"};
    gtk_widget_hide(m_window);
    return {};
}

Status WebWindow::set_focus() {
    if (!m_window)
        return Error{"the window is gone"};
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    // A hidden or minimised window cannot take the focus; the request has no effect then.
    const bool restoring = std::exchange(m_restoring, false);
    if (!gdk_window || !gtk_widget_get_visible(m_window) ||
        ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) && !restoring))
        return {};
    gdk_window_focus(gdk_window, activation_time(gdk_window));
    return {};
}

Status WebWindow::evaluate_script(std::string script) {
    if (!m_web_view)
        return Error{"the window is gone"};
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

Status WebWindow::reload() {
    if (!m_web_view)
        return Error{"the window is gone"};
    webkit_web_view_reload(m_web_view);
    return {};
}

Status WebWindow::navigate(std::string url) {
    if (!m_web_view)
        return Error{"the window is gone"};
    webkit_web_view_load_uri(m_web_view, url.c_str());
    return {};
}

gboolean WebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    WindowEvent event{WindowEvent::Kind::close_requested};
    window->m_on_event(*window, event);
    return event.close_prevented ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    window->m_window = nullptr;
    window->m_web_view = nullptr;
    WindowEvent event{WindowEvent::Kind::destroyed};
    window->m_on_event(*window, event);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // No page is ever shown from local files: a file dropped on the window, or a link to
    // one, must not replace the panel.
    if (uri && g_str_has_prefix(uri, "file:")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    return window->m_on_message(*window, message) ? TRUE : FALSE;
}

}  // namespace tressio::shell::gtk
