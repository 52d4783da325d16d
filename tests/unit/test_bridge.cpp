/*
 * Sends calls through shell::handle_bridge_call as a page would and checks the one answer each
 * gets. Bridge::call supplies the grants, a dispatcher that serves save_snapshot and whatever
 * services a test has added. A call has to pass the checks on its caller, its name and its
 * arguments before the dispatcher or a service sees it, and m_dispatched and the fake windows
 * record what got through. The helpers between the tests build argument texts that sit exactly on
 * a limit or just past it.
 */
#include "shell/host/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "calling_document.h"
#include "fake_shell.h"
#include "shell/host/bridge_limits.h"
#include "shell/services/builtin_services.h"

namespace tressio::test {
namespace {

using Calls = std::vector<std::string>;

constexpr std::string_view launch_page = "tressio://localhost/index.html";
// Has the origin that m_grants is built with; a refused case below differs from it only in the
// port.
constexpr std::string_view panel_page = "http://127.0.0.1:47810/calendar";

class Bridge : public testing::Test {
protected:
    // Calls the bridge from `page` in the window `label`; the one answer it gives.
    Answer call(std::string_view command, std::string_view args, std::string_view label = "main",
                std::string_view page = launch_page, std::size_t withheld_length = 0) {
        // Lives only as long as this call, so the answer has to be given before handle_bridge_call
        // returns.
        RecordingResponder responder;
        shell::BridgeTargets targets{m_grants, m_dispatcher, m_services};
        shell::handle_bridge_call(m_app, targets, label, DocumentAt(page), command, args, responder, withheld_length);
        // Catches a call answered twice as well as one left without an answer. The test goes on
        // after a failure, which is why the next line guards front() against an empty list.
        EXPECT_EQ(responder.answers().size(), 1u) << command;
        return responder.answers().empty() ? Answer{} : responder.answers().front();
    }

    // The returned reference stays valid when more services are added: the vector may move its
    // pointers, but the service itself stays where it is on the heap.
    FakeService& add_service(std::string name) {
        m_services.push_back(std::make_unique<FakeService>(std::move(name)));
        return static_cast<FakeService&>(*m_services.back());
    }

    FakeApplication m_app;
    // Initialised from m_app, so it must stay declared after it; members are set up in the order
    // of their declaration.
    FakeWindow& m_main = m_app.add_window("main");
    std::vector<shell::Grant> m_grants{app::main_window_grant("http://127.0.0.1:47810", "")};
    std::vector<shell::CommandCall> m_dispatched;
    // Stands in for the program's own commands. It serves save_snapshot alone and reports
    // everything else as not handled, which leaves the bridge free to ask the services or to
    // reject the call as unknown.
    shell::CommandDispatcher m_dispatcher = [this](shell::Application&, const shell::CommandCall& call,
                                                   shell::Responder& responder) {
        if (call.name != "save_snapshot")
            return shell::Dispatch::not_handled;
        m_dispatched.push_back(call);
        // The answer is given before handled is returned: whoever claims a call also owes its
        // answer.
        responder.resolve("dispatched");
        return shell::Dispatch::handled;
    };
    std::vector<std::unique_ptr<shell::Service>> m_services;
};

// Each case misses the grant in one way: a command that is not granted, another window, a foreign
// origin, another port, a name in different case, or an unknown name. The arguments are well
// formed throughout, so the refusal cannot come from them.
TEST_F(Bridge, RefusedCallsNeverReachTheDispatcher) {
    struct Case {
        std::string_view command;
        std::string_view label;
        std::string_view page;
    };
    const Case cases[] = {
        {"window.close", "main", launch_page},
        {"window.hide", "main", panel_page},
        {"global_shortcut.register", "main", launch_page},
        {"save_snapshot", "other", launch_page},
        {"save_snapshot", "main", "https://evil.example/calendar"},
        {"save_snapshot", "main", "http://127.0.0.1:47811/calendar"},
        {"Save_Snapshot", "main", launch_page},
        {"delete_everything", "main", launch_page},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.command, R"({"json":"{}"})", c.label, c.page),
                  rejected("Command " + std::string(c.command) + " not allowed by ACL"))
            << c.command << " from " << c.page;
    }
    EXPECT_TRUE(m_dispatched.empty());
    EXPECT_TRUE(m_main.calls().empty());
}

