#include "shell/host/host.h"

#include <utility>

#include "generated/page_scripts.h"
#include "shell/host/bridge.h"
#include "shell/seam/origin.h"
#include "shell/seam/platform_facts.h"
#include "shell/services/global_shortcut_service.h"
#include "shell/services/notification_service.h"

namespace tressio::shell {

namespace {

// What a start that handed over to the running one runs: no window, no services.
class HandedOverApplication final : public RunningApplication {
public:
    explicit HandedOverApplication(Configuration configuration) : m_configuration(std::move(configuration)) {}
    const Configuration& configuration() const override { return m_configuration; }
    Window* get_window(std::string_view) override { return nullptr; }
    std::vector<std::string> window_labels() const override { return {}; }
    std::vector<Monitor> monitors() const override { return {}; }
    std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
    Point cursor_position() const override { return {}; }
    const std::optional<Image>& default_window_icon() const override { return m_configuration.default_window_icon; }
    Status create_tray_item(TrayItem) override { return Error{"this start handed over to the running one"}; }
    void exit(int) override {}
    void exit_when_pages_let_go(int) override {}
    int run() override { return 0; }

private:
    Configuration m_configuration;
};

}  // namespace

// The back end's one tray port, shared by the program's own item and the items pages make: an
// activation in the program's item goes to the program's handler, the others to the tray service.
class Host::TrayRouting final : public services::TrayPort {
public:
    explicit TrayRouting(services::TrayPort& port) : m_port(port) {
        m_port.set_activation_handler([this](std::int64_t tray, const std::string& item) {
            if (tray != services::program_tray) {
                if (m_pages)
                    m_pages(tray, item);
            } else if (m_program) {
                m_program(item);
            }
        });
    }
    ~TrayRouting() override { m_port.set_activation_handler(nullptr); }
    TrayRouting(const TrayRouting&) = delete;
    TrayRouting& operator=(const TrayRouting&) = delete;

