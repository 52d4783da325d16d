#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "shell/shell.h"

namespace tressio::app {

// The entry of `panel_urls` at whose origin `url` lies, if any (empty entries match nothing).
std::optional<std::string_view> panel_address_of(std::string_view url, std::span<const std::string_view> panel_urls);
bool is_panel_address(std::string_view url, std::span<const std::string_view> panel_urls);

// The panel's addresses in this build: the production address first, then the development
// address (empty in a release build).
std::span<const std::string_view> configured_panel_urls();

// Keeps the window useful all day: a page whose web process went away is logged and loaded
// again, and a panel page that the network fails to bring gives way to the launch page, which
// shows the saved day and looks for the panel again.
void on_page_event(shell::Window& window, shell::PageEvent& event);

}  // namespace tressio::app
