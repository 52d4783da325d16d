/*
 * Builds a GTK window around one WebKit view and carries calls and events between that pair and
 * the rest of the program through the sinks given to the constructor. GTK and WebKit signals reach
 * static handlers that get the object as their data and turn most of what they see into window
 * events. The widget pointers double as the sign of life: once the window is destroyed they are
 * null, and most calls then answer an error or do nothing. Scripts that want an answer share a
 * cancellable and a count of overdue answers with the window, and navigation reads that count to
 * decide whether the web process must be ended first.
 */
#include "shell/gtk/web_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib's macro would rename our Status type.
#undef Status
#endif
#include <gdk/gdkwayland.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/desktop_launch.h"
#include "shell/gtk/extension_messages.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/memory_settings.h"
#include "shell/gtk/pixbuf.h"

namespace tressio::shell::gtk {

namespace {

// The time stamp of the request to activate the window: the user input that asked for it (a
// shortcut press, another start's launch), else the event GTK is handling now. A tray menu
// click comes over D-Bus with no X time of its own, so it is stamped with the X server's time
// as it is handled, which is later than the click and than any earlier input.
guint32 activation_time(GdkWindow* window, std::uint32_t user_time) {
    if (user_time)
        return user_time;
    if (guint32 time = gtk_get_current_event_time())
        return time;
#ifdef GDK_WINDOWING_X11
    // A build with X11 support can still run on Wayland, so the window is checked at run time as
    // well: the server time can be asked for only through an X11 window.
    if (GDK_IS_X11_WINDOW(window))
        return gdk_x11_get_server_time(window);
#endif
    return GDK_CURRENT_TIME;
}

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, WebKitWebContext* context, const std::optional<Image>& icon,
                     NavigationPolicy navigation, EventSink on_event, PageSink on_page_event, MessageSink on_message,
                     TabSink on_tab_action)
    : m_label(config.label),
      m_on_event(std::move(on_event)),
      m_on_page_event(std::move(on_page_event)),
      m_on_message(std::move(on_message)),
      m_on_tab_action(std::move(on_tab_action)),
      m_config(config),
      m_navigation(std::move(navigation)) {
    // Nothing is shown here: the window appears with present_at_start() or show(). Requests made
    // before that, such as full screen or maximised, are kept by GTK and applied when the window
    // is first mapped.
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.inner_size.width, config.inner_size.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_deletable(window, config.closable);
    if (config.fullscreen)
        gtk_window_fullscreen(window);
    if (config.maximized)
        gtk_window_maximize(window);
    // The setting belongs to the default GtkSettings, which all windows of the process share, so a
    // fixed theme here changes the others too. This window's own theme handlers are connected
    // further down, so it sends no theme event for this change.
    if (config.theme != Theme::follow_system) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     config.theme == Theme::dark ? TRUE : FALSE, nullptr);
    }
    // Centring wins when the configuration has both; with neither, the window manager places the
    // window.
    if (config.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (config.position)
        gtk_window_move(window, config.position->x, config.position->y);

    GdkGeometry geometry{};
    // Only limits whose flag is set count. With a minimum of 400 by 300 and no maximum, hints
    // holds GDK_HINT_MIN_SIZE alone, and the zeros left in max_width and max_height are ignored.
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

    // A private window keeps nothing: no cookies, storage or cache on disk.
    m_web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-ephemeral", config.incognito, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(m_web_view);
    webkit_settings_set_enable_javascript(settings, config.scripts_enabled);
    apply_resident_view_settings(settings);
    if (config.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(m_web_view), config.min_inner_size->width,
                                    config.min_inner_size->height);
    // The box keeps room above the web view for a menu bar that a page installs.
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);
    if (!config.drag_drop)
        gtk_drag_dest_unset(GTK_WIDGET(m_web_view));

    // Each handler gets a bare pointer to this object, so the destructor has to disconnect
    // whatever is connected here and in the connect functions. They come last because they need
    // both the window and the web view.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_web_view, "user-message-received", G_CALLBACK(on_user_message), this);
    connect_state_signals();
    connect_page_events();
    connect_navigation_decisions();
    connect_tab();
}

