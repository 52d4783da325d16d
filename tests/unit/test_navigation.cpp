#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace tressio {
namespace {

using shell::NavigationTarget;

TEST(NavigationTarget, ShowsWebPagesRefusesFilesAndHandsOtherSchemesToTheDesktop) {
    struct Case {
        std::string_view url;
        NavigationTarget target;
    };
    const Case cases[] = {
        {"https://app.velmo.pro/calendar", NavigationTarget::show},
        {"HTTP://127.0.0.1:47810/", NavigationTarget::show},
        {"tressio://localhost/index.html", NavigationTarget::show},
        {"about:blank", NavigationTarget::show},
        {"data:text/html,x", NavigationTarget::show},
        {"blob:https://app.velmo.pro/1b4e", NavigationTarget::show},
        {"file:///etc/passwd", NavigationTarget::refuse},
        {"FILE:///home/salon/day.html", NavigationTarget::refuse},
        {"file:relative", NavigationTarget::refuse},
        {"", NavigationTarget::refuse},
        {":no-scheme", NavigationTarget::refuse},
        {"1tel:+7900", NavigationTarget::refuse},
        {"te l:+7900", NavigationTarget::refuse},
        {"tel:+79000000001", NavigationTarget::hand_to_desktop},
        {"mailto:salon@example.org", NavigationTarget::hand_to_desktop},
        {"sms:+79000000001", NavigationTarget::hand_to_desktop},
        {"whatsapp://send?phone=79000000001", NavigationTarget::hand_to_desktop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::navigation_target(c.url), c.target) << c.url;
}

}  // namespace
}  // namespace tressio
