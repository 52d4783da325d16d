#pragma once

#include <span>
#include <string_view>

#include "shell/shell.h"

namespace tressio::app {

// Whether `url` lies at the origin of one of `panel_urls` (empty entries match nothing).
bool is_panel_address(std::string_view url, std::span<const std::string_view> panel_urls);

// Keeps the window useful all day: a page whose web process went away is logged and loaded
// again, and a panel page that the network fails to bring gives way to the launch page, which
// shows the saved day and looks for the panel again.
void on_page_event(shell::Window& window, shell::PageEvent& event);

}  // namespace tressio::app
