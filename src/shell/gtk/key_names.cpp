/*
 * Translates a shortcut's key name into the name GDK looks up, by rule for letters, digits and
 * function keys and by table for the rest. Key matching and menu accelerators both pass the result
 * to gdk_keyval_from_name, so the two agree on which key a shortcut means.
 */
#include "shell/gtk/key_names.h"

#include <array>
#include <string_view>

namespace tressio::shell::gtk {

namespace {

struct KeyName {
    std::string_view key;
    std::string_view keysym;
};

constexpr std::array named_keys{
    KeyName{"Space", "space"},
    KeyName{"Enter", "Return"},
    KeyName{"Tab", "Tab"},
    KeyName{"Escape", "Escape"},
    KeyName{"Backspace", "BackSpace"},
    KeyName{"Delete", "Delete"},
    KeyName{"Insert", "Insert"},
    KeyName{"Home", "Home"},
    KeyName{"End", "End"},
    KeyName{"PageUp", "Prior"},
    KeyName{"PageDown", "Next"},
    KeyName{"ArrowUp", "Up"},
    KeyName{"ArrowDown", "Down"},
    KeyName{"ArrowLeft", "Left"},
    KeyName{"ArrowRight", "Right"},
    KeyName{"PrintScreen", "Print"},
    KeyName{"Plus", "plus"},
    KeyName{"Minus", "minus"},
    KeyName{"Equal", "equal"},
    KeyName{"Comma", "comma"},
    KeyName{"Period", "period"},
    KeyName{"Semicolon", "semicolon"},
    KeyName{"Slash", "slash"},
    KeyName{"Backslash", "backslash"},
    KeyName{"Quote", "apostrophe"},
    KeyName{"Backquote", "grave"},
    KeyName{"BracketLeft", "bracketleft"},
    KeyName{"BracketRight", "bracketright"},
};

}  // namespace

// The key names are the parser's canonical ones: "A".."Z", "0".."9", "F1".."F24" or a named key.
std::string keysym_name(const std::string& key) {
    // "N" becomes 'N' - 'A' + 'a', which is "n", the symbol the key gives without Shift; a
    // lowercase "n" passed in matches no rule and ends up empty.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return key;
    // Looks at the first digit only: "F12" passes unchanged, "F0" does not.
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9')
        return key;
    for (const KeyName& entry : named_keys) {
        if (entry.key == key)
            return std::string(entry.keysym);
    }
    return {};
}

}  // namespace tressio::shell::gtk
