#pragma once

#include <exception>
#include <utility>

namespace tressio::shell::gtk {

// Runs program code called back from the GLib main loop. An exception must not unwind
// through C frames: it is an internal fault, handed to the process's terminate handler.
template <typename Function>
auto guarded(Function&& function) noexcept {
    try {
        return std::forward<Function>(function)();
    } catch (...) {
        std::terminate();
    }
}

}  // namespace tressio::shell::gtk
