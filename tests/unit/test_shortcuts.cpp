/*
 * Drives the shortcut and section-action handlers against fake windows and compares the calls each
 * window recorded, in order. A press should show and focus the main window, then run a script that
 * asks the page to open the section; the test supplies the script's answer by hand, and an answer
 * other than true leads to a full navigation. The address for that navigation comes from the panel
 * tracker, which learns it from page events, so tests that need another panel must show a page
 * first.
 */
#include "app/shortcuts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_shell.h"

namespace tressio::test {
namespace {

using Calls = std::vector<std::string>;
using shell::ShortcutState;

shell::Accelerator parsed(std::string_view text) {
    auto accelerator = shell::parse_accelerator(text, shell::Accelerator::control);
    // A non-fatal check, because ASSERT macros only work in functions returning void. On failure
    // the caller goes on with an empty accelerator.
    EXPECT_TRUE(accelerator) << text;
    return accelerator ? *accelerator : shell::Accelerator{};
}

// Order matters: the first entry is the address reported before any page has been shown.
constexpr std::array<std::string_view, 2> panels{"https://app.velmo.pro", "http://localhost:5210"};

std::string script_for(std::string_view route) {
    // Compared character for character with the recorded call. The comma expression yields true
    // whatever the page's function returns, so false means the function is absent.
    return "eval:typeof window.velmoNavigate === 'function' ? (window.velmoNavigate('" + std::string(route) +
           "'), true) : false";
}

class Shortcuts : public testing::Test {
protected:
    void press(std::string_view accelerator) {
        app::on_shortcut(m_app, parsed(accelerator), ShortcutState::pressed, {}, m_panel);
    }
    void show_page(FakeWindow& window, std::string url) {
        window.set_url(std::move(url));
        // The URL has to be set before the event is sent, since the event itself carries no
        // address.
        m_panel.on_window_event(window, shell::WindowEvent{shell::WindowEvent::Kind::page_replaced});
    }

