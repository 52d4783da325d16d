#pragma once

#include <cstdint>
#include <string>

typedef struct _GdkDisplay GdkDisplay;

namespace tressio::shell::gtk {

// The X server time of the latest user input the program saw outside its own windows
// (a global shortcut). Raising a window with it lets the window manager activate us.
void note_user_time(std::uint32_t server_time);
std::uint32_t last_user_time();

// On Wayland the desktop hands a global shortcut over with an xdg-activation token
// instead; the next focus request presents it, once.
void note_activation_token(std::string token);
// Gives the token noted last to GDK for the next focus request on a Wayland display.
void hand_over_activation_token(GdkDisplay* display);

}  // namespace tressio::shell::gtk