WebWindow::~WebWindow() {
    // Cancelled first, so that neither a script's answer nor its deadline calls back for a window
    // that is going away.
    g_cancellable_cancel(m_answered_scripts.get());
    close_print_popup();
    for (const auto& job : m_print_jobs)
        g_signal_handlers_disconnect_by_data(job.get(), this);
    // The settings object outlives every window, so its handlers are dropped even when the GTK
    // window is already gone; this must stay ahead of the early return below.
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    if (!m_window)
        return;
    if (WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_web_view))
        g_signal_handlers_disconnect_by_data(inspector, this);
    // Disconnected before the widget is destroyed: otherwise on_destroy would run in the middle of
    // this destructor and send a destroyed event for an object that is half gone.
    g_signal_handlers_disconnect_by_data(m_web_view, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
}

// A null bar takes the present one away. Passing the bar that is already installed changes
// nothing, which also keeps it from being removed and then packed again after the box has dropped
// its reference.
void WebWindow::set_menu_bar(GtkWidget* bar) {
    if (!m_window || bar == m_menu_bar)
        return;
    if (m_menu_bar)
        gtk_container_remove(GTK_CONTAINER(m_box), m_menu_bar);
    m_menu_bar = bar;
    if (bar) {
        gtk_box_pack_start(GTK_BOX(m_box), bar, FALSE, FALSE, 0);
        // Shown by itself, as the window's gtk_widget_show_all may have run before the bar was
        // added.
        gtk_widget_show(bar);
    }
}

void WebWindow::run_editing_command(const char* command) {
    if (m_web_view)
        webkit_web_view_execute_editing_command(m_web_view, command);
}

void WebWindow::request_close() {
    // Goes through the delete-event signal just like the close button, so the event sink can still
    // refuse it in on_delete_event.
    if (m_window)
        gtk_window_close(GTK_WINDOW(m_window));
}

// Runs the callback at once, inside this call, when the first load is over; otherwise it waits in
// line and is called in the order of registration.
void WebWindow::after_first_load(std::function<void()> then) {
    if (m_first_load_done)
        return then();
    m_after_first_load.push_back(std::move(then));
}

void WebWindow::first_load_done() {
    // Set before the callbacks run, so that one which calls after_first_load() again is served at
    // once and does not wait in a list that nobody will go through any more. The list is also
    // moved out first, so the loop never walks a vector that is being changed.
    m_first_load_done = true;
    guarded([&] {
        for (const auto& then : std::exchange(m_after_first_load, {}))
            then();
    });
}

// Needs a live window, as it makes no check of its own. Without focus the window is only shown,
// and no activation is asked for.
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
    // The window manager carries this out later, so the minimised flag can still be set when
    // set_focus() follows directly. m_restoring, read from the state before the request, tells
    // set_focus() that the window is on its way back.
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

// Meant to follow show(): for a minimised window, show() sets m_restoring, and the first
// set_focus() passes although the flag still says minimised. The exchange uses that permission up,
// so a second call with the flag still set has no effect and returns success.
Status WebWindow::set_focus(const Activation& activation) {
    if (!m_window)
        return Error{"the window is gone"};
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    // A hidden or minimised window cannot take the focus; the request has no effect then.
    const bool restoring = std::exchange(m_restoring, false);
    if (!gdk_window || !gtk_widget_get_visible(m_window) ||
        ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) && !restoring))
        return {};
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    // GDK's Wayland back end activates the window with this token at its next focus request.
    if (!activation.token.empty() && GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, activation.token.c_str());
    gdk_window_focus(gdk_window, activation_time(gdk_window, activation.server_time));
    return {};
}

