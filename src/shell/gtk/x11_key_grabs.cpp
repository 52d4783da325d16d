#include "shell/gtk/x11_key_grabs.h"

#include "shell/gtk/gobject_ptr.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/guard.h"
#include "shell/gtk/key_names.h"

// Xlib's macro would rename our Status type.
#undef Status

namespace tressio::shell::gtk {

namespace {

// The key names are the parser's canonical ones; NoSymbol for one X does not know.
KeySym keysym_for(const std::string& key) {
    const std::string name = keysym_name(key);
    return name.empty() ? NoSymbol : XStringToKeysym(name.c_str());
}

constexpr ModifierMasks x_modifier_masks{ShiftMask, ControlMask, Mod1Mask, Mod4Mask};

// The modifiers a shortcut is told apart by; lock states and the rest do not count.
constexpr unsigned significant_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

struct ModifierMapDeleter {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// Num Lock is Mod2 on nearly every keyboard map, but the map decides.
unsigned num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    if (num_lock == 0)
        return 0;
    const std::unique_ptr<XModifierKeymap, ModifierMapDeleter> map(XGetModifierMapping(display));
    if (!map)
        return Mod2Mask;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock)
                return 1u << modifier;
    return 0;
}

// --- X error trap -------------------------------------------------------------------

// Xlib reports a failed request through one process-wide handler, asynchronously. While a
// trap is set, errors on our connection are recorded instead, and sync() makes the server
// answer for every request sent so far. Errors on other connections (GDK's) pass through.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : m_display(display) {
        XSync(display, False);
        s_display = display;
        s_error = Success;
        s_previous = XSetErrorHandler(&record);
    }
    ~XErrorTrap() {
        XSync(m_display, False);
        XSetErrorHandler(s_previous);
        s_display = nullptr;
        s_previous = nullptr;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The first error code since the last call, Success if none.
    int sync() {
        XSync(m_display, False);
        return std::exchange(s_error, Success);
    }

private:
    static int record(Display* display, XErrorEvent* event) {
        if (display != s_display)
            return s_previous ? s_previous(display, event) : 0;
        if (s_error == Success)
            s_error = event->error_code;
        return 0;
    }

    Display* m_display;
    static inline Display* s_display = nullptr;
    static inline int s_error = Success;
    static inline XErrorHandler s_previous = nullptr;
};

// --- ownership ------------------------------------------------------------------------

struct DisplayDeleter {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

// --- the service ------------------------------------------------------------------------

struct Grab {
    Accelerator accelerator;
    KeyCode keycode = 0;
    unsigned modifiers = 0;
};

class X11Shortcuts final : public ShortcutSource {
public:
    X11Shortcuts(std::vector<Accelerator> accelerators, ShortcutInputSink sink)
        : m_accelerators(std::move(accelerators)), m_sink(std::move(sink)) {}

    Status start() override;

private:
    Result<Grab> resolve(const Accelerator& accelerator) const;
    Status grab_all();
    void grab(const Grab& key);
    static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
    void dispatch_pending();
    bool is_auto_repeat(const XKeyEvent& release);
    void on_press(const XKeyEvent& event);
    void on_release(const XKeyEvent& event);
    void deliver(const XKeyEvent& event, const Grab& grab, ShortcutState state);

