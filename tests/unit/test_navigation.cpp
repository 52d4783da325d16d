/*
 * Asks the navigation policy what to do with an address and compares its answer: show it, refuse
 * it, hand it to the desktop, open it in the browser or give a print popup. The policy remembers
 * state, so order matters: committed() tells it which page is shown, a request passed to decide()
 * may be remembered as the user's wish, and a later response is judged by both. Small helpers
 * build the requests and responses, and tables list the cases. Each table row gets a policy of its
 * own, so nothing remembered leaks into the next row.
 */
#include "shell/host/navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/permissions.h"

namespace tressio {
namespace {

using shell::Navigation;
using shell::NavigationAnswer;
using shell::NavigationKind;
using shell::NavigationOpening;
using shell::NavigationPolicy;

// Short names keep each table row readable as a sentence.
constexpr auto allow = NavigationAnswer::allow;
constexpr auto refuse = NavigationAnswer::refuse;
constexpr auto desktop = NavigationAnswer::hand_to_desktop;
constexpr auto browser = NavigationAnswer::open_in_browser;
constexpr auto popup = NavigationAnswer::print_popup;

// The three differ in origin. The panel's is the one the grant in the tests names; the widget has
// the same host but port 5000 instead of 47810, so comparing hosts alone would wrongly take it for
// the panel.
constexpr std::string_view panel = "http://127.0.0.1:47810/calendar";
constexpr std::string_view launch = "tressio://localhost/index.html";
constexpr std::string_view widget = "http://127.0.0.1:5000/frame";

// A link followed by the user, with the input made in the shown page itself. The other builders
// that stand for a click start from this one and change a single field.
Navigation clicked(std::string_view target, NavigationOpening opening = NavigationOpening::this_window) {
    Navigation navigation{Navigation::Step::request, target, NavigationKind::link, opening, true, true, {}};
    navigation.input_in_shown_page = true;
    return navigation;
}

// A link the user clicks in a frame of another site inside the shown page.
Navigation clicked_in_other_site(std::string_view target,
                                 NavigationOpening opening = NavigationOpening::this_window) {
    Navigation navigation = clicked(target, opening);
    navigation.input_in_shown_page = false;
    return navigation;
}

// The same request without a click or key behind it, as when a script moves the page. The kind is
// other, so nothing marks it as the user's.
Navigation unasked(std::string_view target, NavigationOpening opening = NavigationOpening::this_window) {
    return Navigation{Navigation::Step::request, target, NavigationKind::other, opening, false, true, {}};
}

// Still carries the user's click, so a refusal of it rests on the redirect alone.
Navigation redirected(std::string_view target) {
    Navigation navigation = clicked(target);
    navigation.redirect = true;
    return navigation;
}

// Carries no click, as the user goes back or reloads through the window, not the page; the kind
// alone has to mark it as the user's.
Navigation moved(NavigationKind kind, std::string_view target) {
    return Navigation{Navigation::Step::request, target, kind, NavigationOpening::this_window, false, true, {}};
}

// The answer to a load that would replace the page, from the document `referrer` names.
Navigation arrived(std::string_view target, std::string_view referrer, bool main_frame = true) {
    // A response has no click or kind to go by. What is set here is what the policy can use: the
    // target, whether the main frame would change, and the referrer.
    Navigation navigation;
    navigation.step = Navigation::Step::response;
    navigation.target = target;
    navigation.main_frame = main_frame;
    navigation.referrer = referrer;
    return navigation;
}

// Where an address goes when the user follows a link to it in the panel, and when the user
// clicks a link of the panel that asks for a new window at it: the window opens no second
// window, so only the web goes to the browser, and only phone and mail to the desktop.
TEST(NavigationPolicy, ShowsWebPagesRefusesFilesAndHandsOnlyPhoneAndMailToTheDesktop) {
    struct Case {
        std::string_view url;
        NavigationAnswer in_window;
        NavigationAnswer new_window;
    };
    // The rows also fix how a scheme is read: in any letter case ("MailTo"), as a whole word
    // ("telx" and "httpx" are not "tel" and "http"), beginning with a letter, and with no space in
    // or before it. An address without a valid scheme is refused, except that an empty one in a
    // new window is the popup.
    const Case cases[] = {
        {"https://app.velmo.pro/calendar", allow, browser},
        {"HTTP://127.0.0.1:47810/", allow, browser},
        {"tressio://localhost/index.html", allow, refuse},
        {"about:blank", allow, popup},
        {"data:text/html,x", allow, refuse},
        {"blob:https://app.velmo.pro/1b4e", allow, refuse},
        {"file:///etc/passwd", refuse, refuse},
        {"FILE:///home/salon/day.html", refuse, refuse},
        {"file:relative", refuse, refuse},
        {"", refuse, popup},
        {":no-scheme", refuse, refuse},
        {"1tel:+7900", refuse, refuse},
        {"te l:+7900", refuse, refuse},
        {" https://example.org", refuse, refuse},
        {"https", refuse, refuse},
        {"tel:+79000000001", desktop, desktop},
        {"mailto:salon@example.org", desktop, desktop},
        {"MailTo:salon@example.org", desktop, desktop},
        {"sms:+79000000001", refuse, refuse},
        {"whatsapp://send?phone=79000000001", refuse, refuse},
        {"tg://resolve?domain=salon", refuse, refuse},
        {"httpx://example.org", refuse, refuse},
        {"x-foo:bar", refuse, refuse},
        {"smb://host/share", refuse, refuse},
        {"telx:+79000000001", refuse, refuse},
        {"ssh://root@host", refuse, refuse},
    };
    // The grant makes the address on port 47810 the panel's own; without it the policy could not
    // tell the panel from other sites.
    const std::vector<shell::Grant> grants{app::main_window_grant("http://127.0.0.1:47810", "")};
    for (const Case& c : cases) {
        NavigationPolicy policy(grants);
        policy.committed(panel);
        // Both questions go to one policy: a click inside the window must not change the answer
        // for a new window at the same address.
        EXPECT_EQ(policy.decide(clicked(c.url)), c.in_window) << c.url;
        EXPECT_EQ(policy.decide(clicked(c.url, NavigationOpening::new_window)), c.new_window) << c.url;
    }
}

// Each case: the window shows `shown`; `before` (if any) was asked first; then `navigation`.
TEST(NavigationPolicy, WhatMayReplaceThePageAndWhatLeavesTheProgram) {
    const std::vector<shell::Grant> grants{app::main_window_grant("http://127.0.0.1:47810", "")};
    // The text in what is printed when a row fails, so it should name the situation and not the
    // expected answer.
    struct Case {
        std::string_view what;
        std::string_view shown;
        std::optional<Navigation> before;
        Navigation navigation;
        NavigationAnswer answer;
    };
    // Requests are judged by who asked and from which page. A main-frame response passes if the
    // user asked for that target before, if the referrer belongs to the shown page, if it leads to
    // the launch page or the panel, or if the launch page or no real page is shown. For example,
    // with the panel shown, a load of port 5000 with a referrer on port 5000 is refused, while the
    // same kind of load with the panel as referrer is allowed.
    const Case cases[] = {
        // Only the user's click or key starts another program or the browser.
        {"a phone link the user clicks in the panel", panel, {}, clicked("tel:+79000000001"), desktop},
        {"a phone link reached by key in the offline view", launch, {}, clicked("tel:+79000000001"), desktop},
        {"the panel sends itself to mail on its own", panel, {}, unasked("mailto:salon@example.org"), refuse},
        {"window.open without a click", panel, {}, unasked("http://popup.example.org/", NavigationOpening::new_window),
         refuse},
        {"a page's new window at the phone, without a click", panel, {},
         unasked("tel:+79000000001", NavigationOpening::new_window), refuse},
        {"a link to a new window the user clicks", panel, {},
         clicked("http://help.example.org/start", NavigationOpening::new_window), browser},
        {"a new window at an address neither web, phone nor mail", panel, {},
         clicked("sms:+79000000001", NavigationOpening::new_window), refuse},
        // Only the launch page and the panel hand phone and mail on; a server never does.
        {"a link the user clicks that the server redirects to the phone", panel, {},
         redirected("tel:+79000000001"), refuse},
        {"the same, to another program's scheme", panel, {}, redirected("x-foo:bar"), refuse},
        {"a redirect to the phone from the launch page", launch, {}, redirected("tel:+79000000001"), refuse},
        {"a phone link the user clicks on another site", "https://bank.example/pay", {},
         clicked("tel:+79000000001"), refuse},
        {"a mail link in a new window on another site", "https://bank.example/pay", {},
         clicked("mailto:a@bank.example", NavigationOpening::new_window), refuse},
        {"a phone link in a new window from the panel", panel, {},
         clicked("tel:+79000000001", NavigationOpening::new_window), desktop},
        {"a phone link before any page is shown", "about:blank", {}, clicked("tel:+79000000001"),
         refuse},
        {"a phone link the user clicks in another site's frame in the panel", panel, {},
         clicked_in_other_site("tel:+79000000001"), refuse},
        {"a mail link there", panel, {}, clicked_in_other_site("mailto:salon@example.org"), refuse},
        {"a phone link there that asks for a new window", panel, {},
         clicked_in_other_site("tel:+79000000001", NavigationOpening::new_window), refuse},
        {"a web link there that asks for a new window still opens the browser", panel, {},
         clicked_in_other_site("https://widget.example/help", NavigationOpening::new_window), browser},
        // The panel prints a receipt through an empty popup, on a click; nobody else gets one.
        {"the panel's receipt popup", panel, {}, clicked("", NavigationOpening::new_window), popup},
        {"the launch page's popup", launch, {}, clicked("about:blank", NavigationOpening::new_window), popup},
        {"an empty popup without a click", panel, {}, unasked("", NavigationOpening::new_window), refuse},
        {"another site's empty popup", "https://bank.example/pay", {}, clicked("", NavigationOpening::new_window),
         refuse},
        // Files are never shown.
        {"a file dropped on the window", panel, {}, unasked("file:///tmp/day.html"), refuse},
        {"an address of the panel dropped on the window", panel, {}, unasked("http://127.0.0.1:47810/dropped"), allow},
        {"its load", panel, unasked("http://127.0.0.1:47810/dropped"), arrived("http://127.0.0.1:47810/dropped", ""),
         allow},
        // Who may replace the page without the user: told by the Referer of the load's request.
        {"the launch page opens the panel", launch, {}, arrived(panel, ""), allow},
        {"the launch page opens an address the user stored", launch, {}, arrived("http://192.168.0.5:8080/", ""),
         allow},
        {"the panel moves within itself", panel, {}, arrived("http://127.0.0.1:47810/cash", panel), allow},
        {"the panel sends the window to another site", panel, {}, arrived("https://bank.example/pay", panel), allow},
        {"recovery goes back to the launch page", "https://bank.example/pay", {}, arrived(launch, ""), allow},
        {"a shortcut on another site's page loads the panel", "https://bank.example/pay", {}, arrived(panel, widget),
         allow},
        {"the first page of the window", "about:blank", {}, arrived("https://site.example/", ""), allow},
        {"nothing shown yet", "", {}, arrived("https://site.example/", ""), allow},
        {"a frame of another origin takes over", panel, {}, arrived("http://127.0.0.1:5000/away", widget), refuse},
        {"the same, naming no one", panel, {}, arrived("http://127.0.0.1:5000/away", ""), refuse},
        {"the same, through a redirect of its own", panel, unasked("http://127.0.0.1:5000/to-away"),
         arrived("http://127.0.0.1:5000/away", widget), refuse},
        {"a frame of another origin sends the window to a third", panel, {}, arrived("https://evil.example/", widget),
         refuse},
        {"a foreign top page's own frame of another origin", "https://bank.example/", {},
         arrived("https://evil.example/", widget), refuse},
        {"a foreign top page goes on by itself", "https://bank.example/pay", {},
         arrived("https://bank.example/done", "https://bank.example/pay"), allow},
        {"a frame loads inside the page, not replacing it", panel, {}, arrived("https://evil.example/", widget, false),
         allow},
        // What the user asked for may replace the page, whoever's frame started it.
        {"a link the user clicked in a foreign frame", panel, clicked("https://evil.example/"),
         arrived("https://evil.example/", widget), allow},
        {"back in the history to a foreign page", panel, moved(NavigationKind::back_forward, "https://evil.example/"),
         arrived("https://evil.example/", ""), allow},
        {"reloading a foreign page", panel, moved(NavigationKind::reload, "https://evil.example/"),
         arrived("https://evil.example/", ""), allow},
        {"a script's move does not count as the user's", panel, unasked("https://evil.example/"),
         arrived("https://evil.example/", widget), refuse},
        {"the user's click elsewhere does not carry over", panel, clicked("https://bank.example/"),
         arrived("https://evil.example/", widget), refuse},
    };
    for (const Case& c : cases) {
        NavigationPolicy policy(grants);
        // Has to come first: the shown page decides who may hand on phone links and whose referrer
        // counts.
        policy.committed(c.shown);
        // The answer to the earlier request is not checked; it is asked for what the policy
        // remembers of it.
        if (c.before)
            policy.decide(*c.before);
        EXPECT_EQ(policy.decide(c.navigation), c.answer) << c.what;
    }
}

// The user's navigations count until the next page commits; then only the Referer does.
TEST(NavigationPolicy, TheUsersNavigationsAreForgottenWhenAPageCommits) {
    const std::vector<shell::Grant> grants{app::main_window_grant("http://127.0.0.1:47810", "")};
    NavigationPolicy policy(grants);
    policy.committed(panel);
    // From here the policy remembers this target as the user's own wish, and a response for it
    // would be allowed whatever its referrer.
    EXPECT_EQ(policy.decide(clicked("https://evil.example/")), allow);
    // A commit ends that, even one of the same address as before.
    policy.committed(panel);
    // The table above allows this same response straight after the click, so the refusal can only
    // come from the commit in between.
    EXPECT_EQ(policy.decide(arrived("https://evil.example/", widget)), refuse);
}

}  // namespace
}  // namespace tressio