// Success means only that the script was handed to the engine. With no callback given, its result
// and any exception it throws go unnoticed; evaluate_script_with_answer() is the one that reports
// them.
Status WebWindow::evaluate_script(std::string script) {
    if (!m_web_view)
        return Error{"the window is gone"};
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

Status WebWindow::send_event(const EventDelivery& delivery) {
    if (!m_web_view)
        return Error{"the window is gone"};
    GVariantBuilder documents;
    // The array type is put together from the element type in the shared message definition, so
    // this side follows when that definition changes.
    const std::string documents_type = std::string("a") + event_document_parameters.type;
    g_variant_builder_init(&documents, G_VARIANT_TYPE(documents_type.c_str()));
    for (const EventDelivery::Document& document : delivery.documents) {
        static_assert(sizeof(gint64) == sizeof(std::int64_t));
        // g_variant_new reads its arguments by the format string, so the number is cast to the
        // exact width that is expected. The listener ids are copied as raw memory, hence the size
        // assertion above, and the delivery need not outlive this call.
        g_variant_builder_add_value(
            &documents, g_variant_new(event_document_parameters.format, static_cast<guint64>(document.number),
                                      g_variant_new_fixed_array(G_VARIANT_TYPE_INT64, document.listeners.data(),
                                                                document.listeners.size(), sizeof(gint64))));
    }
    // The message is floating; sending sinks it. No answer is expected.
    webkit_web_view_send_message_to_page(
        m_web_view,
        webkit_user_message_new(event_message, g_variant_new(event_parameters.format, g_variant_builder_end(&documents),
                                                             delivery.message.c_str())),
        nullptr, nullptr, nullptr);
    return {};
}

namespace {

// A script whose answer is awaited: the first of its answer and its deadline calls `done`.
struct PendingAnswer {
    RefPtr<GCancellable> cancellable;
    Window::ScriptAnswer done;
    // The window's count of scripts that are past their wait with no answer yet.
    std::shared_ptr<int> overdue;
    // Set while this script is counted in overdue, so that its answer takes back exactly the one
    // it added.
    bool late = false;

    // Two late scripts make the count 2, and the answer to the first brings it to 1. If the
    // process is then ended and the count cleared, the second answer finds 0 and leaves it there,
    // so the count never falls below zero.
    void answer(Result<std::string> value) {
        // The page answers again (unless its process was ended, which cleared the count).
        if (late && *overdue > 0)
            --*overdue;
        late = false;
        // The callback is moved out before it is called, so it runs at most once, even if it leads
        // back here. After a late answer it is already empty, and only the count changes.
        if (done && !g_cancellable_is_cancelled(cancellable.get()))
            std::exchange(done, nullptr)(std::move(value));
    }
    void wait_over() {
        // An empty callback means the answer came first: with a wait of 5000 ms and an answer
        // after 200 ms, the timer still fires at 5000 ms and ends here without counting anything.
        if (!done || g_cancellable_is_cancelled(cancellable.get()))
            return;
        late = true;
        ++*overdue;
        std::exchange(done, nullptr)(Error{"the page did not answer in time"});
    }
};

void on_script_answered(GObject* web_view, GAsyncResult* result, gpointer data) {
    // Takes over the heap copy made for this call, so it is freed on every way out, including the
    // early return for a cancelled script.
    const std::unique_ptr<std::shared_ptr<PendingAnswer>> pending(static_cast<std::shared_ptr<PendingAnswer>*>(data));
    GErrorOut error;
    auto value = RefPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, error.receive()));
    // The window went away while the script ran: nobody is left to take the answer.
    if (error.cancelled())
        return;
    // No value means that the evaluation failed, for example because the script threw; the error
    // is passed on as the answer, and this also counts as the page having answered.
    if (!value) {
        (*pending)->answer(error.to_error());
        return;
    }
    // The result is handed on as JSON text. Where the value has no JSON form the pointer is null,
    // and the answer is the text null.
    GCharPtr json(jsc_value_to_json(value.get(), 0));
    (*pending)->answer(std::string(json ? json.get() : "null"));
}

gboolean on_script_late(gpointer data) {
    (*static_cast<std::shared_ptr<PendingAnswer>*>(data))->wait_over();
    // The timer fires once. Its copy of the shared pointer is not freed here but by the destroy
    // function that was given to g_timeout_add_full.
    return G_SOURCE_REMOVE;
}

}  // namespace

Status WebWindow::evaluate_script_with_answer(std::string script, std::chrono::milliseconds wait, ScriptAnswer done) {
    if (!m_web_view)
        return Error{"the window is gone"};
    // The timer and the evaluation each get their own heap copy of this shared pointer, as either
    // can finish first; the state goes when the later one lets go. The cancellable and the counter
    // are held by reference count too, so both stay valid after the window is gone.
    auto pending = std::make_shared<PendingAnswer>(
        PendingAnswer{RefPtr<GCancellable>::retain(m_answered_scripts.get()), std::move(done), m_overdue_scripts});
    // The deadline holds no pointer to the window: once the window has gone, it finds the
    // cancellable cancelled and calls nothing.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), on_script_late,
                       new std::shared_ptr<PendingAnswer>(pending),
                       [](gpointer data) { delete static_cast<std::shared_ptr<PendingAnswer>*>(data); });
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, m_answered_scripts.get(), on_script_answered,
                                        new std::shared_ptr<PendingAnswer>(std::move(pending)));
    return {};
}

