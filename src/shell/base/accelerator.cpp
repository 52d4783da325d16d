/*
 * Turns shortcut text such as "Ctrl+Shift+N" into a set of modifier flags and one canonical key
 * name, and writes such a value back as text. The parser cuts the text at plus signs, trims the
 * parts and tries each as a modifier first, then as a key; a part that fits neither ends the parse
 * with an error. Names are matched in lower case, so "CTRL" and "ctrl" give the same value, and
 * aliases such as "esc" and "escape" end as one key name.
 */
#include "shell/base/accelerator.h"

#include <array>
#include <charconv>
#include <optional>

namespace tressio::shell {

namespace {

struct ModifierName {
    std::string_view name;  // lower case
    Accelerator::Modifier modifier;
};

// "CmdOrCtrl" is the platform's own, given to the parser; the Command key of a Mac keyboard is Super.
constexpr std::array modifier_names{
    ModifierName{"ctrl", Accelerator::control},      ModifierName{"control", Accelerator::control},
    ModifierName{"shift", Accelerator::shift},       ModifierName{"alt", Accelerator::alt},
    ModifierName{"option", Accelerator::alt},        ModifierName{"super", Accelerator::super},
    ModifierName{"cmd", Accelerator::super},         ModifierName{"command", Accelerator::super},
    ModifierName{"meta", Accelerator::super},
};

struct KeyName {
    std::string_view name;  // lower case
    std::string_view canonical;
};

// Lookups compare lower-case text, so a name with a capital letter here would never match. Each
// canonical name, put in lower case, is also an entry, which lets the output of to_string be
// parsed again. The plus key has only its word, since the parser takes the character itself as a
// separator.
constexpr std::array key_names{
    KeyName{"space", "Space"},
    KeyName{"enter", "Enter"},
    KeyName{"return", "Enter"},
    KeyName{"tab", "Tab"},
    KeyName{"escape", "Escape"},
    KeyName{"esc", "Escape"},
    KeyName{"backspace", "Backspace"},
    KeyName{"delete", "Delete"},
    KeyName{"del", "Delete"},
    KeyName{"insert", "Insert"},
    KeyName{"ins", "Insert"},
    KeyName{"home", "Home"},
    KeyName{"end", "End"},
    KeyName{"pageup", "PageUp"},
    KeyName{"pagedown", "PageDown"},
    KeyName{"arrowup", "ArrowUp"},
    KeyName{"up", "ArrowUp"},
    KeyName{"arrowdown", "ArrowDown"},
    KeyName{"down", "ArrowDown"},
    KeyName{"arrowleft", "ArrowLeft"},
    KeyName{"left", "ArrowLeft"},
    KeyName{"arrowright", "ArrowRight"},
    KeyName{"right", "ArrowRight"},
    KeyName{"printscreen", "PrintScreen"},
    KeyName{"plus", "Plus"},
    KeyName{"minus", "Minus"},
    KeyName{"-", "Minus"},
    KeyName{"equal", "Equal"},
    KeyName{"=", "Equal"},
    KeyName{"comma", "Comma"},
    KeyName{",", "Comma"},
    KeyName{"period", "Period"},
    KeyName{".", "Period"},
    KeyName{"semicolon", "Semicolon"},
    KeyName{";", "Semicolon"},
    KeyName{"slash", "Slash"},
    KeyName{"/", "Slash"},
    KeyName{"backslash", "Backslash"},
    KeyName{"\\", "Backslash"},
    KeyName{"quote", "Quote"},
    KeyName{"'", "Quote"},
    KeyName{"backquote", "Backquote"},
    KeyName{"`", "Backquote"},
    KeyName{"bracketleft", "BracketLeft"},
    KeyName{"[", "BracketLeft"},
    KeyName{"bracketright", "BracketRight"},
    KeyName{"]", "BracketRight"},
};

// Changes ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = to_lower(c);
    return result;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    // Returning here for blank text keeps npos out of the subtraction below. For " N " the first
    // and last positions are both 1, so the length is 1 - 1 + 1 = 1.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<Accelerator::Modifier> find_modifier(std::string_view token, Accelerator::Modifier primary) {
    const std::string name = lower(token);
    // The answer for these two names depends on the caller, so they cannot sit in the constant
    // table.
    if (name == "cmdorctrl" || name == "commandorcontrol")
        return primary;
    for (const auto& entry : modifier_names)
        if (entry.name == name)
            return entry.modifier;
    return std::nullopt;
}

// "F1".."F24", written without leading zeros.
bool is_function_key(std::string_view name) {
    // Expects lower case. The zero test turns away "f0" and "f01", and the length limit leaves at
    // most two digits, so the number cannot overflow.
    if (name.size() < 2 || name.size() > 3 || name[0] != 'f' || name[1] == '0')
        return false;
    unsigned number = 0;
    const auto digits = name.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Comparing the end rejects trailing characters: "f1x" yields 1 but stops before the x. "f24"
    // passes, "f25" fails the range.
    return error == std::errc{} && end == digits.data() + digits.size() && number >= 1 && number <= 24;
}

std::optional<std::string> find_key(std::string_view token) {
    const std::string name = lower(token);
    // Letters and digits need no table rows, and a lone "f" is the letter F. Other single
    // characters, such as "-", fall through to the table.
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return std::string(1, to_upper(name[0]));
    if (is_function_key(name))
        return "F" + name.substr(1);
    for (const auto& entry : key_names)
        if (entry.name == name)
            return std::string(entry.canonical);
    return std::nullopt;
}

Error error_in(std::string_view text, std::string_view problem) {
    return Error{"accelerator \"" + std::string(text) + "\" " + std::string(problem)};
}

}  // namespace

