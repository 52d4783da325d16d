#include "shell/host/navigation.h"

#include <array>
#include <optional>
#include <span>

#include "shell/base/url.h"
#include "shell/host/acl.h"
#include "shell/seam/origin.h"

namespace tressio::shell {

namespace {

constexpr auto shown_schemes = std::to_array<std::string_view>({"http", "https", app_scheme, "about", "data", "blob"});
constexpr auto new_window_schemes = std::to_array<std::string_view>({"http", "https", "tel", "mailto"});

bool is_scheme_char(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The scheme of `url`, or none when it does not start with a well-formed one.
std::optional<std::string_view> scheme_of(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (!is_scheme_char(scheme[i], i == 0))
            return std::nullopt;
    }
    return scheme;
}

bool is_one_of(std::string_view scheme, std::span<const std::string_view> schemes) {
    for (std::string_view listed : schemes) {
        if (ascii_iequals(scheme, listed))
            return true;
    }
    return false;
}

}  // namespace

NavigationTarget navigation_target(std::string_view url) {
    const std::optional<std::string_view> scheme = scheme_of(url);
    if (!scheme)
        return NavigationTarget::refuse;
    // No page is ever shown from local files: a file dropped on the window, or a link to
    // one, must not replace the panel.
    if (ascii_iequals(*scheme, "file"))
        return NavigationTarget::refuse;
    if (is_one_of(*scheme, shown_schemes))
        return NavigationTarget::show;
    return NavigationTarget::hand_to_desktop;
}

bool may_replace_page_unasked(std::span<const Grant> grants, std::string_view destination, std::string_view referrer,
                              std::string_view shown) {
    if (is_granted_page(grants, destination))
        return true;
    const Result<UrlView> now = parse_url_view(shown);
    // Nothing that has an origin of its own is shown yet (the first, empty document), or the
    // program's own launch page is, which holds no frames of others and goes where it finds
    // the panel (an address the user stored among them).
    if (!now || !now->has_authority || is_app_origin(now.value()))
        return true;
    for (std::string_view url : {destination, referrer}) {
        const Result<UrlView> parsed = parse_url_view(url);
        if (parsed && parsed->has_authority && same_origin(parsed.value(), now.value()))
            return true;
    }
    return false;
}

NavigationTarget new_window_target(std::string_view url) {
    const std::optional<std::string_view> scheme = scheme_of(url);
    return scheme && is_one_of(*scheme, new_window_schemes) ? NavigationTarget::hand_to_desktop
                                                             : NavigationTarget::refuse;
}

}  // namespace tressio::shell
