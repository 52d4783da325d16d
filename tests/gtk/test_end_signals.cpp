// SIGTERM and SIGINT in a child process: a loop that answers ends the process as it likes; a
// loop that does not is cut short after the grace.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "shell/gtk/end_signals.h"

namespace tressio::shell::gtk {
namespace {

using namespace std::chrono_literals;

constexpr auto grace = 500ms;

struct Ending {
    int status = -1;  // the wait status, -1 if the child was still running at the deadline
    std::chrono::milliseconds took{};
};

// Runs `child` in a forked process and waits up to 10 s for it to end.
template <typename Child>
Ending run_child(Child child) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        child();
        ::_exit(0);
    }
    Ending ending;
    while (std::chrono::steady_clock::now() - start < 10s) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ending.status = status;
            ending.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            return ending;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ending;
}

TEST(EndSignals, AnAnsweringLoopEndsAsItLikes) {
    for (int signo : {SIGTERM, SIGINT}) {
        const Ending ending = run_child([signo] {
            GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
            const EndSignals signals([loop] { g_main_loop_quit(loop); }, grace);
            ::kill(::getpid(), signo);
            g_main_loop_run(loop);
            g_main_loop_unref(loop);
            ::_exit(7);
        });
        ASSERT_TRUE(WIFEXITED(ending.status)) << signo;
        EXPECT_EQ(WEXITSTATUS(ending.status), 7);
        EXPECT_LT(ending.took, grace);
    }
}

TEST(EndSignals, AStuckLoopIsEndedAfterTheGrace) {
    const Ending ending = run_child([] {
        const EndSignals signals([] {}, grace);
        ::kill(::getpid(), SIGTERM);
        // The main thread never returns to a loop.
        for (;;)
            ::pause();
    });
    ASSERT_TRUE(WIFEXITED(ending.status)) << ending.status;
    EXPECT_EQ(WEXITSTATUS(ending.status), 128 + SIGTERM);
    EXPECT_GE(ending.took, grace);
    EXPECT_LT(ending.took, grace + 2s);
}

}  // namespace
}  // namespace tressio::shell::gtk