std::string WebWindow::url() const {
    const char* uri = m_web_view ? webkit_web_view_get_uri(m_web_view) : nullptr;
    return uri ? uri : "";
}

namespace {

// GDK counts in logical pixels and the callers get device pixels: at scale 2 the point 100, 50
// becomes 200, 100.
Point scaled(int x, int y, int scale) {
    return Point{x * scale, y * scale};
}

bool prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean dark = FALSE;
    GCharPtr theme;
    char* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_name, nullptr);
    theme.reset(theme_name);
    // The match is by word and ignores case, so a theme named Adwaita-dark counts as dark even
    // when the preference is off, while plain Adwaita leaves the decision to the preference.
    return dark || (theme && g_str_match_string("dark", theme.get(), FALSE));
}

}  // namespace

WindowState WebWindow::state() const {
    WindowState state;
    if (!m_window)
        return state;
    GtkWindow* window = GTK_WINDOW(m_window);
    state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
    const int scale = gtk_widget_get_scale_factor(m_window);
    state.scale_factor = scale;
    state.decorated = gtk_window_get_decorated(window);
    state.resizable = gtk_window_get_resizable(window);
    state.maximizable = m_config.maximizable && state.resizable;
    state.minimizable = m_config.minimizable;
    state.closable = m_config.closable && gtk_window_get_deletable(window);
    state.visible = gtk_widget_get_visible(m_window);
    state.enabled = gtk_widget_get_sensitive(m_window);
    state.focused = gtk_window_is_active(window);
    state.theme = prefers_dark() ? Appearance::dark : Appearance::light;
    // The GDK window exists only once the widget is realised. Until then there is no frame or
    // state to ask for: the outer size is taken to equal the inner one, always_on_top comes from
    // the configuration, and the positions keep their defaults.
    if (GdkWindow* gdk_window = gtk_widget_get_window(m_window)) {
        const GdkWindowState flags = gdk_window_get_state(gdk_window);
        state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
        state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
        state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
        state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
        int x = 0;
        int y = 0;
        // The origin is that of the content, while the frame extents include the window manager's
        // decorations, so the inner and outer rectangles differ by the title bar and borders.
        gdk_window_get_origin(gdk_window, &x, &y);
        state.inner.position = scaled(x, y, scale);
        state.inner.size = {gdk_window_get_width(gdk_window) * scale, gdk_window_get_height(gdk_window) * scale};
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        state.outer.position = scaled(frame.x, frame.y, scale);
        state.outer.size = {frame.width * scale, frame.height * scale};
    } else {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        state.inner.size = state.outer.size = {width * scale, height * scale};
        state.always_on_top = m_config.always_on_top;
    }
    return state;
}

Status WebWindow::toggle_maximize() {
    if (!m_window)
        return Error{"the window is gone"};
    // A window that may not be maximised is left as it is, and the call still succeeds.
    if (!gtk_window_get_resizable(GTK_WINDOW(m_window)) || !m_config.maximizable)
        return {};
    if (gtk_window_is_maximized(GTK_WINDOW(m_window)))
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
    return {};
}

Rect WebWindow::web_view_bounds() const {
    if (!m_web_view)
        return {};
    // The allocation already leaves out an installed menu bar: a bar 30 logical pixels high at
    // scale 2 moves the view down by 60 device pixels.
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(m_web_view), &allocation);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_web_view));
    return Rect{scaled(allocation.x, allocation.y, scale), Size{allocation.width * scale, allocation.height * scale}};
}

