/*
 * Tells a page about web views and toggles the inspector of the view it runs in. Position, size
 * and inspector act on the window the call belongs to, while the list covers the application's
 * windows. Nothing is kept between calls.
 */
#include "shell/services/builtin_services.h"
#include "shell/services/geometry.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

// Each window holds one web view, labelled as its window.
class WebviewService final : public TableService<WebviewService> {
public:
    static constexpr std::string_view service_name = "webview";
    static constexpr std::string_view page_property = "webview";
    static std::span<const Operation<WebviewService>> table();

    // The window's label fills both fields: a window "main" gives {"label": "main",
    // "window_label": "main"}.
    void list(const Call& call, Responder& responder) {
        Json views = Json::array();
        for (const std::string& label : call.app.window_labels())
            views.push_back(Json{{"label", label}, {"window_label", label}});
        responder.resolve(std::move(views));
    }
    void position(const Call& call, Responder& responder) {
        with_window(call, responder, [](Window& window) { return to_json(window.web_view_bounds().position); });
    }
    void size(const Call& call, Responder& responder) {
        with_window(call, responder, [](Window& window) { return to_json(window.web_view_bounds().size); });
    }
    void toggle_devtools(const Call& call, Responder& responder) {
        auto window = call.window();
        if (!window)
            return reply(responder, window.error());
        auto open = (*window)->toggle_inspector();
        // Both arms are spelled as Result<Json> because a conditional needs one common type for
        // the value and the error.
        reply(responder, open ? Result<Json>(*open) : Result<Json>(open.error()));
    }

private:
    // Answers with the error if the call has no window, else with what `read` returns. `read` has
    // no way to report a failure, so toggle_devtools does its own handling.
    template <typename Read>
    static void with_window(const Call& call, Responder& responder, Read read) {
        auto window = call.window();
        if (!window)
            return reply(responder, window.error());
        responder.resolve(read(**window));
    }
};

constexpr Operation<WebviewService> webview_operations[] = {
    {"list", "list", &WebviewService::list},
    {"position", "position", &WebviewService::position},
    {"size", "size", &WebviewService::size},
    {"toggle_devtools", "toggleDevtools", &WebviewService::toggle_devtools},
};

}  // namespace

std::span<const Operation<WebviewService>> WebviewService::table() {
    return webview_operations;
}

std::unique_ptr<Service> make_webview_service() {
    return std::make_unique<WebviewService>();
}

}  // namespace tressio::shell::services
