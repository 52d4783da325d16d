#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/desktop_ports.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/image_worker.h"
#include "shell/gtk/page_menus.h"
#include "shell/gtk/running_files.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/trays.h"
#include "shell/gtk/web_window.h"
#include "shell/seam/backend.h"

namespace tressio::shell::gtk {

// The Linux back end: GTK's main loop, WebKitGTK windows with the web extension as the
// bridge's transport, the asset scheme, and the ports over GDK, AppIndicator, X11 and D-Bus.
class GtkBackend final : public Backend {
public:
    // `instance` is this start's hold on the session's one instance, when there is a session bus.
    static Result<std::unique_ptr<GtkBackend>> create(const BackendSetup& setup, HostEvents& events,
                                                      std::unique_ptr<SingleInstance> instance);
    ~GtkBackend() override;

    services::ImageCodec& images() override { return m_image_codec; }
    services::DesktopPort& desktop() override { return m_desktop; }
    services::MenuPort& menus() override { return m_page_menus; }
    services::TrayPort& trays() override { return m_trays; }
    std::unique_ptr<services::NotificationPort> make_notifications() override;
    Result<std::unique_ptr<HeldShortcuts>> take_shortcuts(const std::vector<Accelerator>& accelerators,
                                                          const std::vector<ShortcutName>& names, ShortcutSink sink,
                                                          ShortcutReachHandler on_reach) override;
    void set_page_scripts(std::vector<std::string> scripts) override { m_page_scripts = std::move(scripts); }
    Window& open_window(const WindowConfig& config, const std::string& url, NavigationPolicy navigation) override;
    std::vector<Window*> windows() override;
    void after_first_load(Window& window, std::function<void()> then) override;
    void answer_request(const DesktopRequest& request, const std::function<void(const Activation&)>& act) override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    Point cursor_position() const override;
    RunningFiles running_files() override { return identify(m_running_paths); }
    void watch_running_files(std::function<void()> check) override;
    void check_files_after(std::chrono::seconds delay) override;
    std::chrono::seconds since_user_input() const override;
    void run() override;
    void quit() override;
    void announce_restart() override;
    void open_file(const std::string& path) override;
    void show_in_folder(const std::string& path) override;

private:
    GtkBackend(const Configuration& configuration, HostEvents& events);
    Status initialize();
    WebWindow* find_window(std::string_view label);
    bool on_bridge_message(WebWindow& window, WebKitUserMessage* message);
    static void on_initialize_web_extensions(WebKitWebContext* context, gpointer self);
    // Downloads (gtk_backend_downloads.cpp).
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

    const Configuration& m_configuration;
    HostEvents& m_events;
    WorkerCodec m_image_codec;
    GtkDesktop m_desktop;
    GtkMenus m_page_menus;
    GtkTrays m_trays;
    std::vector<std::string> m_page_scripts;
    std::string m_extensions_dir;
    RefPtr<WebKitWebContext> m_context;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    std::unique_ptr<SingleInstance> m_instance;
    // The files this run is made of, named at start, and what hears of their replacement.
    std::vector<std::string> m_running_paths;
    std::unique_ptr<RunningFilesWatch> m_files_watch;
    const std::chrono::steady_clock::time_point m_opened = std::chrono::steady_clock::now();
    GMainLoopPtr m_loop;
    bool m_quit_requested = false;
    std::uint64_t m_next_download = 0;
    // Gone with the back end: a download that outlives it tells no one.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace tressio::shell::gtk
