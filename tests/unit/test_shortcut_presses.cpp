#include "shell/host/shortcut_presses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tressio {
namespace {

using shell::ShortcutState;

// Each case is what a key source reported, in order, and which of those events count.
TEST(ShortcutPresses, OnlyTheFirstPressCountsUntilTheShortcutIsReleased) {
    const shell::Accelerator cash{shell::Accelerator::control, "2"};
    const shell::Accelerator shifted{static_cast<std::uint8_t>(shell::Accelerator::control | shell::Accelerator::shift), "2"};
    const shell::Accelerator today{shell::Accelerator::control, "T"};
    struct Event {
        const shell::Accelerator& accelerator;
        ShortcutState state;
        bool counts;
    };
    constexpr auto pressed = ShortcutState::pressed;
    constexpr auto released = ShortcutState::released;
    struct Case {
        std::string what;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"a press and its release", {{cash, pressed, true}, {cash, released, true}}},
        {"a held key repeats its press",
         {{cash, pressed, true}, {cash, pressed, false}, {cash, pressed, false}, {cash, released, true}}},
        {"pressed again after the release", {{cash, pressed, true}, {cash, released, true}, {cash, pressed, true}}},
        {"a release with no press before it", {{cash, released, false}, {cash, pressed, true}}},
        {"a release reported for each shortcut on the key let go",
         {{cash, pressed, true}, {cash, released, true}, {shifted, released, false}}},
        {"two shortcuts held at once",
         {{cash, pressed, true}, {today, pressed, true}, {today, pressed, false}, {cash, released, true},
          {today, released, true}}},
    };
    for (const Case& c : cases) {
        shell::ShortcutPresses presses;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& event = c.events[i];
            EXPECT_EQ(presses.counts(event.accelerator, event.state), event.counts) << c.what << ", event " << i;
        }
    }
}

}  // namespace
}  // namespace tressio
