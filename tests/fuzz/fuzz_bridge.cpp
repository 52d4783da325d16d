// A bridge call as page script could send it: any command name and argument bytes, from
// the panel's own page, from a page of another origin, and with the argument text held back
// as over the size limit. Input fields: command name, then the argument text.
//
// The services that keep what a page gives them (events, menus, tray icons, notifications)
// are the real ones, kept from one input to the next: whatever the calls, the page never
// keeps more text than its budget.

#include <cstdlib>
#include <memory>
#include <vector>

#include "../unit/fake_ports.h"
#include "../unit/fake_shell.h"
#include "app/permissions.h"
#include "fuzz_input.h"
#include "shell/base/json.h"
#include "shell/base/utf8.h"
#include "shell/host/bridge.h"
#include "shell/host/bridge_limits.h"
#include "shell/services/builtin_services.h"
#include "shell/services/notification_service.h"

namespace {

using namespace tressio;

// Shows every notification and keeps it on screen.
class AcceptingNotificationServer final : public shell::services::NotificationPort {
public:
    void set_events(shell::services::NotificationEvents) override {}
    void show(const shell::services::NotificationRequest&, Shown shown) override { shown(m_next++); }
    void close(std::uint32_t) override {}

private:
    std::uint32_t m_next = 1;
};

struct Fixture {
    Fixture() {
        for (const char* name : {"window", "app", "path", "webview", "image"})
            services.push_back(std::make_unique<test::FakeService>(name));
        services.push_back(shell::services::make_event_service(shared));
        services.push_back(shell::services::make_menu_service(shared, menus));
        services.push_back(shell::services::make_tray_service(shared, trays));
        services.push_back(shell::services::make_resources_service(shared));
        services.push_back(
            shell::services::make_notification_service(std::make_unique<AcceptingNotificationServer>(), shared));
        for (auto& service : services)
            (void)service->initialize(app);
    }
    test::FakeApplication app;
    test::FakeWindow& window = app.add_window("main");
    // The ports outlive what the page keeps, which tells them when it goes.
    test::FakeMenus menus;
    test::FakeTrays trays;
    std::shared_ptr<shell::services::SharedState> shared = std::make_shared<shell::services::SharedState>();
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

    const shell::BridgeTargets targets{fixture.grants, fixture.dispatcher, fixture.services};
    const auto answer = [&](const shell::CallingDocument& document, std::string_view text, std::size_t withheld) {
        test::RecordingResponder responder;
        shell::handle_bridge_call(fixture.app, targets, "main", document, command, text, responder, withheld);
        // Every call gets one answer.
        if (responder.answers().size() != 1)
            std::abort();
        return responder.answers().front();
    };

    // A call that runs had a whole name and whole arguments within every limit.
    const test::Answer panel = answer({"https://app.velmo.pro/calendar", "https://app.velmo.pro"}, args, 0);
    if (panel.resolved &&
        (!is_whole(command) || !is_whole(args) || command.size() > shell::max_command_bytes ||
         args.size() > shell::max_argument_bytes ||
         exceeded_json_limit(args, shell::max_argument_depth, shell::max_argument_values) != JsonLimit::none))
        std::abort();

    // A caller of another origin hears only about the name: its arguments are never looked at.
    const test::Answer foreign = answer({"https://evil.example/", "https://evil.example"}, args, 0);
    if (foreign.resolved || (foreign.text != shell::refusal_text(command) &&
                             !foreign.text.starts_with("invalid bridge call: the command name")))
        std::abort();

    if (fixture.shared->resources.kept_bytes("main") > shell::services::ResourceTable::max_kept_bytes)
        std::abort();

    // Text the extension held back never runs.
    if (answer({"https://app.velmo.pro/calendar", "https://app.velmo.pro"}, {}, shell::max_argument_bytes + 1 + size)
            .resolved)
        std::abort();
    return 0;
}
