/*
 * Connects page calls and native window events to the shared event bus. A page call has its
 * arguments checked, then registers or removes a listener or emits an event, and answers through
 * the responder. Window events take the other direction: a kind that has a name is emitted without
 * a target, while a replaced page or frame document takes its listeners off the bus. The listening
 * logic sits in free functions so that other services can use it under their own operation names.
 */
#include "shell/services/builtin_services.h"
#include "shell/services/table_service.h"
#include "shell/services/text_limits.h"

namespace tressio::shell::services {

namespace {

// An empty name means that pages hear nothing of this kind; window_event tests for it before it
// emits.
std::string_view event_name(WindowEvent::Kind kind) {
    switch (kind) {
        case WindowEvent::Kind::focused:
            return "window:focused";
        case WindowEvent::Kind::unfocused:
            return "window:unfocused";
        case WindowEvent::Kind::resized:
            return "window:resized";
        case WindowEvent::Kind::shown:
            return "window:shown";
        case WindowEvent::Kind::hidden:
            return "window:hidden";
        case WindowEvent::Kind::theme_changed:
            return "window:theme-changed";
        case WindowEvent::Kind::close_requested:
        case WindowEvent::Kind::page_replaced:
        case WindowEvent::Kind::frame_document_replaced:
        case WindowEvent::Kind::destroyed:
            return {};
    }
    return {};
}

class EventService final : public TableService<EventService> {
public:
    static constexpr std::string_view service_name = "event";
    static constexpr std::string_view page_property = "event";
    static std::span<const Operation<EventService>> table();

    explicit EventService(std::shared_ptr<SharedState> shared) : m_shared(std::move(shared)) {}

    void listen(const Call& call, Responder& responder) {
        // The qualifier is needed: inside the class, a plain listen would find this member and not
        // the free function.
        services::listen(m_shared->events, call, responder, ListenerTarget::read);
    }
    void unlisten(const Call& call, Responder& responder) { services::unlisten(m_shared->events, call, responder); }
    void emit(const Call& call, Responder& responder) { emit_event(call, std::nullopt, responder); }
    void emit_to(const Call& call, Responder& responder) {
        auto target = call.args.required<std::string>("target");
        if (!target)
            return reply(responder, target.error());
        emit_event(call, *target, responder);
    }

    void window_event(Application& app, Window& window, const WindowEvent& event) override {
        // Handled before the name lookup, which has no name for this kind. Only this document's
        // listeners go; those of the window's other documents stay.
        if (event.kind == WindowEvent::Kind::frame_document_replaced)
            return m_shared->events.forget_document(window.label(), event.document);
        const std::string_view name = event_name(event.kind);
        if (name.empty())
            return;
        // With no target, listeners in every window hear it unless they registered with a target,
        // so the payload carries the label of the window concerned.
        m_shared->events.emit(app, name, Json{{"label", window.label()}});
    }
    void page_replaced(Application&, Window& window) override { m_shared->events.forget_window(window.label()); }

protected:
    std::string_view extra_page_script() const override { return m_listener_script; }

private:
    void emit_event(const Call& call, std::optional<std::string_view> target, Responder& responder) {
        auto event = call.args.required<std::string>("event");
        if (!event)
            return reply(responder, event.error());
        const Json* payload = call.args.find("payload");
        // An absent payload is sent as null, so the message has a payload key in either case. The
        // call then resolves with null even when nobody listened.
        m_shared->events.emit(call.app, *event, payload ? *payload : Json(nullptr), target);
        responder.resolve(nullptr);
    }

    std::shared_ptr<SharedState> m_shared;
    // Built once and kept as a member because extra_page_script returns a view of it.
    const std::string m_listener_script = listener_script("listen", "event.listen", "unlisten", "event.unlisten");
};

constexpr Operation<EventService> event_operations[] = {
    {"listen", "listen", &EventService::listen},
    {"unlisten", "unlisten", &EventService::unlisten},
    {"emit", "emit", &EventService::emit},
    {"emit_to", "emitTo", &EventService::emit_to},
};

std::span<const Operation<EventService>> EventService::table() {
    return event_operations;
}

}  // namespace

// The names a listener keeps are bounded here; the number of listeners, by the bus.
void listen(EventBus& events, const Call& call, Responder& responder, ListenerTarget target) {
    auto event = call.args.text("event", max_name_bytes);
    if (!event)
        return reply(responder, event.error());
    std::optional<std::string> targeted;
    // With none, the argument is not read at all, and the listener hears events emitted to
    // everyone or to its own window.
    if (target == ListenerTarget::read) {
        auto given = call.args.optional_text("target", max_name_bytes);
        if (!given)
            return reply(responder, given.error());
        targeted = std::move(*given);
    }
    listen_for(events, call, responder, std::move(*event), std::move(targeted));
}

void listen_for(EventBus& events, const Call& call, Responder& responder, std::string event,
                std::optional<std::string> target) {
    // The owner comes from the command and not from the arguments, so the arguments cannot
    // register a listener for another window.
    auto id = events.listen(call.command.window_label, call.command.document, std::move(event), std::move(target));
    if (!id)
        return responder.reject(id.error().text);
    responder.resolve(*id);
}

void unlisten(EventBus& events, const Call& call, Responder& responder) {
    auto id = call.args.required<std::int64_t>("id");
    if (!id)
        return reply(responder, id.error());
    responder.resolve(events.unlisten(call.command.window_label, *id));
}

// The names are pasted in unescaped, so they have to suit a JavaScript property and a
// single-quoted string. Given listen and event.listen, the first method becomes api.listen, which
// passes event.listen on to tressio._listeners.
std::string listener_script(std::string_view listen_method, std::string_view listen_operation,
                            std::string_view unlisten_method, std::string_view unlisten_operation) {
    std::string script;
    script += "  api." + std::string(listen_method) + " = function (args) {\n";
    script += "    return tressio._listeners.listen('" + std::string(listen_operation) + "', args);\n  };\n";
    script += "  api." + std::string(unlisten_method) + " = function (args) {\n";
    // The page's callback is dropped before the native side is asked. A call without arguments
    // skips this, as reading args.id would throw, and still goes through invoke.
    script += "    if (args) tressio._listeners.forget(args.id);\n";
    script += "    return invoke('" + std::string(unlisten_operation) + "', args);\n  };\n";
    return script;
}

std::unique_ptr<Service> make_event_service(std::shared_ptr<SharedState> shared) {
    return std::make_unique<EventService>(std::move(shared));
}

}  // namespace tressio::shell::services