TEST_F(Bridge, MalformedCallsAreRejectedBeforeAnythingRuns) {
    // Arguments must be an object: arrays, numbers, strings and null are valid JSON and still
    // rejected, just like broken text. The last case has good arguments and an empty name.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"save_snapshot", "[]"},   {"save_snapshot", "5"},   {"save_snapshot", R"("text")"},
        {"save_snapshot", "null"}, {"save_snapshot", "{"},   {"save_snapshot", R"({"json": })"},
        {"window.show", "[1]"},    {"", R"({"json":"{}"})"},
    };
    for (const auto& [command, args] : cases) {
        Answer answer = call(command, args);
        EXPECT_FALSE(answer.resolved) << command << " " << args;
        // The wording is left open here; a rejection only has to say something.
        EXPECT_FALSE(answer.text.empty());
    }
    EXPECT_TRUE(m_dispatched.empty());
    EXPECT_TRUE(m_main.calls().empty());
}

// Names and argument texts arrive as the page's bytes: nothing may cut them short.
TEST_F(Bridge, MalformedNamesAndTextsAreRefusedWhole) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view error;
    };
    // The sv suffix keeps the bytes after a NUL, which a plain literal would lose on its way into
    // a string_view. Cut at the NUL, the first name would be the granted load_snapshot and the
    // first bad argument text a complete object, so both would pass. The bytes ed a0 80 and ed b0
    // 80 encode surrogates, and ff occurs nowhere in UTF-8.
    const Case cases[] = {
        {"load_snapshot\0x"sv, "{}", "invalid bridge call: the command name is malformed"},
        {"save_snapshot\0"sv, R"({"json":"x"})", "invalid bridge call: the command name is malformed"},
        {"save_snapshot\xed\xa0\x80", R"({"json":"x"})", "invalid bridge call: the command name is malformed"},
        {"save_snapshot\xff", R"({"json":"x"})", "invalid bridge call: the command name is malformed"},
        {"save_snapshot", "{\"json\":\"x\"}\0{\"json\":\"y\"}"sv,
         "invalid bridge call: the arguments of save_snapshot are malformed: they are not UTF-8 text"},
        {"save_snapshot", "{\"json\":\"\xed\xb0\x80\"}",
         "invalid bridge call: the arguments of save_snapshot are malformed: they are not UTF-8 text"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the unprintable bytes of the name, so a failing case can be
        // recognised.
        SCOPED_TRACE(testing::PrintToString(std::string(c.command)) + " " + std::string(c.args));
        EXPECT_EQ(call(c.command, c.args), rejected(std::string(c.error)));
    }
    EXPECT_TRUE(m_dispatched.empty());
}

// The outer object is the first level and arrays supply the others: nested(2) gives
// {"json":"x","deep":[0]}. `levels` must be at least 1, because levels - 1 is unsigned and would
// wrap. `inside` is inserted as raw JSON, so a string has to bring its own quotes.
std::string nested(std::size_t levels, std::string_view inside = "0") {
    return "{\"json\":\"x\",\"deep\":" + std::string(levels - 1, '[') + std::string(inside) +
           std::string(levels - 1, ']') + "}";
}

// The same with objects in one another.
std::string objects(std::size_t levels) {
    std::string text = R"({"json":"x","deep":)";
    // Opens levels - 1 objects inside the outer one, and the closing braces count them all:
    // objects(2) gives {"json":"x","deep":{"a":0}}.
    for (std::size_t level = 1; level < levels; ++level)
        text += R"({"a":)";
    return text + "0" + std::string(levels, '}');
}

// A call whose text holds `count` values: the object, its text and empty objects.
std::string values(std::size_t count) {
    std::string text = R"({"json":"x","items":[)";
    // Starts at 3 because the outer object, the text "x" and the array are values already.
    // values(5) therefore adds two empty objects, with a comma after the first only; keys do not
    // count.
    for (std::size_t value = 3; value < count; ++value)
        text += value + 1 < count ? "{}," : "{}";
    return text + "]}";
}

// A call whose text is exactly `size` bytes long.
std::string of_size(std::size_t size) {
    // The frame alone takes 11 bytes, so of_size(20) holds nine letters. A size below 11 would
    // wrap the unsigned subtraction.
    const std::string frame = R"({"json":""})";
    return R"({"json":")" + std::string(size - frame.size(), 'x') + R"("})";
}

