/*
 * Pins down where the log lives, the exact bytes of an entry and what happens when the file cannot
 * be used. The fixture points TMPDIR at a scratch directory, log_line writes there, and the tests
 * read the file back either raw or split into entries by parse_log. Failures are judged by what is
 * left on disk, since log_line reports nothing to its caller.
 */
#include "app/log.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scratch.h"
#include "shell/seam/platform_facts.h"

namespace tressio::test {
namespace {

namespace fs = std::filesystem;

class Log : public testing::Test {
protected:
    fs::path log_file() const { return m_dir / log_file_name; }
    std::string log_text() const { return read_file(log_file()); }

    ScratchDir m_dir;
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path().string()};
};

// Needs no scratch directory, as it only computes paths and each case sets TMPDIR itself.
TEST(LogPath, FollowsTmpdir) {
    struct Case {
        // nullopt means the variable is unset and gives /tmp, while an empty string is a value of
        // its own and gives a bare relative file name.
        std::optional<std::string> tmpdir;
        std::string path;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp/tressio-desktop.log"},
        {"", "tressio-desktop.log"},
        {"/var/tmp", "/var/tmp/tressio-desktop.log"},
        {"/var/tmp/", "/var/tmp/tressio-desktop.log"},
        {"/", "/tressio-desktop.log"},
        {"relative/dir", "relative/dir/tressio-desktop.log"},
        {"/no such dir", "/no such dir/tressio-desktop.log"},
    };
    for (const Case& c : cases) {
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(app::log_path(), c.path) << "TMPDIR=" << c.tmpdir.value_or("(unset)");
        // The directory comes back exactly as set, so "/var/tmp/" keeps its slash here although
        // log_path does not double it.
        EXPECT_EQ(shell::temp_directory(), c.tmpdir.value_or("/tmp"));
    }
}

TEST_F(Log, AppendsOneLineWithTheTimeAndTheMessage) {
    // The clock is read on both sides of the call, so the entry's time is checked without assuming
    // that the second stays the same.
    const long long before = std::time(nullptr);
    app::log_line("запуск");
    const long long after = std::time(nullptr);

    const std::string text = log_text();
    std::vector<LogEntry> entries = parse_log(text);
    ASSERT_EQ(entries.size(), 1u) << text;
    EXPECT_EQ(text, "[unix " + std::to_string(entries[0].seconds) + "]  запуск\n");
    EXPECT_GE(entries[0].seconds, before);
    EXPECT_LE(entries[0].seconds, after);
}

// Nothing is escaped or trimmed. A message that ends in a line feed is followed by the entry's
// own, and the explicit length 12 keeps the text beyond the embedded nul, 8 + 1 + 3 bytes.
TEST_F(Log, WritesMessagesByteForByte) {
    const std::string messages[] = {
        "",
        "первая\nвторая\n\nчетвёртая",
        "ends with a line feed\n",
        " leading and trailing blanks ",
        std::string("embedded\0nul", 12),
        "\t\r\\\"%s%n{}",
    };
    for (const std::string& message : messages) {
        fs::remove(log_file());
        app::log_line(message);
        const std::string text = log_text();
        std::vector<LogEntry> entries = parse_log(text);
        ASSERT_EQ(entries.size(), 1u) << text;
        EXPECT_EQ(text, "[unix " + std::to_string(entries[0].seconds) + "]  " + message + "\n");
    }
}

TEST_F(Log, AppendsToAnExistingFileAndRecreatesADeletedOne) {
    write_file(log_file(), "earlier line\n");
    app::log_line("один");
    app::log_line("два");
    EXPECT_THAT(log_text(), testing::StartsWith("earlier line\n[unix "));
    // "earlier line" and its line feed take 13 bytes; skipping them leaves just the two new
    // entries to parse.
    EXPECT_EQ(parse_log(log_text().substr(13)).size(), 2u);

    fs::remove(log_file());
    app::log_line("три");
    EXPECT_EQ(log_messages(m_dir.path()), std::vector<std::string>{"три"});
}

TEST_F(Log, EmptyTmpdirMeansTheWorkingDirectory) {
    // Overrides the fixture's TMPDIR for the length of this test.
    ScopedEnv tmpdir("TMPDIR", "");
    fs::create_directory(m_dir / "cwd");
    {
        // The inner scope ends the change of directory before the file is read back.
        ScopedCwd cwd(m_dir / "cwd");
        app::log_line("в рабочем каталоге");
    }
    EXPECT_EQ(log_messages(m_dir / "cwd"), std::vector<std::string>{"в рабочем каталоге"});
}

TEST_F(Log, UnusableDirectoryLosesTheLineQuietly) {
    write_file(m_dir / "plain-file", "x");
    const fs::path directories[] = {
        m_dir / "missing",               // not created by the log
        m_dir / "plain-file",            // ENOTDIR, even for root
        m_dir / "plain-file" / "below",  // ENOTDIR
    };
    for (const fs::path& dir : directories) {
        ScopedEnv tmpdir("TMPDIR", dir.string());
        app::log_line("потеряно");
    }
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    EXPECT_EQ(read_file(m_dir / "plain-file"), "x");
    // No log file or directory may have appeared anywhere in the scratch directory.
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"plain-file"});
}

