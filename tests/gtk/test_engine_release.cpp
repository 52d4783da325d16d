// The web process's memory release goes through the engine's own calls, which its public
// headers do not declare: an engine that renames or drops them leaves the process to
// collections alone, and a day of section changes then grows by about 0.4 MiB a load. This
// says so before a day does. (The calls themselves run in a real web process in the e2e test
// of section changes that leave old documents behind, tests/e2e/test_load.py.)

#include <gtest/gtest.h>

#include "shell/gtk/extension/engine_release.h"

namespace tressio::shell::gtk {
namespace {

TEST(EngineRelease, IsTheEngineOwnWithTheInstalledEngine) {
    EXPECT_EQ(engine_release_kind(), EngineRelease::engine);
}

}  // namespace
}  // namespace tressio::shell::gtk
