#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/json.h"
#include "shell/seam/shell.h"

namespace tressio::shell::services {

// Listeners one page may have at once, in all its documents together. The panel registers a
// few dozen. Each listener is a little work for every event of its name, and the count keeps a
// page from making one event cost the window a pass over millions of them.
inline constexpr std::size_t max_listeners_per_page = 1024;

// Page listeners of named events, and the delivery of events to them: from one page to
// others through the native side, and from the shell itself (a window shown, a menu item
// picked, a notification's action clicked).
class EventBus {
public:
    using Id = std::int64_t;

    // A listener of the document `document` in the page of `window_label`: events reach that
    // document only. `target` limits it to events emitted to that window label; none hears
    // events emitted to everyone. Refused past max_listeners_per_page.
    Result<Id> listen(std::string_view window_label, std::uint64_t document, std::string event,
                      std::optional<std::string> target);
    bool unlisten(std::string_view window_label, Id id);
    void forget_window(std::string_view window_label);
    // The listeners of one document of the page of `window_label`, which its frame replaced.
    void forget_document(std::string_view window_label, std::uint64_t document);

    // To every listener of `event`, or only to those in the window `target` and those
    // listening for that target: one delivery per window, the payload encoded once.
    void emit(Application& app, std::string_view event, const Json& payload,
              std::optional<std::string_view> target = std::nullopt) const;

    // The text every listener of one emit reads: {event, payload}.
    static std::string event_message(std::string_view event, const Json& payload);

private:
    struct Listener {
        Id id;
        std::string window_label;
        std::uint64_t document;
        std::string event;
        std::optional<std::string> target;
    };
    Id m_next = 1;
    std::vector<Listener> m_listeners;
};

}  // namespace tressio::shell::services
