#pragma once

#include <memory>
#include <vector>

#include "shell/gtk/shortcut_source.h"

namespace tressio::shell::gtk {

// The shortcuts as keys pressed in the program's own windows, seen by GTK: on a Wayland
// desktop without the portal's global shortcuts, X11 key grabs through XWayland never see
// the keys of a Wayland window, so this is what makes them work while the window has the
// focus. Keys are matched by their place on the keyboard, so a Russian layout does not
// change them.
std::unique_ptr<ShortcutSource> make_window_shortcuts(std::vector<Accelerator> accelerators, ShortcutInputSink sink);

}  // namespace tressio::shell::gtk
