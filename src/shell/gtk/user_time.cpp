#include "shell/gtk/user_time.h"

namespace tressio::shell::gtk {

namespace {
// Input is handled on the main thread only.
std::uint32_t g_current_user_time = 0;
}  // namespace

UserTimeScope::UserTimeScope(std::uint32_t server_time) : m_previous(g_current_user_time) {
    g_current_user_time = server_time;
}

UserTimeScope::~UserTimeScope() {
    g_current_user_time = m_previous;
}

std::uint32_t current_user_time() {
    return g_current_user_time;
}

}  // namespace tressio::shell::gtk
