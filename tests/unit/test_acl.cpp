#include "shell/host/acl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "calling_document.h"

namespace tressio {
namespace {

using shell::Grant;
using shell::is_call_allowed;
using shell::PageContext;
using test::DocumentAt;

constexpr std::string_view production_url = "https://app.velmo.pro";
constexpr std::string_view dev_url = "http://localhost:5210";
constexpr std::string_view launch_page = "tressio://localhost/index.html";
constexpr std::string_view panel_page = "https://app.velmo.pro/calendar";
constexpr std::string_view dev_page = "http://localhost:5210/calendar";

std::string printable(std::string_view text) {
    return testing::PrintToString(std::string(text));
}

class MainWindowGrant : public testing::Test {
protected:
    bool release_allows(std::string_view name, std::string_view label, std::string_view url) const {
        return is_call_allowed(m_release, name, label, DocumentAt(url));
    }
    bool dev_allows(std::string_view name, std::string_view label, std::string_view url) const {
        return is_call_allowed(m_dev, name, label, DocumentAt(url));
    }

    const std::vector<Grant> m_release{app::main_window_grant(production_url, "")};
    const std::vector<Grant> m_dev{app::main_window_grant(production_url, dev_url)};
};

struct Call {
    std::string_view name;
    std::string_view label;
    std::string_view url;
    bool release;  // accepted in a release build
    bool dev;      // accepted in a development build
};

const Call calls[] = {
    // The launch page, on the application's own origin.
    {"load_snapshot", "main", launch_page, true, true},
    {"save_snapshot", "main", launch_page, true, true},
    {"load_snapshot", "main", "tressio://localhost", true, true},
    {"load_snapshot", "main", "TRESSIO://LocalHost/index.html?x#y", true, true},
    {"load_snapshot", "main", "tressio://localhost:8080/index.html", false, false},
    {"load_snapshot", "main", "tressio://user@localhost/index.html", false, false},
    {"load_snapshot", "main", "tressio://other/index.html", false, false},
    {"load_snapshot", "main", "tressio:index.html", false, false},
    {"load_snapshot", "main", "http://localhost/index.html", false, false},
    // The production panel, at any path, query or fragment.
    {"save_snapshot", "main", "https://app.velmo.pro", true, true},
    {"save_snapshot", "main", "https://app.velmo.pro/", true, true},
    {"save_snapshot", "main", "https://app.velmo.pro/calendar/day?date=2024-05-01#top", true, true},
    {"save_snapshot", "main", "https://app.velmo.pro:443/cash", true, true},
    {"save_snapshot", "main", "https://APP.Velmo.PRO/clients", true, true},
    {"save_snapshot", "main", "https://app.velmo.pro/?filter={a}|b#", true, true},
    {"save_snapshot", "main", "https://staff@app.velmo.pro/", true, true},
    // The development panel: only in a development build, only on its port.
    {"save_snapshot", "main", "http://localhost:5210", false, true},
    {"save_snapshot", "main", "http://localhost:5210/cash?x=1#y", false, true},
    {"load_snapshot", "main", dev_page, false, true},
    {"save_snapshot", "main", "http://localhost:5211/", false, false},
    {"save_snapshot", "main", "http://localhost/", false, false},
    {"save_snapshot", "main", "https://localhost:5210/", false, false},
    {"save_snapshot", "main", "http://127.0.0.1:5210/", false, false},
    // Other origins, and addresses dressed up as the panel's.
    {"save_snapshot", "main", "http://app.velmo.pro/", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro:8443/", false, false},
    {"save_snapshot", "main", "wss://app.velmo.pro/", false, false},
    {"save_snapshot", "main", "https://other.test/", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro@other.test/", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro:443@other.test/", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro.other.test/", false, false},
    {"save_snapshot", "main", "https://sub.app.velmo.pro/", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro./", false, false},
    {"save_snapshot", "main", "https://app-velmo.pro/", false, false},
    {"save_snapshot", "main", "https://other.test/app.velmo.pro", false, false},
    {"save_snapshot", "main", "https://other.test/?next=https://app.velmo.pro", false, false},
    {"save_snapshot", "main", "https://other.test#https://app.velmo.pro", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro\\@other.test/", false, false},
    {"save_snapshot", "main", "blob:https://app.velmo.pro/1f2e", false, false},
    {"save_snapshot", "main", "about:blank", false, false},
    {"save_snapshot", "main", "data:text/html,<script>x</script>", false, false},
    {"save_snapshot", "main", "javascript:tressio.invoke('save_snapshot')", false, false},
    {"save_snapshot", "main", "file:///tmp/index.html", false, false},
    {"save_snapshot", "main", "https://app.velmo.pro:99999/", false, false},
    {"save_snapshot", "main", "", false, false},
    {"save_snapshot", "main", "garbage", false, false},
    // Only the window labelled exactly "main".
    {"load_snapshot", "Main", launch_page, false, false},
    {"load_snapshot", "main2", launch_page, false, false},
    {"load_snapshot", "main ", launch_page, false, false},
    {"load_snapshot", "", launch_page, false, false},
    {"load_snapshot", "*", launch_page, false, false},
    {"load_snapshot", std::string_view("main\0x", 6), launch_page, false, false},
    {"save_snapshot", "settings", panel_page, false, false},
    // The window may be shown and focused but not changed.
    {"window.show", "main", panel_page, true, true},
    {"window.set_focus", "main", panel_page, true, true},
    {"window.set_focus", "main", dev_page, false, true},
    {"window.is_visible", "main", launch_page, true, true},
    {"window.close", "main", panel_page, false, false},
    {"window.hide", "main", panel_page, false, false},
    {"window.set_size", "main", panel_page, false, false},
    {"window.set_position", "main", dev_page, false, false},
    // Notifications from the panel.
    {"notification.notify", "main", panel_page, true, true},
    {"notification.request_permission", "main", panel_page, true, true},
    {"notification.notify", "main", "https://other.test/", false, false},
    // No shortcuts at all.
    {"global_shortcut.register", "main", panel_page, false, false},
    {"global_shortcut.unregister_all", "main", launch_page, false, false},
    // Unknown names, and near misses of known ones.
    {"", "main", launch_page, false, false},
    {"SAVE_SNAPSHOT", "main", launch_page, false, false},
    {"save_snapshot ", "main", launch_page, false, false},
    {"saveSnapshot", "main", launch_page, false, false},
    {"window.*", "main", launch_page, false, false},
    {"window", "main", launch_page, false, false},
    {std::string_view("window.show\0", 12), "main", launch_page, false, false},
};

TEST_F(MainWindowGrant, AcceptsAndRefusesCalls) {
    for (const Call& call : calls) {
        SCOPED_TRACE(printable(call.name) + " in " + printable(call.label) + " from " + printable(call.url));
        EXPECT_EQ(release_allows(call.name, call.label, call.url), call.release) << "release build";
        EXPECT_EQ(dev_allows(call.name, call.label, call.url), call.dev) << "development build";
    }
}

TEST_F(MainWindowGrant, GrantsEveryListedOperationInEveryContext) {
    for (std::string_view name : app::granted_operations()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dev_allows(name, "main", launch_page));
        EXPECT_TRUE(dev_allows(name, "main", panel_page));
        EXPECT_TRUE(dev_allows(name, "main", dev_page));
        EXPECT_FALSE(release_allows(name, "main", dev_page));
        EXPECT_FALSE(dev_allows(name, "main", "https://other.test/"));
        EXPECT_FALSE(dev_allows(name, "main-2", launch_page));
    }
}

TEST_F(MainWindowGrant, RefusesTheOperationsItLeavesOut) {
    for (std::string_view name : app::refused_operations()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dev_allows(name, "main", launch_page));
        EXPECT_FALSE(dev_allows(name, "main", panel_page));
        EXPECT_FALSE(dev_allows(name, "main", dev_page));
    }
}

TEST_F(MainWindowGrant, ListsContextsInOrder) {
    using Kind = PageContext::Kind;
    ASSERT_EQ(m_release.front().contexts.size(), 2u);
    ASSERT_EQ(m_dev.front().contexts.size(), 3u);
    for (const Grant& grant : {m_release.front(), m_dev.front()}) {
        EXPECT_EQ(grant.window_pattern, "main");
        EXPECT_EQ(grant.contexts[0].kind, Kind::local);
        EXPECT_EQ(grant.contexts[1].kind, Kind::remote);
        EXPECT_EQ(grant.contexts[1].url_pattern, production_url);
    }
    EXPECT_EQ(m_dev.front().contexts[2].kind, Kind::remote);
    EXPECT_EQ(m_dev.front().contexts[2].url_pattern, dev_url);
}

TEST(MainWindowGrantNames, HoldTwoCommandsAndTheServiceOperations) {
    const Grant grant = app::main_window_grant(production_url, "");
    const std::set<std::string_view> allowed(grant.allowed.begin(), grant.allowed.end());
    EXPECT_EQ(allowed.size(), grant.allowed.size()) << "duplicate names";
    EXPECT_EQ(app::granted_operations().size(), 110u);
    EXPECT_EQ(grant.allowed.size(), 112u);
    EXPECT_TRUE(allowed.contains("save_snapshot"));
    EXPECT_TRUE(allowed.contains("load_snapshot"));

    const std::set<std::string_view> services = {"app",       "event", "image",   "menu",   "path",
                                                 "resources", "tray",  "webview", "window", "notification"};
    const auto is_snake = [](std::string_view text) {
        return !text.empty() && text.front() != '_' && text.back() != '_' &&
               std::all_of(text.begin(), text.end(),
                           [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
    };
    for (std::string_view name : app::granted_operations()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(allowed.contains(name));
        const std::size_t dot = name.find('.');
        ASSERT_NE(dot, std::string_view::npos);
        EXPECT_TRUE(services.contains(name.substr(0, dot)));
        EXPECT_TRUE(is_snake(name.substr(dot + 1)));
    }
    for (std::string_view name : app::refused_operations()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(allowed.contains(name));
    }
}

TEST(MainWindowGrantNames, RefusedListCoversEveryShortcutOperation) {
    const auto refused = app::refused_operations();
    for (std::string_view name :
         {"global_shortcut.register", "global_shortcut.register_all", "global_shortcut.unregister",
          "global_shortcut.unregister_all", "global_shortcut.is_registered"}) {
        EXPECT_NE(std::find(refused.begin(), refused.end(), name), refused.end()) << name;
    }
}

// Tests point the admin address at a plain-HTTP loopback server.
TEST(TestAdminAddress, CoversOnlyThatServer) {
    const std::vector<Grant> grants{app::main_window_grant("http://127.0.0.1:47810", "")};
    const auto allows = [&](std::string_view url) {
        return is_call_allowed(grants, "save_snapshot", "main", DocumentAt(url));
    };
    EXPECT_TRUE(allows("http://127.0.0.1:47810/panel.html?case=save#x"));
    EXPECT_TRUE(allows("http://127.0.0.1:47810"));
    EXPECT_TRUE(allows(launch_page));
    EXPECT_FALSE(allows("http://127.0.0.1:47811/panel.html"));
    EXPECT_FALSE(allows("http://127.0.0.1/panel.html"));
    EXPECT_FALSE(allows("https://127.0.0.1:47810/panel.html"));
    EXPECT_FALSE(allows("http://localhost:47810/panel.html"));
    EXPECT_FALSE(allows(production_url));
}

// The matching rules on grants other than the main window's.
TEST(CallCheck, MatchesWindowLabelsAsGlobs) {
    const Grant grant{"editor-[0-9]*", {{PageContext::Kind::local, {}}}, {"op"}};
    const std::vector<Grant> grants{grant};
    EXPECT_TRUE(is_call_allowed(grants, "op", "editor-1", DocumentAt(launch_page)));
    EXPECT_TRUE(is_call_allowed(grants, "op", "editor-42x", DocumentAt(launch_page)));
    EXPECT_FALSE(is_call_allowed(grants, "op", "editor-", DocumentAt(launch_page)));
    EXPECT_FALSE(is_call_allowed(grants, "op", "editor-x", DocumentAt(launch_page)));
    EXPECT_FALSE(is_call_allowed(grants, "op", std::string_view("editor-1\0", 9), DocumentAt(launch_page)));
}

TEST(CallCheck, MatchesPathQueryAndFragmentAsGlobs) {
    struct Case {
        std::string_view pattern;
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://x.test/admin/*", "https://x.test/admin/users", true},
        {"https://x.test/admin/*", "https://x.test/admin/", true},
        {"https://x.test/admin/*", "https://x.test/admin", false},
        {"https://x.test/admin/*", "https://x.test/public", false},
        {"https://x.test/admin/*", "https://x.test/admin/a?q#f", true},
        {"https://x.test/page?tab=*", "https://x.test/page?tab=2", true},
        {"https://x.test/page?tab=*", "https://x.test/page", false},
        {"https://x.test/page?", "https://x.test/page", true},
        {"https://x.test/page?", "https://x.test/page?x", false},
        {"https://x.test/*#", "https://x.test/a", true},
        {"https://x.test/*#", "https://x.test/a#b", false},
        {"https://x.test/p#s[0-9]", "https://x.test/p#s7", true},
        {"https://x.test/p#s[0-9]", "https://x.test/p#sx", false},
        {"https://x.test", "https://x.test:443/anything?at=all#really", true},
        {"https://x.test/", "https://x.test/anything?at=all#really", true},
        {"https://x.test/", "http://x.test/", false},
        {"not a pattern", "https://x.test/", false},
        {"", "https://x.test/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.url));
        const std::vector<Grant> grants{Grant{"*", {{PageContext::Kind::remote, std::string(c.pattern)}}, {"op"}}};
        EXPECT_EQ(is_call_allowed(grants, "op", "any", DocumentAt(c.url)), c.allowed);
    }
}

TEST(CallCheck, LocalPagesMatchOnlyLocalContexts) {
    const std::vector<Grant> remote_only{Grant{"main", {{PageContext::Kind::remote, "tressio://localhost"}}, {"op"}}};
    EXPECT_FALSE(is_call_allowed(remote_only, "op", "main", DocumentAt(launch_page)));
    const std::vector<Grant> local_only{Grant{"main", {{PageContext::Kind::local, {}}}, {"op"}}};
    EXPECT_FALSE(is_call_allowed(local_only, "op", "main", DocumentAt(panel_page)));
}

TEST(CallCheck, AnyOneGrantSuffices) {
    const std::vector<Grant> grants{
        Grant{"a", {{PageContext::Kind::local, {}}}, {"first"}},
        Grant{"b", {{PageContext::Kind::remote, std::string(production_url)}}, {"first", "second"}},
    };
    EXPECT_TRUE(is_call_allowed(grants, "first", "a", DocumentAt(launch_page)));
    EXPECT_TRUE(is_call_allowed(grants, "first", "b", DocumentAt(panel_page)));
    EXPECT_TRUE(is_call_allowed(grants, "second", "b", DocumentAt(panel_page)));
    EXPECT_FALSE(is_call_allowed(grants, "second", "a", DocumentAt(launch_page)));
    EXPECT_FALSE(is_call_allowed(grants, "first", "a", DocumentAt(panel_page)));
    EXPECT_FALSE(is_call_allowed(grants, "first", "b", DocumentAt(launch_page)));
    EXPECT_FALSE(is_call_allowed({}, "first", "a", DocumentAt(launch_page)));
}

// The document's own origin decides as much as its address: a sandboxed document has an
// opaque origin whatever its address, and an address and origin that disagree are no context.
TEST(CallCheck, TakesTheDocumentsOriginIntoAccount) {
    struct Case {
        std::string_view url;
        std::string_view origin;
        bool allowed;
    };
    const Case cases[] = {
        {launch_page, "tressio://localhost", true},
        {panel_page, "https://app.velmo.pro", true},
        {panel_page, "https://app.velmo.pro:443", true},
        {panel_page, "HTTPS://APP.VELMO.PRO", true},
        {launch_page, "null", false},
        {panel_page, "null", false},
        {panel_page, "", false},
        {panel_page, "https://evil.example", false},
        {panel_page, "https://app.velmo.pro:8443", false},
        {panel_page, "http://app.velmo.pro", false},
        {panel_page, "https://app.velmo.pro/", false},
        {panel_page, "https://app.velmo.pro/calendar", false},
        {panel_page, "https://user@app.velmo.pro", false},
        {"https://evil.example/", "https://app.velmo.pro", false},
        {"about:blank", "https://app.velmo.pro", false},
        {"", "https://app.velmo.pro", false},
    };
    const std::vector<Grant> grants{app::main_window_grant(production_url, "")};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " with origin " + printable(c.origin));
        EXPECT_EQ(is_call_allowed(grants, "load_snapshot", "main", DocumentAt(c.url, c.origin)), c.allowed);
    }
}

TEST(RefusalText, NamesTheCommand) {
    EXPECT_EQ(shell::refusal_text("window.close"), "Command window.close not allowed by ACL");
    EXPECT_EQ(shell::refusal_text("save_snapshot"), "Command save_snapshot not allowed by ACL");
}

}  // namespace
}  // namespace tressio