    FakeApplication m_app;
    // The windows are references into m_app, so m_app must be declared before them.
    FakeWindow& m_main = m_app.add_window("main");
    FakeWindow& m_other = m_app.add_window("other");
    app::PanelReturn m_panel{panels};
};

TEST_F(Shortcuts, PressBringsTheWindowForwardThenNavigates) {
    const std::pair<const char*, const char*> cases[] = {
        {"CmdOrCtrl+N", "/calendar/new"}, {"CmdOrCtrl+F", "/clients"},      {"CmdOrCtrl+1", "/calendar"},
        {"CmdOrCtrl+2", "/cash"},         {"CmdOrCtrl+T", "/calendar/today"},
    };
    for (const auto& [accelerator, route] : cases) {
        FakeApplication app;
        FakeWindow& main = app.add_window("main");
        app::on_shortcut(app, parsed(accelerator), ShortcutState::pressed, {}, m_panel);
        app::on_shortcut(app, parsed(accelerator), ShortcutState::released, {}, m_panel);
        // The page opened the section itself: the window loads nothing.
        EXPECT_TRUE(main.answer_script(std::string("true")));
        // Exactly three calls: the release added none, and the true answer led to no "navigate:"
        // entry.
        EXPECT_EQ(main.calls(), (Calls{"show", "set_focus", script_for(route)})) << accelerator;
    }
}

TEST_F(Shortcuts, FailingWindowOperationsDoNotStopTheNavigation) {
    m_main.fail_operations();
    press("CmdOrCtrl+2");
    EXPECT_EQ(m_main.calls(), (Calls{"show", "set_focus", script_for("/cash")}));
}

TEST_F(Shortcuts, PageThatCannotOpenTheSectionGivesWayToThePanel) {
    // Another site, a page with something else under the name, a script that throws or
    // cannot run: only the answer true keeps the page.
    const Result<std::string> answers[] = {
        std::string("false"), std::string("null"), std::string("\"true\""), std::string("1"),
        Error{"ReferenceError: Can't find variable: velmoNavigate"},
    };
    // The quoted "true" is a string value rather than the boolean, so it counts as a refusal too.
    for (const Result<std::string>& answer : answers) {
        FakeApplication app;
        FakeWindow& main = app.add_window("main");
        app::on_shortcut(app, parsed("CmdOrCtrl+1"), ShortcutState::pressed, {}, m_panel);
        ASSERT_TRUE(main.answer_script(answer));
        EXPECT_EQ(main.calls(), (Calls{"show", "set_focus", script_for("/calendar"),
                                       "navigate:https://app.velmo.pro/calendar"}))
            << (answer ? answer.value() : answer.error().text);
    }
}

TEST_F(Shortcuts, TheWindowGoesBackToThePanelItShowedLast) {
    EXPECT_EQ(m_panel.address(), "https://app.velmo.pro");
    show_page(m_main, "http://localhost:5210/calendar?day=1");
    EXPECT_EQ(m_panel.address(), "http://localhost:5210");
    // Neither the launch page, another site, another window nor another event is the panel.
    show_page(m_main, "tressio://localhost/index.html");
    show_page(m_main, "https://wa.me/79000000001");
    // This host merely begins with the panel's host, so comparing prefixes would wrongly accept
    // it.
    show_page(m_main, "https://app.velmo.pro.evil.example/");
    show_page(m_other, "https://app.velmo.pro/");
    // Here the main window does hold a panel address, but a focus event must not make the tracker
    // take it up.
    m_main.set_url("https://app.velmo.pro/");
    m_panel.on_window_event(m_main, shell::WindowEvent{shell::WindowEvent::Kind::focused});
    EXPECT_EQ(m_panel.address(), "http://localhost:5210");

    m_main.set_url("https://help.example.org/");
    press("CmdOrCtrl+2");
    ASSERT_TRUE(m_main.answer_script(std::string("false")));
    EXPECT_EQ(m_main.calls().back(), "navigate:http://localhost:5210/cash");

    // Scheme and host ignore case and 443 is the https default, so this matches the first panel
    // and is reported as the list spells it.
    show_page(m_main, "HTTPS://App.Velmo.Pro:443/clients");
    EXPECT_EQ(m_panel.address(), "https://app.velmo.pro");
}

TEST_F(Shortcuts, ReleaseAloneDoesNothing) {
    for (std::string_view text : app::shortcut_texts())
        app::on_shortcut(m_app, parsed(text), ShortcutState::released, {}, m_panel);
    EXPECT_TRUE(m_main.calls().empty());
}

TEST_F(Shortcuts, ShortcutOutsideTheTableDoesNothing) {
    // Each differs from a table entry in its key or its modifiers; the last one is empty.
    const shell::Accelerator others[] = {
        parsed("CmdOrCtrl+3"), parsed("CmdOrCtrl+Shift+N"), parsed("Alt+N"),      parsed("Super+N"),
        parsed("N"),           parsed("CmdOrCtrl+Alt+2"),   shell::Accelerator{},
    };
    for (const shell::Accelerator& accelerator : others)
        app::on_shortcut(m_app, accelerator, ShortcutState::pressed, {}, m_panel);
    EXPECT_TRUE(m_main.calls().empty());
    EXPECT_TRUE(m_other.calls().empty());
}

TEST_F(Shortcuts, WithoutAMainWindowNothingHappens) {
    FakeApplication app;
    FakeWindow& other = app.add_window("other");
    for (std::string_view text : app::shortcut_texts())
        app::on_shortcut(app, parsed(text), ShortcutState::pressed, {}, m_panel);
    EXPECT_TRUE(other.calls().empty());
    EXPECT_TRUE(app.exit_codes().empty());
}

// The desktop's actions for the sections: each does what its shortcut's press does; any
// other name, however close, nothing.
TEST_F(Shortcuts, EachSectionActionDoesWhatItsShortcutDoes) {
    const std::vector<std::string> ids = app::section_action_ids();
    ASSERT_EQ(ids, (std::vector<std::string>{"new-appointment", "clients", "calendar", "cash", "today"}));
    const std::vector<std::string> texts = app::shortcut_texts();
    // One index serves both lists, so ids and texts must keep the same order: row 3 pairs "cash"
    // with the fourth shortcut.
    for (std::size_t row = 0; row < ids.size(); ++row) {
        FakeApplication by_action;
        FakeWindow& acted = by_action.add_window("main");
        app::on_section_action(by_action, ids[row], {}, m_panel);
        FakeApplication by_shortcut;
        FakeWindow& pressed = by_shortcut.add_window("main");
        app::on_shortcut(by_shortcut, parsed(texts[row]), ShortcutState::pressed, {}, m_panel);
        EXPECT_EQ(acted.calls(), pressed.calls()) << ids[row];
        // Rules out two equally empty lists. The script is left unanswered, so no fourth call
        // follows.
        EXPECT_EQ(acted.calls().size(), 3u) << ids[row];
    }
    // Names must match exactly: case, a trailing space, a route or a shortcut's text all miss.
    for (std::string_view other : {"", "Calendar", "calendar ", "open", "quit", "/calendar", "CmdOrCtrl+1"})
        app::on_section_action(m_app, other, {}, m_panel);
    EXPECT_TRUE(m_main.calls().empty());
    EXPECT_TRUE(m_other.calls().empty());
}

}  // namespace
}  // namespace tressio::test
