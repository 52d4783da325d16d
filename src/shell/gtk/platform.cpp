#include "shell/gtk/gtk_app.h"
#include "shell/gtk/hotkeys.h"
#include "shell/gtk/notifications.h"
#include "shell/shell.h"

namespace tressio::shell {

namespace {

class GtkPlatform final : public Platform {
public:
    std::unique_ptr<Service> make_notification_service() override { return gtk::make_notification_service(); }

    Result<std::unique_ptr<HotkeyService>> make_hotkey_service(const std::vector<std::string>& accelerators) override {
        return gtk::make_hotkey_service(accelerators);
    }

    Result<std::unique_ptr<RunningApplication>> build(Registrations registrations,
                                                      Configuration configuration) override {
        auto app = gtk::GtkApp::create(std::move(registrations), std::move(configuration));
        if (!app)
            return app.error();
        return std::unique_ptr<RunningApplication>(std::move(*app));
    }
};

}  // namespace

Platform& native_platform() {
    static GtkPlatform platform;
    return platform;
}

}  // namespace tressio::shell
