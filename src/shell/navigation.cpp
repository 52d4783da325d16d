#include "shell/navigation.h"

#include <array>

#include "shell/acl.h"
#include "shell/origin.h"
#include "shell/url.h"

namespace tressio::shell {

namespace {

constexpr auto shown_schemes = std::to_array<std::string_view>({"http", "https", app_scheme, "about", "data", "blob"});

bool is_scheme_char(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

}  // namespace

NavigationTarget navigation_target(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return NavigationTarget::refuse;
    const std::string_view scheme = url.substr(0, colon);
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (!is_scheme_char(scheme[i], i == 0))
            return NavigationTarget::refuse;
    }
    // No page is ever shown from local files: a file dropped on the window, or a link to
    // one, must not replace the panel.
    if (ascii_iequals(scheme, "file"))
        return NavigationTarget::refuse;
    for (std::string_view shown : shown_schemes) {
        if (ascii_iequals(scheme, shown))
            return NavigationTarget::show;
    }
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

}  // namespace tressio::shell
