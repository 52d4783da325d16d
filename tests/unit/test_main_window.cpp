/*
 * Drives the main window's behaviour against a fake application and fake windows, and judges it by
 * the calls, exit codes and log lines they record. The setup step creates a tray item whose
 * on_menu_event handler the tests then call themselves, as a click in the tray menu would.
 * Activation and window events have entry points of their own and need no setup first. Windows are
 * found by their label, so the fixture holds one named "main" and one that must stay untouched.
 * TMPDIR points into a scratch directory, from which the log is read back.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "scratch.h"

namespace tressio::test {
namespace {

using Calls = std::vector<std::string>;

// Two pixels at four bytes each make the eight bytes of rgba; all differ, so a lost or swapped
// byte fails the comparison.
shell::Image sample_icon() {
    shell::Image icon;
    icon.width = 2;
    icon.height = 1;
    icon.rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    return icon;
}

class MainWindow : public testing::Test {
protected:
    std::vector<std::string> log() const { return log_messages(m_dir.path()); }

    // Runs the setup step and hands back the one tray item it created.
    shell::TrayItem& set_up() {
        Status status = app::setup_app(m_app);
        EXPECT_TRUE(status) << (status ? "" : status.error().text);
        // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning
        // a reference cannot do.
        EXPECT_EQ(m_app.trays().size(), 1u);
        return m_app.trays().front();
    }

    // Declared before m_tmpdir, whose initializer reads this path, and so destroyed after it.
    ScratchDir m_dir;
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path().string()};
    FakeApplication m_app;
    // Both references are used for the whole test, so the second add_window must not move the
    // first window.
    FakeWindow& m_main = m_app.add_window("main");
    FakeWindow& m_other = m_app.add_window("other");
};

TEST_F(MainWindow, SetupCreatesTheTrayWithItsTwoItemMenu) {
    for (const std::optional<shell::Image>& icon :
         {std::optional<shell::Image>(sample_icon()), std::optional<shell::Image>()}) {
        // A fresh application for each pass, so one tray is the right count both times.
        FakeApplication app;
        app.set_default_window_icon(icon);
        ASSERT_TRUE(app::setup_app(app));
        ASSERT_EQ(app.trays().size(), 1u);
        const shell::TrayItem& tray = app.trays().front();

        const std::vector<shell::MenuEntry>& items = tray.menu.items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].id, "open");
        EXPECT_EQ(items[0].text, "Открыть Трессио");
        EXPECT_EQ(items[1].id, "quit");
        EXPECT_EQ(items[1].text, "Выйти");
        for (const shell::MenuEntry& item : items) {
            EXPECT_TRUE(item.enabled) << item.id;
            EXPECT_FALSE(item.accelerator) << item.id;
        }
        EXPECT_TRUE(tray.menu_on_left_click);
        EXPECT_TRUE(tray.on_menu_event);

        // Stops here if only one side has an icon, before tray.icon is dereferenced below.
        ASSERT_EQ(tray.icon.has_value(), icon.has_value());
        if (icon) {
            EXPECT_EQ(tray.icon->width, icon->width);
            EXPECT_EQ(tray.icon->height, icon->height);
            EXPECT_EQ(tray.icon->rgba, icon->rgba);
        }
    }
    // One line per pass; the fixture's own m_app is never set up in this test.
    EXPECT_EQ(log(), (std::vector<std::string>{"окно и трей созданы", "окно и трей созданы"}));
}

TEST_F(MainWindow, SetupReturnsTheTrayErrorAndLogsNothing) {
    m_app.fail_tray_creation("трей недоступен");
    Status status = app::setup_app(m_app);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, "трей недоступен");
    // The success line is written only once the tray exists, so a failed setup leaves the log
    // empty.
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(m_main.calls().empty());
}

TEST_F(MainWindow, TrayMenuOpenBringsTheMainWindowForward) {
    shell::TrayItem& tray = set_up();
    tray.on_menu_event(m_app, {"open"});
    EXPECT_EQ(m_main.calls(), (Calls{"show", "set_focus"}));
    EXPECT_TRUE(m_other.calls().empty());
    EXPECT_TRUE(m_app.exit_codes().empty());

    // Errors of show do not stop the focus request.
    m_main.fail_operations();
    tray.on_menu_event(m_app, {"open"});
    // The record is cumulative: the first pair comes from the click before the failures were
    // switched on.
    EXPECT_EQ(m_main.calls(), (Calls{"show", "set_focus", "show", "set_focus"}));
}

// The user's quit: the shell asks the pages first, then ends with 0.
TEST_F(MainWindow, TrayMenuQuitExitsWithZeroOnceThePagesLetGo) {
    shell::TrayItem& tray = set_up();
    tray.on_menu_event(m_app, {"quit"});
    // A quit by the user is recorded apart from a direct exit, which must not happen here.
    EXPECT_EQ(m_app.user_exit_codes(), std::vector<int>{0});
    EXPECT_TRUE(m_app.exit_codes().empty());
    EXPECT_TRUE(m_main.calls().empty());
}

TEST_F(MainWindow, TrayMenuIgnoresOtherIds) {
    shell::TrayItem& tray = set_up();
    // Ids match byte for byte: other case, added spaces, a window's label or a translated word do
    // nothing.
    for (const char* id : {"Open", "QUIT", " quit", "open ", "", "main", "открыть"})
        tray.on_menu_event(m_app, {id});
    EXPECT_TRUE(m_main.calls().empty());
    EXPECT_TRUE(m_other.calls().empty());
    EXPECT_TRUE(m_app.exit_codes().empty());
    EXPECT_TRUE(m_app.user_exit_codes().empty());
}

TEST_F(MainWindow, TrayMenuOpenWithoutAMainWindowDoesNothing) {
    FakeApplication app;
    // Differs from "main" only in case, so the lookup must compare labels exactly.
    FakeWindow& other = app.add_window("Main");
    app::on_tray_menu_event(app, {"open"});
    EXPECT_TRUE(other.calls().empty());
    EXPECT_TRUE(app.exit_codes().empty());
}

TEST_F(MainWindow, AnotherStartBringsTheMainWindowForward) {
    // With what the launch handed over, for the focus request.
    app::on_activation(m_app, {18234567, "launch-token"});
    // Both values handed over must arrive in the focus request, in this order.
    EXPECT_EQ(m_main.calls(), (Calls{"show", "set_focus:18234567:launch-token"}));
    EXPECT_TRUE(m_other.calls().empty());

    FakeApplication without_main;
    FakeWindow& other = without_main.add_window("Main");
    app::on_activation(without_main, {});
    EXPECT_TRUE(other.calls().empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(MainWindow, CloseRequestHidesTheWindowInstead) {
    using Kind = shell::WindowEvent::Kind;
    struct Case {
        Kind kind;
        Calls calls;
        bool prevented;
    };
    const Case cases[] = {
        {Kind::close_requested, {"hide"}, true},
        {Kind::focused, {}, false},
        {Kind::unfocused, {}, false},
        {Kind::resized, {}, false},
        {Kind::destroyed, {}, false},
    };
    for (bool failing : {false, true}) {
        for (const Case& c : cases) {
            FakeWindow window("main");
            if (failing)
                window.fail_operations();  // a failed hide still keeps the window
            // Not const: the handler reports its decision by setting close_prevented on the event
            // itself.
            shell::WindowEvent event{c.kind};
            app::on_window_event(window, event);
            EXPECT_EQ(window.calls(), c.calls) << static_cast<int>(c.kind);
            EXPECT_EQ(event.close_prevented, c.prevented) << static_cast<int>(c.kind);
        }
    }
}

}  // namespace
}  // namespace tressio::test
