#pragma once

#include <string>
#include <vector>

#include "app/shortcuts.h"
#include "shell/seam/shell.h"

namespace tressio::app {

// Builds the configuration on a short-lived thread with an explicit 8 MiB stack, which the
// main thread waits for: its place in the order of startup, after the handlers are set and
// before the shell is built. A fault there ends the process with status 101.
shell::Configuration construct_configuration(shell::Configuration (*make)());

// The whole startup sequence, then the event loop. Returns the process's exit status.
// `shortcuts` are the accelerator texts of the five sections, in their table's order.
int run_program(shell::Platform& platform, const std::vector<std::string>& shortcuts = shortcut_texts());

}  // namespace tressio::app
