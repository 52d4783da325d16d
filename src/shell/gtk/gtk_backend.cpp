/*
 * Provides the windows, web context, monitors and main loop on GTK and WebKit, and reports what
 * happens in them to HostEvents, which decides what to do. open_native_backend() first claims the
 * single instance; a start that handed its request over gets an empty OpenedBackend, and otherwise
 * GtkBackend::create() sets up GTK and the web context. run() then turns the loop and announces it
 * with loop_ready(), after which the host can open windows and quit() ends the loop.
 * prepare_native_backend() belongs before all this, as it sets up the GL scope that opening gives
 * back.
 */
#include "shell/gtk/gtk_backend.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/dbus_notifications.h"
#include "shell/gtk/end_signals.h"
#include "shell/gtk/extension_messages.h"
#include "shell/gtk/gl_free_ui.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/global_shortcuts.h"
#include "shell/gtk/library_log.h"
#include "shell/gtk/memory_settings.h"
#include "shell/gtk/tab_storage.h"
#include "shell/gtk/user_message_responder.h"
#include "shell/gtk/startup_id.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell {
namespace gtk {

namespace {

// How long the main loop has to end after SIGTERM or SIGINT before the process is ended
// without it.
constexpr std::chrono::seconds end_signal_grace{3};

// Used both to find the module and to list it among the running files. The error text in
// initialize() spells the name out again, so a rename has to touch both.
constexpr const char* extension_module_name = "tressio-web-extension.so";

std::string executable_dir() {
    const std::optional<std::string> path = executable_path();
    if (!path)
        return {};
    GCharPtr dir(g_path_get_dirname(path->c_str()));
    return dir.get();
}

// The web extension sits beside the binary in the build tree, and under the library
// directory once installed.
std::string find_extensions_dir() {
    const std::string dir = executable_dir();
    for (const std::string& candidate : {dir + "/web-extensions", dir + "/" TRESSIO_INSTALLED_EXTENSIONS_DIR}) {
        GCharPtr module(g_build_filename(candidate.c_str(), extension_module_name, nullptr));
        if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR))
            return candidate;
    }
    return {};
}

// The image decoder likewise: beside the binary, or in the program's library directory.
std::string find_image_decoder() {
    // Both tests are needed: a directory can pass as executable, and a regular file without the
    // execute bit could not be started. Unlike a missing web extension, a missing decoder does not
    // stop the start here; the empty path goes to the image codec.
    const std::string dir = executable_dir();
    const std::string name(image_decoder_name);
    for (const std::string& candidate : {dir + "/" + name, dir + "/" TRESSIO_INSTALLED_HELPERS_DIR "/" + name}) {
        if (g_file_test(candidate.c_str(), G_FILE_TEST_IS_REGULAR) &&
            g_file_test(candidate.c_str(), G_FILE_TEST_IS_EXECUTABLE))
            return candidate;
    }
    return {};
}

// Turns GDK's application pixels into device pixels, position and size alike: 1280x720 at (1280,
// 0) with scale 2 becomes 2560x1440 at (2560, 0).
Monitor monitor_info(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "", Point{geometry.x * scale, geometry.y * scale},
                   Size{geometry.width * scale, geometry.height * scale}, static_cast<double>(scale)};
}

}  // namespace

// The menus get a lookup and not a window, so a label is resolved anew at each use and a window
// closed in the meantime is not found.
GtkBackend::GtkBackend(const Configuration& configuration, HostEvents& events)
    : m_configuration(configuration),
      m_events(events),
      m_image_codec(find_image_decoder(), DecodeBounds{}),
      m_page_menus([this](std::string_view label) { return find_window(label); }),
      m_trays(m_configuration.identifier) {}

