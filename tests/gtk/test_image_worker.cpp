// The image worker's bounds against stand-in decoders that never finish: each decode is
// refused with the bound it passed, and its process is ended.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "shell/gtk/image_worker.h"

namespace tressio::shell::gtk {
namespace {

using namespace std::chrono_literals;

// A decoder that notes its process id in `pid_file`, then runs `body`.
std::string stand_in(const std::string& dir, const std::string& name, const std::string& pid_file,
                     const std::string& body) {
    const std::string path = dir + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the whole script is
    // written before anything runs it; Linux refuses to execute a file still open for writing. $$
    // is the shell's own process id.
    std::ofstream(path) << "#!/bin/sh\necho $$ > " << pid_file << "\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
}

// Decodes through `codec` with the main loop running until the answer comes or 20 s pass.
std::optional<Result<shell::Image>> decode_with_loop(WorkerCodec& codec) {
    std::optional<Result<shell::Image>> answer;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    codec.decode({1, 2, 3}, 1024, [&](Result<shell::Image> image) {
        answer.emplace(std::move(image));
        g_main_loop_quit(loop);
    });
    const guint timeout = g_timeout_add_seconds(20, +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    // The answer may come before decode returns, and a quit made before g_main_loop_run has no
    // effect, so running the loop then would wait out the 20 s.
    if (!answer)
        g_main_loop_run(loop);
    // Without an answer the timeout has fired and removed itself. With one it is still pending and
    // must go before the loop it points to is released.
    if (answer)
        g_source_remove(timeout);
    g_main_loop_unref(loop);
    return answer;
}

bool running(const std::string& pid_file) {
    std::ifstream in(pid_file);
    std::string pid;
    in >> pid;
    // With an empty pid this path is /proc//stat, the system-wide file, which does exist; hence
    // the test for a non-empty pid below.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // Gone, or ended and not yet reaped.
    return !pid.empty() && !line.empty() && line.find(") Z ") == std::string::npos;
}

TEST(WorkerCodec, ADecodePastItsBoundIsRefusedAndItsProcessEnded) {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char dir_template[] = "/tmp/tressio-worker-XXXXXX";
    const std::string dir = ::mkdtemp(dir_template);
    const std::string pid_file = dir + "/pid";
    struct Case {
        const char* name;
        const char* body;
        DecodeBounds bounds;
        const char* error;
    };
    // Each case meets a different end first: the spinning loop uses up 1 s of processor time
    // before 8 s pass, the sleeper uses almost none and reaches its 2 s of elapsed time, and the
    // last exits by itself without output. exec puts sleep in the shell's place, so the noted
    // process id is the sleeper's.
    const Case cases[] = {
        {"spins", "while :; do :; done", {1s, 8s, 256}, "decoding it took more than 1 s of processor time"},
        {"sleeps", "exec sleep 60", {1s, 2s, 256}, "decoding it took more than 2 s"},
        {"answers nothing", "exit 0", {1s, 8s, 256}, "the image decoder gave no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerCodec codec(stand_in(dir, "decoder", pid_file, c.body), c.bounds);
        const auto started = std::chrono::steady_clock::now();
        const std::optional<Result<shell::Image>> answer = decode_with_loop(codec);
        ASSERT_TRUE(answer.has_value()) << "no answer in 20 s";
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().text, c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_FALSE(running(pid_file)) << "the decoder still runs";
    }
    const std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(WorkerCodec, WithoutItsDecoderEveryDecodeIsRefused) {
    WorkerCodec codec("", DecodeBounds{});
    const std::optional<Result<shell::Image>> answer = decode_with_loop(codec);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error().text, "the image decoder tressio-image-decoder was not found beside the program");
}

}  // namespace
}  // namespace tressio::shell::gtk
