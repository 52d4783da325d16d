#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace tressio::shell::gtk {

// The global hot-key service. On X11 it grabs the keys on the root window. On Wayland it
// asks the desktop portal, and without one falls back to grabs through XWayland, which
// see keys only while one of our windows has the focus, or else does without.
Result<std::unique_ptr<HotkeyService>> make_hotkey_service(const std::vector<std::string>& accelerators);

}  // namespace tressio::shell::gtk
