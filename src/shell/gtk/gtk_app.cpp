/*
 * Hosts the program's web pages in GTK windows and passes events and calls between them, the
 * desktop and the registered services. create() readies GTK, the web context and the services;
 * run() starts the main loop, where an idle callback opens the configured windows. From then on
 * window events, page events and bridge messages arrive through the callbacks each WebWindow was
 * given, and desktop requests through on_activation(), which holds them in m_waiting_activations
 * until the first page has loaded. exit() stores the code and stops the loop, and run() returns
 * that code.
 */
#include "shell/gtk/gtk_app.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <utility>

#include "generated/page_scripts.h"
#include "shell/bridge.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/extension_messages.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/memory_settings.h"
#include "shell/gtk/user_message_responder.h"
#include "shell/gtk/user_time.h"
#include "shell/origin.h"

namespace tressio::shell::gtk {

namespace {

// Follows the kernel's link to the running binary, so neither argv[0] nor the working directory
// matters. A binary at /opt/demo/bin/demo gives /opt/demo/bin; an unreadable link gives an empty
// string.
std::string executable_dir() {
    GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
    if (!path)
        return {};
    GCharPtr dir(g_path_get_dirname(path.get()));
    return dir.get();
}

// The web extension sits beside the binary in the build tree, and under the library
// directory once installed.
std::string find_extensions_dir() {
    const std::string dir = executable_dir();
    for (const std::string& candidate : {dir + "/web-extensions", dir + "/" TRESSIO_INSTALLED_EXTENSIONS_DIR}) {
        GCharPtr module(g_build_filename(candidate.c_str(), "tressio-web-extension.so", nullptr));
        // WebKit is handed just the directory, so the presence of the module itself has to be
        // checked here.
        if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR))
            return candidate;
    }
    return {};
}

// GDK measures in application pixels; multiplying by the scale factor gives device pixels. At
// scale 2 a monitor of 1920x1080 placed at x = 1920 becomes 3840x2160 at x = 3840. A monitor
// without a model gets an empty name.
Monitor monitor_info(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "", Point{geometry.x * scale, geometry.y * scale},
                   Size{geometry.width * scale, geometry.height * scale}, static_cast<double>(scale)};
}

}  // namespace

GtkApp::GtkApp(Registrations registrations, Configuration configuration)
    : m_configuration(std::move(configuration)),
      m_registrations(std::move(registrations)),
      m_page_menus([this](std::string_view label) { return find_window(label); }),
      m_page_trays(m_configuration.identifier) {}

// The instance goes first, as its activation callback holds a bare pointer to this object. Trays
// and windows follow while m_services, which the windows' callbacks reach, still exists. The
// context is reference counted and may outlive m_context, so its signal handler is disconnected by
// hand.
GtkApp::~GtkApp() {
    m_instance.reset();
    m_trays.clear();
    m_windows.clear();
    if (m_context)
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

Result<std::unique_ptr<GtkApp>> GtkApp::create(Registrations registrations, Configuration configuration,
                                               std::unique_ptr<SingleInstance> instance,
                                               std::shared_ptr<services::SharedState> shared) {
    // The identifier names the window to the desktop: WM_CLASS (both halves) on X11, the
    // application id on Wayland. Docks match it with the desktop file of the same name
    // (StartupWMClass) to show the program's icon and group the window with its launcher.
    g_set_prgname(configuration.identifier.c_str());
    g_set_application_name(configuration.package.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return Error{std::string("cannot open display: ") + (display ? display : "")};
    }
    // GDK's own would be the identifier with its first letter in capitals.
    gdk_set_program_class(configuration.identifier.c_str());
    std::unique_ptr<GtkApp> app(new GtkApp(std::move(registrations), std::move(configuration)));
    if (instance) {
        instance->set_action_ids(app->m_registrations.action_ids);
        // The bare pointer stays valid when the unique_ptr is moved to the caller, and the app
        // owns the instance that holds it. Calls that come before the start is finished are queued
        // by on_activation().
        instance->on_activation([self = app.get()](const Activation& activation) { self->on_activation(activation); });
        app->m_instance = std::move(instance);
    }
    if (Status status = app->initialize(std::move(shared)); !status)
        return status.error();
    return app;
}

Status GtkApp::initialize(std::shared_ptr<services::SharedState> shared) {
    m_extensions_dir = find_extensions_dir();
    if (m_extensions_dir.empty())
        return Error{"the web extension tressio-web-extension.so was not found beside the program"};

    const std::string& id = m_configuration.identifier;
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), "webkit", nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webkit", nullptr));
    // The data directory also holds the user's own files (the day snapshot): private.
    g_mkdir_with_parents(data_dir.get(), 0700);
    g_mkdir_with_parents(cache_dir.get(), 0700);
    RefPtr<WebKitWebsiteDataManager> data_manager =
        RefPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    m_context = new_resident_web_context(data_manager.get());
    // The signal comes when WebKit is about to start a web process, and the first window is made
    // in on_ready(). By then m_services is filled, so the handler finds the services' scripts
    // although it is connected ahead of them.
    g_signal_connect(m_context.get(), "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), this);
    register_asset_scheme(m_context.get(), m_configuration.assets);

    m_services =
        services::make_builtin_services({m_image_codec, m_desktop, m_page_menus, m_page_trays}, std::move(shared));
    for (auto& service : m_registrations.services)
        m_services.push_back(std::move(service));
    // The loop above left null pointers behind; clearing the list keeps later code from walking
    // over them.
    m_registrations.services.clear();
    for (const auto& service : m_services) {
        if (Status status = service->initialize(*this); !status)
            return status;
    }
    return {};
}

// Packs the page scripts as an array of strings for the web process: the bridge first, then one
// per service in m_services order. The std::string copies supply the terminated text that "s"
// needs, and the builder copies it in turn, so these temporaries may end with the statement.
void GtkApp::on_initialize_web_extensions(WebKitWebContext* context, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    webkit_web_context_set_web_extensions_directory(context, app->m_extensions_dir.c_str());
    GVariantBuilder scripts;
    g_variant_builder_init(&scripts, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&scripts, "s", std::string(page_scripts::bridge).c_str());
    for (const auto& service : app->m_services)
        g_variant_builder_add(&scripts, "s", std::string(service->page_script()).c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&scripts));
}

