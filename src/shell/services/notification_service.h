#pragma once

#include <memory>

#include "shell/services/builtin_services.h"
#include "shell/services/notification_port.h"

namespace tressio::shell::services {

// System notifications, and the page's standard Notification object shown through them.
// Action clicks reach page listeners through the events in `shared`.
std::unique_ptr<Service> make_notification_service(std::unique_ptr<NotificationPort> port,
                                                   std::shared_ptr<SharedState> shared);

}  // namespace tressio::shell::services
