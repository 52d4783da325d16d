#pragma once

#include <string_view>

namespace tressio::shell {

// What the window does with a navigation to an address.
enum class NavigationTarget {
    show,             // a page the web view shows: the web, the program's own pages, about:, data:, blob:
    refuse,           // never shown and never handed on: local files
    hand_to_desktop,  // tel:, mailto: and any other scheme: the desktop's handler for it
};

NavigationTarget navigation_target(std::string_view url);

// Where a page's request for a new window (a link with target=_blank, window.open) goes: the
// window opens no second one, so the web, phone and mail go to the desktop's program for them;
// every other address is refused.
NavigationTarget new_window_target(std::string_view url);

}  // namespace tressio::shell