// Closed windows stay in m_windows, so a matching label is not enough: the window must also be
// alive. With a duplicate label the earliest live window wins.
WebWindow* GtkApp::find_window(std::string_view label) {
    for (const auto& window : m_windows) {
        if (window->label() == label && window->alive())
            return window.get();
    }
    return nullptr;
}

Window* GtkApp::get_window(std::string_view label) {
    return find_window(label);
}

std::vector<std::string> GtkApp::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& window : m_windows) {
        if (window->alive())
            labels.push_back(window->label());
    }
    return labels;
}

std::vector<Monitor> GtkApp::monitors() const {
    std::vector<Monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    const int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i)
        monitors.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    return monitors;
}

std::optional<Monitor> GtkApp::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // X servers without RandR's primary output name none: the first monitor stands in.
    if (!primary && gdk_display_get_n_monitors(display) > 0)
        primary = gdk_display_get_monitor(display, 0);
    return primary ? std::optional<Monitor>(monitor_info(primary)) : std::nullopt;
}

// The monitor is looked up with GDK's unscaled coordinates, then its scale is applied, which
// matches monitor_info(): (700, 400) on a scale 2 monitor gives (1400, 800). Without a display,
// seat or pointer the result is a default Point.
Point GtkApp::cursor_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return {};
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return Point{x * scale, y * scale};
}

Status GtkApp::create_tray_item(TrayItem item) {
    auto tray = create_tray(*this, std::move(item));
    if (!tray)
        return tray.error();
    m_trays.push_back(std::move(*tray));
    return {};
}

// Returns to its caller: it asks for the end, and run() finishes once the loop has unwound. A
// later call replaces the code and reports exit_requested again. Before run() has stored the
// callback, nobody is told.
void GtkApp::exit(int code) {
    m_exit_code = code;
    m_exit_requested = true;
    if (m_on_run_event)
        m_on_run_event(*this, RunEvent::exit_requested);
    // Quitting a loop that is not running yet would have no effect, as starting it sets it running
    // again; m_exit_requested covers that case.
    if (m_loop && g_main_loop_is_running(m_loop.get()))
        g_main_loop_quit(m_loop.get());
}

void GtkApp::on_page_event(WebWindow& window, PageEvent& event) {
    if (m_registrations.page_event_handler)
        m_registrations.page_event_handler(window, event);
}

void GtkApp::on_activation(const Activation& activation) {
    // A D-Bus activation's call may come before the window exists: it waits for it.
    if (!m_ready) {
        m_waiting_activations.push_back(activation);
        return;
    }
    {
        // Without the launch's own time (0) the focus request is stamped as it is made.
        const UserTimeScope user_time(startup_time(activation.startup_id));
        if (!activation.activation_token.empty())
            note_activation_token(activation.activation_token);
        // The two handlers exclude each other: a request that names an action does not fall back
        // to the plain activation handler when no action handler is registered.
        if (activation.action && m_registrations.action_handler)
            m_registrations.action_handler(*this, *activation.action);
        else if (!activation.action && m_registrations.activation_handler)
            m_registrations.activation_handler(*this);
    }
    // The launcher shows the start as busy until told that it has finished.
    if (!activation.startup_id.empty())
        gdk_notify_startup_complete_with_id(activation.startup_id.c_str());
}

