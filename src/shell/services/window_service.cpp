/*
 * Answers a page's questions about its window, the monitors and the cursor, and carries out the
 * few window changes open to it. State queries share one method template, instantiated with a
 * small reader that turns a WindowState into JSON; changes share another, instantiated with the
 * action. The operation table at the end binds each name to such an instance. The service keeps no
 * state, so each call asks the application or the window afresh.
 */
#include <functional>

#include "shell/services/builtin_services.h"
#include "shell/services/geometry.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

// A page's own call hands on no input of the user's: the focus request is stamped as it is made.
Status focus_for_page(Window& window) {
    // set_focus needs an argument, which change_window does not supply; this wrapper gives it an
    // empty one and so fits the same template as show.
    return window.set_focus({});
}

// Reads of the calling window, and the two changes a page may make to it: show and focus.
// Page script cannot name another window.
class WindowService final : public TableService<WindowService> {
public:
    static constexpr std::string_view service_name = "window";
    static constexpr std::string_view page_property = "window";
    static std::span<const Operation<WindowService>> table();

    void list(const Call& call, Responder& responder) { responder.resolve(call.app.window_labels()); }

    // The reader is a template argument, so a new state query needs just a function from
    // WindowState to Json and a row in the table, with no method of its own.
    template <Json (*read)(const WindowState&)>
    void read_state(const Call& call, Responder& responder) {
        auto window = call.window();
        if (!window)
            return reply(responder, window.error());
        responder.resolve(read((*window)->state()));
    }

    // `change`: a member of Window, or a function of one.
    template <auto change>
    void change_window(const Call& call, Responder& responder) {
        auto window = call.window();
        if (!window)
            return reply(responder, window.error());
        // std::invoke accepts both forms used in the table: it calls &Window::show on the window
        // and passes the window to focus_for_page as its argument.
        const Status status = std::invoke(change, **window);
        // These changes have no value to give back, so success is answered with null.
        reply(responder, status ? Result<Json>(nullptr) : Result<Json>(status.error()));
    }

    void current_monitor(const Call& call, Responder& responder) {
        auto window = call.window();
        if (!window)
            return reply(responder, window.error());
        // The monitor is chosen by the window's outer rectangle, not by the inner one.
        responder.resolve(to_json(monitor_of(call.app.monitors(), (*window)->state().outer)));
    }
    void primary_monitor(const Call& call, Responder& responder) {
        responder.resolve(to_json(call.app.primary_monitor()));
    }
    void monitor_from_point(const Call& call, Responder& responder) {
        auto x = call.args.required<double>("x");
        auto y = call.args.required<double>("y");
        // Both coordinates are read before either is judged; if both are bad, the page hears about
        // x.
        if (!x || !y)
            return reply(responder, !x ? x.error() : y.error());
        // The cast drops the fraction toward zero: 1919.6 becomes 1919, which still lies on a
        // monitor spanning 0 to 1919, where rounding would give 1920 and miss it.
        const Point point{static_cast<int>(*x), static_cast<int>(*y)};
        responder.resolve(to_json(monitor_at(call.app.monitors(), point)));
    }
    void available_monitors(const Call& call, Responder& responder) {
        Json monitors = Json::array();
        for (const Monitor& monitor : call.app.monitors())
            monitors.push_back(to_json(monitor));
        responder.resolve(std::move(monitors));
    }
    void cursor_position(const Call& call, Responder& responder) {
        responder.resolve(to_json(call.app.cursor_position()));
    }
    // Android's activity and iOS's scene: none on a desktop.
    void mobile_only(const Call&, Responder& responder) { responder.resolve(nullptr); }
};

// The readers from here to theme must be declared before the table, which takes their addresses as
// template arguments.
Json scale_factor(const WindowState& state) {
    return state.scale_factor;
}
Json inner_position(const WindowState& state) {
    return to_json(state.inner.position);
}
Json outer_position(const WindowState& state) {
    return to_json(state.outer.position);
}
Json inner_size(const WindowState& state) {
    return to_json(state.inner.size);
}
Json outer_size(const WindowState& state) {
    return to_json(state.outer.size);
}
// One reader for all the yes-or-no properties: is<&S::focused> returns state.focused as a JSON
// boolean.
template <bool WindowState::*flag>
Json is(const WindowState& state) {
    return state.*flag;
}
Json title(const WindowState& state) {
    return state.title;
}
Json theme(const WindowState& state) {
    // Any appearance other than dark is reported as "light", so the page gets one of two words.
    return state.theme == Appearance::dark ? "dark" : "light";
}

using W = WindowService;
using S = WindowState;
// activity_name and scene_identifier share one method that resolves to null, so a page asking for
// them gets an answer and not an error.
constexpr Operation<WindowService> window_operations[] = {
    {"list", "list", &W::list},
    {"scale_factor", "scaleFactor", &W::read_state<scale_factor>},
    {"inner_position", "innerPosition", &W::read_state<inner_position>},
    {"outer_position", "outerPosition", &W::read_state<outer_position>},
    {"inner_size", "innerSize", &W::read_state<inner_size>},
    {"outer_size", "outerSize", &W::read_state<outer_size>},
    {"is_fullscreen", "isFullscreen", &W::read_state<is<&S::fullscreen>>},
    {"is_minimized", "isMinimized", &W::read_state<is<&S::minimized>>},
    {"is_maximized", "isMaximized", &W::read_state<is<&S::maximized>>},
    {"is_focused", "isFocused", &W::read_state<is<&S::focused>>},
    {"is_decorated", "isDecorated", &W::read_state<is<&S::decorated>>},
    {"is_resizable", "isResizable", &W::read_state<is<&S::resizable>>},
    {"is_maximizable", "isMaximizable", &W::read_state<is<&S::maximizable>>},
    {"is_minimizable", "isMinimizable", &W::read_state<is<&S::minimizable>>},
    {"is_closable", "isClosable", &W::read_state<is<&S::closable>>},
    {"is_visible", "isVisible", &W::read_state<is<&S::visible>>},
    {"is_enabled", "isEnabled", &W::read_state<is<&S::enabled>>},
    {"is_always_on_top", "isAlwaysOnTop", &W::read_state<is<&S::always_on_top>>},
    {"title", "title", &W::read_state<title>},
    {"theme", "theme", &W::read_state<theme>},
    {"current_monitor", "currentMonitor", &W::current_monitor},
    {"primary_monitor", "primaryMonitor", &W::primary_monitor},
    {"monitor_from_point", "monitorFromPoint", &W::monitor_from_point},
    {"available_monitors", "availableMonitors", &W::available_monitors},
    {"cursor_position", "cursorPosition", &W::cursor_position},
    {"activity_name", "activityName", &W::mobile_only},
    {"scene_identifier", "sceneIdentifier", &W::mobile_only},
    {"toggle_maximize", "toggleMaximize", &W::change_window<&Window::toggle_maximize>},
    {"show", "show", &W::change_window<&Window::show>},
    {"set_focus", "setFocus", &W::change_window<&focus_for_page>},
};

}  // namespace

// Defined after the array it returns, which in turn needs the complete class for its member
// pointers. The span stays valid because the array has static storage.
std::span<const Operation<WindowService>> WindowService::table() {
    return window_operations;
}

std::unique_ptr<Service> make_window_service() {
    return std::make_unique<WindowService>();
}

}  // namespace tressio::shell::services
