#pragma once

#include <span>
#include <string_view>

#include "shell/seam/config.h"

namespace tressio::app {

// The main-window grant. `dev_url` is empty in a release build, which then has no
// development context.
shell::Grant main_window_grant(std::string_view admin_url, std::string_view dev_url);

// The shell service operations that the grant allows, as "service.operation".
std::span<const std::string_view> granted_operations();

// Operations the shell's services know but page script may never call.
std::span<const std::string_view> refused_operations();

}  // namespace tressio::app
