#pragma once

#include <chrono>
#include <functional>

namespace tressio::shell::gtk {

// SIGTERM and SIGINT ask the main loop to end, through `on_end` run on the main thread.
// Whatever the loop is doing, the process does not outlive the first of them by more than
// `grace`: a watcher thread, which needs nothing from the loop, then ends it with status
// 128 + the signal's number.
//
// One at a time in a process; the handlers stay installed after it goes, so a signal that
// arrives while the program is shutting down still ends it within the grace.
class EndSignals {
public:
    EndSignals(std::function<void()> on_end, std::chrono::milliseconds grace);
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;
    ~EndSignals();
};

}  // namespace tressio::shell::gtk
