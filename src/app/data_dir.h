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

// The application data directory holds clients' names and phone numbers and the web
// view's storage: when it exists and belongs to this user, it is made private (0700)
// again if group or others were given access. Someone else's directory is left alone.
void keep_app_data_dir_private(std::string_view identifier);

}  // namespace tressio::app
