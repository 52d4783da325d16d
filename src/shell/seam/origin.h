#pragma once

#include <string_view>

namespace tressio::shell {

// The application's own origin: pages served from the embedded asset table.
inline constexpr std::string_view app_scheme = "tressio";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "tressio://localhost";

}  // namespace tressio::shell