// Opens the windows, reports ready, runs the program's setup, then releases the waiting
// activations. A window joins m_windows after it has been navigated and presented, so until then
// get_window() does not know its label.
void GtkApp::on_ready() {
    for (const WindowConfig& config : m_configuration.windows) {
        auto window = std::make_unique<WebWindow>(
            config, m_context.get(), m_configuration.default_window_icon, m_configuration.grants,
            [this](WebWindow& source, WindowEvent& event) { on_window_event(source, event); },
            [this](WebWindow& source, PageEvent& event) { on_page_event(source, event); },
            [this](WebWindow& source, WebKitUserMessage* message) { return on_bridge_message(source, message); });
        (void)window->navigate(std::string(app_origin) + "/" + config.url);
        if (config.visible)
            window->present_at_start(config.focus);
        m_windows.push_back(std::move(window));
    }
    if (m_on_run_event)
        m_on_run_event(*this, RunEvent::ready);
    if (m_registrations.setup) {
        if (Status status = m_registrations.setup(*this); !status)
            return exit(101);
    }
    // What the desktop asked for before the start finished (a section's action that started
    // the program) waits for the first page too, whose script opens the section.
    const auto replay = [this] {
        // Set before the replay, or on_activation() would put each request straight back in the
        // queue. The exchange empties the member first, so the loop walks a list that nothing else
        // can change.
        m_ready = true;
        for (const Activation& activation : std::exchange(m_waiting_activations, {}))
            on_activation(activation);
    };
    if (m_windows.empty())
        return replay();
    m_windows.front()->after_first_load(replay);
}

void GtkApp::on_window_event(WebWindow& window, WindowEvent& event) {
    guarded([&] {
        for (const auto& service : m_services) {
            if (event.kind == WindowEvent::Kind::page_replaced)
                service->page_replaced(*this, window);
            else
                service->window_event(*this, window, event);
        }
        for (const auto& handler : m_registrations.window_event_handlers)
            handler(window, event);
    });
    // Checked after the services and handlers have heard of the closing. The closed window is kept
    // in m_windows, because this call comes from that very object. With two windows, closing one
    // leaves any_alive true; closing the other ends the program with code 0.
    if (event.kind == WindowEvent::Kind::destroyed) {
        bool any_alive = false;
        for (const auto& each : m_windows)
            any_alive = any_alive || each->alive();
        if (!any_alive)
            exit(0);
    }
}

bool GtkApp::on_bridge_message(WebWindow& window, WebKitUserMessage* message) {
    if (std::strcmp(webkit_user_message_get_name(message), invoke_message) != 0)
        return false;
    guarded([&] {
        UserMessageResponder responder(message);
        GVariant* parameters = webkit_user_message_get_parameters(message);
        // g_variant_get() requires the format to match the value's type, so a message of another
        // shape is rejected before it is unpacked. A message may also carry no parameters at all.
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(invoke_parameters.type))) {
            responder.reject("invalid bridge call: malformed message");
            return;
        }
        guint64 document = 0;
        const char* page_url = nullptr;
        const char* page_origin = nullptr;
        GVariant* command_bytes = nullptr;
        GVariant* args_bytes = nullptr;
        guint64 withheld_length = 0;
        g_variant_get(parameters, invoke_parameters.format, &document, &page_url, &page_origin, &command_bytes,
                      &args_bytes, &withheld_length);
        // These own the two byte arrays that g_variant_get() handed out. They must be named
        // variables: the byte views passed below point into them and end with this lambda.
        const GVariantPtr command(command_bytes), args(args_bytes);
        BridgeTargets targets{m_configuration.grants, m_registrations.dispatcher, m_services};
        handle_bridge_call(*this, targets, window.label(), CallingDocument{page_url, page_origin, document},
                           byte_view(command.get()), byte_view(args.get()), responder, withheld_length);
    });
    return true;
}

int GtkApp::run(RunEventCallback on_run_event) {
    m_on_run_event = std::move(on_run_event);
    m_loop.reset(g_main_loop_new(nullptr, FALSE));

    // Runs as a main-loop callback and not inside the signal handler, so exit() may do ordinary
    // work. Continuing keeps the source, so a second signal is heard and the SourceId still holds
    // a valid id.
    auto quit_on_signal = [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->exit(0);
        return G_SOURCE_CONTINUE;
    };
    SourceId term_source;
    term_source.reset(g_unix_signal_add(SIGTERM, quit_on_signal, this));
    SourceId interrupt_source;
    interrupt_source.reset(g_unix_signal_add(SIGINT, quit_on_signal, this));
    // Queued now but run once the loop turns, so an exit(101) from a failed setup finds a running
    // loop to quit.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) -> gboolean {
            guarded([self] { static_cast<GtkApp*>(self)->on_ready(); });
            return G_SOURCE_REMOVE;
        },
        this, nullptr);

    // When exit() was called before run(), for example by a service during initialize(), the loop
    // is skipped and no window opens; RunEvent::exit is still reported and the stored code
    // returned.
    if (!m_exit_requested)
        g_main_loop_run(m_loop.get());

    term_source.reset();
    interrupt_source.reset();
    if (m_on_run_event)
        m_on_run_event(*this, RunEvent::exit);
    return m_exit_code;
}

}  // namespace tressio::shell::gtk