// The file watch and the instance go before the windows, since their callbacks come from outside
// any window. The context's handlers carry a bare pointer to this object and the context is
// reference counted, so they are disconnected in case someone else still holds it.
GtkBackend::~GtkBackend() {
    *m_alive = false;
    m_files_watch.reset();
    m_instance.reset();
    m_windows.clear();
    if (m_context)
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

Result<std::unique_ptr<GtkBackend>> GtkBackend::create(const BackendSetup& setup, HostEvents& events,
                                                       std::unique_ptr<SingleInstance> instance) {
    const Configuration& configuration = setup.configuration;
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
    std::unique_ptr<GtkBackend> backend(new GtkBackend(configuration, events));
    if (instance) {
        instance->set_action_ids(setup.action_ids);
        // Captures the host's events and not the back end, so events must outlive the instance.
        // Nothing is queued here: a request that comes before any window exists goes to the host
        // as it is.
        instance->on_activation([&events](const DesktopRequest& request) { events.desktop_request(request); });
        backend->m_instance = std::move(instance);
    }
    if (Status status = backend->initialize(); !status)
        return status.error();
    return backend;
}

Status GtkBackend::initialize() {
    m_extensions_dir = find_extensions_dir();
    if (m_extensions_dir.empty())
        return Error{"the web extension tressio-web-extension.so was not found beside the program"};
    GCharPtr extension_module(g_build_filename(m_extensions_dir.c_str(), extension_module_name, nullptr));
    // Fixed once at the start: the binary, the web extension and the image decoder that this
    // process uses. watch_running_files() later watches these paths.
    m_running_paths = running_file_paths(executable_path().value_or(""), extension_module.get(), m_image_codec.decoder());

    const std::string& id = m_configuration.identifier;
    // Beside the program's own files in its data directory (the day snapshot): private. Without
    // a home directory, WebKit's own default.
    const std::optional<std::string> app_data = app_data_directory(id);
    GCharPtr data_dir(app_data ? g_build_filename(app_data->c_str(), "webkit", nullptr) : nullptr);
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), "webkit", nullptr));
    if (data_dir)
        g_mkdir_with_parents(data_dir.get(), 0700);
    g_mkdir_with_parents(cache_dir.get(), 0700);
    // A null data_dir is read as the value of its property, not as the end of the list, which ends
    // at a null in the place of a name. So the cache directory after it still counts.
    RefPtr<WebKitWebsiteDataManager> data_manager =
        RefPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    if (data_dir) {
        // The cookie file is set on the manager before the context is made from it. Without a data
        // directory no file is named.
        GCharPtr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
        keep_cookies(data_manager.get(), cookies.get());
    }
    m_context = new_resident_web_context(data_manager.get());
    grant_notifications(m_context.get(), granted_origins(m_configuration.grants));
    g_signal_connect(m_context.get(), "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), this);
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this);
    register_asset_scheme(m_context.get(), m_configuration.assets);
    return {};
}

// Called when WebKit is about to start a web process, with the scripts that m_page_scripts holds
// at that moment, in its order. They must therefore be in place before the first window opens; a
// later change reaches just the processes started after it.
void GtkBackend::on_initialize_web_extensions(WebKitWebContext* context, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    webkit_web_context_set_web_extensions_directory(context, backend->m_extensions_dir.c_str());
    GVariantBuilder scripts;
    g_variant_builder_init(&scripts, G_VARIANT_TYPE("as"));
    for (const std::string& script : backend->m_page_scripts)
        g_variant_builder_add(&scripts, "s", script.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&scripts));
}

std::unique_ptr<services::NotificationPort> GtkBackend::make_notifications() {
    return std::make_unique<DbusNotifications>();
}

Result<std::unique_ptr<HeldShortcuts>> GtkBackend::take_shortcuts(const std::vector<Accelerator>& accelerators,
                                                                  const std::vector<ShortcutName>& names,
                                                                  ShortcutSink sink, ShortcutReachHandler on_reach) {
    return take_global_shortcuts(m_configuration.identifier, accelerators, names, std::move(sink),
                                 std::move(on_reach));
}

WebWindow* GtkBackend::find_window(std::string_view label) {
    for (const auto& window : m_windows) {
        if (window->label() == label && window->alive())
            return window.get();
    }
    return nullptr;
}

std::vector<Window*> GtkBackend::windows() {
    std::vector<Window*> alive;
    for (const auto& window : m_windows) {
        if (window->alive())
            alive.push_back(window.get());
    }
    return alive;
}

// Makes the window, starts loading the address and shows it if the configuration says so. The
// result of navigate() is dropped, so the caller gets a window even when the load could not begin.
// The callbacks hold this object, which owns the window and clears it in its destructor.
Window& GtkBackend::open_window(const WindowConfig& config, const std::string& url, NavigationPolicy navigation) {
    auto window = std::make_unique<WebWindow>(
        config, m_context.get(), m_configuration.default_window_icon, std::move(navigation),
        [this](WebWindow& source, WindowEvent& event) { guarded([&] { m_events.window_event(source, event); }); },
        [this](WebWindow& source, PageEvent& event) { m_events.page_event(source, event); },
        [this](WebWindow& source, WebKitUserMessage* message) { return on_bridge_message(source, message); },
        [this](WebWindow& source, TabAction action) { m_events.tab_action(source, action); });
    (void)window->navigate(url);
    if (config.visible)
        window->present_at_start(config.focus);
    // Until this line find_window() and windows() do not know the new window. The reference
    // returned below stays good when the vector grows, as the vector moves the pointers and not
    // the windows.
    m_windows.push_back(std::move(window));
    return *m_windows.back();
}

// Finds the window by address, which gives back its concrete type without a cast. For a window
// that is not in m_windows, `then` is dropped without being called.
void GtkBackend::after_first_load(Window& window, std::function<void()> then) {
    for (const auto& each : m_windows) {
        if (each.get() == &window)
            return each->after_first_load(std::move(then));
    }
}

// `act` runs to its end before the launcher is told, so the busy sign lasts until the host has
// dealt with the request.
void GtkBackend::answer_request(const DesktopRequest& request, const std::function<void(const Activation&)>& act) {
    // Without the launch's own time (0) the focus request is stamped as it is made.
    act(Activation{startup_time(request.startup_id), request.activation_token});
    // The launcher shows the start as busy until told that it has finished.
    if (!request.startup_id.empty())
        gdk_notify_startup_complete_with_id(request.startup_id.c_str());
}

