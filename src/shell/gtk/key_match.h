#pragma once

#include <gdk/gdk.h>

#include "shell/base/accelerator.h"

namespace tressio::shell::gtk {

// Whether a key event is the accelerator: the same modifiers (lock states aside), and a key that
// sits where the accelerator's key does in some layout of the keymap, so that a Russian layout
// does not change which key is Control+R.
bool key_event_matches(const Accelerator& accelerator, const GdkEventKey& event);
// The key alone, whatever the modifiers: a key let go after its modifiers still ends its press.
bool key_matches(const Accelerator& accelerator, const GdkEventKey& event);

}  // namespace tressio::shell::gtk
