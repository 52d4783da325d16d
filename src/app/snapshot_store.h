#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace tressio::app {

// Where the day snapshot lives: the application data directory, or the system temporary
// directory when there is no home directory. Worked out anew at every call.
std::string snapshot_path(std::string_view identifier);

// Replaces the snapshot with `text`. The previous snapshot survives any failure: the new
// one is written to a temporary file beside it, flushed, and renamed over it.
// The error text is "DESCRIPTION (os error N)" or "failed to write whole buffer".
Status save_snapshot(std::string_view identifier, std::string_view text);

// The snapshot's text, or nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> load_snapshot(std::string_view identifier);

}  // namespace tressio::app
