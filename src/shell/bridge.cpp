/*
 * Answers a command call from a page: it parses the arguments, checks the permission, then looks
 * for a handler by the command's name. Each step that fails rejects the call and ends it. A
 * handler that returns Dispatch::handled has taken over the reply; not_handled leaves it to
 * handle_bridge_call to reject.
 */
#include "shell/bridge.h"

#include "shell/acl.h"

namespace tressio::shell {

namespace {

// Window operations the shell answers itself, always on the window the call came from.
Dispatch handle_window_operation(Application& app, const CommandCall& call, Responder& responder) {
    // Picking a member function first lets the operations share the window lookup and the reply
    // below.
    Status (Window::*operation)() = nullptr;
    if (call.name == "window.show")
        operation = &Window::show;
    else if (call.name == "window.set_focus")
        operation = &Window::set_focus;
    else
        return Dispatch::not_handled;

    Window* window = app.get_window(call.window_label);
    if (!window) {
        responder.reject("window not found: " + call.window_label);
        // A rejected call counts as handled too; otherwise the caller would go on and reject it a
        // second time.
        return Dispatch::handled;
    }
    Status status = (window->*operation)();
    if (status)
        responder.resolve(nullptr);
    else
        responder.reject(status.error().text);
    return Dispatch::handled;
}

Dispatch route_call(Application& app, const BridgeTargets& targets, const CommandCall& call, Responder& responder) {
    // A name without a dot goes to the dispatcher, if one is set; otherwise the part before the
    // first dot names the service.
    std::size_t dot = call.name.find('.');
    if (dot == std::string::npos)
        return targets.dispatcher ? targets.dispatcher(app, call, responder) : Dispatch::not_handled;

    std::string_view service_name = std::string_view(call.name).substr(0, dot);
    // Other "window." names fall through, so a service called "window" can still answer them.
    if (service_name == "window" && handle_window_operation(app, call, responder) == Dispatch::handled)
        return Dispatch::handled;
    for (const auto& service : targets.services) {
        // The first service of that name decides: if it returns not_handled, no other is asked.
        if (service->name() == service_name)
            return service->handle(app, call, responder);
    }
    return Dispatch::not_handled;
}

}  // namespace

void handle_bridge_call(Application& app, const BridgeTargets& targets, std::string_view window_label,
                        std::string_view page_url, std::string_view command, std::string_view args_json,
                        Responder& responder) {
    if (command.empty()) {
        responder.reject("invalid bridge call: the command name is missing");
        return;
    }
    auto args = parse_json(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args || !args->is_object()) {
        responder.reject("invalid bridge call: the arguments of " + std::string(command) + " must be a JSON object");
        return;
    }
    // Has to stay ahead of route_call, so that no handler runs for a refused call.
    if (!is_call_allowed(targets.grants, command, window_label, page_url)) {
        responder.reject(refusal_text(command));
        return;
    }

    CommandCall call{std::string(command), std::move(*args), std::string(window_label), std::string(page_url)};
    if (route_call(app, targets, call, responder) == Dispatch::handled)
        return;
    // The same test as in route_call, so the text fits the route that was tried.
    if (call.name.find('.') != std::string::npos)
        responder.reject(call.name + " is not supported yet");
    else
        responder.reject("unknown command " + call.name);
}

}  // namespace tressio::shell
