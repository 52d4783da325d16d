#include "shell/gtk/user_time.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include <atomic>
#include <utility>

namespace tressio::shell::gtk {

namespace {
std::atomic<std::uint32_t> g_last_user_time{0};
// Main thread only: the portal's signals and the window's focus requests both run there.
std::string g_activation_token;
}  // namespace

void note_user_time(std::uint32_t server_time) {
    g_last_user_time.store(server_time);
}

std::uint32_t last_user_time() {
    return g_last_user_time.load();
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
