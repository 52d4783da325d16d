#pragma once

#include <string_view>

namespace tressio::app {

// The application data directory holds clients' names and phone numbers and the web
// view's storage: when it exists and belongs to this user, it is made private (0700)
// again if group or others were given access. Someone else's directory is left alone.
void keep_app_data_dir_private(std::string_view identifier);

}  // namespace tressio::app
