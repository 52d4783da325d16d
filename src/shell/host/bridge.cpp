/*
 * Takes one call from page script through a chain of checks and then to its handler. The name is
 * tested for presence, length and encoding, then the grants decide, and only after that is the
 * argument text measured, scanned and parsed. A name without a dot goes to the dispatcher, one
 * with a dot to the service named before it. The first step that fails rejects through the
 * responder and ends the call.
 */
#include "shell/host/bridge.h"

#include <algorithm>

#include "shell/base/utf8.h"
#include "shell/host/acl.h"
#include "shell/host/bridge_limits.h"

namespace tressio::shell {

namespace {

Dispatch route_call(Application& app, const BridgeTargets& targets, const CommandCall& call, Responder& responder) {
    // An unset dispatcher gives not_handled, so the page gets the same "unknown command" rejection
    // as for a name that no service takes.
    if (call.name.find('.') == std::string::npos)
        return targets.dispatcher ? targets.dispatcher(app, call, responder) : Dispatch::not_handled;
    Service* service = service_for(targets.services, call.name);
    return service ? service->handle(app, call, responder) : Dispatch::not_handled;
}

// NUL is valid UTF-8, so the encoding check alone would let it through; it needs its own test.
bool is_whole_text(std::string_view text) {
    return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

// Only for an allowed caller: nothing about the arguments is looked at before. Each step
// is bounded by the one before it: the length, then one pass each without allocation, then
// the parse of a text of bounded size and depth.
Result<Json> parse_arguments(std::string_view command, std::string_view args_json, std::size_t length) {
    // Built only for a call that fails: the bridge's hot path allocates no error text.
    const auto failure = [command](std::string_view what) {
        return Error{"invalid bridge call: the arguments of " + std::string(command) + std::string(what)};
    };
    if (length > max_argument_bytes)
        return failure(" are longer than " + std::to_string(max_argument_bytes) + " bytes (" +
                       std::to_string(max_argument_bytes >> 20) + " MiB)");
    if (!is_whole_text(args_json))
        return failure(" are malformed: they are not UTF-8 text");
    switch (exceeded_json_limit(args_json, max_argument_depth, max_argument_values)) {
        case JsonLimit::depth:
            return failure(" are nested deeper than " + std::to_string(max_argument_depth) + " levels");
        case JsonLimit::values:
            return failure(" hold more than " + std::to_string(max_argument_values) + " values");
        case JsonLimit::none:
            break;
    }
    // Empty text stands for a call without arguments and becomes {}, which passes the object check
    // below.
    auto args = parse_json(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args) {
        // Searched for only once the parse has failed, to give a more exact reason than "not valid
        // JSON".
        if (auto escape = find_unpaired_surrogate(args_json))
            return failure(" hold a lone UTF-16 surrogate (" + *escape +
                           "), half of a character that has no UTF-8 form; the text cannot be stored");
        return failure(" are not valid JSON");
    }
    if (!args->is_object())
        return failure(" must be a JSON object");
    return args;
}

}  // namespace

Service* service_for(std::span<const std::unique_ptr<Service>> services, std::string_view command) {
    // The first dot splits the name: "image.from_bytes" looks for the service "image", and "a.b.c"
    // for "a".
    const std::size_t dot = command.find('.');
    if (dot == std::string_view::npos)
        return nullptr;
    const std::string_view service_name = command.substr(0, dot);
    for (const auto& service : services) {
        if (service->name() == service_name)
            return service.get();
    }
    return nullptr;
}

void handle_bridge_call(Application& app, const BridgeTargets& targets, std::string_view window_label,
                        const CallingDocument& document, std::string_view command, std::string_view args_json,
                        Responder& responder, std::size_t withheld_length) {
    if (command.empty()) {
        responder.reject("invalid bridge call: the command name is missing");
        return;
    }
    if (command.size() > max_command_bytes) {
        responder.reject("invalid bridge call: the command name is longer than " + std::to_string(max_command_bytes) +
                         " bytes");
        return;
    }
    // The rejections up to here leave the name out; the later ones quote it, which needs it
    // bounded and well-formed.
    if (!is_whole_text(command)) {
        responder.reject("invalid bridge call: the command name is malformed");
        return;
    }
    if (!is_call_allowed(targets.grants, command, window_label, document)) {
        responder.reject(refusal_text(command));
        return;
    }
    // When text was withheld, args_json is empty and only withheld_length tells its size. Without
    // the larger of the two, an over-limit call would look like one without arguments and run with
    // {}.
    auto args = parse_arguments(command, args_json, std::max(args_json.size(), withheld_length));
    if (!args) {
        responder.reject(args.error().text);
        return;
    }

    CommandCall call{std::string(command), std::move(*args), std::string(window_label), std::string(document.url),
                     document.id};
    // Any other result leaves the answer to the handler, which was given the same responder.
    if (route_call(app, targets, call, responder) == Dispatch::not_handled)
        responder.reject("unknown command " + call.name);
}

}  // namespace tressio::shell
