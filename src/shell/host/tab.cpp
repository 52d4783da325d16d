/*
 * Turns browser-style keys into actions on a window and keeps the zoom level. A zoom action starts
 * from the stored level, not the window's, moves it with zoom_after, stores the result and then
 * applies it to the window. The level stays in memory and, when the store has a file, is read from
 * it at construction and rewritten at each change.
 */
#include "shell/host/tab.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "shell/host/acl.h"
#include "shell/base/url.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell {

namespace {

struct KeyText {
    std::string_view accelerator;
    TabAction action;
};

// Plus sits on the shifted level of most layouts' "=" key: with Shift or without, as browsers take it.
constexpr auto key_texts = std::to_array<KeyText>({
    {"F5", TabAction::reload},
    {"Control+R", TabAction::reload},
    {"Control+Shift+R", TabAction::reload_bypassing_cache},
    {"Control+F5", TabAction::reload_bypassing_cache},
    {"Alt+Left", TabAction::back},
    {"Alt+Right", TabAction::forward},
    {"Control+Plus", TabAction::zoom_in},
    {"Control+Shift+Plus", TabAction::zoom_in},
    {"Control+Equal", TabAction::zoom_in},
    {"Control+Minus", TabAction::zoom_out},
    {"Control+0", TabAction::zoom_reset},
    {"Control+P", TabAction::print},
});

// Must stay in ascending order: zoom_after searches it from both ends, and read_level clamps to
// its first and last entries.
constexpr auto zoom_levels = std::to_array<double>({0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0});

// Gives none for a file that is missing, empty or does not start with a finite number. A number
// out of range is clamped, so 7 becomes 3.0; one between two steps is kept as it is.
std::optional<double> read_level(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[32];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    double level = 0;
    const auto [end, error] = std::from_chars(text, text + got, level);
    if (error != std::errc() || !std::isfinite(level))
        return std::nullopt;
    return std::clamp(level, zoom_levels.front(), zoom_levels.back());
}

}  // namespace

std::span<const TabKey> tab_keys() {
    // Parsed once, at the first call; the static vector keeps the returned span valid afterwards.
    static const std::vector<TabKey> keys = [] {
        std::vector<TabKey> parsed;
        for (const KeyText& text : key_texts)
            parsed.push_back({parse_accelerator(text.accelerator, primary_modifier()).value(), text.action});
        return parsed;
    }();
    return keys;
}

double zoom_after(double level, TabAction action) {
    if (action == TabAction::zoom_in) {
        // The margin keeps a level that is a step but for rounding from finding itself again. From
        // 1.0 this gives 1.1, from 0.95 it gives 1.0, and 3.0 stays.
        const auto next = std::find_if(zoom_levels.begin(), zoom_levels.end(), [&](double step) { return step > level + 1e-3; });
        return next == zoom_levels.end() ? zoom_levels.back() : *next;
    }
    if (action == TabAction::zoom_out) {
        // Searched from the top, so the first match is the nearest lower step: 1.0 gives 0.9, and
        // 0.3 stays.
        const auto next = std::find_if(zoom_levels.rbegin(), zoom_levels.rend(), [&](double step) { return step < level - 1e-3; });
        return next == zoom_levels.rend() ? zoom_levels.front() : *next;
    }
    return 1.0;
}

ZoomStore::ZoomStore(std::optional<std::string> file) : m_file(std::move(file)) {
    if (m_file)
        m_level = read_level(*m_file).value_or(1.0);
}

void ZoomStore::set(double level) {
    m_level = level;
    if (!m_file)
        return;
    // A few bytes: a write cut short leaves at worst the normal size.
    const std::string text = std::to_string(level);
    // When the file cannot be opened, the new level still holds in memory for this run.
    const int fd = ::open(m_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

void perform_tab_action(Window& window, TabAction action, ZoomStore& zoom) {
    switch (action) {
        case TabAction::reload:
            (void)window.reload();
            return;
        case TabAction::reload_bypassing_cache:
            (void)window.reload_bypassing_cache();
            return;
        case TabAction::back: {
            const std::optional<std::string> back = window.history_neighbour(-1);
            if (!back)
                return;
            // Back never steps onto a page of the program's own origin; an address that does not
            // parse does not stop the step.
            if (const Result<UrlView> page = parse_url_view(*back); page && is_app_origin(page.value()))
                return;
            (void)window.go_in_history(-1);
            return;
        }
        case TabAction::forward:
            if (window.history_neighbour(1))
                (void)window.go_in_history(1);
            return;
        case TabAction::zoom_in:
        case TabAction::zoom_out:
        case TabAction::zoom_reset:
            zoom.set(zoom_after(zoom.level(), action));
            (void)window.set_zoom(zoom.level());
            return;
        case TabAction::print:
            (void)window.print();
            return;
    }
}

}  // namespace tressio::shell
