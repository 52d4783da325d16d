#pragma once

// The one seam between the program and the web-view shell it runs on. The host
// (host.h) implements it over a platform back end (backend.h; src/shell/gtk on Linux).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/accelerator.h"
#include "shell/base/json.h"
#include "shell/base/result.h"
#include "shell/seam/config.h"
#include "shell/seam/menu.h"

namespace tressio::shell {

class Application;

// Positions and sizes in physical pixels.
struct Rect {
    Point position;
    Size size;
};

struct Monitor {
    std::string name;
    Point position;
    Size size;
    double scale_factor = 1;
};

enum class Appearance { light, dark };

// What the user's input that asks for a window to come forward hands on to the focus request,
// so that a window manager that prevents focus stealing lets it through: the X server time of
// that input (a key press, another start's launch) and the xdg-activation token the desktop
// gave with it (Wayland). Empty for a request without input of its own, such as a tray menu
// click: the back end then stamps the request as it is made.
struct Activation {
    std::uint32_t server_time = 0;
    std::string token;
};

// What a window is like now, read from the windowing system.
struct WindowState {
    std::string title;
    double scale_factor = 1;
    Rect inner;  // the client area, on the screen
    Rect outer;  // with the frame the window manager draws
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = false;
    bool enabled = true;
    bool always_on_top = false;
    Appearance theme = Appearance::light;
};

// One event for its listeners in the documents of one window's page. The event is encoded
// once, as JSON text {event, payload}, and each document's dispatcher reads it once and calls
// that document's listeners in turn.
struct EventDelivery {
    struct Document {
        std::uint64_t number = 0;  // as the web extension numbered the document
        std::vector<std::int64_t> listeners;
    };
    std::vector<Document> documents;
    std::string message;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus(const Activation& activation) = 0;
    // Queues a script for the window's page; does not wait for it to run.
    virtual Status evaluate_script(std::string script) = 0;
    // Queues one event for its listeners in the window's page. Each document named gets it
    // only while it is still its frame's current document; otherwise it is dropped there.
    virtual Status send_event(const EventDelivery& delivery) = 0;
    // The script's value as JSON text ("null" for none), or the error it ended in.
    using ScriptAnswer = std::function<void(Result<std::string>)>;
    // Queues a script for the window's page and hands its answer to `done` on the main thread
    // once it has run, or an error once `wait` has passed without one (a page stuck in its own
    // script). `done` is called once; it is dropped uncalled when the window goes first.
    virtual Status evaluate_script_with_answer(std::string script, std::chrono::milliseconds wait,
                                               ScriptAnswer done) = 0;
    // The address of the page the window shows (or is loading); empty before the first.
    virtual std::string url() const = 0;

