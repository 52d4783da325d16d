// The X11 hot-key service against a real X server: run inside tests/run-in-session.
// Key presses come from xdotool, a separate X client, as a user's would.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tressio::shell::gtk {
namespace {

const std::vector<std::string> program_shortcuts = {"CmdOrCtrl+N", "CmdOrCtrl+F", "CmdOrCtrl+1", "CmdOrCtrl+2",
                                                    "CmdOrCtrl+T"};

struct Event {
    std::string shortcut;
    ShortcutState state;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out) {
    *out << event.shortcut << (event.state == ShortcutState::pressed ? " pressed" : " released");
}

// Runs the default main loop until done() holds. Gives up after a generous while, so
// that a lost event fails the test instead of hanging it.
bool spin_until(const std::function<bool()>& done) {
    bool gave_up = false;
    const guint timer = g_timeout_add_seconds(
        20,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &gave_up);
    while (!done() && !gave_up)
        g_main_context_iteration(nullptr, TRUE);
    if (!gave_up)
        g_source_remove(timer);
    return done();
}

// Runs xdotool to its end. Its key events wait in our X connection until the loop runs.
void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    gint wait_status = 0;
    GErrorOut error;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                             &wait_status, error.receive()))
        << error.to_error().text;
    ASSERT_TRUE(g_spawn_check_wait_status(wait_status, nullptr)) << "xdotool failed";
}

// A second X client, as another application that holds shortcuts would be.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // The X error code of a key grab on the root window, Success when this client got it.
    int grab(KeySym keysym, unsigned modifiers) {
        XSync(m_display, False);
        s_error = Success;
        const XErrorHandler previous = XSetErrorHandler(&record);
        XGrabKey(m_display, XKeysymToKeycode(m_display, keysym), modifiers, DefaultRootWindow(m_display), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return s_error;
    }

    unsigned locked_modifiers() {
        XkbStateRec state{};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

private:
    static int record(Display*, XErrorEvent* event) {
        s_error = event->error_code;
        return 0;
    }

    Display* m_display;
    static inline int s_error = Success;
};

// Turns a lock key on for the life of this object.
class LockOn {
public:
    explicit LockOn(std::string key) : m_key(std::move(key)) {
        if (!m_key.empty())
            xdotool({"key", m_key});
    }
    ~LockOn() {
        if (!m_key.empty())
            xdotool({"key", m_key});
    }
    LockOn(const LockOn&) = delete;
    LockOn& operator=(const LockOn&) = delete;

private:
    std::string m_key;
};

class GlobalShortcutsTest : public ::testing::Test {
protected:
    // Takes the program's shortcuts; they are given back when the result goes.
    Result<std::unique_ptr<HeldShortcuts>> take() {
        std::vector<Accelerator> accelerators;
        for (const std::string& text : program_shortcuts)
            accelerators.push_back(parse_accelerator(text, Accelerator::control).value());
        return take_global_shortcuts(
            "ru.tressio.desktop", accelerators, {},
            [this](const Accelerator& accelerator, ShortcutState state, const Activation& activation) {
                // The window is raised with the time of this very key event.
                EXPECT_NE(activation.server_time, 0u);
                m_events.push_back({to_string(accelerator), state});
            },
            nullptr);
    }

    // Waits for a last shortcut pressed after the ones under test: the server delivers
    // events in order, so once it is in, every event before it is in too.
    void wait_for_sentinel() {
        const Event sentinel{"Ctrl+T", ShortcutState::released};
        spin_until([&] { return !m_events.empty() && m_events.back() == sentinel; });
    }

    std::vector<Event> m_events;
};

TEST_F(GlobalShortcutsTest, TakesTheShortcutsWithEveryLockStateAndGivesThemBack) {
    auto held = take();
    ASSERT_TRUE(held.ok()) << held.error().text;

    OtherClient other;
    for (const unsigned locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
        SCOPED_TRACE(locks);
        EXPECT_EQ(other.grab(XK_n, ControlMask | locks), BadAccess);
        EXPECT_EQ(other.grab(XK_t, ControlMask | locks), BadAccess);
    }
    // Same key, other modifiers: not ours.
    EXPECT_EQ(other.grab(XK_n, ControlMask | ShiftMask), Success);

    held.value().reset();
    EXPECT_EQ(other.grab(XK_n, ControlMask), Success);
    EXPECT_EQ(other.grab(XK_t, ControlMask | Mod2Mask), Success);
}

class ShortcutPressTest : public GlobalShortcutsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortcutPressTest, PressAndReleaseGiveOneEventEach) {
    auto held = take();
    ASSERT_TRUE(held.ok()) << held.error().text;

    const std::string lock_key = GetParam();
    const LockOn lock(lock_key);
    if (!lock_key.empty()) {
        OtherClient observer;
        ASSERT_NE(observer.locked_modifiers() & (lock_key == "Caps_Lock" ? LockMask : Mod2Mask), 0u);
    }

    xdotool({"key", "ctrl+2", "ctrl+t"});
    wait_for_sentinel();
    const std::vector<Event> expected = {{"Ctrl+2", ShortcutState::pressed},
                                         {"Ctrl+2", ShortcutState::released},
                                         {"Ctrl+T", ShortcutState::pressed},
                                         {"Ctrl+T", ShortcutState::released}};
    EXPECT_EQ(m_events, expected);
}

std::string lock_state_name(const ::testing::TestParamInfo<const char*>& param) {
    const std::string key = param.param;
    return key.empty() ? std::string("NoLock") : key.substr(0, key.find('_')) + "Lock";
}

INSTANTIATE_TEST_SUITE_P(LockStates, ShortcutPressTest, ::testing::Values("", "Num_Lock", "Caps_Lock"),
                         lock_state_name);

TEST_F(GlobalShortcutsTest, AHeldShortcutReportsOnePressUntilLetGo) {
    auto held = take();
    ASSERT_TRUE(held.ok()) << held.error().text;

    // Held well past the server's auto-repeat delay, so the key repeats while down.
    xdotool({"keydown", "ctrl+2", "sleep", "1.5", "keyup", "2", "keyup", "ctrl", "key", "ctrl+t"});
    wait_for_sentinel();
    const std::vector<Event> expected = {{"Ctrl+2", ShortcutState::pressed},
                                         {"Ctrl+2", ShortcutState::released},
                                         {"Ctrl+T", ShortcutState::pressed},
                                         {"Ctrl+T", ShortcutState::released}};
    EXPECT_EQ(m_events, expected);
}

TEST_F(GlobalShortcutsTest, AShortcutHeldByAnotherClientFailsTheStartAndFreesTheOthers) {
    OtherClient other;
    ASSERT_EQ(other.grab(XK_1, ControlMask), Success);

    const auto held = take();
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().text, "global shortcut Ctrl+1 is already taken by another application");

    // The shortcuts before it in the list were taken and have been released again.
    EXPECT_EQ(other.grab(XK_n, ControlMask), Success);
    EXPECT_EQ(other.grab(XK_f, ControlMask | Mod2Mask), Success);
    // Nor were the ones after it taken.
    EXPECT_EQ(other.grab(XK_t, ControlMask), Success);
}

TEST_F(GlobalShortcutsTest, AShortcutHeldOnlyWithNumLockStillCountsAsTaken) {
    OtherClient other;
    ASSERT_EQ(other.grab(XK_n, ControlMask | Mod2Mask), Success);

    const auto held = take();
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().text, "global shortcut Ctrl+N is already taken by another application");
}


}  // namespace
}  // namespace tressio::shell::gtk

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The program runs the service beside GDK's own X connection and error handler.
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "x11-tests: no X display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
