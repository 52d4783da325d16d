// A bridge call as page script could send it: any command name and argument bytes, from
// the panel's own page. Input fields: command name, then the argument text.

#include <cstdlib>
#include <memory>
#include <vector>

#include "../unit/fake_shell.h"
#include "app/permissions.h"
#include "fuzz_input.h"
#include "shell/bridge.h"
#include "shell/json.h"
#include "shell/utf8.h"

namespace {

using namespace tressio;

struct Fixture {
    Fixture() {
        for (const char* name : {"window", "notification", "app", "event", "path", "webview", "image", "resources"})
            services.push_back(std::make_unique<test::FakeService>(name));
    }
    test::FakeApplication app;
    std::vector<shell::Grant> grants{app::main_window_grant("https://app.velmo.pro", "")};
    shell::CommandDispatcher dispatcher = [](shell::Application&, const shell::CommandCall& call,
                                             shell::Responder& responder) {
        if (call.name != "save_snapshot" && call.name != "load_snapshot")
            return shell::Dispatch::not_handled;
        responder.resolve(call.args);
        return shell::Dispatch::handled;
    };
    std::vector<std::unique_ptr<shell::Service>> services;
};

bool is_whole(std::string_view text) {
    return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    fuzz::FuzzInput input(data, size);
    const std::string_view command = input.field();
    const std::string_view args = input.rest();

    if (auto escape = find_unpaired_surrogate(args)) {
        if (escape->size() != 6 || (*escape)[0] != '\\' || args.find(*escape) == std::string_view::npos)
            std::abort();
    }

    test::RecordingResponder responder;
    const shell::BridgeTargets targets{fixture.grants, fixture.dispatcher, fixture.services};
    const shell::CallingDocument panel{"https://app.velmo.pro/calendar", "https://app.velmo.pro"};
    shell::handle_bridge_call(fixture.app, targets, "main", panel, command, args, responder);

    // Every call gets one answer; a name that is not whole text is never run.
    if (responder.answers().size() != 1)
        std::abort();
    if (responder.answers().front().resolved && (!is_whole(command) || !is_whole(args)))
        std::abort();
    return 0;
}
