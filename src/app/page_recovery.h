#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "shell/seam/shell.h"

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
//
// A page whose web process keeps ending is not loaded again and again: each reload waits
// twice as long as the one before, and every third end in a row gives way to the launch page.
// Ends more than a minute apart start the count afresh.
class PageRecovery {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int ends_before_launch_page = 3;
    static constexpr std::chrono::milliseconds first_delay{500};
    static constexpr std::chrono::milliseconds longest_delay{30'000};
    static constexpr std::chrono::seconds streak_gap{60};

    explicit PageRecovery(Clock now = std::chrono::steady_clock::now) : m_now(std::move(now)) {}

    void operator()(shell::Window& window, shell::PageEvent& event);

private:
    void web_process_ended(shell::Window& window, shell::WebProcessEnd end);

    Clock m_now;
    int m_ends = 0;  // in a row, none more than streak_gap after the one before
    std::chrono::steady_clock::time_point m_last_end{};
};

}  // namespace tressio::app
