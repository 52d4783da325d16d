#pragma once

// The shell's own page-script services: application, events, images, menus, paths,
// resources, tray icons, web views and windows.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/seam/shell.h"
#include "shell/services/desktop_port.h"
#include "shell/services/event_bus.h"
#include "shell/services/image_codec.h"
#include "shell/services/menu_port.h"
#include "shell/services/resource_table.h"
#include "shell/services/tray_port.h"

namespace tressio::shell::services {

struct BuiltinPorts {
    ImageCodec& images;
    DesktopPort& desktop;
    MenuPort& menus;
    TrayPort& trays;
};

// What several services share: the handles pages hold and the event listeners.
struct SharedState {
    ResourceTable resources;
    EventBus events;
    // Told after a menu or menu item changed, to bring what shows it up to date; an error
    // when something that shows a menu could not follow it (it keeps what it showed).
    std::vector<std::function<Status()>> menu_observers;

    Status menus_changed() const {
        Status result;
        for (const auto& observer : menu_observers) {
            Status status = observer();
            if (result && !status)
                result = std::move(status);
        }
        return result;
    }
};

class MenuNode;
struct Call;

// Listening, as event.listen and event.unlisten do it and app.add_listener and
// app.remove_listener too, which take no target: the calling document's listener of the
// argument "event", and its removal by "id".
enum class ListenerTarget { read, none };
void listen(EventBus& events, const Call& call, Responder& responder, ListenerTarget target);
void unlisten(EventBus& events, const Call& call, Responder& responder);
// The calling document's listener of `event`, answered with its id or the refusal.
void listen_for(EventBus& events, const Call& call, Responder& responder, std::string event,
                std::optional<std::string> target);
// The page side of a service's two listener methods: the bridge keeps each document's
// listener callbacks and is the one that the shell hands the document's events to.
std::string listener_script(std::string_view listen_method, std::string_view listen_operation,
                            std::string_view unlisten_method, std::string_view unlisten_operation);

// An item of `menu`, installed or shown by the page of `window_label`, was activated: a check
// item flips, and the page hears "menu:activated" with {id, menu}.
void menu_item_activated(Application& app, const SharedState& shared, std::string_view window_label, MenuNode& menu,
                         std::string_view item);

std::unique_ptr<Service> make_app_service(std::shared_ptr<SharedState> shared, DesktopPort& desktop);
std::unique_ptr<Service> make_event_service(std::shared_ptr<SharedState> shared);
std::unique_ptr<Service> make_image_service(std::shared_ptr<SharedState> shared, ImageCodec& images);
std::unique_ptr<Service> make_menu_service(std::shared_ptr<SharedState> shared, MenuPort& menus);
std::unique_ptr<Service> make_tray_service(std::shared_ptr<SharedState> shared, TrayPort& trays);
std::unique_ptr<Service> make_path_service(DesktopPort& desktop);
std::unique_ptr<Service> make_resources_service(std::shared_ptr<SharedState> shared);
std::unique_ptr<Service> make_webview_service();
std::unique_ptr<Service> make_window_service();

// `shared` is also given to services made outside the shell (the notification service).
std::vector<std::unique_ptr<Service>> make_builtin_services(const BuiltinPorts& ports,
                                                            std::shared_ptr<SharedState> shared);

}  // namespace tressio::shell::services
