/*
 * Turns internal faults into a "PANIC" log line and then limits the damage by thread: the main
 * thread ends the process with status 101, others unwind with InternalFault. The choice rests on
 * the thread id that install_fault_handler stores, so that call must come before any fault.
 * Exceptions that escape everything arrive in on_terminate, which logs and exits whatever the
 * thread.
 */
#include "app/fault.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/log.h"

namespace tressio::app {

namespace {

std::atomic<std::thread::id> g_main_thread{};
// Until this is set, on_main_thread answers false on every thread, so a fault would throw instead
// of exiting.
std::atomic<bool> g_installed{false};

void report(const std::string& description) {
    log_line("PANIC: " + description);
}

[[noreturn]] void end_after_fault() {
    // _exit runs no destructors or atexit handlers, so nothing more of the faulty state is
    // touched.
    if (on_main_thread())
        ::_exit(101);
    throw InternalFault{};
}

[[noreturn]] void on_terminate() {
    // Last resort for an exception nobody caught (or noexcept violated): still a fault.
    std::exception_ptr current = std::current_exception();
    std::string message = "terminate called";
    if (current) {
        // Rethrowing is the way to reach the type and text of an exception held only by pointer.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            message = error.what();
        } catch (...) {
            message = "unknown exception";
        }
    }
    // The location is this handler's own line, since the place of the original throw is not known
    // here.
    report(fault_description(message, std::source_location::current()));
    ::_exit(101);
}

}  // namespace

std::string fault_description(std::string_view message, const std::source_location& location) {
    std::string text = "panicked at ";
    text += location.file_name();
    text += ':';
    text += std::to_string(location.line());
    text += ':';
    text += std::to_string(location.column());
    if (!message.empty()) {
        text += ":\n";
        text += message;
    }
    return text;
}

void install_fault_handler() {
    // The id is stored before the flag, so a thread that sees the flag set also sees the id.
    g_main_thread.store(std::this_thread::get_id());
    g_installed.store(true);
    std::set_terminate(on_terminate);
}

bool on_main_thread() {
    return g_installed.load() && g_main_thread.load() == std::this_thread::get_id();
}

void fault(std::string_view message, std::source_location location) {
    report(fault_description(message, location));
    end_after_fault();
}

void report_library_critical(std::string_view text) {
    log_line("критическая ошибка библиотеки: " + std::string(text));
}

void fault_from_exception(std::exception_ptr exception, std::source_location location) {
    try {
        // This catch must precede the one for std::exception, its base class, or the fault would
        // be logged twice.
        std::rethrow_exception(exception);
    } catch (const InternalFault&) {
        // Already reported where it arose.
        end_after_fault();
    } catch (const std::exception& error) {
        fault(error.what(), location);
    } catch (...) {
        fault("unknown exception", location);
    }
}

}  // namespace tressio::app
