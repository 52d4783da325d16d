#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tressio::shell::gtk {

// The program's folder in the user's runtime directory ($XDG_RUNTIME_DIR/tressio-desktop),
// or `below` it: made when missing, and only if it is the user's own and closed to others
// (0700). None where that cannot be had.
std::optional<std::string> private_runtime_directory(std::string_view below = {});

}  // namespace tressio::shell::gtk
