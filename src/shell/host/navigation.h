#pragma once

#include <span>
#include <string_view>

#include "shell/seam/config.h"

namespace tressio::shell {

// What the window does with a navigation to an address.
enum class NavigationTarget {
    show,             // a page the web view shows: the web, the program's own pages, about:, data:, blob:
    refuse,           // never shown and never handed on: local files
    hand_to_desktop,  // tel:, mailto: and any other scheme: the desktop's handler for it
};

NavigationTarget navigation_target(std::string_view url);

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
                              std::string_view shown);
// Where a page's request for a new window (a link with target=_blank, window.open) goes: the
// window opens no second one, so the web, phone and mail go to the desktop's program for them;
// every other address is refused.
NavigationTarget new_window_target(std::string_view url);

}  // namespace tressio::shell
