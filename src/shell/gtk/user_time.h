#pragma once

#include <cstdint>

namespace tressio::shell::gtk {

// The X server time of the latest user input the program saw outside its own windows
// (a global shortcut). Raising a window with it lets the window manager activate us.
void note_user_time(std::uint32_t server_time);
std::uint32_t last_user_time();

}  // namespace tressio::shell::gtk