std::vector<Monitor> GtkBackend::monitors() const {
    std::vector<Monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    const int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i)
        monitors.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    return monitors;
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // X servers without RandR's primary output name none: the first monitor stands in.
    if (!primary && gdk_display_get_n_monitors(display) > 0)
        primary = gdk_display_get_monitor(display, 0);
    return primary ? std::optional<Monitor>(monitor_info(primary)) : std::nullopt;
}

// The scale is that of the monitor under the pointer: (500, 300) at scale 2 gives (1000, 600). If
// no monitor is found the scale is 1.
Point GtkBackend::cursor_position() const {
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

// A second call replaces the earlier watch and its check. Until the first call check_files_after()
// does nothing.
void GtkBackend::watch_running_files(std::function<void()> check) {
    m_files_watch = std::make_unique<RunningFilesWatch>(m_running_paths, std::move(check));
}

void GtkBackend::check_files_after(std::chrono::seconds delay) {
    if (m_files_watch)
        m_files_watch->check_after(delay);
}

// Takes the latest input among the live windows, starting from m_opened so that there is an answer
// when none has had input. Opened 300 seconds ago, with windows last touched 120 and 45.8 seconds
// ago, it gives 45, as the cast cuts off the fraction. The steady clock keeps a change of the
// system time out of it.
std::chrono::seconds GtkBackend::since_user_input() const {
    std::chrono::steady_clock::time_point last = m_opened;
    for (const auto& window : m_windows) {
        if (window->alive())
            last = std::max(last, window->last_input());
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - last);
}

// The flag covers a call made before the loop runs, when there is nothing to quit yet: run() reads
// it and does not start the loop.
void GtkBackend::quit() {
    m_quit_requested = true;
    if (m_loop && g_main_loop_is_running(m_loop.get()))
        g_main_loop_quit(m_loop.get());
}

void GtkBackend::announce_restart() {
    if (m_instance)
        m_instance->step_aside_for_restart();
}

// The bridge's transport: the web extension's user message, its parameters as
// extension_messages.h lays them out, answered through the message's reply.
bool GtkBackend::on_bridge_message(WebWindow& window, WebKitUserMessage* message) {
    if (std::strcmp(webkit_user_message_get_name(message), invoke_message) != 0)
        return false;
    guarded([&] {
        UserMessageResponder responder(message);
        GVariant* parameters = webkit_user_message_get_parameters(message);
        // Unpacking a value that does not match the format is an error in GLib, so the type is
        // checked first.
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
        const GVariantPtr command(command_bytes), args(args_bytes);
        // Its byte views point into `command` and `args`, and the responder is a local too. The
        // host must copy whatever it needs after bridge_call() returns.
        const BridgeMessage call{CallingDocument{page_url, page_origin, document}, byte_view(command.get()),
                                 byte_view(args.get()), withheld_length};
        m_events.bridge_call(window, call, responder);
    });
    return true;
}

void GtkBackend::run() {
    m_loop.reset(g_main_loop_new(nullptr, FALSE));

    // Lives as long as run() does. SIGTERM and SIGINT ask the host to end through end_requested(),
    // so the host may first finish its work, within the grace of three seconds.
    const EndSignals end_signals([this] { m_events.end_requested(); }, end_signal_grace);
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) -> gboolean {
            guarded([self] { static_cast<GtkBackend*>(self)->m_events.loop_ready(); });
            return G_SOURCE_REMOVE;
        },
        this, nullptr);

    // If quit() came first, run() returns at once and the idle callback above has not been run by
    // this loop.
    if (!m_quit_requested)
        g_main_loop_run(m_loop.get());
}

}  // namespace gtk

namespace {

// Made in main() while no other thread runs; GDK and the web context read it while the back
// end opens, and the environment is given back before the web process or any other program starts.
std::optional<gtk::GlFreeUiScope>& gl_free_ui() {
    // Optional, so that reset() can end the scope while the program goes on; a plain static object
    // would keep it until the process exits.
    static std::optional<gtk::GlFreeUiScope> scope;
    return scope;
}

}  // namespace

void prepare_native_backend() {
    gl_free_ui().emplace();
}

Result<OpenedBackend> open_native_backend(const BackendSetup& setup, HostEvents& events) {
    // Comes first, so that what the libraries log while the instance is claimed and GTK starts
    // already takes this route.
    gtk::route_library_log(setup.library_critical);
    // Before anything that a running start holds, the global shortcuts above all.
    gtk::InstanceClaim claim = gtk::claim_single_instance(setup.configuration.identifier);
    // Another start has taken over the request, so this one ends without opening the display. The
    // caller tells this case from success by the empty OpenedBackend.
    if (claim.handed_over) {
        gl_free_ui().reset();
        return OpenedBackend{};
    }
    auto backend = gtk::GtkBackend::create(setup, events, std::move(claim.primary));
    // Done before the result is looked at, so a failed start gives the environment back as well.
    gl_free_ui().reset();
    if (!backend)
        return backend.error();
    return OpenedBackend{std::move(*backend)};
}

}  // namespace tressio::shell
