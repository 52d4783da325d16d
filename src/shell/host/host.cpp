#include "shell/host/host.h"

#include <utility>

#include "generated/page_scripts.h"
#include "shell/host/bridge.h"
#include "shell/seam/origin.h"
#include "shell/seam/platform_facts.h"
#include "shell/seam/process_restart.h"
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
    tear_down();
}

void Host::tear_down() {
    // What the services hold on the back end's ports goes first, then the back end.
    m_downloads.reset();
    m_shortcuts.reset();
    m_services.clear();
    m_trays.reset();
    m_first_window = nullptr;
    m_backend.reset();
}

Result<std::unique_ptr<RunningApplication>> Host::create(Registrations registrations, Configuration configuration,
                                                         BackendOpener open_backend,
                                                         std::optional<std::string> restart_state) {
    std::unique_ptr<Host> host(new Host(std::move(registrations), std::move(configuration)));
    // Named before anything could replace it: after an upgrade the process runs from a deleted file.
    host->m_program_file = executable_path();
    if (restart_state)
        host->m_restarted = decode_restart_state(*restart_state);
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
    host->m_idle_needed = restart_idle_time();
    host->m_started_files = host->m_backend->running_files();
    host->m_backend->watch_running_files([raw = host.get()] { raw->check_for_upgrade(false); });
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
    when_pages_let_go([this, code] { exit(code); });
    m_quit_round = m_exit_round;
}

void Host::when_pages_let_go(std::function<void()> then) {
    const std::vector<Window*> windows = m_backend->windows();
    ++m_exit_round;
    if (windows.empty())
        return then();
    const std::uint64_t round = m_exit_round;
    auto waiting = std::make_shared<std::size_t>(windows.size());
    auto go = std::make_shared<std::function<void()>>(std::move(then));
    for (Window* window : windows) {
        const Status asked = window->ask_to_leave([this, round, waiting, go] {
            if (round == m_exit_round && --*waiting == 0)
                (*go)();
        });
        // A window that cannot ask its page holds nothing the user could lose.
        if (!asked && --*waiting == 0)
            (*go)();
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
    // An upgrade waits for no download but this one.
    if (!m_downloads->running())
        check_for_upgrade(false);
}

int Host::run() {
    m_backend->run();
    return m_restart_state ? restart() : m_exit_code;
}

bool Host::check_for_upgrade(bool web_process_starting) {
    if (m_restart_state || !m_program_file)
        return false;
    // The user's quit goes first.
    if (m_quit_round && m_quit_round == m_exit_round)
        return false;
    // The pages were asked already: once more only after the user stayed on one and then
    // left the window alone again.
    const auto now_time = std::chrono::steady_clock::now();
    if (m_restart_round && m_restart_round == m_exit_round &&
        m_backend->since_user_input() >= now_time - m_restart_asked_at)
        return web_process_starting;
    RunningFiles now = m_backend->running_files();
    if (!is_upgrade(m_started_files, now, m_restarted ? m_restarted->restarted_for : RunningFiles{}))
        return false;
    WindowState main_window;
    if (m_first_window && get_window(m_first_window->label()) == m_first_window)
        main_window = m_first_window->state();
    const RestartFacts facts{main_window.visible && !main_window.minimized, m_backend->since_user_input(), m_idle_needed,
                             web_process_starting, m_downloads->running()};
    if (restart_moment(facts) == RestartMoment::later) {
        // A running download is looked at again when it ends.
        if (!facts.download_running)
            m_backend->check_files_after(m_idle_needed - facts.since_input + std::chrono::seconds(1));
        return false;
    }
    // A page's question brings a hidden window forward: hidden is what the user had.
    when_pages_let_go([this, now = std::move(now), hidden = !main_window.visible] { restart_into(now, hidden); });
    m_restart_round = m_exit_round;
    m_restart_asked_at = now_time;
    return true;
}

// What the user had goes to the next run; the zoom, the storage and the snapshot are on disk.
void Host::restart_into(RunningFiles files, bool hidden) {
    RestartState state;
    state.restarted_for = std::move(files);
    if (m_first_window && get_window(m_first_window->label()) == m_first_window) {
        const WindowState window = m_first_window->state();
        state.shown = window.visible && !hidden;
        state.focused = window.focused && !hidden;
        state.maximized = window.maximized;
        if (state.shown && window.scale_factor > 0) {
            const int scale = static_cast<int>(window.scale_factor);
            state.position = Point{window.outer.position.x / scale, window.outer.position.y / scale};
            state.size = Size{window.inner.size.width / scale, window.inner.size.height / scale};
        }
        state.url = m_first_window->url();
    }
    if (m_registrations.upgrade_restart_handler)
        m_registrations.upgrade_restart_handler();
    m_restart_state = encode_restart_state(state);
    m_backend->announce_restart();
    m_backend->quit();
}

int Host::restart() {
    // Everything ends as when the user quits: the engine writes out its storage and cookies.
    tear_down();
    // Only a start that failed comes back: the process has nothing left to run.
    (void)restart_process(*m_program_file, *m_restart_state);
    return 1;
}

// The configured windows at the program's own pages, then the program's setup step; what
// the desktop asked for before (a section's action that started the program) waits for the
// first page too, whose script opens the section.
void Host::loop_ready() {
    for (const WindowConfig& config : m_configuration.windows) {
        const std::string url = std::string(app_origin) + "/" + config.url;
        // After an upgrade the main window opens as the run before left it.
        const bool restored = m_restarted && !m_first_window;
        Window& window = m_backend->open_window(restored ? restored_window(config, *m_restarted) : config,
                                                restored ? restored_url(*m_restarted, url) : url,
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
    // A new web process would be the upgraded engine's under this run's: the restart starts it.
    if (event.kind == PageEvent::Kind::web_process_ended && check_for_upgrade(true))
        return;
    // The restarted run shows the page shown now and goes on from there.
    if (event.kind == PageEvent::Kind::site_changing && check_for_upgrade(true))
        return event.hold_back();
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
