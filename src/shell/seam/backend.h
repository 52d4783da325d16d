#pragma once

// What a platform back end (src/shell/gtk on Linux) gives the host (host.h): a run loop,
// windows with their web views and page events, the bridge's transport, the asset scheme,
// and the ports the services run on. All of it is plain data and narrow calls; the host
// decides what happens. docs/porting.md says what each hook must do.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host/acl.h"
#include "shell/host/downloads.h"
#include "shell/host/navigation.h"
#include "shell/host/tab.h"
#include "shell/host/upgrade_restart.h"
#include "shell/seam/shell.h"
#include "shell/services/desktop_port.h"
#include "shell/services/image_codec.h"
#include "shell/services/menu_port.h"
#include "shell/services/notification_port.h"
#include "shell/services/tray_port.h"

namespace tressio::shell {

// One call from page script as the bridge's transport delivered it, nothing checked yet.
struct BridgeMessage {
    CallingDocument caller;
    std::string_view command;  // the bytes the page sent, whole
    std::string_view args_json;
    // Argument text the web process held back as over the limit (args_json is then empty).
    std::size_t withheld_length = 0;
};

// The desktop asked the running program for something: another start of it handed over, a
// launcher or dock activated it, or it asked for one of the program's actions.
struct DesktopRequest {
    std::optional<std::string> action;  // none: only bring the program forward
    // What the launcher handed over to let a window take the focus: an X11 startup
    // notification id ("..._TIME<server time>") or a Wayland xdg-activation token.
    std::string startup_id;
    std::string activation_token;
};

// Where the global shortcuts' presses and releases go, on the main thread.
using ShortcutSink = std::function<void(const Accelerator&, ShortcutState, const Activation&)>;

// What the back end tells the host, always on the main thread and never from inside a call
// the host is making to it, except where a hook says so.
class HostEvents {
public:
    virtual ~HostEvents() = default;
    // The loop runs: the host opens the windows now.
    virtual void loop_ready() = 0;
    virtual void window_event(Window& window, WindowEvent& event) = 0;
    virtual void page_event(Window& window, PageEvent& event) = 0;
    // Answers through `responder`, exactly once (now or, deferred, later).
    virtual void bridge_call(Window& window, const BridgeMessage& message, Responder& responder) = 0;
    virtual void desktop_request(const DesktopRequest& request) = 0;
    // The system asked the process to end (SIGTERM, SIGINT, the session ending).
    virtual void end_requested() = 0;
    // The user pressed one of a browser tab's keys (tab_keys()) or mouse buttons in the window.
    virtual void tab_action(Window& window, TabAction action) = 0;
    // A download began: the file to write it to, or why there is none (the back end then ends
    // it as failed, and reports that too).
    virtual Result<std::string> download_destination(const DownloadOffer& offer) = 0;
    // The download is still running, this long after it began.
    virtual void download_progress(std::uint64_t id, double elapsed_seconds) = 0;
    virtual void download_ended(const DownloadEnd& end) = 0;
};

// The global shortcuts the back end holds for the program; given back when this goes.
class HeldShortcuts {
public:
    virtual ~HeldShortcuts() = default;
};

// A back end opened for one run of the program.
class Backend : public FileOpener {
public:
    virtual ~Backend() = default;

    // The ports the page services run on.
    virtual services::ImageCodec& images() = 0;
    virtual services::DesktopPort& desktop() = 0;
    virtual services::MenuPort& menus() = 0;
    virtual services::TrayPort& trays() = 0;
    virtual std::unique_ptr<services::NotificationPort> make_notifications() = 0;
    // Takes the shortcuts from the system (the first one taken elsewhere is the error);
    // `on_reach` hears, now or later, when they reach less than every application.
    virtual Result<std::unique_ptr<HeldShortcuts>> take_shortcuts(const std::vector<Accelerator>& accelerators,
                                                                  const std::vector<ShortcutName>& names,
                                                                  ShortcutSink sink,
                                                                  ShortcutReachHandler on_reach) = 0;

    // The scripts every document gets before its own run, the bridge's first; set before the
    // first window opens.
    virtual void set_page_scripts(std::vector<std::string> scripts) = 0;
    // Opens a window with its web view as `config` says (shown, focused or not), loading `url`.
    // Every navigation of its web view is decided by `navigation` (translated to plain data,
    // the answer applied). The back end owns it; it lives until it is destroyed.
    virtual Window& open_window(const WindowConfig& config, const std::string& url,
                                NavigationPolicy navigation) = 0;
    // The windows not destroyed yet, in the order they were opened.
    virtual std::vector<Window*> windows() = 0;
    // `then` runs once the window's first page has finished loading with no other load begun.
    virtual void after_first_load(Window& window, std::function<void()> then) = 0;
    // Runs `act` as the answer to `request`, with what the launcher handed over for a window it
    // brings forward to take the focus; the launcher then hears that the start has finished.
    virtual void answer_request(const DesktopRequest& request, const std::function<void(const Activation&)>& act) = 0;

    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual Point cursor_position() const = 0;

    // The files this run is made of, as they are on disk now: the program's own, its web
    // extension and helper, the web engine's library and programs (their paths as at start).
    virtual RunningFiles running_files() = 0;
    // `check` runs on the main thread soon after one of the running files was replaced, now and
    // then anyway (at most once a minute), and once more `delay` after check_files_after().
    virtual void watch_running_files(std::function<void()> check) = 0;
    virtual void check_files_after(std::chrono::seconds delay) = 0;
    // How long ago the user last used one of the windows (a key, the pointer, the wheel).
    virtual std::chrono::seconds since_user_input() const = 0;

    // Runs the loop on the main thread: loop_ready() first, then events until quit().
    virtual void run() = 0;
    // Ends the loop; before run(), run() then returns at once.
    virtual void quit() = 0;
    // This run is about to restart in its own process: from now on a start of the program
    // waits for the restarted run and hands its request to it.
    virtual void announce_restart() = 0;
};

// What the back end is opened with.
struct BackendSetup {
    const Configuration& configuration;
    // The actions the desktop may ask for; any other is refused before it reaches the host.
    std::vector<std::string> action_ids;
    LibraryCriticalHandler library_critical = nullptr;
};

struct OpenedBackend {
    // None when another start of the program in the same session took this one's place: the
    // desktop's request went there, and this start ends.
    std::unique_ptr<Backend> backend;
};

// The back end of this build. Prepared in main() before any other thread starts (it may set
// the environment the toolkit reads); opened once, on the main thread.
void prepare_native_backend();
Result<OpenedBackend> open_native_backend(const BackendSetup& setup, HostEvents& events);

}  // namespace tressio::shell
