/*
 * Decides what the window shows after its page fails. An ended web process leads to a delayed
 * reload, or to the launch page at every third end in a row; a network failure leads to the launch
 * page only if the address belongs to the panel. The streak lives in m_ends and m_last_end, so one
 * PageRecovery object has to receive all of a window's events.
 */
#include "app/page_recovery.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/configuration.h"
#include "app/log.h"
#include "shell/base/url.h"
#include "shell/seam/origin.h"

namespace tressio::app {

namespace {

// The production address comes first, and panel_address_of returns the first match.
constexpr std::array<std::string_view, 2> build_panel_urls{TRESSIO_ADMIN_URL, TRESSIO_DEV_URL};

std::string_view end_reason_text(shell::WebProcessEnd end) {
    switch (end) {
        case shell::WebProcessEnd::exceeded_memory_limit:
            return "превышен предел памяти";
        case shell::WebProcessEnd::terminated:
            return "остановлен";
        case shell::WebProcessEnd::unresponsive:
            return "страница не отвечала";
        case shell::WebProcessEnd::crashed:
            break;
    }
    return "сбой";
}

}  // namespace

// Compares origins, not text, so any path or query at a panel's origin matches. The result is a
// view of the matching entry, not of the URL, and is valid as long as the entry's characters are.
// An address that does not parse matches nothing.
std::optional<std::string_view> panel_address_of(std::string_view url,
                                                 std::span<const std::string_view> panel_urls) {
    const Result<shell::UrlView> page = shell::parse_url_view(url);
    if (!page)
        return std::nullopt;
    for (std::string_view panel_url : panel_urls) {
        const Result<shell::UrlView> panel = shell::parse_url_view(panel_url);
        if (panel && shell::same_origin(panel.value(), page.value()))
            return panel_url;
    }
    return std::nullopt;
}

bool is_panel_address(std::string_view url, std::span<const std::string_view> panel_urls) {
    return panel_address_of(url, panel_urls).has_value();
}

std::span<const std::string_view> configured_panel_urls() {
    return build_panel_urls;
}

void PageRecovery::web_process_ended(shell::Window& window, shell::WebProcessEnd end) {
    log_line("веб-процесс страницы завершился: " + std::string(end_reason_text(end)));
    const auto now = m_now();
    // A gap of exactly 60 seconds still continues the streak; 61 seconds starts again at 1. The
    // first end has no predecessor, which is why m_ends is tested before the time.
    m_ends = m_ends > 0 && now - m_last_end <= streak_gap ? m_ends + 1 : 1;
    m_last_end = now;
    // The count is not reset here, so ends 3, 6 and 9 of one streak open the launch page and the
    // waits between them keep growing.
    if (m_ends % ends_before_launch_page == 0) {
        log_line("веб-процесс страницы завершился " + std::to_string(ends_before_launch_page) +
                 " раза подряд: открыта стартовая страница");
        (void)window.navigate(std::string(shell::app_origin) + "/" + std::string(launch_page));
        return;
    }
    // Doubles once for each earlier end: end 1 waits 500 ms, end 2 waits 1 s, end 4 waits 4 s and
    // end 5 waits 8 s. At end 7 the loop reaches 32 s and the minimum below cuts it to 30 s.
    // Stopping at the limit also keeps a long streak from overflowing the delay.
    auto delay = first_delay;
    for (int i = 1; i < m_ends && delay < longest_delay; ++i)
        delay *= 2;
    (void)window.reload_after(std::min(delay, longest_delay));
}

void PageRecovery::operator()(shell::Window& window, shell::PageEvent& event) {
    switch (event.kind) {
        case shell::PageEvent::Kind::web_process_ended:
            web_process_ended(window, event.web_process_end);
            return;
        case shell::PageEvent::Kind::site_changing:
            return;
        case shell::PageEvent::Kind::load_failed:
            // A cancelled load was replaced by another one, and an HTTP error status is an answer:
            // only a panel the network cannot bring sends the window back to the launch page.
            if (event.load_error != shell::LoadError::network || !is_panel_address(event.url, build_panel_urls))
                return;
            // Without this the engine's own error page could show before the launch page arrives.
            event.suppress_error_page();
            (void)window.navigate(std::string(shell::app_origin) + "/" + std::string(launch_page));
            return;
    }
}

}  // namespace tressio::app
