/*
 * Runs app::dispatch_command against real files and checks three things together: the answer, what
 * is on disk afterwards and what was logged. The fixture points the home and temporary directories
 * into a scratch directory, so a save follows its normal path without touching the real account.
 * save() and load() go through answer_of(), which insists on a handled call with exactly one
 * answer, while call() also shows calls that are not handled. FailedSave adds the rule that a
 * failure is both answered and logged, and FileSizeLimit forces a write to break off halfway.
 */
#include "app/commands.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "scratch.h"

namespace tressio::test {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;

constexpr const char* snapshot_name = "offline-snapshot.json";

// The commands as the bridge calls them, for a user whose home is a scratch directory.
class SnapshotCommands : public testing::Test {
protected:
    // Keeps the dispatch result beside the answers, so a call that was not handled can be told
    // from one that was handled and never answered.
    struct Outcome {
        shell::Dispatch dispatch;
        std::vector<Answer> answers;
    };

    Outcome call(std::string name, Json args = Json::object()) {
        RecordingResponder responder;
        shell::CommandCall command{std::move(name), std::move(args), "main", "tressio://localhost/index.html"};
        shell::Dispatch dispatch = app::dispatch_command(m_app, command, responder);
        return {dispatch, responder.answers()};
    }

    // The one answer of a handled call.
    Answer answer_of(std::string name, Json args = Json::object()) {
        Outcome outcome = call(std::move(name), std::move(args));
        EXPECT_EQ(outcome.dispatch, shell::Dispatch::handled);
        EXPECT_EQ(outcome.answers.size(), 1u);
        // The size check does not stop the test, so an empty list must not reach front().
        return outcome.answers.empty() ? Answer{} : outcome.answers.front();
    }
    Answer save(const std::string& text) { return answer_of("save_snapshot", {{"json", text}}); }
    Answer load() { return answer_of("load_snapshot"); }

    // Holds only while XDG_DATA_HOME is unset. A test that sets the variable sends its saves
    // elsewhere and cannot use this path.
    fs::path data_dir() const { return m_dir / "home/.local/share/ru.tressio.desktop"; }
    fs::path snapshot_file() const { return data_dir() / snapshot_name; }
    std::vector<std::string> log() const { return log_messages(m_dir / "tmp"); }

    // The environment names these two directories before they exist. The data directory is
    // deliberately not made here: creating it is part of what a save has to do.
    void SetUp() override {
        fs::create_directory(m_dir / "home");
        fs::create_directory(m_dir / "tmp");
    }

