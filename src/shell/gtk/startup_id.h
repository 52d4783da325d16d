#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct _GdkDisplay GdkDisplay;

namespace tressio::shell::gtk {

// The X server time of the user input that the program is acting on right now, for the
// focus request it leads to: a global shortcut press, or the launch of another start that
// handed over to this one. A window manager that prevents focus stealing compares it with the
// user's latest input elsewhere, so a request must never carry the time of an older input.
class UserTimeScope {
public:
    explicit UserTimeScope(std::uint32_t server_time);
    ~UserTimeScope();
    UserTimeScope(const UserTimeScope&) = delete;
    UserTimeScope& operator=(const UserTimeScope&) = delete;

private:
    std::uint32_t m_previous;
};

// The X server time at which the user launched a program, as a launcher writes it at the end
// of the startup notification id it hands over ("..._TIME<decimal>"); 0 when there is none.
std::uint32_t startup_time(std::string_view startup_id);

// The time of the innermost scope alive; 0 outside every scope, or when that scope has no time.
std::uint32_t current_user_time();

// On Wayland the desktop hands a global shortcut over with an xdg-activation token
// instead; the next focus request presents it, once.
void note_activation_token(std::string token);
// Gives the token noted last to GDK for the next focus request on a Wayland display.
void hand_over_activation_token(GdkDisplay* display);

}  // namespace tressio::shell::gtk
