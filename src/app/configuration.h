#pragma once

#include <string_view>

#include "shell/seam/config.h"

namespace tressio::app {

inline constexpr std::string_view bundle_identifier = "ru.tressio.desktop";
inline constexpr std::string_view main_window_label = "main";
// The main window's first page, at the application's own origin.
inline constexpr std::string_view launch_page = "index.html";

// The compiled-in configuration the shell is built from.
shell::Configuration make_configuration();

}  // namespace tressio::app
