#include "shell/host/navigation.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/permissions.h"

namespace tressio {
namespace {

using shell::NavigationTarget;

// Where an address goes when the window is sent to it, and when a page asks for a new window
// at it: the window opens no second window, so only the web, phone and mail go to the desktop.
TEST(NavigationTarget, ShowsWebPagesRefusesFilesAndHandsOnlyTheWebPhoneAndMailOnFromNewWindows) {
    struct Case {
        std::string_view url;
        NavigationTarget target;
        NavigationTarget new_window;
    };
    constexpr auto show = NavigationTarget::show;
    constexpr auto refuse = NavigationTarget::refuse;
    constexpr auto desktop = NavigationTarget::hand_to_desktop;
    const Case cases[] = {
        {"https://app.velmo.pro/calendar", show, desktop},
        {"HTTP://127.0.0.1:47810/", show, desktop},
        {"tressio://localhost/index.html", show, refuse},
        {"about:blank", show, refuse},
        {"data:text/html,x", show, refuse},
        {"blob:https://app.velmo.pro/1b4e", show, refuse},
        {"file:///etc/passwd", refuse, refuse},
        {"FILE:///home/salon/day.html", refuse, refuse},
        {"file:relative", refuse, refuse},
        {"", refuse, refuse},
        {":no-scheme", refuse, refuse},
        {"1tel:+7900", refuse, refuse},
        {"te l:+7900", refuse, refuse},
        {" https://example.org", refuse, refuse},
        {"https", refuse, refuse},
        {"tel:+79000000001", desktop, desktop},
        {"mailto:salon@example.org", desktop, desktop},
        {"MailTo:salon@example.org", desktop, desktop},
        {"sms:+79000000001", desktop, refuse},
        {"whatsapp://send?phone=79000000001", desktop, refuse},
        {"tg://resolve?domain=salon", desktop, refuse},
        {"httpx://example.org", desktop, refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::navigation_target(c.url), c.target) << c.url;
        EXPECT_EQ(shell::new_window_target(c.url), c.new_window) << c.url;
    }
}

// Who may replace the page without the user: told by the Referer of the load's request.
TEST(NavigationUnasked, OnlyTheShownOriginOrAMoveToTheProgramsOwnPages) {
    const std::vector<shell::Grant> grants{app::main_window_grant("http://127.0.0.1:47810", "")};
    constexpr std::string_view panel = "http://127.0.0.1:47810/calendar";
    constexpr std::string_view launch = "tressio://localhost/index.html";
    constexpr std::string_view widget = "http://127.0.0.1:5000/frame";
    struct Case {
        std::string_view what;
        std::string_view destination;
        std::string_view referrer;
        std::string_view shown;
        bool allowed;
    };
    const Case cases[] = {
        {"the launch page opens the panel", panel, "", launch, true},
        {"the launch page opens an address the user stored", "http://192.168.0.5:8080/", "", launch, true},
        {"the panel moves within itself", "http://127.0.0.1:47810/cash", panel, panel, true},
        {"the panel sends the window to another site", "https://bank.example/pay", panel, panel, true},
        {"recovery goes back to the launch page", launch, "", "https://bank.example/pay", true},
        {"anyone may send the window to the panel", panel, widget, "https://bank.example/pay", true},
        {"the first page of the window", "https://site.example/", "", "about:blank", true},
        {"a frame of another origin takes over", "http://127.0.0.1:5000/away", widget, panel, false},
        {"the same, naming no one", "http://127.0.0.1:5000/away", "", panel, false},
        {"a frame of another origin sends the window to a third", "https://evil.example/", widget, panel, false},
        {"a foreign top page's own frame of another origin", "https://evil.example/", widget, "https://bank.example/",
         false},
        {"a foreign top page goes on by itself", "https://bank.example/done", "https://bank.example/pay",
         "https://bank.example/pay", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::may_replace_page_unasked(grants, c.destination, c.referrer, c.shown), c.allowed) << c.what;
}

}  // namespace
}  // namespace tressio
