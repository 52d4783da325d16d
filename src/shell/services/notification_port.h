#pragma once

// The port to the desktop's notification server.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/base/result.h"
#include "shell/seam/shell.h"

namespace tressio::shell::services {

// One notification as the desktop's notification server is asked to show it.
struct NotificationRequest {
    // The server's id of a notification that this one replaces on screen, 0 for none.
    std::uint32_t replaces = 0;
    std::string app_name;
    std::string desktop_entry;  // the program's .desktop file, without the extension
    std::string title;
    std::string body;
    std::string icon;  // an icon name or a file path; empty for the program's own icon
    struct Action {
        std::string id;
        std::string label;
    };
    std::vector<Action> actions;
    bool silent = false;
};

// Why the server took a notification off the screen.
enum class NotificationClosed { expired, dismissed, closed_by_call, other };

// What the notification server reports back, by the server's id of a notification.
struct NotificationEvents {
    std::function<void(std::uint32_t id, const std::string& action)> action_invoked;
    std::function<void(std::uint32_t id, NotificationClosed reason)> closed;
    // The user clicked the notification itself, not one of its actions; `activation` lets the
    // window the click brings forward take the focus.
    std::function<void(std::uint32_t id, const Activation& activation)> clicked;
};

// The desktop's notification server. Never waits for it: answers come through callbacks on
// the event loop, and none come after the port is destroyed.
class NotificationPort {
public:
    using Shown = std::function<void(Result<std::uint32_t> id)>;
    virtual ~NotificationPort() = default;
    virtual void set_events(NotificationEvents events) = 0;
    // `shown` gets the server's id for the notification, or why it was not shown.
    virtual void show(const NotificationRequest& request, Shown shown) = 0;
    virtual void close(std::uint32_t id) = 0;
};

}  // namespace tressio::shell::services
