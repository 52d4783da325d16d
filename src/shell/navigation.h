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

}  // namespace tressio::shell
