#include "shell/gtk/user_time.h"

#include <atomic>

namespace tressio::shell::gtk {

namespace {
std::atomic<std::uint32_t> g_last_user_time{0};
}

void note_user_time(std::uint32_t server_time) {
    g_last_user_time.store(server_time);
}

std::uint32_t last_user_time() {
    return g_last_user_time.load();
}

}  // namespace tressio::shell::gtk
