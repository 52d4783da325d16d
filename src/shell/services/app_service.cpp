/*
 * Answers page script's questions about the application, such as its name and version, and lets it
 * listen for application events. Each operation is a method that settles its call through the
 * responder, and a constant table ties the operation's name and its page-side name to that method.
 * Listeners are kept in the shared state's events, while the facts come from the configuration or
 * the desktop port.
 */
#include "shell/services/builtin_services.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

std::string version_text(const Version& version) {
    // Versions 1, 4 and 0 give "1.4.0".
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

// Application-level listeners hear what happens to the application's windows.
class AppService final : public TableService<AppService> {
public:
    static constexpr std::string_view service_name = "app";
    static constexpr std::string_view page_property = "app";
    // Only declared here, because the table takes the addresses of methods declared further down
    // and so is defined after the class.
    static std::span<const Operation<AppService>> table();

    AppService(std::shared_ptr<SharedState> shared, DesktopPort& desktop)
        : m_shared(std::move(shared)), m_desktop(desktop) {}

    void read_name(const Call& call, Responder& responder) {
        responder.resolve(call.app.configuration().package.product_name);
    }
    void read_version(const Call& call, Responder& responder) {
        responder.resolve(version_text(call.app.configuration().package.version));
    }
    void read_identifier(const Call& call, Responder& responder) {
        responder.resolve(call.app.configuration().identifier);
    }
    void shell_version(const Call&, Responder& responder) { responder.resolve(m_desktop.shell_version()); }
    void bundle_type(const Call&, Responder& responder) {
        const auto type = m_desktop.bundle_type();
        // Both branches are wrapped in Json so that they have one type; the page gets null when
        // the desktop reports no bundle type.
        responder.resolve(type ? Json(*type) : Json(nullptr));
    }
    void supports_multiple_windows(const Call&, Responder& responder) { responder.resolve(false); }

    // event.listen and event.unlisten for application events, without a target.
    void add_listener(const Call& call, Responder& responder) {
        listen(m_shared->events, call, responder, ListenerTarget::none);
    }
    void remove_listener(const Call& call, Responder& responder) { unlisten(m_shared->events, call, responder); }

protected:
    std::string_view extra_page_script() const override { return m_listener_script; }

private:
    std::shared_ptr<SharedState> m_shared;
    // Held by reference, so the port must outlive the service.
    DesktopPort& m_desktop;
    // These names must agree with the last two rows of app_operations: the page-side names as they
    // stand there, the operation names with "app." in front. The text is built once and kept as a
    // member because extra_page_script() returns a view into it.
    const std::string m_listener_script =
        listener_script("addListener", "app.add_listener", "removeListener", "app.remove_listener");
};

constexpr Operation<AppService> app_operations[] = {
    {"name", "getName", &AppService::read_name},
    {"version", "getVersion", &AppService::read_version},
    {"identifier", "getIdentifier", &AppService::read_identifier},
    {"shell_version", "getShellVersion", &AppService::shell_version},
    {"bundle_type", "getBundleType", &AppService::bundle_type},
    {"supports_multiple_windows", "supportsMultipleWindows", &AppService::supports_multiple_windows},
    {"add_listener", "addListener", &AppService::add_listener},
    {"remove_listener", "removeListener", &AppService::remove_listener},
};

std::span<const Operation<AppService>> AppService::table() {
    return app_operations;
}

}  // namespace

std::unique_ptr<Service> make_app_service(std::shared_ptr<SharedState> shared, DesktopPort& desktop) {
    return std::make_unique<AppService>(std::move(shared), desktop);
}

}  // namespace tressio::shell::services
