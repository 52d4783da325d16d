/*
 * Reads the launch time off the end of a startup id; text that does not parse whole gives 0.
 */
#include "shell/gtk/startup_id.h"

#include <charconv>

namespace tressio::shell::gtk {

std::uint32_t startup_time(std::string_view startup_id) {
    constexpr std::string_view marker = "_TIME";
    const std::size_t at = startup_id.rfind(marker);
    if (at == std::string_view::npos)
        return 0;
    const std::string_view digits = startup_id.substr(at + marker.size());
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    // Digits must reach the end: "a_TIME12x" stops at x, and 4294967296 overflows, so both give 0.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return 0;
    return time;
}

}  // namespace tressio::shell::gtk
