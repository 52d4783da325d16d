#include "shell/services/event_bus.h"

#include <algorithm>

namespace tressio::shell::services {

EventBus::Id EventBus::listen(std::string_view window_label, std::uint64_t document, std::string event,
                              std::optional<std::string> target) {
    const Id id = m_next++;
    m_listeners.push_back({id, std::string(window_label), document, std::move(event), std::move(target)});
    return id;
}

bool EventBus::unlisten(std::string_view window_label, Id id) {
    return std::erase_if(m_listeners, [&](const Listener& listener) {
               return listener.id == id && listener.window_label == window_label;
           }) > 0;
}

void EventBus::forget_window(std::string_view window_label) {
    std::erase_if(m_listeners, [&](const Listener& listener) { return listener.window_label == window_label; });
}

void EventBus::emit(Application& app, std::string_view event, const Json& payload,
                    std::optional<std::string_view> target) const {
    for (const Listener& listener : m_listeners) {
        if (listener.event != event)
            continue;
        if (target && listener.window_label != *target && listener.target != *target)
            continue;
        if (!target && listener.target)
            continue;
        if (Window* window = app.get_window(listener.window_label))
            (void)window->send_event(listener.document, delivery_message(listener.id, event, payload));
    }
}

std::string EventBus::delivery_message(Id id, std::string_view event, const Json& payload) {
    return to_json_text(Json{{"id", id}, {"event", event}, {"payload", payload}});
}

}  // namespace tressio::shell::services