// Nothing about the arguments is looked at before the caller and the name are allowed: a
// refused call gets its refusal whatever its arguments. An allowed one gets the first limit
// its arguments break, named with its value.
TEST_F(Bridge, ArgumentLimitsComeAfterTheCallerAndNameTheLimit) {
    using shell::max_argument_bytes;
    using shell::max_argument_depth;
    using shell::max_command_bytes;
    // The numbers are spelled out instead of being built from the constants, so changing a limit
    // fails here until the message is changed as well. 32 × 1024 × 1024 is 33554432.
    const std::string too_long =
        "invalid bridge call: the arguments of save_snapshot are longer than 33554432 bytes "
        "(32 MiB)";
    const std::string too_deep =
        "invalid bridge call: the arguments of save_snapshot are nested deeper than 128 levels";
    const std::string too_many = "invalid bridge call: the arguments of save_snapshot hold more than 1000000 values";
    const std::string refused = "Command save_snapshot not allowed by ACL";
    const std::string foreign = "https://evil.example/";
    const std::string longest_text = of_size(max_argument_bytes);
    const std::string over_long_text = of_size(max_argument_bytes + 1);
    struct Case {
        std::string_view name;
        std::string command;
        std::string args;
        std::string page;
        // The length of arguments that did not come along with the call; `args` is empty in those
        // cases, and this number alone must lead to the refusal.
        std::size_t withheld;
        std::string error;  // none: dispatched
    };
    const Case cases[] = {
        {"held back, foreign", "save_snapshot", "", foreign, 60'000'000, refused},
        {"too deep, foreign", "save_snapshot", nested(100'000), foreign, 0, refused},
        {"not UTF-8, foreign", "save_snapshot", "{\"json\":\"\xff\"}", foreign, 0, refused},
        {"held back by the extension", "save_snapshot", "", std::string(panel_page), max_argument_bytes + 1, too_long},
        {"sent over the limit all the same", "save_snapshot", over_long_text, std::string(panel_page), 0, too_long},
        {"at the size limit", "save_snapshot", longest_text, std::string(panel_page), 0, ""},
        {"one level too deep", "save_snapshot", nested(max_argument_depth + 1), std::string(launch_page), 0, too_deep},
        {"far too deep", "save_snapshot", nested(1'000'000), std::string(launch_page), 0, too_deep},
        {"objects count as levels", "save_snapshot", objects(max_argument_depth + 1), std::string(launch_page), 0,
         too_deep},
        {"at the depth limit", "save_snapshot", nested(max_argument_depth), std::string(launch_page), 0, ""},
        {"brackets inside strings", "save_snapshot", nested(2, "\"" + std::string(10'000, '[') + "\""),
         std::string(launch_page), 0, ""},
        {"an escaped quote keeps the string open", "save_snapshot", nested(2, R"("\"[[[[\\")"),
         std::string(launch_page), 0, ""},
        {"one value too many", "save_snapshot", values(shell::max_argument_values + 1), std::string(panel_page), 0,
         too_many},
        {"as many values as allowed", "save_snapshot", values(shell::max_argument_values), std::string(panel_page), 0,
         ""},
        {"commas inside strings are no values", "save_snapshot", R"({"json":")" + std::string(2'000'000, ',') + R"("})",
         std::string(panel_page), 0, ""},
        {"name one byte too long", std::string(max_command_bytes + 1, 'x'), "{}", std::string(launch_page), 0,
         "invalid bridge call: the command name is longer than 128 bytes"},
        {"longest name", std::string(max_command_bytes, 'x'), "{}", std::string(launch_page), 0,
         "Command " + std::string(max_command_bytes, 'x') + " not allowed by ACL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = call(c.command, c.args, "main", c.page, c.withheld);
        EXPECT_EQ(answer, c.error.empty() ? resolved("dispatched") : rejected(c.error));
    }
    // One for each case with an empty error; the others must not have reached the dispatcher.
    EXPECT_EQ(m_dispatched.size(), 6u);
}

TEST_F(Bridge, ALoneSurrogateInTheArgumentsIsNamed) {
    // The raw literals pass the escapes on as text, so it is the bridge that has to judge them.
    // The first has a low half with nothing before it, the second a high half followed by a space.
    for (std::string_view json : {R"({"json":"day \udc00"})", R"({"json":"\ud83d and no pair"})"}) {
        SCOPED_TRACE(json);
        Answer answer = call("save_snapshot", json);
        EXPECT_FALSE(answer.resolved);
        EXPECT_THAT(answer.text, testing::HasSubstr("lone UTF-16 surrogate"));
    }
    // A pair is one character, and an escaped backslash before "u" is no escape at all.
    EXPECT_EQ(call("save_snapshot", R"({"json":"\ud83d\ude00 \\udc00"})"), resolved("dispatched"));
    // d83d and de00 combine to 0x10000 + 0x3d × 0x400 + 0x200 = 0x1f600. The doubled backslash
    // becomes a single one, and udc00 after it stays plain letters.
    EXPECT_EQ(m_dispatched.back().args.at("json"), "\U0001F600 \\udc00");
    // Text that breaks off gets a different message, so the surrogate error is not a catch-all for
    // bad JSON.
    EXPECT_THAT(call("save_snapshot", R"({"json": )").text, testing::HasSubstr("are not valid JSON"));
}

TEST_F(Bridge, GrantedNativeCommandGoesToTheDispatcher) {
    for (std::string_view page : {launch_page, panel_page}) {
        EXPECT_EQ(call("save_snapshot", R"({"json":"{\"items\":[]}"})", "main", page), resolved("dispatched"));
        ASSERT_FALSE(m_dispatched.empty());
        // Good only until the next call, which appends to m_dispatched and may move its elements.
        const shell::CommandCall& dispatched = m_dispatched.back();
        EXPECT_EQ(dispatched.name, "save_snapshot");
        // Only the outer text is parsed: the value of "json" is itself JSON and must arrive as an
        // unparsed string.
        EXPECT_EQ(dispatched.args, Json({{"json", "{\"items\":[]}"}}));
        EXPECT_EQ(dispatched.window_label, "main");
        EXPECT_EQ(dispatched.page_url, page);
    }
    // No arguments at all count as an empty object.
    EXPECT_EQ(call("save_snapshot", ""), resolved("dispatched"));
    EXPECT_EQ(m_dispatched.back().args, Json::object());
}

// These names are granted, so they get past the refusal of the earlier tests. The dispatcher does
// not handle them and no service has been added, which yields a different error from the one for a
// missing grant.
TEST_F(Bridge, GrantedCallNobodyServesIsRejected) {
    EXPECT_EQ(call("load_snapshot", "{}"), rejected("unknown command load_snapshot"));
    EXPECT_EQ(call("notification.notify", R"({"title":"x"})"), rejected("unknown command notification.notify"));
    EXPECT_EQ(call("window.is_visible", "{}"), rejected("unknown command window.is_visible"));
}

TEST_F(Bridge, ServiceOperationGoesToItsService) {
    FakeService& notification = add_service("notification");
    FakeService& tray = add_service("tray");
    // The fake service answers with its own name, so the answer shows which of the two was asked.
    EXPECT_EQ(call("notification.notify", R"({"title":"x"})"), resolved("notification"));
    EXPECT_EQ(call("tray.set_tooltip", "{}", "main", panel_page), resolved("tray"));
    EXPECT_EQ(notification.calls(), Calls{"notification.notify"});
    EXPECT_EQ(tray.calls(), Calls{"tray.set_tooltip"});
    EXPECT_TRUE(m_dispatched.empty());
}

TEST_F(Bridge, WindowShowAndFocusActOnTheCallingWindow) {
    m_services.push_back(shell::services::make_window_service());
    // A second window, to show that an operation goes to the window that called and not to all of
    // them.
    FakeWindow& other = m_app.add_window("other");
    EXPECT_EQ(call("window.show", "{}"), resolved(nullptr));
    EXPECT_EQ(call("window.set_focus", "{}", "main", panel_page), resolved(nullptr));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(m_main.calls(), (Calls{"show", "set_focus"}));
    EXPECT_TRUE(other.calls().empty());

    // From here on the window reports failure, which must reach the page as a rejection and not as
    // a resolved null.
    m_main.fail_operations();
    EXPECT_EQ(call("window.show", "{}"), rejected("window operation failed"));
}

}  // namespace
}  // namespace tressio::test
