/*
 * Makes the shell's built-in services in a fixed order and hands their ownership to the caller.
 * Those that work on common state are given the same SharedState, the others only their port or
 * nothing.
 */
#include "shell/services/builtin_services.h"

namespace tressio::shell::services {

std::vector<std::unique_ptr<Service>> make_builtin_services(const BuiltinPorts& ports,
                                                            std::shared_ptr<SharedState> shared) {
    std::vector<std::unique_ptr<Service>> services;
    // Events first: its page-side part keeps the callbacks that the application's listeners use too.
    services.push_back(make_event_service(shared));
    // The pointer is copied for each service, so the state lives as long as any holder; the
    // desktop port is only referred to and must outlive the service.
    services.push_back(make_app_service(shared, ports.desktop));
    services.push_back(make_image_service(shared, ports.images));
    services.push_back(make_menu_service(shared, ports.menus));
    services.push_back(make_path_service(ports.desktop));
    services.push_back(make_resources_service(shared));
    services.push_back(make_tray_service(shared, ports.trays));
    services.push_back(make_webview_service());
    services.push_back(make_window_service());
    return services;
}

}  // namespace tressio::shell::services
