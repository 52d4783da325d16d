/*
 * Keeps page listeners in one list, in the order they registered, and scans it for every
 * operation. An emit first groups the matching listeners by window and document, then encodes the
 * payload once and hands each window that is still there a single delivery. A listener is stored
 * with its window label and document number, so it can be removed by id, with its document or with
 * its whole window.
 */
#include "shell/services/event_bus.h"

#include <algorithm>
#include <map>

namespace tressio::shell::services {

Result<EventBus::Id> EventBus::listen(std::string_view window_label, std::uint64_t document, std::string event,
                                      std::optional<std::string> target) {
    const auto held = std::count_if(m_listeners.begin(), m_listeners.end(),
                                    [&](const Listener& listener) { return listener.window_label == window_label; });
    if (static_cast<std::size_t>(held) >= max_listeners_per_page) {
        return Error{"the page has too many event listeners: at most " + std::to_string(max_listeners_per_page) +
                     " at once; remove some with unlisten"};
    }
    // Taken only after the limit check, so a refused listener uses up no id. One counter serves
    // all windows, so an id is not given out twice.
    const Id id = m_next++;
    m_listeners.push_back({id, std::string(window_label), document, std::move(event), std::move(target)});
    return id;
}

// The label has to match too: an id registered by another window is left alone and gives false, as
// does an unknown id.
bool EventBus::unlisten(std::string_view window_label, Id id) {
    return std::erase_if(m_listeners, [&](const Listener& listener) {
               return listener.id == id && listener.window_label == window_label;
           }) > 0;
}

void EventBus::forget_window(std::string_view window_label) {
    std::erase_if(m_listeners, [&](const Listener& listener) { return listener.window_label == window_label; });
}

void EventBus::forget_document(std::string_view window_label, std::uint64_t document) {
    std::erase_if(m_listeners, [&](const Listener& listener) {
        return listener.window_label == window_label && listener.document == document;
    });
}

void EventBus::emit(Application& app, std::string_view event, const Json& payload,
                    std::optional<std::string_view> target) const {
    // Each window's documents in the order their first listener was registered, and each
    // document's listeners in the order they were registered.
    std::map<std::string_view, EventDelivery> deliveries;
    for (const Listener& listener : m_listeners) {
        if (listener.event != event)
            continue;
        // A listener in window a with target b passes for an emit to a and for one to b, but the
        // next check skips it when the emit names no target.
        if (target && listener.window_label != *target && listener.target != *target)
            continue;
        if (!target && listener.target)
            continue;
        auto& documents = deliveries[listener.window_label].documents;
        auto document = std::find_if(documents.begin(), documents.end(),
                                     [&](const EventDelivery::Document& d) { return d.number == listener.document; });
        if (document == documents.end())
            document = documents.insert(documents.end(), EventDelivery::Document{listener.document, {}});
        document->listeners.push_back(listener.id);
    }
    if (deliveries.empty())
        return;
    const std::string message = event_message(event, payload);
    for (auto& [window_label, delivery] : deliveries) {
        // Listeners may remain for a label that no longer has a window; these are passed over. A
        // failed send is ignored so that the remaining windows still get the event.
        if (Window* window = app.get_window(window_label)) {
            delivery.message = message;
            (void)window->send_event(delivery);
        }
    }
}

std::string EventBus::event_message(std::string_view event, const Json& payload) {
    return to_json_text(Json{{"event", event}, {"payload", payload}});
}

}  // namespace tressio::shell::services
