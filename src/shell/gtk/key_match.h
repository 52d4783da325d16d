#pragma once

#include <gdk/gdk.h>

#include "shell/accelerator.h"

namespace tressio::shell::gtk {

// Whether a key event is the accelerator: the same modifiers (lock states aside), and a key that
// sits where the accelerator's key does in some layout of the keymap, so that a Russian layout
// does not change which key is Control+R.
bool key_event_matches(const Accelerator& accelerator, const GdkEventKey& event);

}  // namespace tressio::shell::gtk
