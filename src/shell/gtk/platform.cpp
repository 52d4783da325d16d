#include "shell/gtk/dbus_notifications.h"
#include "shell/gtk/gl_free_ui.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/hotkey_service.h"
#include "shell/gtk/library_log.h"
#include "shell/gtk/single_instance.h"
#include "shell/services/notification_service.h"
#include "shell/shell.h"

namespace tressio::shell {

namespace {

class GtkPlatform final : public Platform {
public:
    std::unique_ptr<Service> make_notification_service() override {
        return services::make_notification_service(std::make_unique<gtk::DbusNotifications>(), shared());
    }

    Result<std::unique_ptr<HotkeyService>> make_hotkey_service(const std::vector<std::string>& accelerators) override {
        return gtk::make_hotkey_service(accelerators);
    }

    Result<std::unique_ptr<RunningApplication>> build(Registrations registrations,
                                                      Configuration configuration) override {
        gtk::route_library_log(registrations.library_critical_handler);
        // Before anything that a running start holds, the global shortcuts above all.
        gtk::InstanceClaim claim = gtk::claim_single_instance(configuration.identifier);
        if (claim.handed_over) {
            m_gl_free_ui.close();
            return gtk::handed_over_application(std::move(configuration));
        }
        auto app = gtk::GtkApp::create(std::move(registrations), std::move(configuration), std::move(claim.primary),
                                       take_shared());
        // GDK and the web context have read it; the web process is started later.
        m_gl_free_ui.close();
        if (!app)
            return app.error();
        return std::unique_ptr<RunningApplication>(std::move(*app));
    }

private:
    // Made with the first service that needs it, handed to the application it builds.
    const std::shared_ptr<services::SharedState>& shared() {
        if (!m_shared)
            m_shared = std::make_shared<services::SharedState>();
        return m_shared;
    }
    std::shared_ptr<services::SharedState> take_shared() {
        std::shared_ptr<services::SharedState> taken = shared();
        m_shared.reset();
        return taken;
    }

    std::shared_ptr<services::SharedState> m_shared;
    // Made with the platform, in main() while no other thread runs.
    gtk::GlFreeUiScope m_gl_free_ui;
};

}  // namespace

Platform& native_platform() {
    static GtkPlatform platform;
    return platform;
}

}  // namespace tressio::shell