    virtual WindowState state() const = 0;
    // As a double click on the title bar does.
    virtual Status toggle_maximize() = 0;
    // The window's one web view, relative to the window's client area.
    virtual Rect web_view_bounds() const = 0;
    // Opens the web inspector, or closes it when open; returns whether it is open now.
    virtual Result<bool> toggle_inspector() = 0;
    // Loads the page shown now once more.
    virtual Status reload() = 0;
    // The same, once `delay` has passed, unless the window has loaded another page by then;
    // replaces a reload still waiting.
    virtual Status reload_after(std::chrono::milliseconds delay) = 0;
    // Loads `url` in the window's web view.
    virtual Status navigate(std::string url) = 0;
    // Loads the page shown now once more, none of it from the engine's cache.
    virtual Status reload_bypassing_cache() = 0;
    // The address `step` entries away in the page's history (-1 back, 1 forward); none past its end.
    virtual std::optional<std::string> history_neighbour(int step) const = 0;
    virtual Status go_in_history(int step) = 0;
    // The page's zoom, 1 for its own size; the window keeps it for every page it shows.
    virtual Status set_zoom(double level) = 0;
    // Opens the print dialog for the page shown.
    virtual Status print() = 0;
    // Asks the page whether it may be left, as a browser does before it closes a tab (the page's
    // beforeunload). `let_go` runs once it may: at once for a page that does not ask, after the
    // user's word for one that does (the window is brought forward to show the engine's
    // question), and also for a page that does not answer at all. It never runs when the user
    // stays; a later call replaces it.
    virtual Status ask_to_leave(std::function<void()> let_go) = 0;
};

struct WindowEvent {
    enum class Kind {
        close_requested,
        focused,
        unfocused,
        resized,
        shown,
        hidden,
        theme_changed,
        page_replaced,  // another document, or none after the web process was lost
        // A frame of the page, the main frame or one inside it, has another document now;
        // `document` is the number of the one it replaced.
        frame_document_replaced,
        destroyed,
    };
    Kind kind;
    std::uint64_t document = 0;  // frame_document_replaced
    // Only meaningful for close_requested: keeps the window alive.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

// Why a window's web process went away.
// `unresponsive`: the window ended it because it stopped answering while the window was shown.
enum class WebProcessEnd { crashed, exceeded_memory_limit, terminated, unresponsive };

// How a main-frame load failed: the network (refused, unreachable, name not found, TLS),
// a cancellation (another navigation took its place), or anything else.
enum class LoadError { network, cancelled, other };

// Something that happened to the page in a window.
struct PageEvent {
    // site_changing: the page is about to be replaced by one of another site (the program's own
    // pages and the web's), which the engine loads in a web process of its own; `url` is the new
    // page's address. The load may be held back.
    enum class Kind { web_process_ended, load_failed, site_changing };
    Kind kind;
    WebProcessEnd web_process_end = WebProcessEnd::crashed;  // web_process_ended
    // load_failed: the address that failed; site_changing: the new page's.
    std::string url{};
    LoadError load_error = LoadError::other;                 // load_failed
    // load_failed: the program has sent the window elsewhere, so the engine shows no error page.
    void suppress_error_page() { error_page_suppressed = true; }
    bool error_page_suppressed = false;
    // site_changing: the page shown stays and the new one is not loaded.
    void hold_back() { held_back = true; }
    bool held_back = false;
};

struct MenuEvent {
    std::string id;
};

using MenuEventHandler = std::function<void(Application&, const MenuEvent&)>;

struct TrayItem {
    std::optional<Image> icon;
    Menu menu;
    bool menu_on_left_click = false;
    MenuEventHandler on_menu_event;
};

class Application {
public:
    virtual ~Application() = default;
    virtual const Configuration& configuration() const = 0;
    virtual Window* get_window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual Point cursor_position() const = 0;
    virtual const std::optional<Image>& default_window_icon() const = 0;
    // The shell holds the tray item until the process ends.
    virtual Status create_tray_item(TrayItem item) = 0;
    // Asks the event loop to end; run() then returns this code.
    virtual void exit(int code) = 0;
    // The user's quit: as exit(), once the page of every window has let it go (see
    // Window::ask_to_leave). When the user stays on a page, the program keeps running.
    virtual void exit_when_pages_let_go(int code) = 0;
};

// A bridge call as the command dispatcher sees it.
struct CommandCall {
    std::string name;
    Json args;  // always an object
    std::string window_label;
    std::string page_url;        // the calling document's address
    std::uint64_t document = 0;  // the calling document, as the web extension numbered it; 0 for none
};

// Answers one bridge call, exactly once.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(Json value) = 0;
    virtual void reject(std::string text) = 0;
    // For an answer that comes after the call returns: a responder that takes over the duty
    // to answer and may be kept; this one then answers nothing.
    virtual std::unique_ptr<Responder> defer() = 0;
};

enum class Dispatch { handled, not_handled };
using CommandDispatcher = std::function<Dispatch(Application&, const CommandCall&, Responder&)>;

// A shell service: set up when the application is built, reachable from page script
// through its own page-side interface and "service.operation" calls.
class Service {
public:
    virtual ~Service() = default;
    // The service's part of operation names, e.g. "notification".
    virtual std::string_view name() const = 0;
    virtual Status initialize(Application& app) = 0;
    // Script added to every page after the bridge, defining the page-side interface.
    virtual std::string_view page_script() const = 0;
    // Only calls named "<name()>.<operation>" are handed to it.
    virtual Dispatch handle(Application& app, const CommandCall& call, Responder& responder) = 0;
    // Every "service.operation" name the service answers.
    virtual std::vector<std::string> operations() const { return {}; }
    // Something happened to a window: what pages listen for, or the end of what its page made.
    virtual void window_event(Application&, Window&, const WindowEvent&) {}
    // The window's page was replaced by another document (or the web view's process
    // was lost): what the old page made and held is released.
    virtual void page_replaced(Application&, Window&) {}
};

enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(Application&, const Accelerator&, ShortcutState, const Activation&)>;

// How far the global shortcuts reach, as the hot-key service found when it started.
enum class ShortcutReach {
    everywhere,
    focused_window,  // only while one of the program's windows has the focus
    nowhere,
};
// `reason` says why, for the log.
using ShortcutReachHandler = std::function<void(ShortcutReach reach, std::string_view reason)>;

// What a desktop that binds shortcuts on the program's behalf (and may let the user choose
// other keys) knows a shortcut by: a stable id and a description for the user.
struct ShortcutName {
    std::string id;
    std::string description;
};

// The global shortcuts the program asks for, with what hears them.
struct GlobalShortcuts {
    std::vector<Accelerator> accelerators;
    // One name for each accelerator, in the same order.
    std::vector<ShortcutName> names;
    ShortcutHandler on_shortcut;
    // Told once, while the shortcuts are taken or soon after, when they reach less than every
    // application.
    ShortcutReachHandler on_reach;
};

// A download that ended: the file it was saved to (or was to be), and the error when it failed.
struct DownloadReport {
    std::string path;
    std::string error;
};
using DownloadReportHandler = std::function<void(const DownloadReport&)>;

// Runs once the windows exist; an error it cannot live with is the program's own fault.
using SetupStep = std::function<void(Application&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using PageEventHandler = std::function<void(Window&, PageEvent&)>;
// Another start of the program in the same user session handed over to this one.
using ActivationHandler = std::function<void(Application&, const Activation&)>;
// The desktop asked for one of the program's actions (a desktop file's action, a dock's
// menu, `gapplication action`), by one of the ids the program declared with it.
using ActionHandler = std::function<void(Application&, std::string_view action, const Activation&)>;
// A failed precondition reported by a library the shell runs on: text as the library wrote it.
// Called on any thread.
using LibraryCriticalHandler = void (*)(std::string_view text);

class RunningApplication : public Application {
public:
    // Runs the event loop on the calling (main) thread until the application ends;
    // returns the exit status its quitting path set.
    virtual int run() = 0;
};

// What the program hands the shell at start: plain data and handlers.
struct Registrations {
    CommandDispatcher dispatcher;
    // Page script's notifications shown as the desktop's.
    bool notifications = false;
    // None taken when it holds no accelerator.
    GlobalShortcuts shortcuts;
    SetupStep setup;
    std::vector<WindowEventHandler> window_event_handlers;
    PageEventHandler page_event_handler;
    ActivationHandler activation_handler;
    std::vector<std::string> action_ids;
    ActionHandler action_handler;
    LibraryCriticalHandler library_critical_handler = nullptr;
    DownloadReportHandler download_report;
    // The program's files were upgraded on disk and it restarts into them now.
    std::function<void()> upgrade_restart_handler;
};

// Makes the running application from the registrations: the host over this build's back end,
// or a stand-in in the program's tests.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Result<std::unique_ptr<RunningApplication>> build(Registrations registrations,
                                                              Configuration configuration) = 0;
};

