#include "app/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_shell.h"

namespace tressio::test {
namespace {

using Calls = std::vector<std::string>;
using shell::ShortcutState;

shell::Accelerator parsed(std::string_view text) {
    auto accelerator = shell::parse_accelerator(text);
    EXPECT_TRUE(accelerator) << text;
    return accelerator ? *accelerator : shell::Accelerator{};
}

class Shortcuts : public testing::Test {
protected:
    FakeApplication m_app;
    FakeWindow& m_main = m_app.add_window("main");
    FakeWindow& m_other = m_app.add_window("other");
};

TEST_F(Shortcuts, PressBringsTheWindowForwardThenNavigates) {
    const std::pair<const char*, const char*> cases[] = {
        {"CmdOrCtrl+N", "window.velmoNavigate && window.velmoNavigate('/calendar/new')"},
        {"CmdOrCtrl+F", "window.velmoNavigate && window.velmoNavigate('/clients')"},
        {"CmdOrCtrl+1", "window.velmoNavigate && window.velmoNavigate('/calendar')"},
        {"CmdOrCtrl+2", "window.velmoNavigate && window.velmoNavigate('/cash')"},
        {"CmdOrCtrl+T", "window.velmoNavigate && window.velmoNavigate('/calendar/today')"},
    };
    for (const auto& [accelerator, script] : cases) {
        FakeApplication app;
        FakeWindow& main = app.add_window("main");
        app::on_shortcut(app, parsed(accelerator), ShortcutState::pressed);
        app::on_shortcut(app, parsed(accelerator), ShortcutState::released);
        EXPECT_EQ(main.calls(), (Calls{"show", "set_focus", std::string("eval:") + script})) << accelerator;
    }
}

TEST_F(Shortcuts, FailingWindowOperationsDoNotStopTheNavigation) {
    m_main.fail_operations();
    app::on_shortcut(m_app, parsed("CmdOrCtrl+2"), ShortcutState::pressed);
    EXPECT_EQ(m_main.calls(),
              (Calls{"show", "set_focus", "eval:window.velmoNavigate && window.velmoNavigate('/cash')"}));
}

TEST_F(Shortcuts, ReleaseAloneDoesNothing) {
    for (std::string_view text : app::shortcut_texts())
        app::on_shortcut(m_app, parsed(text), ShortcutState::released);
    EXPECT_TRUE(m_main.calls().empty());
}

TEST_F(Shortcuts, ShortcutOutsideTheTableDoesNothing) {
    const shell::Accelerator others[] = {
        parsed("CmdOrCtrl+3"), parsed("CmdOrCtrl+Shift+N"), parsed("Alt+N"),      parsed("Super+N"),
        parsed("N"),           parsed("CmdOrCtrl+Alt+2"),   shell::Accelerator{},
    };
    for (const shell::Accelerator& accelerator : others)
        app::on_shortcut(m_app, accelerator, ShortcutState::pressed);
    EXPECT_TRUE(m_main.calls().empty());
    EXPECT_TRUE(m_other.calls().empty());
}

TEST_F(Shortcuts, WithoutAMainWindowNothingHappens) {
    FakeApplication app;
    FakeWindow& other = app.add_window("other");
    for (std::string_view text : app::shortcut_texts())
        app::on_shortcut(app, parsed(text), ShortcutState::pressed);
    EXPECT_TRUE(other.calls().empty());
    EXPECT_TRUE(app.exit_codes().empty());
}

// The desktop's actions for the sections: each does what its shortcut's press does; any
// other name, however close, nothing.
TEST_F(Shortcuts, EachSectionActionDoesWhatItsShortcutDoes) {
    const std::vector<std::string> ids = app::section_action_ids();
    ASSERT_EQ(ids, (std::vector<std::string>{"new-appointment", "clients", "calendar", "cash", "today"}));
    const std::vector<std::string> texts = app::shortcut_texts();
    for (std::size_t row = 0; row < ids.size(); ++row) {
        FakeApplication by_action;
        FakeWindow& acted = by_action.add_window("main");
        app::on_section_action(by_action, ids[row]);
        FakeApplication by_shortcut;
        FakeWindow& pressed = by_shortcut.add_window("main");
        app::on_shortcut(by_shortcut, parsed(texts[row]), ShortcutState::pressed);
        EXPECT_EQ(acted.calls(), pressed.calls()) << ids[row];
        EXPECT_EQ(acted.calls().size(), 3u) << ids[row];
    }
    for (std::string_view other : {"", "Calendar", "calendar ", "open", "quit", "/calendar", "CmdOrCtrl+1"})
        app::on_section_action(m_app, other);
    EXPECT_TRUE(m_main.calls().empty());
    EXPECT_TRUE(m_other.calls().empty());
}

}  // namespace
}  // namespace tressio::test
