#include "shell/base/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace tressio::shell {
namespace {

constexpr auto ctrl = Accelerator::control;
constexpr auto shift = Accelerator::shift;
constexpr auto alt = Accelerator::alt;
constexpr auto super = Accelerator::super;

Accelerator make(std::uint8_t modifiers, std::string key) {
    return Accelerator{modifiers, std::move(key)};
}

struct ValidCase {
    const char* text;
    Accelerator expected;
};

TEST(ParseAccelerator, AcceptsModifierAndKeyNamesInAnyCase) {
    const ValidCase cases[] = {
        // The program's five shortcuts.
        {"CmdOrCtrl+N", make(ctrl, "N")},
        {"CmdOrCtrl+F", make(ctrl, "F")},
        {"CmdOrCtrl+1", make(ctrl, "1")},
        {"CmdOrCtrl+2", make(ctrl, "2")},
        {"CmdOrCtrl+T", make(ctrl, "T")},
        // Case does not matter, neither for modifiers nor for keys.
        {"cmdorctrl+n", make(ctrl, "N")},
        {"CMDORCTRL+N", make(ctrl, "N")},
        {"CommandOrControl+n", make(ctrl, "N")},
        {"ctrl+f", make(ctrl, "F")},
        {"Control+F", make(ctrl, "F")},
        {"SHIFT+a", make(shift, "A")},
        {"Alt+Z", make(alt, "Z")},
        {"Option+z", make(alt, "Z")},
        {"Super+0", make(super, "0")},
        {"Cmd+9", make(super, "9")},
        {"Command+9", make(super, "9")},
        {"meta+9", make(super, "9")},
        // Several modifiers, in any order; a repeated modifier is simply held.
        {"Ctrl+Shift+Alt+Super+K", make(ctrl | shift | alt | super, "K")},
        {"Super+Alt+Shift+Ctrl+K", make(ctrl | shift | alt | super, "K")},
        {"Ctrl+Control+K", make(ctrl, "K")},
        {"K+Ctrl", make(ctrl, "K")},
        // A key alone.
        {"F", make(0, "F")},
        // Function keys F1..F24.
        {"f1", make(0, "F1")},
        {"Shift+F12", make(shift, "F12")},
        {"F24", make(0, "F24")},
        // Named keys and their aliases map to one canonical name.
        {"Ctrl+space", make(ctrl, "Space")},
        {"Ctrl+Return", make(ctrl, "Enter")},
        {"Ctrl+ENTER", make(ctrl, "Enter")},
        {"Esc", make(0, "Escape")},
        {"Escape", make(0, "Escape")},
        {"Ctrl+Tab", make(ctrl, "Tab")},
        {"Ctrl+Backspace", make(ctrl, "Backspace")},
        {"Ctrl+Del", make(ctrl, "Delete")},
        {"Ctrl+Insert", make(ctrl, "Insert")},
        {"Ctrl+Home", make(ctrl, "Home")},
        {"Ctrl+End", make(ctrl, "End")},
        {"Ctrl+PageUp", make(ctrl, "PageUp")},
        {"Ctrl+pagedown", make(ctrl, "PageDown")},
        {"Ctrl+Up", make(ctrl, "ArrowUp")},
        {"Ctrl+ArrowUp", make(ctrl, "ArrowUp")},
        {"Ctrl+down", make(ctrl, "ArrowDown")},
        {"Ctrl+Left", make(ctrl, "ArrowLeft")},
        {"Ctrl+ArrowRight", make(ctrl, "ArrowRight")},
        {"Ctrl+Plus", make(ctrl, "Plus")},
        {"Ctrl+Minus", make(ctrl, "Minus")},
        {"Ctrl+-", make(ctrl, "Minus")},
        {"Ctrl+Comma", make(ctrl, "Comma")},
        {"Ctrl+.", make(ctrl, "Period")},
        {"Ctrl+/", make(ctrl, "Slash")},
        // Blanks around the parts are ignored.
        {" Ctrl + N ", make(ctrl, "N")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_accelerator(c.text, ctrl);
        ASSERT_TRUE(parsed.ok()) << parsed.error().text;
        EXPECT_EQ(parsed.value(), c.expected);
    }
}

TEST(ParseAccelerator, ReportsWhatIsWrong) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty accelerator"},
        {"  ", "empty accelerator"},
        {"Ctrl+", "accelerator \"Ctrl+\" has no key"},
        {"Ctrl+Shift", "accelerator \"Ctrl+Shift\" has no key"},
        {"CmdOrCtrl", "accelerator \"CmdOrCtrl\" has no key"},
        {"+N", "accelerator \"+N\" has an empty part"},
        {"Ctrl++N", "accelerator \"Ctrl++N\" has an empty part"},
        {"Ctrl+A+B", "accelerator \"Ctrl+A+B\" has more than one key"},
        {"F1+F2", "accelerator \"F1+F2\" has more than one key"},
        {"Ctrl+Foo", "unknown key \"Foo\" in accelerator \"Ctrl+Foo\""},
        {"Hyper+N", "unknown key \"Hyper\" in accelerator \"Hyper+N\""},
        {"Ctrl+F0", "unknown key \"F0\" in accelerator \"Ctrl+F0\""},
        {"Ctrl+F25", "unknown key \"F25\" in accelerator \"Ctrl+F25\""},
        {"Ctrl+F01", "unknown key \"F01\" in accelerator \"Ctrl+F01\""},
        {"Ctrl+12", "unknown key \"12\" in accelerator \"Ctrl+12\""},
        {"Ctrl+Ä", "unknown key \"Ä\" in accelerator \"Ctrl+Ä\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_accelerator(c.text, ctrl);
        ASSERT_FALSE(parsed.ok()) << to_string(parsed.value());
        EXPECT_EQ(parsed.error().text, c.error);
    }
}

// Command on macOS: the same texts name the Mac's own shortcuts there.
TEST(ParseAccelerator, CmdOrCtrlIsThePrimaryModifierItIsGiven) {
    for (const auto text : {"CmdOrCtrl+N", "commandorcontrol+shift+n"}) {
        SCOPED_TRACE(text);
        const auto on_a_mac = parse_accelerator(text, super);
        ASSERT_TRUE(on_a_mac.ok()) << on_a_mac.error().text;
        EXPECT_EQ(on_a_mac.value().modifiers & (ctrl | super), super);
        EXPECT_EQ(parse_accelerator(text, ctrl).value().modifiers & (ctrl | super), ctrl);
    }
}

TEST(AcceleratorToString, GivesACanonicalFormThatParsesBack) {
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"CmdOrCtrl+N", "Ctrl+N"}, {"super+shift+alt+control+f5", "Ctrl+Alt+Shift+Super+F5"},
        {"Esc", "Escape"},         {"Option+Up", "Alt+ArrowUp"},
        {"ctrl+-", "Ctrl+Minus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_accelerator(c.text, ctrl);
        ASSERT_TRUE(parsed.ok()) << parsed.error().text;
        EXPECT_EQ(to_string(parsed.value()), c.canonical);
        const auto again = parse_accelerator(to_string(parsed.value()), ctrl);
        ASSERT_TRUE(again.ok()) << again.error().text;
        EXPECT_EQ(again.value(), parsed.value());
    }
}

}  // namespace
}  // namespace tressio::shell
