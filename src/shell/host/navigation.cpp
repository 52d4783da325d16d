#include "shell/host/navigation.h"

#include <algorithm>
#include <array>
#include <optional>

#include "shell/base/url.h"
#include "shell/host/acl.h"
#include "shell/seam/origin.h"

namespace tressio::shell {

namespace {

// Addresses the window shows itself: the web, the program's own pages, about:, data:, blob:.
constexpr auto shown_schemes = std::to_array<std::string_view>({"http", "https", app_scheme, "about", "data", "blob"});
// What a new window may open, outside the program: the window opens no second one.
constexpr auto browser_schemes = std::to_array<std::string_view>({"http", "https"});
// The only addresses the desktop's programs get: a client's phone and mail.
constexpr auto desktop_schemes = std::to_array<std::string_view>({"tel", "mailto"});
// How many of the user's latest navigations are remembered until one of them commits.
constexpr std::size_t user_started_kept = 16;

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
    return std::any_of(schemes.begin(), schemes.end(),
                       [scheme](std::string_view listed) { return ascii_iequals(scheme, listed); });
}

// Whether a phone or mail address goes to the desktop's program for it: only when the user
// clicked or pressed a key in the launch page or the panel (`from_program_page`) for it, not
// in a frame of another site inside it, and no server redirected there. Every other scheme,
// and a page acting on its own, is refused.
bool may_hand_to_desktop(const Navigation& navigation, std::string_view scheme, bool from_program_page) {
    return is_one_of(scheme, desktop_schemes) && navigation.user_gesture && !navigation.redirect &&
           navigation.input_in_shown_page && from_program_page;
}

// A page's request for a new window: the window shows one page and opens no second window.
// What the user asked to open goes to the browser, or for phone and mail to the desktop's
// program for them; every other address is refused, and a page cannot start the browser, or
// anything else, on its own.
NavigationAnswer decide_new_window(const Navigation& navigation, bool from_program_page) {
    const std::optional<std::string_view> scheme = scheme_of(navigation.target);
    if (!navigation.user_gesture || !scheme)
        return NavigationAnswer::refuse;
    if (is_one_of(*scheme, browser_schemes))
        return NavigationAnswer::open_in_browser;
    return may_hand_to_desktop(navigation, *scheme, from_program_page) ? NavigationAnswer::hand_to_desktop
                                                                       : NavigationAnswer::refuse;
}

// Whether a load that replaces the document the window shows may go ahead although the user
// did not ask for it (no click or key press started it, and it is no move in the history).
// `destination` is where the load ended up, `referrer` the Referer the engine gave its request
// (the address of the document that started it, empty for none) and `shown` the address of
// the document shown now. The engine does not say which frame started a load; the Referer
// does, and a page cannot make it name an origin other than its own. So a frame of another
// origin cannot replace the page, while the shown document itself and its own origin's
// frames may go anywhere, and anyone may send the window to the program's own pages or the
// panel (`grants`).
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

}  // namespace

NavigationAnswer NavigationPolicy::decide(const Navigation& navigation) {
    if (navigation.step == Navigation::Step::response)
        return decide_response(navigation);
    if (navigation.opening == NavigationOpening::new_window) {
        // Only the program's pages and the panel print through a popup, and only when the user
        // clicked or pressed a key; the popup loads nothing of its own.
        const bool blank = navigation.target.empty() || navigation.target == "about:blank";
        if (blank && navigation.user_gesture && shows_program_page())
            return NavigationAnswer::print_popup;
        return decide_new_window(navigation, shows_program_page());
    }
    return decide_request(navigation);
}

void NavigationPolicy::committed(std::string_view url) {
    m_shown = url;
    m_user_started.clear();
}

bool NavigationPolicy::shows_program_page() const {
    return is_granted_page(m_grants, m_shown);
}

bool NavigationPolicy::is_program_origin(std::string_view origin) const {
    return is_granted_page(m_grants, std::string(origin) + "/");
}

NavigationAnswer NavigationPolicy::decide_request(const Navigation& navigation) {
    const std::optional<std::string_view> scheme = scheme_of(navigation.target);
    // No page is ever shown from local files: a file dropped on the window, or a link to
    // one, must not replace the panel.
    if (!scheme || ascii_iequals(*scheme, "file"))
        return NavigationAnswer::refuse;
    if (is_one_of(*scheme, shown_schemes)) {
        if (navigation.user_gesture || navigation.kind == NavigationKind::back_forward ||
            navigation.kind == NavigationKind::reload) {
            m_user_started.emplace_back(navigation.target);
            if (m_user_started.size() > user_started_kept)
                m_user_started.pop_front();
        }
        return NavigationAnswer::allow;
    }
    // Whatever the window cannot show must not replace the page. A phone or mail link the
    // user followed in the launch page or the panel goes to the desktop's program for it.
    return may_hand_to_desktop(navigation, *scheme, shows_program_page()) ? NavigationAnswer::hand_to_desktop
                                                                          : NavigationAnswer::refuse;
}

// Which frame started a load, the engine never says: the request's Referer tells (see
// may_replace_page_unasked). A refused load ends as a policy error; the page shown stays.
NavigationAnswer NavigationPolicy::decide_response(const Navigation& navigation) const {
    if (!navigation.main_frame || navigation.target.empty())
        return NavigationAnswer::allow;
    if (std::find(m_user_started.begin(), m_user_started.end(), navigation.target) != m_user_started.end())
        return NavigationAnswer::allow;
    return may_replace_page_unasked(m_grants, navigation.target, navigation.referrer, m_shown)
               ? NavigationAnswer::allow
               : NavigationAnswer::refuse;
}

}  // namespace tressio::shell
