#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "shell/gtk/desktop_ports.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_menus.h"
#include "shell/gtk/page_trays.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/web_window.h"
#include "shell/services/builtin_services.h"
#include "shell/shell.h"

namespace tressio::shell::gtk {

class GtkApp final : public RunningApplication {
public:
    // `instance` is this start's hold on the session's one instance, when there is a session bus.
    // `shared` is what the shell's services share with those the program registered.
    static Result<std::unique_ptr<GtkApp>> create(Registrations registrations, Configuration configuration,
                                                  std::unique_ptr<SingleInstance> instance,
                                                  std::shared_ptr<services::SharedState> shared);
    ~GtkApp() override;

    const Configuration& configuration() const override { return m_configuration; }
    Window* get_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    Point cursor_position() const override;
    const std::optional<Image>& default_window_icon() const override { return m_configuration.default_window_icon; }
    Status create_tray_item(TrayItem item) override;
    void exit(int code) override;
    int run(RunEventCallback on_run_event) override;

private:
    GtkApp(Registrations registrations, Configuration configuration);
    Status initialize(std::shared_ptr<services::SharedState> shared);
    void on_ready();
    WebWindow* find_window(std::string_view label);
    void on_window_event(WebWindow& window, WindowEvent& event);
    void on_page_event(WebWindow& window, PageEvent& event);
    void on_activation(const Activation& activation);
    bool on_bridge_message(WebWindow& window, WebKitUserMessage* message);
    static void on_initialize_web_extensions(WebKitWebContext* context, gpointer self);

    Configuration m_configuration;
    Registrations m_registrations;
    PixbufCodec m_image_codec;
    GtkDesktop m_desktop;
    GtkMenus m_page_menus;
    GtkTrays m_page_trays;
    // The shell's own services first, then those the program registered.
    std::vector<std::unique_ptr<Service>> m_services;
    std::string m_extensions_dir;
    RefPtr<WebKitWebContext> m_context;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    std::vector<std::unique_ptr<Tray>> m_trays;
    std::unique_ptr<SingleInstance> m_instance;
    // Set once the windows and the tray exist; what the desktop asked for before waits.
    bool m_ready = false;
    std::vector<Activation> m_waiting_activations;
    RunEventCallback m_on_run_event;
    GMainLoopPtr m_loop;
    int m_exit_code = 0;
    bool m_exit_requested = false;
};

}  // namespace tressio::shell::gtk
