#pragma once

#include <string>

namespace tressio::shell::gtk {

// The key symbol name, as X and GDK know it, of a canonical key name of a shortcut ("n" for
// "N", "Return" for "Enter", "F5" for "F5"); empty when there is none.
std::string keysym_name(const std::string& key);

}  // namespace tressio::shell::gtk
