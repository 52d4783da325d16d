#pragma once

// Starting the program again in this process's place, after an upgrade of its files. Each
// platform has its own definitions, beside its platform facts (src/shell/linux/ on Linux).

#include <chrono>
#include <optional>
#include <string>

#include "shell/base/result.h"

namespace tressio::shell {

// What the run before this one handed on as it restarted into this one (none for a start of
// the user's or the desktop's). Taken out of the environment, so that no program this run
// starts inherits it; called once, before any other thread starts.
std::optional<std::string> take_restart_state();

// How long the user leaves a shown window alone before the program restarts under it.
std::chrono::seconds restart_idle_time();

// Replaces this process with a new run of `program` (the file's path as it was at start: the
// file the process runs from may be an old, deleted one), handing on `state`. Returns only
// when that failed.
Error restart_process(const std::string& program, const std::string& state);

}  // namespace tressio::shell
