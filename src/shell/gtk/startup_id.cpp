#include "shell/gtk/user_time.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include <charconv>
#include <utility>

namespace tressio::shell::gtk {

namespace {
// Input is handled on the main thread only: the key grabs, the portal's signals and the
// window's focus requests all run there.
std::uint32_t g_current_user_time = 0;
std::string g_activation_token;
}  // namespace

UserTimeScope::UserTimeScope(std::uint32_t server_time) : m_previous(g_current_user_time) {
    g_current_user_time = server_time;
}

UserTimeScope::~UserTimeScope() {
    g_current_user_time = m_previous;
}

std::uint32_t startup_time(std::string_view startup_id) {
    constexpr std::string_view marker = "_TIME";
    const std::size_t at = startup_id.rfind(marker);
    if (at == std::string_view::npos)
        return 0;
    const std::string_view digits = startup_id.substr(at + marker.size());
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return 0;
    return time;
}

std::uint32_t current_user_time() {
    return g_current_user_time;
}

void note_activation_token(std::string token) {
    g_activation_token = std::move(token);
}

void hand_over_activation_token(GdkDisplay* display) {
    if (g_activation_token.empty() || !display || !GDK_IS_WAYLAND_DISPLAY(display))
        return;
    // GDK's Wayland back end activates the window with this token at its next focus request.
    gdk_wayland_display_set_startup_notification_id(display, std::exchange(g_activation_token, {}).c_str());
}

}  // namespace tressio::shell::gtk
