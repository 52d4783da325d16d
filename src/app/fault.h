#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace tressio::app {

// "panicked at FILE:LINE:COL", then ":\n" and the message when there is one.
std::string fault_description(std::string_view message, const std::source_location& location);

// Installs the process-wide fault handler and records the calling thread as the main
// thread. Call once, first thing in main.
void install_fault_handler();

bool on_main_thread();

// Thrown on threads other than the main one once their fault has been reported, so that
// only that thread's work ends. Catch it at the top of the thread and stop.
class InternalFault : public std::exception {
public:
    const char* what() const noexcept override { return "internal fault"; }
};

// An internal fault: reports it through the fault handler, then ends the process with
// status 101 on the main thread, or the current thread's work elsewhere.
[[noreturn]] void fault(std::string_view message = {}, std::source_location location = std::source_location::current());

// A library the program runs on reported a failed precondition (a GLib critical): a sign of
// a bug of ours, logged; the program goes on. Safe from any thread.
void report_library_critical(std::string_view text);

// Reports an exception that reached the top of a thread as an internal fault.
[[noreturn]] void fault_from_exception(std::exception_ptr exception,
                                       std::source_location location = std::source_location::current());

}  // namespace tressio::app
