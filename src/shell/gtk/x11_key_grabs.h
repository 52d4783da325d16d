#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/shortcut_source.h"
#include "shell/seam/shell.h"

namespace tressio::shell::gtk {

// X11 key grabs on the root window of our own display connection.
std::unique_ptr<ShortcutSource> make_x11_shortcuts(std::vector<Accelerator> accelerators, ShortcutInputSink sink);

// Whether an X display (XWayland, on a Wayland session) can be opened.
bool x_display_reachable();

}  // namespace tressio::shell::gtk
