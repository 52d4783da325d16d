/*
 * Checks what a fault writes to the log and how it ends the thread or process. Most tests run the
 * faulting code in a death-test child and then read the log from a scratch directory that TMPDIR
 * points to. The exit status and the log are thus the two results compared, and the "^$" pattern
 * also demands an empty stderr.
 */
#include "app/fault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace tressio::test {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::ExitedWithCode;
using testing::StartsWith;

std::string place(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

TEST(FaultDescription, NamesThePlaceThenTheMessage) {
    const std::source_location where = std::source_location::current();
    const std::string at = "panicked at " + place(where);
    const std::pair<std::string, std::string> cases[] = {
        {"", at},
        {"сообщение", at + ":\nсообщение"},
        {"первая\nвторая\n", at + ":\nпервая\nвторая\n"},
    };
    for (const auto& [message, description] : cases)
        EXPECT_EQ(app::fault_description(message, where), description);
}

class FaultHandler : public testing::Test {
protected:
    // The threadsafe style starts the test binary again for the child and runs the test up to its
    // death statement, instead of carrying on from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    std::vector<std::string> log() const { return log_messages(m_dir.path()); }

    ScratchDir m_dir;
    // Must stay below m_dir: members are built in declaration order, and this initialiser reads
    // the directory's path.
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path().string()};
};

TEST_F(FaultHandler, FaultOnTheMainThreadEndsTheProcessWith101) {
    const std::source_location where = std::source_location::current();
    EXPECT_EXIT(
        {
            app::install_fault_handler();
            app::fault("первая строка\nвторая строка", where);
        },
        ExitedWithCode(101), "^$");
    EXPECT_EQ(log(),
              std::vector<std::string>{"PANIC: panicked at " + place(where) + ":\nпервая строка\nвторая строка"});
}

// With no message the report stops at the column: neither the colon nor the line feed that would
// introduce one is written.
TEST_F(FaultHandler, FaultWithoutMessageEndsAfterTheColumn) {
    const std::source_location where = std::source_location::current();
    EXPECT_EXIT(
        {
            app::install_fault_handler();
            app::fault({}, where);
        },
        ExitedWithCode(101), "^$");
    EXPECT_EQ(log(), std::vector<std::string>{"PANIC: panicked at " + place(where)});
}

// How a thread of the program ends its work on an internal fault (see startup).
void run_worker(const std::function<void()>& work) {
    std::thread thread([&work] {
        try {
            // An exception that left the thread function would call std::terminate and take the
            // whole process down, hence the two nested try blocks.
            work();
        } catch (...) {
            try {
                // Whatever escapes work() comes through here, a fault as well as a plain
                // exception, and the log must still end up with a single entry.
                app::fault_from_exception(std::current_exception());
            } catch (const app::InternalFault&) {
                // Reported; the thread's work ends here.
            }
        }
    });
    thread.join();
}

int g_fault_line = 0;
void fault_in_worker() {
    // The fault call has to stay on the very next line, or the recorded number no longer matches.
    g_fault_line = __LINE__ + 1;
    app::fault("в потоке");
}
void throw_in_worker() {
    throw std::runtime_error("исключение\nв потоке");
}
// An int has no what(), so the report falls back to "unknown exception".
void throw_non_exception_in_worker() {
    throw 42;
}

TEST_F(FaultHandler, FaultOnAnotherThreadEndsOnlyThatThreadAndIsReportedOnce) {
    struct Case {
        void (*work)();
        std::string message;
    };
    const Case cases[] = {
        {fault_in_worker, "в потоке"},
        {throw_in_worker, "исключение\nв потоке"},
        {throw_non_exception_in_worker, "unknown exception"},
    };
    for (const Case& c : cases) {
        // Each case starts without a log, so that ElementsAre can insist on exactly one entry.
        std::filesystem::remove(m_dir / log_file_name);
        EXPECT_EXIT(
            {
                app::install_fault_handler();
                run_worker(c.work);
                std::_Exit(7);  // the main thread carries on
            },
            ExitedWithCode(7), "^$");
        EXPECT_THAT(log(), testing::ElementsAre(AllOf(StartsWith("PANIC: panicked at "), EndsWith(":\n" + c.message))));
    }
    // A fault reports the place of its own call.
    std::filesystem::remove(m_dir / log_file_name);
    // Runs in this process, because a g_fault_line set in a death-test child would not be seen
    // here. The join in run_worker makes the value ready to read.
    run_worker(fault_in_worker);
    EXPECT_THAT(log(), testing::ElementsAre(StartsWith("PANIC: panicked at " + std::string(__FILE__) + ":" +
                                                       std::to_string(g_fault_line) + ":")));
}

[[noreturn]] void throw_runtime_error(const char* what) {
    throw std::runtime_error(what);
}

TEST_F(FaultHandler, ExceptionNobodyCatchesEndsTheProcessWith101) {
    EXPECT_EXIT(
        {
            app::install_fault_handler();
            // As an exception that leaves main would: straight into std::terminate.
            []() noexcept { throw_runtime_error("не поймано\nникем"); }();
        },
        ExitedWithCode(101), "^$");
    EXPECT_THAT(log(),
                testing::ElementsAre(AllOf(StartsWith("PANIC: panicked at "), EndsWith(":\nне поймано\nникем"))));
}

}  // namespace
}  // namespace tressio::test