// Collects the registrations, in the order the program makes them.
class Builder {
public:
    explicit Builder(Platform& platform) : m_platform(platform) {}

    Builder& set_command_dispatcher(CommandDispatcher dispatcher);
    Builder& enable_notifications();
    // Parses every accelerator text; the first that does not parse is the error.
    Status set_global_shortcuts(const std::vector<std::string>& accelerators, std::vector<ShortcutName> names,
                                ShortcutHandler on_shortcut, ShortcutReachHandler on_reach);
    Builder& set_setup(SetupStep setup);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& on_page_event(PageEventHandler handler);
    Builder& on_activation(ActivationHandler handler);
    // The actions the desktop may ask for, by id; the handler hears only these.
    Builder& on_action(std::vector<std::string> ids, ActionHandler handler);
    Builder& on_library_critical(LibraryCriticalHandler handler);
    // Hears of every download that ended, saved or not.
    Builder& on_download(DownloadReportHandler handler);
    // Hears that the program restarts into its upgraded files.
    Builder& on_upgrade_restart(std::function<void()> handler);
    Result<std::unique_ptr<RunningApplication>> build(Configuration configuration);

private:
    Platform& m_platform;
    Registrations m_registrations;
};

// The host over this build's back end.
Platform& native_platform();

}  // namespace tressio::shell
