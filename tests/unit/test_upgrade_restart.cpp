/*
 * Tests the decisions behind restarting the program once its files on disk have been replaced:
 * whether they count as an upgrade, whether the moment is right, what is handed to the next run,
 * and how a start judges a marker and reopens the window. The functions take facts as plain
 * values, so the tables need no real files, clock or processes. The list restarted_for links the
 * steps: it travels in the encoded state and keeps a run from restarting again for files it was
 * already restarted for.
 */
#include <gtest/gtest.h>

#include "shell/host/upgrade_restart.h"

namespace tressio {
namespace {

using shell::FileIdentity;
using shell::RunningFiles;
using std::chrono::seconds;

// The baseline for the upgrade cases. The cases vary one number of an identity at a time: the
// first for another device, the second for a new inode, the third for the same inode written
// again. with_engine replaces the entry at index 1, so the order counts.
const RunningFiles started{{"/usr/bin/tressio-desktop", FileIdentity{1, 10, 100}},
                           {"/usr/lib/libwebkit2gtk-4.1.so.0", FileIdentity{1, 20, 200}}};

// Works on a copy, so the baseline stays intact. nullopt stands for a file that is not there.
RunningFiles with_engine(std::optional<FileIdentity> identity) {
    RunningFiles files = started;
    files[1].identity = identity;
    return files;
}

TEST(UpgradeRestart, AnUpgradeIsAReplacedFileWithNoneMissingAndNotTheOneRestartedFor) {
    const RunningFiles new_inode = with_engine(FileIdentity{1, 21, 200});
    // One changed number is enough: 1 to 2, 20 to 21, or 200 to 201. A missing file blocks the
    // restart, since the upgrade may still be under way. When the present files equal
    // restarted_for there is no restart, which prevents a loop; {1, 19, 1} differs from {1, 21,
    // 200}, so that row is an upgrade again.
    struct Case {
        const char* what;
        RunningFiles now;
        // Empty when no earlier restart has taken place.
        RunningFiles restarted_for;
        bool upgrade;
    } cases[] = {
        {"the same files", started, {}, false},
        {"a new inode", new_inode, {}, true},
        {"the same inode written again", with_engine(FileIdentity{1, 20, 201}), {}, true},
        {"another device", with_engine(FileIdentity{2, 20, 200}), {}, true},
        {"a file missing halfway through an upgrade", with_engine(std::nullopt), {}, false},
        {"the files an earlier restart moved onto", new_inode, new_inode, false},
        {"files newer than those an earlier restart moved onto", new_inode, with_engine(FileIdentity{1, 19, 1}), true},
    };
    for (const Case& each : cases)
        EXPECT_EQ(shell::is_upgrade(started, each.now, each.restarted_for), each.upgrade) << each.what;
}

TEST(UpgradeRestart, TheMomentIsSafeWhenHiddenIdleOrAWebProcessMustStartButNeverDuringADownload) {
    using shell::RestartMoment;
    // The idle limit is inclusive: 299 of 300 seconds waits, 300 restarts. A hidden window or a
    // web process that must start makes the idle time irrelevant, even at 0 seconds. A download
    // outranks both, even after 900 idle seconds.
    struct Case {
        const char* what;
        // The rows fill these in as shown, time left alone, time required, a web process must
        // start, downloading.
        shell::RestartFacts facts;
        RestartMoment moment;
    } cases[] = {
        {"hidden", {false, seconds(0), seconds(300), false, false}, RestartMoment::now},
        {"shown, in use", {true, seconds(299), seconds(300), false, false}, RestartMoment::later},
        {"shown, left alone", {true, seconds(300), seconds(300), false, false}, RestartMoment::now},
        {"shown, in use, a web process must start", {true, seconds(0), seconds(300), true, false}, RestartMoment::now},
        {"hidden, downloading", {false, seconds(900), seconds(300), false, true}, RestartMoment::later},
        {"a web process must start, downloading", {true, seconds(0), seconds(300), true, true}, RestartMoment::later},
    };
    for (const Case& each : cases)
        EXPECT_EQ(shell::restart_moment(each.facts), each.moment) << each.what;
}

TEST(UpgradeRestart, TheStateHandedOnReadsBackAndForeignTextIsNoState) {
    // The values are ones an encoding could easily lose: a negative coordinate, Cyrillic letters
    // in the address and a file without an identity.
    shell::RestartState state;
    state.shown = true;
    state.focused = true;
    state.position = shell::Point{-40, 25};
    state.size = shell::Size{1180, 760};
    state.url = "https://app.velmo.pro/calendar?day=2026-12-15#кабинет";
    state.restarted_for = with_engine(FileIdentity{1, 21, 200});
    state.restarted_for.push_back({"/missing", std::nullopt});
    const auto read = shell::decode_restart_state(shell::encode_restart_state(state));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->shown, true);
    EXPECT_EQ(read->focused, true);
    // Not set above, so this checks that the default survives the round trip.
    EXPECT_EQ(read->maximized, false);
    EXPECT_EQ(read->position, state.position);
    EXPECT_EQ(read->size, state.size);
    EXPECT_EQ(read->url, state.url);
    EXPECT_EQ(read->restarted_for, state.restarted_for);