// The result tells whether the inspector is open after the call.
Result<bool> WebWindow::toggle_inspector() {
    if (!m_web_view)
        return Error{"the window is gone"};
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_web_view);
    WebKitSettings* settings = webkit_web_view_get_settings(m_web_view);
    if (m_inspector_open) {
        // The flag and the developer extras are left to the closed handler below, so closing the
        // inspector here and closing it by hand end in the same state.
        webkit_web_inspector_close(inspector);
        return false;
    }
    // Developer extras (the inspector's context menu item among them) only while it is open.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    // Drops the handler of an earlier opening; otherwise each opening would add one more.
    g_signal_handlers_disconnect_by_data(inspector, this);
    g_signal_connect(inspector, "closed", G_CALLBACK(+[](WebKitWebInspector*, gpointer self) {
                         auto* window = static_cast<WebWindow*>(self);
                         window->m_inspector_open = false;
                         if (window->m_web_view)
                             webkit_settings_set_enable_developer_extras(
                                 webkit_web_view_get_settings(window->m_web_view), FALSE);
                     }),
                     this);
    webkit_web_inspector_show(inspector);
    m_inspector_open = true;
    return true;
}

void WebWindow::emit(WindowEvent::Kind kind) {
    WindowEvent event{kind};
    m_on_event(*this, event);
}

void WebWindow::connect_state_signals() {
    // Returning FALSE lets GTK go on with its own focus handling.
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<WebWindow*>(self)->emit(WindowEvent::Kind::focused);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<WebWindow*>(self)->emit(WindowEvent::Kind::unfocused);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_window, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<WebWindow*>(self);
                         window->emit(WindowEvent::Kind::shown);
                         window->end_unresponsive_page();
                     }),
                     this);
    g_signal_connect(m_window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<WebWindow*>(self);
                         window->emit(WindowEvent::Kind::hidden);
                         if (window->m_web_view)
                             release_memory_while_hidden(window->m_web_view);
                     }),
                     this);
    const auto resized = +[](GtkWidget*, GdkRectangle* allocation, gpointer self) {
        auto* window = static_cast<WebWindow*>(self);
        // GTK allocates again on many layout passes that leave the size as it was; only a real
        // change is reported.
        if (allocation->width == window->m_last_size.width && allocation->height == window->m_last_size.height)
            return;
        window->m_last_size = Size{allocation->width, allocation->height};
        window->emit(WindowEvent::Kind::resized);
    };
    g_signal_connect(m_window, "size-allocate", G_CALLBACK(resized), this);
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer self) {
                         auto* window = static_cast<WebWindow*>(self);
                         if (load == WEBKIT_LOAD_COMMITTED) {
                             const char* uri = webkit_web_view_get_uri(window->m_web_view);
                             // The navigation policy learns of the new address, and what was kept
                             // for the old page is dropped, before the event goes out, so the sink
                             // finds everything in the state of the new page.
                             window->m_navigation.committed(uri ? uri : "");
                             // A page the user chose to stay on is gone: its answer goes with it.
                             window->m_let_go = nullptr;
                             window->m_leave_deadline.reset();
                             window->emit(WindowEvent::Kind::page_replaced);
                         } else if (load == WEBKIT_LOAD_FINISHED && !window->m_first_load_done &&
                                    !webkit_web_view_is_loading(window->m_web_view)) {
                             // Reached once in the window's life, and only when no further load is
                             // already under way, as happens when one page sends the view straight
                             // on to another.
                             window->first_load_done();
                         }
                     }),
                     this);
    // GTK 3 cannot take the buttons away: a window that must not be minimised or maximised
    // is brought back at once when the window manager does it anyway.
    const auto state_changed = +[](GtkWidget* widget, GdkEventWindowState* event, gpointer self) -> gboolean {
        const WindowConfig& config = static_cast<WebWindow*>(self)->m_config;
        // Both masks are needed to catch the moment of entering a state: a focus change in a
        // maximised window has the maximised bit in new_window_state but not in changed_mask, and
        // must not cause another request.
        const auto entered = [event](GdkWindowState flag) {
            return (event->changed_mask & flag) && (event->new_window_state & flag);
        };
        if (!config.minimizable && entered(GDK_WINDOW_STATE_ICONIFIED))
            gtk_window_deiconify(GTK_WINDOW(widget));
        if (!config.maximizable && entered(GDK_WINDOW_STATE_MAXIMIZED))
            gtk_window_unmaximize(GTK_WINDOW(widget));
        return FALSE;
    };
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(state_changed), this);
    const auto theme_changed = +[](GObject*, GParamSpec*, gpointer self) {
        static_cast<WebWindow*>(self)->emit(WindowEvent::Kind::theme_changed);
    };
    // These are the two properties prefers_dark() reads, so either can change the reported theme.
    // When both change, two events are sent, and the theme may be the same after one of them.
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(theme_changed), this);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme", G_CALLBACK(theme_changed),
                     this);
}

