// The snapshot store when the writing process is killed: whatever instant the kill lands
// on, the snapshot file holds one whole document, the last one saved or the one being saved.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "app/snapshot_store.h"
#include "scratch.h"

namespace tressio::test {
namespace {

constexpr const char* identifier = "ru.tressio.desktop";

// Document `n`: its number first, then a body whose length and bytes depend on `n`, so that a
// torn, short or mixed file matches no document.
std::string document(unsigned n) {
    std::string text = "{\"save\":" + std::to_string(n) + ",\"day\":\"";
    const std::size_t length = 40000 + (n * 7919u) % 200000;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + (n + i) % 26);
    return text + "\"}";
}

// The number of the document the file holds whole; 0 when there is no file; -1 otherwise.
long long whole_document_in(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path))
        return 0;
    const std::string text = read_file(path);
    const std::size_t start = text.find(':') + 1, end = text.find(',');
    if (!text.starts_with("{\"save\":") || end == std::string::npos)
        return -1;
    const unsigned n = static_cast<unsigned>(std::stoul(text.substr(start, end - start)));
    return text == document(n) ? n : -1;
}

// Saves documents first, first + 1, ... and writes each one's number to `done` once saved.
[[noreturn]] void keep_saving(unsigned first, int done) {
    for (unsigned n = first;; ++n) {
        if (!app::save_snapshot(identifier, document(n)))
            ::_exit(2);
        if (::write(done, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            ::_exit(3);
    }
}

TEST(SnapshotStoreKilled, TheFileAlwaysHoldsTheOldOrTheNewDocumentWhole) {
    ScratchDir scratch;
    ScopedEnv data_home("XDG_DATA_HOME", scratch.path().string());
    const std::filesystem::path path = app::snapshot_path(identifier);
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    unsigned rounds_with_a_save_cut = 0;

    for (int round = 0; round < 300; ++round) {
        const long long before = whole_document_in(path);
        ASSERT_GE(before, 0) << "round " << round;
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(pipe_fds[0]);
            keep_saving(static_cast<unsigned>(before) + 1, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

        unsigned last_saved = static_cast<unsigned>(before), n = 0;
        while (::read(pipe_fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n))
            last_saved = n;
        ::close(pipe_fds[0]);

        const long long after = whole_document_in(path);
        // The save in flight may or may not have reached its rename when the kill came.
        EXPECT_TRUE(after == last_saved || after == last_saved + 1)
            << "round " << round << ": the file holds " << (after < 0 ? "no whole document" : std::to_string(after))
            << " after save " << last_saved << " completed";
        if (after < 0)
            break;
        rounds_with_a_save_cut += after == last_saved ? 1u : 0u;
    }
    // The kills must have cut saves off, or the test proved nothing.
    EXPECT_GT(rounds_with_a_save_cut, 0u);

    // The next save clears what the killed ones left behind.
    ASSERT_TRUE(app::save_snapshot(identifier, document(1)));
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"offline-snapshot.json"});
}

}  // namespace
}  // namespace tressio::test
