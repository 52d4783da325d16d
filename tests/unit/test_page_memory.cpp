#include "shell/host/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tressio::shell {
namespace {

constexpr std::uint64_t mib = PageMemory::mib;
using Step = PageMemory::Step;

// One look at the process: its size, what the watch says, and what a release left behind
// (0: no release was made).
struct Look {
    std::uint64_t size;
    Step step;
    std::uint64_t after_release = 0;
};

struct Day {
    const char* name;
    std::vector<Look> looks;
};

class PageMemoryDays : public ::testing::TestWithParam<Day> {};

TEST_P(PageMemoryDays, ReleasesOnlyWhatLoadsAddAndEndsOnlyARunawayPage) {
    PageMemory memory;
    int index = 0;
    for (const Look& look : GetParam().looks) {
        EXPECT_EQ(memory.look(look.size), look.step) << "look " << index << " at " << look.size / mib << " MiB";
        if (look.after_release)
            memory.released(look.after_release);
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PageMemoryDays,
    ::testing::Values(
        Day{"a_small_page_is_left_alone", {{40 * mib, Step::none}, {99 * mib, Step::none}, {99 * mib, Step::none}}},
        Day{"loads_past_one_page_are_given_back_every_16_mib",
            {{90 * mib, Step::none},
             {100 * mib, Step::release, 92 * mib},
             {100 * mib, Step::none},
             {107 * mib, Step::none},
             {108 * mib, Step::release, 93 * mib},
             {108 * mib, Step::none}}},
        // A page that really holds 200 MiB is not collected at every look, only as it grows.
        Day{"what_a_page_holds_is_not_collected_again_and_again",
            {{210 * mib, Step::release, 200 * mib},
             {200 * mib, Step::none},
             {215 * mib, Step::none},
             {216 * mib, Step::release, 201 * mib},
             {201 * mib, Step::none}}},
        // Memory the process gave back by itself lowers the mark the next release waits for.
        Day{"memory_given_back_by_itself_counts",
            {{150 * mib, Step::release, 140 * mib},
             {110 * mib, Step::none},
             {125 * mib, Step::none},
             {126 * mib, Step::release, 105 * mib}}},
        // Asked again at every look until the process is gone.
        Day{"a_runaway_page_is_ended",
            {{1599 * mib, Step::release, 1599 * mib},
             {1600 * mib, Step::end},
             {6000 * mib, Step::end}}},
        Day{"a_size_that_cannot_be_read_changes_nothing", {{0, Step::none}, {101 * mib, Step::release, 90 * mib}}}),
    [](const ::testing::TestParamInfo<Day>& day) { return std::string(day.param.name); });

}  // namespace
}  // namespace tressio::shell
