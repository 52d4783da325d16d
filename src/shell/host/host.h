#pragma once

// The host: the shell the program runs on, the same on every platform. It assembles the
// page services over the back end's ports, routes every bridge call (permission check, then
// the program's dispatcher or a service), fans window and page events out to the services
// and the program, opens the configured windows and runs the setup step in order, answers
// the desktop's requests once the first page is up, and ends the run with the last window.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/seam/backend.h"
#include "shell/seam/shell.h"
#include "shell/services/builtin_services.h"

namespace tressio::shell {

class Host final : public RunningApplication, private HostEvents {
public:
    using BackendOpener = Result<OpenedBackend> (*)(const BackendSetup& setup, HostEvents& events);
    // Opens the back end and sets up the services; a start that handed over to the running
    // one gets an application that runs no loop and returns 0. `restart_state` is what the run
    // before handed on when it restarted into this one after an upgrade.
    static Result<std::unique_ptr<RunningApplication>> create(Registrations registrations, Configuration configuration,
                                                              BackendOpener open_backend,
                                                              std::optional<std::string> restart_state = std::nullopt);
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const Configuration& configuration() const override { return m_configuration; }
    Window* get_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    std::vector<Monitor> monitors() const override { return m_backend->monitors(); }
    std::optional<Monitor> primary_monitor() const override { return m_backend->primary_monitor(); }
    Point cursor_position() const override { return m_backend->cursor_position(); }
    const std::optional<Image>& default_window_icon() const override { return m_configuration.default_window_icon; }
    Status create_tray_item(TrayItem item) override;
    void exit(int code) override;
    void exit_when_pages_let_go(int code) override;
    int run() override;

private:
    class TrayRouting;
    Host(Registrations registrations, Configuration configuration);
    Status start();
    void tear_down();
    // Runs `then` once the page of every window has let it go (Window::ask_to_leave).
    void when_pages_let_go(std::function<void()> then);
    // Restarts into upgraded files when now is a safe moment, else looks again when it may be;
    // returns whether the restart has begun.
    bool check_for_upgrade(bool web_process_starting);
    void restart_into(RunningFiles files, bool hidden);
    // The back end's files were upgraded and this run restarts: ends everything, then starts
    // the program again in this process.
    int restart();

    void loop_ready() override;
    void window_event(Window& window, WindowEvent& event) override;
    void page_event(Window& window, PageEvent& event) override;
    void bridge_call(Window& window, const BridgeMessage& message, Responder& responder) override;
    void desktop_request(const DesktopRequest& request) override;
    void end_requested() override { exit(0); }
    void tab_action(Window& window, TabAction action) override { perform_tab_action(window, action, m_zoom); }
    Result<std::string> download_destination(const DownloadOffer& offer) override;
    void download_progress(std::uint64_t id, double elapsed_seconds) override;
    void download_ended(const DownloadEnd& end) override;

    Configuration m_configuration;
    Registrations m_registrations;
    std::shared_ptr<services::SharedState> m_shared = std::make_shared<services::SharedState>();
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<TrayRouting> m_trays;
    // The shell's own services first, then the notifications when the program asked for them.
    std::vector<std::unique_ptr<Service>> m_services;
    std::unique_ptr<HeldShortcuts> m_shortcuts;
    ZoomStore m_zoom;
    std::unique_ptr<Downloads> m_downloads;
    // Bumped by each quit the user asks for: a page that lets go answers only its own.
    std::uint64_t m_exit_round = 0;
    Window* m_first_window = nullptr;
    // Set once the windows and the tray exist and the first page is up; what the desktop
    // asked for before waits.
    bool m_ready = false;
    std::vector<DesktopRequest> m_waiting_requests;
    int m_exit_code = 0;

    // Upgrades: the program's file as it was named at start, the files this run is made of,
    // and what the run before handed on when it restarted into this one.
    std::optional<std::string> m_program_file;
    RunningFiles m_started_files;
    std::optional<RestartState> m_restarted;
    std::chrono::seconds m_idle_needed{0};
    // The pages are being asked to let go for a restart (since then), or for the user's quit,
    // in these rounds of m_exit_round.
    std::uint64_t m_restart_round = 0;
    std::chrono::steady_clock::time_point m_restart_asked_at;
    std::uint64_t m_quit_round = 0;
    // Set once the loop ends for a restart: handed on to the next run.
    std::optional<std::string> m_restart_state;
};

}  // namespace tressio::shell
