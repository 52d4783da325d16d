#include "shell/gtk/end_signals.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

// The watcher's end of the pipe the handler writes the signal's number to; the write end is
// all the handler touches.
std::atomic<int> signal_pipe_write{-1};
int signal_pipe_read = -1;
std::atomic<long long> grace_ms{0};
// Read and written on the main thread only.
std::function<void()> end_handler;

extern "C" void on_end_signal(int signo) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a signal the watcher has yet to read.
    (void)!::write(signal_pipe_write.load(), &byte, 1);
    errno = saved_errno;
}

gboolean run_end_handler(gpointer) {
    guarded([] {
        if (end_handler)
            end_handler();
    });
    return G_SOURCE_REMOVE;
}

void wait_out_grace(int signo) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long ms = grace_ms.load();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    static constexpr char message[] = "tressio-desktop: the main loop did not end in time after a signal to end\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(128 + signo);
}

void* watch_signals(void*) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(signal_pipe_read, &byte, 1);
        if (got == 1) {
            // GLib takes sources from any thread; the loop runs it when it next can.
            g_idle_add_full(G_PRIORITY_HIGH, run_end_handler, nullptr, nullptr);
            wait_out_grace(byte);
        }
        if (got < 0 && errno != EINTR)
            return nullptr;
    }
}

// The pipe, the watcher and the handlers, once for the process.
void start_watching() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    signal_pipe_read = fds[0];
    signal_pipe_write.store(fds[1]);

    // The watcher blocks both signals, so that they are handled on the other threads.
    sigset_t all{};
    sigset_t previous{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t watcher{};
    const bool started = pthread_create(&watcher, nullptr, watch_signals, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started)
        return;
    pthread_detach(watcher);

    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT})
        ::sigaction(signo, &action, nullptr);
}

}  // namespace

EndSignals::EndSignals(std::function<void()> on_end, std::chrono::milliseconds grace) {
    grace_ms.store(grace.count());
    end_handler = std::move(on_end);
    static const bool watching = (start_watching(), true);
    (void)watching;
}

EndSignals::~EndSignals() {
    end_handler = nullptr;
}

}  // namespace tressio::shell::gtk
