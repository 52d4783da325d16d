#include "shell/gtk/key_match.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/key_names.h"

namespace tressio::shell::gtk {

namespace {

constexpr guint super_masks = GDK_SUPER_MASK | GDK_MOD4_MASK;
// The modifiers a shortcut is told apart by; lock states and the rest do not count.
constexpr guint significant_modifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | super_masks;

// Super is told apart on its own: GDK may report it as either of its two masks.
constexpr ModifierMasks plain_masks{GDK_SHIFT_MASK, GDK_CONTROL_MASK, GDK_MOD1_MASK, 0};

bool modifiers_match(std::uint8_t wanted, guint state) {
    state &= significant_modifiers;
    const bool super = (wanted & Accelerator::super) != 0;
    return (state & ~super_masks) == modifier_mask(wanted, plain_masks) && ((state & super_masks) != 0) == super;
}

}  // namespace

bool key_matches(const Accelerator& accelerator, const GdkEventKey& event) {
    const guint keyval = gdk_keyval_from_name(keysym_name(accelerator.key).c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0)
        return false;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count))
        return false;
    const GOwnedPtr<GdkKeymapKey, g_free> owned(keys);
    for (gint i = 0; i < count; ++i) {
        if (keys[i].keycode == event.hardware_keycode)
            return true;
    }
    return false;
}

bool key_event_matches(const Accelerator& accelerator, const GdkEventKey& event) {
    return modifiers_match(accelerator.modifiers, event.state) && key_matches(accelerator, event);
}

}  // namespace tressio::shell::gtk
