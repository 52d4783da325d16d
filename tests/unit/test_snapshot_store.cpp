/*
 * Checks where the offline snapshot file is placed for a given environment, and what happens when
 * neither the environment nor the user database yields a home directory. The first test is a table
 * run in one process: scoped objects set the variables for each row, and the path is computed
 * anew. The second needs a process whose user id has no database entry, so it switches user in a
 * death-test child, and the parent then reads what the child left in the scratch directory.
 */
#include "app/snapshot_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands.h"
#include "fake_shell.h"
#include "scratch.h"

namespace tressio::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* identifier = "ru.tressio.desktop";

// Both the entry and its directory may be null; either gives an empty string, which the path test
// treats as a fatal failure because its expected paths are built from this value.
std::string user_database_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(SnapshotPath, DataDirectoryFromTheEnvironment) {
    const std::string home_db = user_database_home();
    ASSERT_FALSE(home_db.empty()) << "the current user has no home in the user database";
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> xdg_data_home;
        std::string path;
    };
    const Case cases[] = {
        {"/home/anna", std::nullopt, "/home/anna/.local/share/ru.tressio.desktop/offline-snapshot.json"},
        {"/home/anna", "/data", "/data/ru.tressio.desktop/offline-snapshot.json"},
        {"/home/anna", "/data/", "/data/ru.tressio.desktop/offline-snapshot.json"},
        {std::nullopt, "/data", "/data/ru.tressio.desktop/offline-snapshot.json"},
        // Relative or empty XDG_DATA_HOME is invalid and ignored.
        {"/home/anna", "data", "/home/anna/.local/share/ru.tressio.desktop/offline-snapshot.json"},
        {"/home/anna", "./data", "/home/anna/.local/share/ru.tressio.desktop/offline-snapshot.json"},
        {"/home/anna", "", "/home/anna/.local/share/ru.tressio.desktop/offline-snapshot.json"},
        // An empty or missing HOME falls back to the user database.
        {"", std::nullopt, home_db + "/.local/share/ru.tressio.desktop/offline-snapshot.json"},
        {std::nullopt, std::nullopt, home_db + "/.local/share/ru.tressio.desktop/offline-snapshot.json"},
    };
    // No expected path starts with /scratch, so a row that slipped into the temporary-directory
    // fallback would fail.
    ScopedEnv tmpdir("TMPDIR", "/scratch");
    for (const Case& c : cases) {
        // Both variables are given for every row, nullopt included, so no row depends on the
        // environment of whoever runs the tests.
        ScopedEnv home("HOME", c.home);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(app::snapshot_path(identifier), c.path)
            << "HOME=" << c.home.value_or("(unset)") << " XDG_DATA_HOME=" << c.xdg_data_home.value_or("(unset)");
    }
}

// A user id that the user database does not know.
std::optional<uid_t> unknown_uid() {
    // Tries 100 ids, 54321 to 54420, and gives up with nullopt when all are taken; the test is
    // then skipped.
    for (uid_t uid = 54321; uid < 54421; ++uid) {
        if (!::getpwuid(uid))
            return uid;
    }
    return std::nullopt;
}

class SnapshotWithoutHome : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Declared first because m_tmpdir is initialised from its path, and members are constructed in
    // declaration order.
    ScratchDir m_dir;
    ScopedEnv m_home{"HOME", std::nullopt};
    ScopedEnv m_xdg{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path().string()};
};

TEST_F(SnapshotWithoutHome, UsesTheTemporaryDirectory) {
    std::optional<uid_t> uid = unknown_uid();
    if (::getuid() != 0 || !uid)
        GTEST_SKIP() << "needs root, to become a user the user database does not know";
    ::chmod(m_dir.path().c_str(), 0777);

    // Root cannot be regained after this setuid, so it happens in the child. Exit codes separate
    // the outcomes: 2 for a failed switch, 1 for wrong answers, 0 for success. The pattern also
    // demands an empty stderr.
    EXPECT_EXIT(
        {
            if (::setuid(*uid) != 0)
                std::_Exit(2);
            FakeApplication app;
            RecordingResponder responder;
            app::dispatch_command(app, {"save_snapshot", {{"json", "без дома"}}, "main", ""}, responder);
            app::dispatch_command(app, {"load_snapshot", Json::object(), "main", ""}, responder);
            if (responder.answers() != std::vector<Answer>{resolved(nullptr), resolved("без дома")}) {
                std::fputs("unexpected answers\n", stderr);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(read_file(m_dir / "offline-snapshot.json"), "без дома");
    EXPECT_EQ(log_messages(m_dir.path()), std::vector<std::string>{}) << "the switch is silent";
}

}  // namespace
}  // namespace tressio::test