// Modifiers may come in any order and may repeat (a modifier named twice is simply held);
// exactly one key is required.
Result<Accelerator> parse_accelerator(std::string_view text, Accelerator::Modifier primary) {
    if (trim(text).empty())
        return Error{"empty accelerator"};

    Accelerator accelerator;
    bool has_key = false;
    std::string_view rest = text;
    while (true) {
        const auto plus = rest.find('+');
        const bool last = plus == std::string_view::npos;
        // When no plus sign is left, plus is npos and substr takes the whole remainder.
        const std::string_view token = trim(rest.substr(0, plus));
        // "Ctrl+" ends in an empty last part and reports a missing key, while "Ctrl++N" reports an
        // empty part in the middle.
        if (token.empty())
            return error_in(text, last ? "has no key" : "has an empty part");
        if (const auto modifier = find_modifier(token, primary)) {
            accelerator.modifiers = static_cast<std::uint8_t>(accelerator.modifiers | *modifier);
        } else if (auto key = find_key(token)) {
            if (has_key)
                return error_in(text, "has more than one key");
            accelerator.key = std::move(*key);
            has_key = true;
        } else {
            return Error{"unknown key \"" + std::string(token) + "\" in accelerator \"" + std::string(text) + "\""};
        }
        if (last)
            break;
        rest.remove_prefix(plus + 1);
    }
    // Catches text made of modifiers alone, such as "Ctrl+Shift", whose parts are all valid.
    if (!has_key)
        return error_in(text, "has no key");
    return accelerator;
}

std::string to_string(const Accelerator& accelerator) {
    std::string text;
    const auto add = [&](Accelerator::Modifier modifier, std::string_view name) {
        if (accelerator.modifiers & modifier) {
            text += name;
            text += '+';
        }
    };
    // The order of these calls fixes the order in the text, whatever order was parsed:
    // "shift+ctrl+n" comes back as "Ctrl+Shift+N".
    add(Accelerator::control, "Ctrl");
    add(Accelerator::alt, "Alt");
    add(Accelerator::shift, "Shift");
    add(Accelerator::super, "Super");
    return text + accelerator.key;
}

}  // namespace tressio::shell
