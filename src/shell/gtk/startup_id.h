#pragma once

#include <cstdint>
#include <string_view>

namespace tressio::shell::gtk {

// The X server time at which the user launched a program, as a launcher writes it at the end
// of the startup notification id it hands over ("..._TIME<decimal>"); 0 when there is none.
std::uint32_t startup_time(std::string_view startup_id);

}  // namespace tressio::shell::gtk