TEST_F(Log, CreatesAPrivateFile) {
    // The file is requested with 0600 and the umask can only take bits away: 022 removes none of
    // them, while 0222 clears the owner's write bit and leaves 0400.
    const std::pair<mode_t, mode_t> cases[] = {{022, 0600}, {0, 0600}, {077, 0600}, {0222, 0400}};
    for (auto [mask, mode] : cases) {
        fs::remove(log_file());
        {
            ScopedUmask umask(mask);
            app::log_line("права");
        }
        EXPECT_EQ(mode_of(log_file()), mode) << "umask " << std::oct << mask;
    }
}

TEST_F(Log, DoesNotFollowASymbolicLinkAtItsPath) {
    write_file(m_dir / "victim", "untouched");
    fs::create_symlink(m_dir / "victim", log_file());
    app::log_line("атака");
    EXPECT_EQ(read_file(m_dir / "victim"), "untouched");

    // A dangling link must not create its target either.
    fs::remove(log_file());
    fs::create_symlink(m_dir / "created-through-link", log_file());
    app::log_line("атака");
    EXPECT_FALSE(fs::exists(m_dir / "created-through-link"));
    // The link itself stays in place; the log does not replace it with a file of its own.
    EXPECT_TRUE(fs::is_symlink(log_file()));
}

TEST_F(Log, DoesNotWriteToAnotherUsersFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the file to another user";
    write_file(log_file(), "someone else's\n");
    // Every permission is granted, so it must be the owner that keeps the line out, not the mode.
    fs::permissions(log_file(), fs::perms::all);
    ASSERT_EQ(::chown(log_file().c_str(), 65534, 65534), 0);
    app::log_line("чужой файл");
    EXPECT_EQ(log_text(), "someone else's\n");
}

TEST_F(Log, ConcurrentWritersLeaveOnlyWholeLines) {
    constexpr int thread_count = 8;
    constexpr int lines_per_thread = 200;
    const std::string padding(120, '.');
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // t is copied because the loop goes on changing it; padding may be a reference since all
        // threads are joined before it goes away.
        threads.emplace_back([t, &padding] {
            for (int line = 0; line < lines_per_thread; ++line)
                app::log_line(std::to_string(t) + " " + std::to_string(line) + " " + padding);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<LogEntry> entries = parse_log(log_text());
    // 8 threads with 200 lines each make 1600 entries; a lost or merged line would change the
    // count.
    ASSERT_EQ(entries.size(), std::size_t{thread_count * lines_per_thread});
    std::vector<int> next_line(thread_count, 0);
    for (const LogEntry& entry : entries) {
        int t = -1;
        int line = -1;
        // The width 199 in the format leaves room for the terminating nul, and the 120 dots fit
        // easily.
        char rest[200] = {};
        ASSERT_EQ(std::sscanf(entry.message.c_str(), "%d %d %199s", &t, &line, rest), 3) << entry.message;
        ASSERT_TRUE(t >= 0 && t < thread_count) << entry.message;
        // Each thread's lines appear whole and in the order it wrote them.
        EXPECT_EQ(line, next_line[static_cast<std::size_t>(t)]++) << entry.message;
        EXPECT_EQ(rest, padding);
    }
}

}  // namespace
}  // namespace tressio::test
