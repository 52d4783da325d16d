#pragma once

// The shell's own page-script services: application, events, images, paths, resources,
// web views and windows (menus and tray icons join them through their own ports).

#include <memory>
#include <vector>

#include "shell/services/event_bus.h"
#include "shell/services/ports.h"
#include "shell/services/resource_table.h"
#include "shell/shell.h"

namespace tressio::shell::services {

struct BuiltinPorts {
    ImageCodec& images;
    DesktopPort& desktop;
};

// What several services share: the handles pages hold and the event listeners.
struct SharedState {
    ResourceTable resources;
    EventBus events;
};

std::unique_ptr<Service> make_app_service(std::shared_ptr<SharedState> shared, DesktopPort& desktop);
std::unique_ptr<Service> make_event_service(std::shared_ptr<SharedState> shared);
std::unique_ptr<Service> make_image_service(std::shared_ptr<SharedState> shared, ImageCodec& images);
std::unique_ptr<Service> make_path_service(DesktopPort& desktop);
std::unique_ptr<Service> make_resources_service(std::shared_ptr<SharedState> shared);
std::unique_ptr<Service> make_webview_service();
std::unique_ptr<Service> make_window_service();

// `shared` is also given to services made outside the shell (the notification service).
std::vector<std::unique_ptr<Service>> make_builtin_services(const BuiltinPorts& ports,
                                                            std::shared_ptr<SharedState> shared);

}  // namespace tressio::shell::services
