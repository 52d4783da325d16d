#pragma once

#include <memory>

#include "shell/shell.h"

namespace tressio::shell::gtk {

// The system notification service (freedesktop notifications over D-Bus).
std::unique_ptr<Service> make_notification_service();

}  // namespace tressio::shell::gtk
