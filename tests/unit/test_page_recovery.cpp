/*
 * Checks which addresses count as the panel's and what app::PageRecovery does with a page event:
 * reload after a delay, go to the launch page, or leave the window alone. The tests walk tables of
 * cases, pass a shell::PageEvent to the recovery together with a FakeWindow, and compare the calls
 * that window recorded. The fixture points TMPDIR at a scratch directory and reads the log lines
 * back from there. The back-off test also supplies its own clock, so minutes pass without waiting.
 */
#include "app/page_recovery.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "fake_shell.h"
#include "scratch.h"

namespace tressio::test {
namespace {

using Calls = std::vector<std::string>;
using Kind = shell::PageEvent::Kind;

constexpr const char* launch_page_url = "tressio://localhost/index.html";

TEST(PanelAddress, SameOriginAsAPanelAddress) {
    constexpr std::array<std::string_view, 2> panels{"https://app.velmo.pro", "http://localhost:5210"};
    struct Case {
        std::string_view url;
        bool panel;
    };
    // Scheme, host and port must all match, while path, query and fragment do not matter. The host
    // is compared without regard to case, and :443 equals no port for https. A host that merely
    // begins with the panel's, a parent domain, and text without an origin do not match.
    const Case cases[] = {
        {"https://app.velmo.pro", true},
        {"https://app.velmo.pro/", true},
        {"https://app.velmo.pro/calendar/today?x=1#top", true},
        {"https://APP.velmo.pro:443/cash", true},
        {"http://localhost:5210/clients", true},
        {"http://app.velmo.pro/", false},
        {"https://app.velmo.pro:8443/", false},
        {"https://velmo.pro/", false},
        {"https://app.velmo.pro.evil.example/", false},
        {"http://localhost:5211/", false},
        {"tressio://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
        {"/calendar", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::is_panel_address(c.url, panels), c.panel) << c.url;

    // A release build has no development address: the empty entry matches nothing.
    constexpr std::array<std::string_view, 2> release{"https://app.velmo.pro", ""};
    EXPECT_FALSE(app::is_panel_address("http://localhost:5210/", release));
}

// Has the same name as the class under test. Inside a TEST_F body the bare name means this
// fixture, so the tests have to write app::PageRecovery.
class PageRecovery : public testing::Test {
protected:
    // The panel's address in this build, as the configuration grants it.
    static std::string panel_url() {
        for (const shell::Grant& grant : app::make_configuration().grants) {
            for (const shell::PageContext& context : grant.contexts) {
                if (context.kind == shell::PageContext::Kind::remote)
                    return context.url_pattern;
            }
        }
        // Without a remote grant the result is empty. The caller asserts against that, since its
        // cases are built by appending paths to this address.
        return {};
    }

    std::vector<std::string> log() const { return log_messages(m_dir.path()); }

    // Must stay above m_tmpdir, whose initializer reads this directory's path.
    ScratchDir m_dir;
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path().string()};
};

TEST_F(PageRecovery, AnEndedWebProcessIsLoggedAndItsPageLoadedAgain) {
    struct Case {
        shell::WebProcessEnd end;
        std::string line;
    };
    const Case cases[] = {
        {shell::WebProcessEnd::crashed, "веб-процесс страницы завершился: сбой"},
        {shell::WebProcessEnd::exceeded_memory_limit, "веб-процесс страницы завершился: превышен предел памяти"},
        {shell::WebProcessEnd::terminated, "веб-процесс страницы завершился: остановлен"},
        {shell::WebProcessEnd::unresponsive, "веб-процесс страницы завершился: страница не отвечала"},
    };
    // Grows with each case, because all of them log into the same scratch directory and log()
    // returns everything written so far.
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        FakeWindow window("main");
        shell::PageEvent event{Kind::web_process_ended};
        event.web_process_end = c.end;
        // A new recovery per case makes each end a first one, so the delay is 500 ms every time
        // and the reason changes just the log line.
        app::PageRecovery recovery;
        recovery(window, event);
        EXPECT_EQ(window.calls(), Calls{"reload_after:500"});
        lines.push_back(c.line);
        EXPECT_EQ(log(), lines);
    }
}

// A page that ends its web process on every load: reloads back off, and every third end in a
// row shows the launch page, once logged. Ends a minute apart are each a first end.
TEST_F(PageRecovery, APageThatKeepsEndingItsWebProcessBacksOffToTheLaunchPage) {
    using namespace std::chrono_literals;
    const std::string launch = std::string("navigate:") + launch_page_url;
    const std::string crash = "веб-процесс страницы завершился: сбой";
    const std::string gave_way = "веб-процесс страницы завершился 3 раза подряд: открыта стартовая страница";
    struct Case {
        std::chrono::seconds after;  // since the end before
        std::string call;
        std::vector<std::string> lines;
    };
    // The delay doubles with each end in a row: 500, 1000, then 4000 and 8000 for the fourth and
    // fifth. The seventh would be 32000 and is held at 30000. Going to the launch page does not
    // reset the count. A gap of 60 s still continues the row; 61 s starts a new one.
    const Case cases[] = {
        {0s, "reload_after:500", {crash}},
        {1s, "reload_after:1000", {crash}},
        {2s, launch, {crash, gave_way}},
        {5s, "reload_after:4000", {crash}},
        {5s, "reload_after:8000", {crash}},
        {10s, launch, {crash, gave_way}},
        {10s, "reload_after:30000", {crash}},
        {30s, "reload_after:30000", {crash}},
        {60s, launch, {crash, gave_way}},
        // A quiet minute: the next end is a first one again.
        {61s, "reload_after:500", {crash}},
        {120s, "reload_after:500", {crash}},
    };
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    // The clock captures now by reference, so each step of the loop moves the recovery's time
    // forward.
    app::PageRecovery recovery([&] { return now; });
    FakeWindow window("main");
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        now += c.after;
        shell::PageEvent event{Kind::web_process_ended};
        recovery(window, event);
        // The window is shared by all cases, so just its latest call belongs to this one.
        EXPECT_EQ(window.calls().back(), c.call) << "after " << c.after.count() << " s";
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    }
    EXPECT_EQ(log(), lines);
}

TEST_F(PageRecovery, OnlyANetworkFailureOfThePanelGivesWayToTheLaunchPage) {
    const std::string panel = panel_url();
    ASSERT_FALSE(panel.empty());
    struct Case {
        std::string url;
        shell::LoadError error;
        bool to_launch_page;
    };
    const Case cases[] = {
        {panel, shell::LoadError::network, true},
        {panel + "/calendar/today", shell::LoadError::network, true},
        // Another navigation took the place of this one.
        {panel + "/cash", shell::LoadError::cancelled, false},
        {panel + "/cash", shell::LoadError::other, false},
        // Not the panel: the engine's own error page stays.
        {"https://example.com/", shell::LoadError::network, false},
        {launch_page_url, shell::LoadError::network, false},
        {"", shell::LoadError::network, false},
    };
    for (const Case& c : cases) {
        FakeWindow window("main");
        shell::PageEvent event{Kind::load_failed};
        event.url = c.url;
        event.load_error = c.error;
        app::PageRecovery()(window, event);
        // A failed load either navigates once or makes no call at all; unlike an ended web
        // process, it is never answered with a reload.
        EXPECT_EQ(window.calls(), c.to_launch_page ? Calls{std::string("navigate:") + launch_page_url} : Calls{})
            << c.url << " " << static_cast<int>(c.error);
        // The recovery writes this flag back into the event. It has to go together with the
        // navigation: set without it, the user would get neither the engine's error page nor the
        // launch page.
        EXPECT_EQ(event.error_page_suppressed, c.to_launch_page) << c.url;
    }
    // Load failures write nothing to the log, whichever way they are handled.
    EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace tressio::test