    void set_activation_handler(services::TrayActivationHandler handler) override { m_pages = std::move(handler); }
    Status update(std::int64_t tray, const services::TrayDescription& description) override {
        return m_port.update(tray, description);
    }
    void remove(std::int64_t tray) override { m_port.remove(tray); }
    void on_program_item(std::function<void(const std::string& item)> handler) { m_program = std::move(handler); }

private:
    services::TrayPort& m_port;
    services::TrayActivationHandler m_pages;
    std::function<void(const std::string& item)> m_program;
};

namespace {

std::optional<std::string> zoom_file(std::string_view identifier) {
    const std::optional<std::string> data = app_data_directory(identifier);
    return data ? std::optional<std::string>(*data + "/zoom") : std::nullopt;
}

}  // namespace

Host::Host(Registrations registrations, Configuration configuration)
    : m_configuration(std::move(configuration)),
      m_registrations(std::move(registrations)),
      m_zoom(zoom_file(m_configuration.identifier)) {}

Host::~Host() {
    // What the services hold on the back end's ports goes first, then the back end.
    m_downloads.reset();
    m_shortcuts.reset();
    m_services.clear();
    m_trays.reset();
    m_backend.reset();
}

Result<std::unique_ptr<RunningApplication>> Host::create(Registrations registrations, Configuration configuration,
                                                         BackendOpener open_backend) {
    std::unique_ptr<Host> host(new Host(std::move(registrations), std::move(configuration)));
    const BackendSetup setup{host->m_configuration, host->m_registrations.action_ids,
                             host->m_registrations.library_critical_handler};
    auto opened = open_backend(setup, *host);
    if (!opened)
        return opened.error();
    if (!opened->backend)
        return std::unique_ptr<RunningApplication>(
            std::make_unique<HandedOverApplication>(std::move(host->m_configuration)));
    host->m_backend = std::move(opened->backend);
    if (Status started = host->start(); !started)
        return started.error();
    return std::unique_ptr<RunningApplication>(std::move(host));
}

// The services in the order pages see them, each set up before the next; the shortcuts last,
// as the program's handlers may use every service.
Status Host::start() {
    m_trays = std::make_unique<TrayRouting>(m_backend->trays());
    m_downloads = std::make_unique<Downloads>([this] { return m_backend->make_notifications(); },
                                              m_backend->desktop(), *m_backend,
                                              m_configuration.package.product_name, m_configuration.identifier,
                                              m_registrations.download_report);
    m_services = services::make_builtin_services(
        {m_backend->images(), m_backend->desktop(), m_backend->menus(), *m_trays}, m_shared);
    if (m_registrations.notifications)
        m_services.push_back(services::make_notification_service(m_backend->make_notifications(), m_shared));
    const GlobalShortcuts& shortcuts = m_registrations.shortcuts;
    if (!shortcuts.accelerators.empty())
        m_services.push_back(services::make_global_shortcut_service());

    std::vector<std::string> scripts{std::string(page_scripts::bridge)};
    for (const auto& service : m_services) {
        if (Status status = service->initialize(*this); !status)
            return status;
        scripts.emplace_back(service->page_script());
    }
    m_backend->set_page_scripts(std::move(scripts));

    if (!shortcuts.accelerators.empty()) {
        auto held = m_backend->take_shortcuts(
            shortcuts.accelerators, shortcuts.names,
            [this](const Accelerator& accelerator, ShortcutState state, const Activation& activation) {
                if (m_registrations.shortcuts.on_shortcut)
                    m_registrations.shortcuts.on_shortcut(*this, accelerator, state, activation);
            },
            [this](ShortcutReach reach, std::string_view reason) {
                if (m_registrations.shortcuts.on_reach)
                    m_registrations.shortcuts.on_reach(reach, reason);
            });
        if (!held)
            return held.error();
        m_shortcuts = std::move(*held);
    }
    return {};
}

Window* Host::get_window(std::string_view label) {
    for (Window* window : m_backend->windows()) {
        if (window->label() == label)
            return window;
    }
    return nullptr;
}

std::vector<std::string> Host::window_labels() const {
    std::vector<std::string> labels;
    for (Window* window : m_backend->windows())
        labels.push_back(window->label());
    return labels;
}

// The program's own item goes through the same port as the items pages make.
Status Host::create_tray_item(TrayItem item) {
    services::TrayDescription description;
    description.icon = std::move(item.icon);
    description.menu_on_left_click = item.menu_on_left_click;
    description.menu_entries = item.menu.items();
    if (Status shown = m_trays->update(services::program_tray, description); !shown)
        return shown;
    m_trays->on_program_item([this, handler = std::move(item.on_menu_event)](const std::string& id) {
        if (handler)
            handler(*this, MenuEvent{id});
    });
    return {};
}

void Host::exit(int code) {
    m_exit_code = code;
    m_backend->quit();
}

void Host::exit_when_pages_let_go(int code) {
    const std::vector<Window*> windows = m_backend->windows();
    if (windows.empty())
        return exit(code);
    const std::uint64_t round = ++m_exit_round;
    auto waiting = std::make_shared<std::size_t>(windows.size());
    for (Window* window : windows) {
        const Status asked = window->ask_to_leave([this, code, round, waiting] {
            if (round == m_exit_round && --*waiting == 0)
                exit(code);
        });
        // A window that cannot ask its page holds nothing the user could lose.
        if (!asked && --*waiting == 0)
            exit(code);
    }
}

Result<std::string> Host::download_destination(const DownloadOffer& offer) {
    return m_downloads->destination(offer);
}

void Host::download_progress(std::uint64_t id, double elapsed_seconds) {
    m_downloads->progress(id, elapsed_seconds);
}

void Host::download_ended(const DownloadEnd& end) {
    m_downloads->ended(end);
}

int Host::run() {
    m_backend->run();
    return m_exit_code;
}

// The configured windows at the program's own pages, then the program's setup step; what
// the desktop asked for before (a section's action that started the program) waits for the
// first page too, whose script opens the section.
void Host::loop_ready() {
    for (const WindowConfig& config : m_configuration.windows) {
        Window& window = m_backend->open_window(config, std::string(app_origin) + "/" + config.url,
                                                NavigationPolicy(m_configuration.grants));
        (void)window.set_zoom(m_zoom.level());
        if (!m_first_window)
            m_first_window = &window;
    }
    if (m_registrations.setup)
        m_registrations.setup(*this);
    const auto replay = [this] {
        m_ready = true;
        for (const DesktopRequest& request : std::exchange(m_waiting_requests, {}))
            desktop_request(request);
    };
    if (!m_first_window)
        return replay();
    m_backend->after_first_load(*m_first_window, replay);
}

void Host::window_event(Window& window, WindowEvent& event) {
    for (const auto& service : m_services) {
        if (event.kind == WindowEvent::Kind::page_replaced)
            service->page_replaced(*this, window);
        else
            service->window_event(*this, window, event);
    }
    for (const auto& handler : m_registrations.window_event_handlers)
        handler(window, event);
    if (event.kind == WindowEvent::Kind::destroyed && m_backend->windows().empty())
        exit(0);
}

void Host::page_event(Window& window, PageEvent& event) {
    if (m_registrations.page_event_handler)
        m_registrations.page_event_handler(window, event);
}

void Host::bridge_call(Window& window, const BridgeMessage& message, Responder& responder) {
    const BridgeTargets targets{m_configuration.grants, m_registrations.dispatcher, m_services};
    handle_bridge_call(*this, targets, window.label(), message.caller, message.command, message.args_json, responder,
                       message.withheld_length);
}

void Host::desktop_request(const DesktopRequest& request) {
    // A D-Bus activation's call may come before the window exists: it waits for it.
    if (!m_ready) {
        m_waiting_requests.push_back(request);
        return;
    }
    m_backend->answer_request(request, [&](const Activation& activation) {
        if (request.action && m_registrations.action_handler)
            m_registrations.action_handler(*this, *request.action, activation);
        else if (!request.action && m_registrations.activation_handler)
            m_registrations.activation_handler(*this, activation);
    });
}


}  // namespace tressio::shell
