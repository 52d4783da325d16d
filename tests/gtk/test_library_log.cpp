// The libraries' log as the program routes it: no display needed.

#include <glib-object.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/library_log.h"

namespace tressio::shell::gtk {
namespace {

std::vector<std::string> g_criticals;

void record(std::string_view text) {
    g_criticals.emplace_back(text);
}

// Routes the log to `record`, logs once at every level and tells whether exactly the two
// criticals were recorded.
bool only_criticals_recorded() {
    g_unsetenv("G_MESSAGES_DEBUG");
    route_library_log(record);
    GObject* none = nullptr;
    (void)g_object_ref(none);  // a failed precondition: a critical of GObject's own
    g_critical("%s", "a critical of ours");
    g_warning("%s", "a warning");
    g_message("%s", "a message");
    g_info("%s", "some information");
    g_debug("%s", "a debug line");
    const std::vector<std::string> expected{
        "GLib-GObject: g_object_ref: assertion 'G_IS_OBJECT (object)' failed",
        "a critical of ours",
    };
    return g_criticals == expected;
}

TEST(LibraryLog, CriticalsGoToTheHandlerAndNothingToStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(only_criticals_recorded() ? 0 : 1), testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace tressio::shell::gtk
