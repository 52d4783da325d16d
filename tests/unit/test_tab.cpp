// A browser tab's keys and zoom, over a window that records what it is asked.

#include "shell/host/tab.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_shell.h"
#include "scratch.h"
#include "shell/seam/origin.h"

namespace tressio::test {
namespace {

using shell::TabAction;
using Calls = std::vector<std::string>;

TEST(TabKeys, ParseAndLeaveTheProgramsShortcutsAlone) {
    // With an empty list the loops below would compare nothing and pass.
    ASSERT_FALSE(shell::tab_keys().empty());
    for (const char* own : {"CmdOrCtrl+N", "CmdOrCtrl+F", "CmdOrCtrl+1", "CmdOrCtrl+2", "CmdOrCtrl+T"}) {
        // value() throws on a text that does not parse, so a misspelt shortcut fails the test and
        // is not skipped.
        const shell::Accelerator shortcut = shell::parse_accelerator(own, shell::Accelerator::control).value();
        for (const shell::TabKey& key : shell::tab_keys())
            EXPECT_NE(key.accelerator, shortcut) << own;
    }
}

TEST(TabZoom, StepsThroughABrowsersLevelsAndStopsAtTheEnds) {
    struct Case {
        double from;
        TabAction action;
        double to;
    };
    // A step goes to the next level in the asked direction, and the starting value need not be a
    // level itself: 1.17 lies between 1.1 and 1.25, so zooming in gives 1.25 and zooming out 1.1.
    // At 3.0 and 0.3 a further step outward changes nothing, and a reset gives 1.0 from anywhere.
    for (const Case& c : {Case{1.0, TabAction::zoom_in, 1.1}, Case{1.1, TabAction::zoom_in, 1.25},
                          Case{1.0, TabAction::zoom_out, 0.9}, Case{0.9, TabAction::zoom_out, 0.8},
                          Case{3.0, TabAction::zoom_in, 3.0}, Case{0.3, TabAction::zoom_out, 0.3},
                          Case{1.17, TabAction::zoom_in, 1.25}, Case{1.17, TabAction::zoom_out, 1.1},
                          Case{2.5, TabAction::zoom_reset, 1.0}})
        EXPECT_DOUBLE_EQ(shell::zoom_after(c.from, c.action), c.to) << c.from;
}

TEST(TabZoom, IsKeptForTheNextStart) {
    ScratchDir dir;
    const std::string file = dir / "zoom";
    {
        // No file exists yet, which gives 1.0. The store is gone at the end of this block, so the
        // next one can know 1.25 only from the file.
        shell::ZoomStore zoom(file);
        EXPECT_DOUBLE_EQ(zoom.level(), 1.0);
        zoom.set(1.25);
    }
    EXPECT_DOUBLE_EQ(shell::ZoomStore(file).level(), 1.25);
    // Each text replaces the whole file, and the temporary stream closes at the end of its
    // statement, before the store reads. NaN fails both comparisons, so it cannot slip through the
    // range check; 1e9 is a number but far above 3.0.
    for (const char* broken : {"", "nonsense", "nan", "1e9"}) {
        std::ofstream(file) << broken;
        const double level = shell::ZoomStore(file).level();
        EXPECT_TRUE(level >= 0.3 && level <= 3.0) << broken;
    }
    std::ofstream(file) << "nonsense";
    // Text that is no number gives exactly 1.0, a stricter rule than the range above.
    EXPECT_DOUBLE_EQ(shell::ZoomStore(file).level(), 1.0);
}

TEST(TabActions, ZoomGoesToTheWindowAndTheStore) {
    FakeWindow window("main");
    shell::ZoomStore zoom(std::nullopt);
    // Each step starts from the level held in the store, so two steps in give 1.1 and then 1.25.
    // The window receives the resulting level, not a difference. The store has no path here but
    // still keeps the level.
    shell::perform_tab_action(window, TabAction::zoom_in, zoom);
    shell::perform_tab_action(window, TabAction::zoom_in, zoom);
    shell::perform_tab_action(window, TabAction::zoom_reset, zoom);
    EXPECT_EQ(window.calls(), (Calls{"zoom:1.100000", "zoom:1.250000", "zoom:1.000000"}));
    EXPECT_DOUBLE_EQ(zoom.level(), 1.0);
}

// The launch page found the panel and sent the window there: back never returns to it.
TEST(TabActions, BackStaysInThePanelsOwnHistory) {
    shell::ZoomStore zoom(std::nullopt);
    struct Case {
        // Offset from the current page and the address found there: -1 is the page before, 1 the
        // page after.
        std::vector<std::pair<int, std::string>> history;
        TabAction action;
        Calls expected;
    };
    const std::string launch_page = std::string(shell::app_origin) + "/index.html";
    // Back does nothing when the entry at -1 is the launch page or is absent; a panel address
    // there gives history:-1. In the last row only -1 exists, so forward has no target.
    for (const Case& c : {
             Case{{{-1, launch_page}}, TabAction::back, {}},
             Case{{{-1, "http://127.0.0.1:47810/calendar"}}, TabAction::back, {"history:-1"}},
             Case{{}, TabAction::back, {}},
             Case{{{1, "http://127.0.0.1:47810/cash"}}, TabAction::forward, {"history:1"}},
             Case{{{-1, launch_page}}, TabAction::forward, {}},
         }) {
        // A fresh window for each case keeps the recorded calls apart.
        FakeWindow window("main");
        window.set_history(c.history);
        shell::perform_tab_action(window, c.action, zoom);
        EXPECT_EQ(window.calls(), c.expected);
    }
}

TEST(TabActions, ReloadAndPrintGoToTheWindow) {
    FakeWindow window("main");
    shell::ZoomStore zoom(std::nullopt);
    for (TabAction action : {TabAction::reload, TabAction::reload_bypassing_cache, TabAction::print})
        shell::perform_tab_action(window, action, zoom);
    EXPECT_EQ(window.calls(), (Calls{"reload", "reload_bypassing_cache", "print"}));
}

}  // namespace
}  // namespace tressio::test