    // Decoding is all or nothing. A missing version or version 2 is refused even though "shown" is
    // readable, and one bad list element, a number as path or a negative number in an identity,
    // spoils the whole text.
    for (const char* text : {"", "null", "[]", "{\"shown\":true}", "{\"version\":2,\"shown\":true}",
                             "{\"version\":1,\"restarted_for\":[{\"path\":1}]}",
                             "{\"version\":1,\"restarted_for\":[{\"path\":\"/a\",\"identity\":[1,-2,3]}]}"})
        EXPECT_FALSE(shell::decode_restart_state(text)) << text;
}

TEST(UpgradeRestart, AStartWaitsOnlyForAnotherLiveRunOfThisProgramNamedByTheMarker) {
    EXPECT_EQ(shell::decode_restart_marker(shell::encode_restart_marker({4242, ":1.17"})),
              (shell::RestartMarker{4242, ":1.17"}));
    const std::int64_t own = 100;
    // Takes the place of a look at the running processes: only 4242 and 100 count as this program.
    // That is why 4243 is stale although its text is well formed.
    const auto runs_program = [](std::int64_t pid) { return pid == 4242 || pid == own; };
    using shell::MarkerVerdict;
    // A missing marker and an empty one differ: the first gives none, the second stale. A valid
    // text is a positive id, a space, one name starting with a colon and a closing newline; the
    // newline shows that the text was written to its end. The process's own id gives ours, so a
    // start does not wait for itself.
    const struct {
        std::optional<std::string> text;
        MarkerVerdict verdict;
    } cases[] = {
        {std::nullopt, MarkerVerdict::none},
        {"4242 :1.17\n", MarkerVerdict::restarting},
        {"100 :1.17\n", MarkerVerdict::ours},
        {"4243 :1.17\n", MarkerVerdict::stale},  // gone, or another program under a reused pid
        {"", MarkerVerdict::stale},
        {"4242 :1.17", MarkerVerdict::stale},  // cut short
        {"4242\n", MarkerVerdict::stale},
        {"4242 ru.tressio.desktop\n", MarkerVerdict::stale},
        {"-4242 :1.17\n", MarkerVerdict::stale},
        {"0 :1.17\n", MarkerVerdict::stale},
        {"4242x :1.17\n", MarkerVerdict::stale},
        {"4242 :1.17 :1.18\n", MarkerVerdict::stale},
    };
    for (const auto& each : cases)
        EXPECT_EQ(shell::judge_restart_marker(each.text, own, runs_program), each.verdict) << each.text.value_or("none");
}

TEST(UpgradeRestart, TheMainWindowOpensAsItWasLeft) {
    shell::WindowConfig config;
    config.inner_size = {1280, 800};
    config.centered = true;
    // This state has no position or size, so the configured 1280 by 800 and the centring stay in
    // force; only visibility and focus are switched off.
    shell::RestartState hidden;
    hidden.shown = false;
    const shell::WindowConfig was_hidden = shell::restored_window(config, hidden);
    EXPECT_FALSE(was_hidden.visible);
    EXPECT_FALSE(was_hidden.focus);
    EXPECT_TRUE(was_hidden.centered);
    EXPECT_EQ(was_hidden.inner_size, (shell::Size{1280, 800}));

    shell::RestartState moved;
    moved.shown = true;
    // A recorded position turns centring off, as both would decide where the window goes. The
    // state does not say focused, so the window opens visible but without focus.
    moved.position = shell::Point{300, 200};
    moved.size = shell::Size{1000, 700};
    const shell::WindowConfig was_moved = shell::restored_window(config, moved);
    EXPECT_TRUE(was_moved.visible);
    EXPECT_FALSE(was_moved.focus);
    EXPECT_FALSE(was_moved.centered);
    EXPECT_EQ(was_moved.position, moved.position);
    EXPECT_EQ(was_moved.inner_size, (shell::Size{1000, 700}));

    const std::string launch = "tressio://localhost/index.html";
    // Here shown is the address the window displayed and opened the one expected after the
    // restart. The http, https and tressio rows come back unchanged, fragment included; an empty
    // address and the about, file and javascript rows give the launch page.
    struct Case {
        std::string shown;
        std::string opened;
    } cases[] = {
        {"https://app.velmo.pro/cash#today", "https://app.velmo.pro/cash#today"},
        {"http://127.0.0.1:47810/calendar", "http://127.0.0.1:47810/calendar"},
        {"tressio://localhost/index.html#offline", "tressio://localhost/index.html#offline"},
        {"", launch},
        {"about:blank", launch},
        {"file:///etc/passwd", launch},
        {"javascript:alert(1)", launch},
    };
    for (const Case& each : cases) {
        shell::RestartState state;
        state.url = each.shown;
        EXPECT_EQ(shell::restored_url(state, launch), each.opened) << each.shown;
    }
}

}  // namespace
}  // namespace tressio
