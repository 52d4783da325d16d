#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/shortcut_source.h"
#include "shell/seam/shell.h"

namespace tressio::shell::gtk {

// Takes the global shortcuts. On X11 it grabs the keys on the root window. On Wayland it
// asks the desktop portal (which knows them by `names` and the program by `app_id`), and
// without one falls back to grabs through XWayland, which see keys only while one of our
// windows has the focus, or else does without; `on_reach` hears which.
Result<std::unique_ptr<HeldShortcuts>> take_global_shortcuts(const std::string& app_id,
                                                             const std::vector<Accelerator>& accelerators,
                                                             const std::vector<ShortcutName>& names,
                                                             ShortcutSink sink, ShortcutReachHandler on_reach);

}  // namespace tressio::shell::gtk
