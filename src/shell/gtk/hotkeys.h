#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace tressio::shell::gtk {

// The global hot-key service on X11: key grabs on the root window.
Result<std::unique_ptr<HotkeyService>> make_hotkey_service(const std::vector<std::string>& accelerators);

}  // namespace tressio::shell::gtk