    std::vector<Accelerator> m_accelerators;
    ShortcutInputSink m_sink;
    // Our own connection: closing it, when the service goes away or fails to start, gives
    // back every key it grabbed.
    DisplayPtr m_display;
    // Each shortcut is grabbed once per combination of the lock modifiers, which X counts
    // as modifiers too: otherwise Caps Lock or Num Lock on would turn the shortcut off.
    std::array<unsigned, 4> m_lock_combinations{};
    bool m_detectable_auto_repeat = false;
    std::vector<Grab> m_grabs;
    SourceId m_watch;  // after m_display: removed before the connection closes
};

Status X11Shortcuts::start() {
    m_display.reset(XOpenDisplay(nullptr));
    if (!m_display)
        return Error{std::string("global shortcuts: cannot open the X display \"") + XDisplayName(nullptr) + "\""};
    Display* display = m_display.get();

    const unsigned num_lock = num_lock_mask(display);
    m_lock_combinations = {0u, LockMask, num_lock, LockMask | num_lock};

    // A held key then repeats as presses alone, without a release between them.
    Bool supported = False;
    m_detectable_auto_repeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;

    if (auto status = grab_all(); !status) {
        // Either all shortcuts are ours or none.
        m_grabs.clear();
        m_display.reset();
        return status;
    }
    // A key pressed while grabbing would wait in Xlib's queue, unseen by the watch below.
    XSync(display, True);
    m_watch.reset(g_unix_fd_add(ConnectionNumber(display), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &X11Shortcuts::on_readable, this));
    return {};
}

Result<Grab> X11Shortcuts::resolve(const Accelerator& accelerator) const {
    Display* display = m_display.get();
    const KeySym keysym = keysym_for(accelerator.key);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return Error{"global shortcut " + to_string(accelerator) + " has no key on this keyboard"};
    unsigned modifiers = modifier_mask(accelerator.modifiers, x_modifier_masks);
    // A symbol that lives on the shifted level of its key ("Plus" on most layouts) takes Shift to type.
    if (XkbKeycodeToKeysym(display, keycode, 0, 0) != keysym && XkbKeycodeToKeysym(display, keycode, 0, 1) == keysym)
        modifiers |= ShiftMask;
    return Grab{accelerator, keycode, modifiers};
}

// Grabs in order and stops at the first shortcut that cannot be had.
Status X11Shortcuts::grab_all() {
    Display* display = m_display.get();
    XErrorTrap trap(display);
    for (const auto& accelerator : m_accelerators) {
        auto resolved = resolve(accelerator);
        if (!resolved)
            return resolved.error();
        grab(resolved.value());
        if (const int error = trap.sync(); error != Success) {
            const std::string shortcut = to_string(accelerator);
            if (error == BadAccess)
                return Error{"global shortcut " + shortcut + " is already taken by another application"};
            std::array<char, 160> description{};
            XGetErrorText(display, error, description.data(), static_cast<int>(description.size()));
            return Error{"global shortcut " + shortcut + " could not be registered: " + description.data()};
        }
        m_grabs.push_back(std::move(resolved.value()));
    }
    return {};
}

void X11Shortcuts::grab(const Grab& key) {
    Display* display = m_display.get();
    const ::Window root = DefaultRootWindow(display);
    for (const unsigned locks : m_lock_combinations)
        XGrabKey(display, key.keycode, key.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
}

gboolean X11Shortcuts::on_readable(gint, GIOCondition condition, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    if (!(condition & G_IO_IN)) {
        self->m_watch.forget();
        return G_SOURCE_REMOVE;
    }
    guarded([self] { self->dispatch_pending(); });
    return G_SOURCE_CONTINUE;
}

void X11Shortcuts::dispatch_pending() {
    Display* display = m_display.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress)
            on_press(event.xkey);
        else if (event.type == KeyRelease && !is_auto_repeat(event.xkey))
            on_release(event.xkey);
    }
}

// Without detectable auto-repeat a held key sends release and press pairs with one
// timestamp; such a release is not the end of the press.
bool X11Shortcuts::is_auto_repeat(const XKeyEvent& release) {
    if (m_detectable_auto_repeat)
        return false;
    Display* display = m_display.get();
    if (XEventsQueued(display, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
}

void X11Shortcuts::on_press(const XKeyEvent& event) {
    const unsigned modifiers = event.state & significant_modifiers;
    for (const auto& each : m_grabs) {
        if (each.keycode == event.keycode && each.modifiers == modifiers)
            return deliver(event, each, ShortcutState::pressed);
    }
}

// Matched by key alone: the modifiers may have been let go before the key. Only the
// shortcut that was pressed counts (ShortcutPresses).
void X11Shortcuts::on_release(const XKeyEvent& event) {
    for (const auto& each : m_grabs) {
        if (each.keycode == event.keycode)
            deliver(event, each, ShortcutState::released);
    }
}

void X11Shortcuts::deliver(const XKeyEvent& event, const Grab& grab, ShortcutState state) {
    // X server time is 32 bits wide, carried in an unsigned long.
    m_sink(ShortcutInput{grab.accelerator, state, static_cast<std::uint32_t>(event.time), {}});
}

}  // namespace

std::unique_ptr<ShortcutSource> make_x11_shortcuts(std::vector<Accelerator> accelerators, ShortcutInputSink sink) {
    return std::make_unique<X11Shortcuts>(std::move(accelerators), std::move(sink));
}

bool x_display_reachable() {
    return DisplayPtr(XOpenDisplay(nullptr)) != nullptr;
}

}  // namespace tressio::shell::gtk
