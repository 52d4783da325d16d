/*
 * Runs startup_time over a table of ids, where 0 stands for no usable time.
 */
#include <gtest/gtest.h>

#include "shell/gtk/startup_id.h"

namespace tressio::shell::gtk {
namespace {

TEST(StartupId, TimeFromTheEndOfTheId) {
    struct Case {
        std::string_view id;
        std::uint32_t time;
    };
    // In a_TIME1_TIME42 the last marker counts, giving 42. What follows it must be digits alone,
    // up to 4294967295, the largest 32-bit value.
    const Case cases[] = {
        {"openbox-1234-host-xterm-0_TIME18234567", 18234567},
        {"a_TIME1_TIME42", 42},
        {"_TIME4294967295", 4294967295u},
        {"", 0},
        {"no-time-here", 0},
        {"x_TIME", 0},
        {"x_TIME12ab", 0},
        {"x_TIME-5", 0},
        {"x_TIME+5", 0},
        {"x_TIME 5", 0},
        {"x_TIME4294967296", 0},  // wider than an X time
    };
    for (const Case& c : cases)
        EXPECT_EQ(startup_time(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace tressio::shell::gtk