Status WebWindow::reload() {
    if (!m_web_view)
        return Error{"the window is gone"};
    // An immediate reload takes the place of a delayed one; otherwise the page would be loaded
    // twice.
    m_pending_reload.reset();
    webkit_web_view_reload(m_web_view);
    return {};
}

Status WebWindow::reload_after(std::chrono::milliseconds delay) {
    if (!m_web_view)
        return Error{"the window is gone"};
    // One timer is held at a time: a second call replaces the first, and the delay counts from the
    // latest call.
    m_pending_reload.reset(g_timeout_add(static_cast<guint>(delay.count()), +[](gpointer self) -> gboolean {
        auto* window = static_cast<WebWindow*>(self);
        // Returning G_SOURCE_REMOVE makes GLib drop the source itself, so the id is forgotten here
        // and not removed a second time later.
        window->m_pending_reload.forget();
        if (window->m_web_view)
            webkit_web_view_reload(window->m_web_view);
        return G_SOURCE_REMOVE;
    }, this));
    return {};
}

Status WebWindow::navigate(std::string url) {
    if (!m_web_view)
        return Error{"the window is gone"};
    // A page that has let a script's wait pass unanswered is stuck in a script of its own, and
    // its process would never start the load: it is ended first, and the load starts afresh
    // once the page's end has been told (page_events.cpp).
    if (*m_overdue_scripts > 0) {
        m_ending_unresponsive = true;
        // The address has to be stored before the process is ended. The caller gets success
        // although the load has not begun yet.
        m_load_after_end = std::move(url);
        webkit_web_view_terminate_web_process(m_web_view);
        return {};
    }
    // A delayed reload was meant for the page being left and would otherwise load the new one a
    // second time.
    m_pending_reload.reset();
    webkit_web_view_load_uri(m_web_view, url.c_str());
    return {};
}

gboolean WebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    WindowEvent event{WindowEvent::Kind::close_requested};
    window->m_on_event(*window, event);
    // TRUE keeps the window open. With FALSE, GTK goes on to destroy it, which leads to
    // on_destroy.
    return event.close_prevented ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    g_cancellable_cancel(window->m_answered_scripts.get());
    // The pointers are cleared before the event is sent, so a sink that calls back into this
    // object gets the error for a window that is gone and does not touch dead widgets. Nothing
    // here uses the object after the event.
    window->m_window = nullptr;
    window->m_web_view = nullptr;
    window->m_box = nullptr;
    window->m_menu_bar = nullptr;
    WindowEvent event{WindowEvent::Kind::destroyed};
    window->m_on_event(*window, event);
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // Messages with the names tested here are dealt with inside the window; any other goes to the
    // message sink, whose result tells WebKit whether the message was handled.
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == document_replaced_message) {
        window->frame_document_replaced(webkit_user_message_get_parameters(message));
        return TRUE;
    }
    if (name == memory_exceeded_message) {
        window->end_page_over_memory();
        return TRUE;
    }
    if (name == input_message) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        gboolean shown_page = FALSE;
        // The type is checked before unpacking, as the data comes from another process. Parameters
        // that are absent or of another type leave the answer at FALSE.
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(input_parameters.type)))
            g_variant_get(parameters, input_parameters.format, &shown_page);
        window->m_input_in_shown_page = shown_page;
        return TRUE;
    }
    return window->m_on_message(*window, message) ? TRUE : FALSE;
}

// Whatever number the page's process names, only this window's listeners of it are forgotten:
// a page cannot reach another window's.
void WebWindow::frame_document_replaced(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(document_replaced_parameters.type)))
        return;
    WindowEvent event{WindowEvent::Kind::frame_document_replaced};
    // g_variant_get writes through a bare pointer, so the number is read into a variable of GLib's
    // own type first and only then assigned to the event's field.
    guint64 document = 0;
    g_variant_get(parameters, document_replaced_parameters.format, &document);
    event.document = document;
    m_on_event(*this, event);
}

}  // namespace tressio::shell::gtk
