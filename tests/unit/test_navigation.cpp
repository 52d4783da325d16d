#include "shell/navigation.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tressio
