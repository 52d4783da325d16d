#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tressio::app {

// The user's home directory: HOME when set and not empty, else the user database.
std::optional<std::string> home_dir();

// The per-user application data directory for `identifier`:
// $XDG_DATA_HOME/<id>, else <home>/.local/share/<id>; none without a home directory.
std::optional<std::string> app_data_dir(std::string_view identifier);

}  // namespace tressio::app