    // Must stay ahead of the environment members, which take their paths from it; it is also
    // destroyed after them, once the old environment is back.
    ScratchDir m_dir;
    ScopedEnv m_home{"HOME", (m_dir / "home").string()};
    // A value from the session running the tests would lead the saves away from the scratch home.
    ScopedEnv m_xdg{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv m_tmpdir{"TMPDIR", (m_dir / "tmp").string()};
    FakeApplication m_app;
};

TEST_F(SnapshotCommands, SaveOnAFreshAccountCreatesAPrivateDirectoryAndFile) {
    // With this mask, files made with the usual 0666 and 0777 would end up as 0644 and 0755, so
    // the private modes checked below must come from the save itself.
    ScopedUmask umask(022);
    const std::string text = R"({"savedAt":"2024-05-01T09:00:00Z","day":"2024-05-01","items":[]})";
    EXPECT_EQ(save(text), resolved(nullptr));

    EXPECT_EQ(mode_of(data_dir()), 0700u);
    EXPECT_EQ(mode_of(snapshot_file()), 0600u);
    EXPECT_EQ(read_file(snapshot_file()), text);
    // Written beside the snapshot and renamed over it: nothing else is left behind.
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{snapshot_name});
    EXPECT_EQ(load(), resolved(text));
    EXPECT_TRUE(log().empty()) << "a successful save logs nothing";
}

TEST_F(SnapshotCommands, LoadBeforeAnySaveResolvesNullAndCreatesNothing) {
    EXPECT_EQ(load(), resolved(nullptr));
    // Arguments mean nothing to load_snapshot.
    EXPECT_EQ(answer_of("load_snapshot", {{"json", 5}}), resolved(nullptr));
    // Loading must not create the data directory as a side effect, not even its first missing
    // parent.
    EXPECT_FALSE(fs::exists(m_dir / "home/.local"));
    EXPECT_TRUE(log().empty());
}

TEST_F(SnapshotCommands, StoresAnyTextByteForByte) {
    // The explicit length of 10 keeps the NUL and the six letters after it; without it the string
    // would end at "nul". Text that is not JSON is stored too: the content is not examined.
    const std::string texts[] = {
        R"({"day":"2024-05-01","items":[{"time":"10:00","client":"Анна"}]})",
        "",  // leaves an empty file, which loads as "" and not as null
        "{not json at all",
        "тест — «кавычки» 🙂 \\u0000 \"",
        "crlf\r\nand lf\n",
        std::string("nul\0inside", 10),
        std::string(200000, 'x'),
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(save(text), resolved(nullptr));
        EXPECT_EQ(read_file(snapshot_file()), text);
        EXPECT_EQ(load(), resolved(text));
    }
}

TEST_F(SnapshotCommands, SecondSaveReplacesTheFirstCompletely) {
    // Longer than the second text on purpose: 29 bytes against 2, so an overwrite without
    // truncation would leave a visible tail.
    EXPECT_EQ(save(R"({"items":[1,2,3,4,5,6,7,8,9]})"), resolved(nullptr));
    EXPECT_EQ(save("{}"), resolved(nullptr));
    EXPECT_EQ(read_file(snapshot_file()), "{}");
    EXPECT_EQ(load(), resolved("{}"));
}

TEST_F(SnapshotCommands, FileThatIsNotUtf8LoadsAsNull) {
    fs::create_directories(data_dir());
    const std::string invalid[] = {
        "\xff",
        "ok then \xfe",
        "\xc0\xaf",          // overlong "/"
        "\xe0\x80\xaf",      // overlong "/"
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xe2\x82",          // cut short
        "\x80",              // lone continuation byte
        "\xd0\xb0\xd0",      // cut short after a whole character
    };
    for (const std::string& bytes : invalid) {
        write_file(snapshot_file(), bytes);
        // An unreadable snapshot counts as no snapshot: the page gets null, not an error, and the
        // log stays empty.
        EXPECT_EQ(load(), resolved(nullptr)) << testing::PrintToString(bytes);
    }
    // The edges of what UTF-8 allows: U+007F, U+0080, U+FFFF, U+10000, U+10FFFF, and U+D7FF just
    // below the surrogates. They show that the check does not refuse too much.
    const std::string valid[] = {"\x7f",        "\xc2\x80", "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf",
                                 "\xed\x9f\xbf"};
    for (const std::string& bytes : valid) {
        write_file(snapshot_file(), bytes);
        EXPECT_EQ(load(), resolved(bytes)) << testing::PrintToString(bytes);
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(SnapshotCommands, LoadDoesNotFollowASymbolicLinkAtTheSnapshotsName) {
    fs::create_directories(data_dir());
    // The target is readable, valid text, so null can only mean that the link was not followed.
    write_file(m_dir / "elsewhere.json", R"({"items":["not the program's"]})");
    fs::create_symlink(m_dir / "elsewhere.json", snapshot_file());
    EXPECT_EQ(load(), resolved(nullptr));
}

TEST_F(SnapshotCommands, AnExistingDataDirectoryOpenToOthersIsMadePrivateAgain) {
    fs::create_directories(data_dir());
    // Sets 0755, the mode a directory gets under the common umask.
    fs::permissions(data_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(save("{}"), resolved(nullptr));
    EXPECT_EQ(mode_of(data_dir()), 0700u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the directory to another user";
    // Someone else's directory is not ours to change.
    fs::permissions(data_dir(), fs::perms::all);
    // Any owner other than the one running the test would do. The directory is left at 0777 first,
    // so a change of its mode by the save would show.
    ASSERT_EQ(::chown(data_dir().c_str(), 65534, 65534), 0);
    // The answer is left unchecked; this part is about the directory's mode alone.
    save("{}");
    EXPECT_EQ(mode_of(data_dir()), 0777u);
}

TEST_F(SnapshotCommands, SaveWithoutATextJsonArgumentIsRejectedAndTouchesNothing) {
    // Puts a known text in place, so a rejected call that wrote or emptied the file would be
    // noticed.
    ASSERT_EQ(save("old"), resolved(nullptr));
    // "json" must be present, in this exact case, and be a string. Objects, arrays, numbers,
    // booleans and null are not converted to text.
    const Json arguments[] = {
        Json::object(),   {{"json", {{"items", Json::array()}}}}, {{"json", 5}},   {{"json", nullptr}},
        {{"json", true}}, {{"json", Json::array({"x"})}},         {{"JSON", "x"}},
    };
    for (const Json& args : arguments) {
        Answer answer = answer_of("save_snapshot", args);
        EXPECT_FALSE(answer.resolved) << args.dump();
        EXPECT_THAT(answer.text, AllOf(HasSubstr("save_snapshot"), HasSubstr("json"))) << args.dump();
    }
    EXPECT_EQ(read_file(snapshot_file()), "old");
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{snapshot_name});
    EXPECT_TRUE(log().empty());
}

TEST_F(SnapshotCommands, NamesAreMatchedExactly) {
    const char* names[] = {"Load_Snapshot", "LOAD_SNAPSHOT", "load_snapshot ", " load_snapshot",
                           "loadSnapshot",  "Save_snapshot", "save_snapshots", "",
                           "snapshot.load"};
    for (const char* name : names) {
        Outcome outcome = call(name, {{"json", "x"}});
        EXPECT_EQ(outcome.dispatch, shell::Dispatch::not_handled) << name;
        // A call that is not handled must stay unanswered: the caller still has to find someone
        // else for it, and an answer here would make two.
        EXPECT_TRUE(outcome.answers.empty()) << name;
    }
    EXPECT_FALSE(fs::exists(m_dir / "home/.local"));
}

TEST_F(SnapshotCommands, SaveRemovesTemporaryFilesThatAnInterruptedSaveLeftBehind) {
    fs::create_directories(data_dir());
    // A temporary name is the snapshot's name, a dot and six letters or digits.
    for (const char* leftover : {"offline-snapshot.json.a1B2c3", "offline-snapshot.json.ZZZZZZ"})
        write_file(data_dir() / leftover, "half a day");
    // Only the save's own temporary names go.
    std::vector<std::string> kept = {
        "offline-snapshot.json.bak",     "offline-snapshot.json.a1B2c",  "offline-snapshot.json.a1B2c3d",
        "offline-snapshot.json-a1B2c3",  "offline-snapshot.json.a1-2c3", "notes.json.a1B2c3",
        "offline-snapshot.jsonX.a1B2c3",
    };
    // Near misses of that pattern: three, five or seven characters after the dot, a dash in place
    // of the dot or among the six, and other base names. Deleting any of them would destroy a file
    // that is not the save's own.
    for (const std::string& name : kept)
        write_file(data_dir() / name, "keep");
    EXPECT_EQ(save("{}"), resolved(nullptr));
    kept.push_back(snapshot_name);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(data_dir()), kept);
    EXPECT_EQ(load(), resolved("{}"));
    EXPECT_TRUE(log().empty());
}

TEST_F(SnapshotCommands, FileTooLargeForMemoryLoadsAsNull) {
    // This style runs the test afresh in a new process, so the memory limit set below binds that
    // process and not the remaining tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directories(data_dir());
    write_file(snapshot_file(), "");
    constexpr std::uintmax_t file_size = std::uintmax_t{8} << 30;
    fs::resize_file(snapshot_file(), file_size);  // sparse: takes no disk
    // The exit code carries the result: 0 for null, 1 for any other answer, 2 if the limit could
    // not be set. The file claims 8 GiB and the process may map 2 GiB, so reading it whole has to
    // fail, and that failure must end as null and not as a crash.
    EXPECT_EXIT(
        {
            // The process may map far less than the file holds.
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t{2} << 30;
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                std::_Exit(2);
            std::_Exit(load() == resolved(nullptr) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(log().empty());
}

// A failed save is answered and logged with the system's error text.
class FailedSave : public SnapshotCommands {
protected:
    // Compares the whole log, so the failure must be logged once and nothing else may have been
    // logged before it in the same test.
    void expect_rejected_and_logged(const Answer& answer, const std::string& error) {
        EXPECT_EQ(answer, rejected(error));
        EXPECT_EQ(log(), std::vector<std::string>{"снимок не записан: " + error});
    }
};

TEST_F(FailedSave, DataDirectoryUnderARegularFile) {
    // A path through a regular file fails for every user, root included.
    write_file(m_dir / "not-a-dir", "");
    // Overrides the fixture's setting until the end of the test, so the load below looks in the
    // same impossible place.
    ScopedEnv xdg("XDG_DATA_HOME", (m_dir / "not-a-dir").string());
    expect_rejected_and_logged(save("{}"), "Not a directory (os error 20)");
    EXPECT_EQ(load(), resolved(nullptr));
    EXPECT_EQ(read_file(m_dir / "not-a-dir"), "");
}

TEST_F(FailedSave, SnapshotPathTakenByADirectory) {
    // Takes the snapshot's name with a directory that is not empty. The temporary file can still
    // be written beside it; it is the rename over a directory that fails.
    fs::create_directories(snapshot_file() / "inside");
    expect_rejected_and_logged(save("{}"), "Is a directory (os error 21)");
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{snapshot_name}) << "temporary file left behind";
    EXPECT_TRUE(fs::is_directory(snapshot_file() / "inside"));
}

// Lowers the process's file size limit; a write past it fails with EFBIG, for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write return EFBIG instead, so this must happen before the limit is lowered.
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down. The hard one keeps its value, because raising it again
        // would need privileges.
        rlimit lowered{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // A copy would restore the old limit and handler a second time, possibly while the original is
    // still in use.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Comes after the limit is back, so the signal is never deadly while the low limit still
        // holds.
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
};

TEST_F(FailedSave, WriteFailureKeepsThePreviousSnapshot) {
    const std::string previous = R"({"day":"2024-05-01","items":[]})";
    ASSERT_EQ(save(previous), resolved(nullptr));
    // Declared outside the block so that the checks run after the normal limit has returned.
    Answer answer;
    {
        // Half of the 8192 bytes to be saved, so the write starts well and breaks off in the
        // middle.
        FileSizeLimit limit(4096);  // the log line still fits
        answer = save(std::string(8192, 'x'));
    }
    expect_rejected_and_logged(answer, "File too large (os error 27)");
    // The failed text went into a temporary file, so the old snapshot must be complete and still
    // load.
    EXPECT_EQ(read_file(snapshot_file()), previous);
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{snapshot_name}) << "temporary file left behind";
    EXPECT_EQ(load(), resolved(previous));
}

}  // namespace
}  // namespace tressio::test
