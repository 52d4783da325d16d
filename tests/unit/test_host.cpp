// The host's wiring over a back end that records what it is asked and lets the test play the
// toolkit's part: the loop starting, window events, bridge calls, the desktop's requests.

#include "shell/host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_ports.h"
#include "fake_shell.h"

namespace tressio::test {
namespace {

using Calls = std::vector<std::string>;

// Back end calls and the handlers of the tests append to one shared list, so a single comparison
// checks their order across both sides. Callbacks the host hands over are kept in public members,
// and a test fires them when it wants the event to happen.
class FakeBackend final : public shell::Backend {
public:
    explicit FakeBackend(Calls& calls) : m_calls(calls) {}

    shell::services::ImageCodec& images() override { return m_images; }
    shell::services::DesktopPort& desktop() override { return m_desktop; }
    shell::services::MenuPort& menus() override { return m_menus; }
    shell::services::TrayPort& trays() override { return trays_port; }
    std::unique_ptr<shell::services::NotificationPort> make_notifications() override {
        m_calls.push_back("notifications");
        return std::make_unique<NoNotificationServer>();
    }
    // Only the number of accelerators is recorded, so one accelerator gives "shortcuts:1". The
    // sink is kept for a test to call as if the key had been pressed.
    Result<std::unique_ptr<shell::HeldShortcuts>> take_shortcuts(const std::vector<shell::Accelerator>& accelerators,
                                                                 const std::vector<shell::ShortcutName>&,
                                                                 shell::ShortcutSink sink,
                                                                 shell::ShortcutReachHandler) override {
        m_calls.push_back("shortcuts:" + std::to_string(accelerators.size()));
        shortcut_sink = std::move(sink);
        return std::make_unique<shell::HeldShortcuts>();
    }
    void set_page_scripts(std::vector<std::string> scripts) override {
        m_calls.push_back("scripts:" + std::to_string(scripts.size()));
    }
    // Windows are held through unique_ptr, so the returned reference stays valid when the vector
    // grows. It ends with destroy().
    shell::Window& open_window(const shell::WindowConfig& config, const std::string& url,
                               shell::NavigationPolicy) override {
        m_calls.push_back("open:" + config.label + ":" + url);
        m_windows.push_back(std::make_unique<FakeWindow>(config.label));
        return *m_windows.back();
    }
    // Built anew on each call, so a window removed by destroy() is missing from the next answer.
    std::vector<shell::Window*> windows() override {
        std::vector<shell::Window*> alive;
        for (const auto& window : m_windows)
            alive.push_back(window.get());
        return alive;
    }
    // Stores the callback without running it: the first page counts as loaded only when the test
    // calls first_load.
    void after_first_load(shell::Window& window, std::function<void()> then) override {
        m_calls.push_back("after_first_load:" + window.label());
        first_load = std::move(then);
    }
    // Calls act before returning, so in the list the handler's entry directly follows "answer:".
    void answer_request(const shell::DesktopRequest& request,
                        const std::function<void(const shell::Activation&)>& act) override {
        m_calls.push_back("answer:" + request.startup_id);
        // As the back end reads what the launcher handed over: here every launch was at time 7.
        act(shell::Activation{7, request.activation_token});
    }
    std::vector<shell::Monitor> monitors() const override { return {}; }
    std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
    shell::Point cursor_position() const override { return {}; }
    // Returns whatever files holds at the moment, so assigning to that member plays an upgrade on
    // disk.
    shell::RunningFiles running_files() override { return files; }
    void watch_running_files(std::function<void()> check) override { check_files = std::move(check); }
    // Records the delay and starts no timer; a test makes the later check itself through
    // check_files.
    void check_files_after(std::chrono::seconds delay) override {
        m_calls.push_back("check_after:" + std::to_string(delay.count()));
    }
    std::chrono::seconds since_user_input() const override { return idle; }
    // Returns at once instead of looping, which lets a test deliver the loop's events by hand
    // after run().
    void run() override { m_calls.push_back("run"); }
    void quit() override { m_calls.push_back("quit"); }
    void announce_restart() override { m_calls.push_back("announce_restart"); }
    void open_file(const std::string& path) override { m_calls.push_back("open_file:" + path); }
    void show_in_folder(const std::string& path) override { m_calls.push_back("show_in_folder:" + path); }

    // Finds the window by address, not by label. References to it dangle afterwards.
    void destroy(FakeWindow& window) {
        std::erase_if(m_windows, [&](const auto& each) { return each.get() == &window; });
    }
    FakeWindow& window(std::size_t index) { return *m_windows.at(index); }

    FakeTrays trays_port;
    shell::ShortcutSink shortcut_sink;
    std::function<void()> first_load;
    shell::RunningFiles files{{"/usr/bin/tressio-desktop", shell::FileIdentity{1, 10, 100}}};
    std::function<void()> check_files;
    std::chrono::seconds idle{0};

private:
    Calls& m_calls;
    NoImages m_images;
    FixedDesktop m_desktop;
    FakeMenus m_menus;
    std::vector<std::unique_ptr<FakeWindow>> m_windows;
};

// The one back end the next Host::create opens, and where the host's events go.
FakeBackend* g_backend = nullptr;
// Replaced at each create, so a test that builds several applications in a row speaks to the
// newest.
shell::HostEvents* g_events = nullptr;
// open_fake is a free function and cannot see the fixture; SetUp points this at the current test's
// list.
Calls* g_calls = nullptr;

// The raw pointer is taken before the move, since ownership passes to the caller with the returned
// OpenedBackend.
Result<shell::OpenedBackend> open_fake(const shell::BackendSetup&, shell::HostEvents& events) {
    g_events = &events;
    auto backend = std::make_unique<FakeBackend>(*g_calls);
    g_backend = backend.get();
    return shell::OpenedBackend{std::move(backend)};
}

class Host : public testing::Test {
protected:
    void SetUp() override { g_calls = &m_calls; }

    // Moves m_registrations into the host, so a test fills them in beforehand and has to set them
    // again before a second call. Returns null when creation failed, which is why callers assert
    // on the result first.
    std::unique_ptr<shell::RunningApplication> create(std::optional<std::string> restart_state = std::nullopt) {
        shell::Configuration configuration;
        configuration.identifier = "ru.tressio.desktop";
        configuration.windows.push_back(shell::WindowConfig{});
        configuration.windows.back().label = "main";
        configuration.windows.back().url = "index.html";
        // Grants two commands to local pages in the window "main". The bridge test relies on
        // app.version being absent here.
        configuration.grants.push_back(
            shell::Grant{"main", {{shell::PageContext::Kind::local, {}}}, {"save_snapshot", "app.identifier"}});
        auto app = shell::Host::create(std::move(m_registrations), std::move(configuration), open_fake,
                                       std::move(restart_state));
        // The error text is read only when the expectation fails, because the macro evaluates the
        // streamed part only then.
        EXPECT_TRUE(app.ok()) << app.error().text;
        return app ? std::move(*app) : nullptr;
    }

    Calls m_calls;
    shell::Registrations m_registrations;
};

// Follows a start through three stages: creation, the loop becoming ready, and the first page
// load. Requests from the desktop that come before the last stage are held and then answered in
// the order they arrived.
TEST_F(Host, OpensTheWindowsThenRunsTheSetupAndAnswersRequestsOnceTheFirstPageIsUp) {
    m_registrations.notifications = true;
    m_registrations.shortcuts.accelerators = {shell::parse_accelerator("Ctrl+1", shell::Accelerator::control).value()};
    // Records how many windows exist when the setup runs; "setup:1" shows that the configured
    // window is already open.
    m_registrations.setup = [&](shell::Application& app) {
        m_calls.push_back("setup:" + std::to_string(app.window_labels().size()));
    };
    const auto heard = [](const shell::Activation& activation) {
        return ":" + std::to_string(activation.server_time) + ":" + activation.token;
    };
    m_registrations.activation_handler = [&](shell::Application&, const shell::Activation& activation) {
        m_calls.push_back("activated" + heard(activation));
    };
    m_registrations.action_handler = [&](shell::Application&, std::string_view action,
                                         const shell::Activation& activation) {
        m_calls.push_back("action:" + std::string(action) + heard(activation));
    };
    auto app = create();
    ASSERT_TRUE(app);
    // The shell's services and the notifications, each with its page script after the bridge's,
    // the global shortcuts' page interface among them; the shortcuts taken last.
    EXPECT_EQ(m_calls, (Calls{"notifications", "scripts:12", "shortcuts:1"}));

    m_calls.clear();
    EXPECT_EQ(app->run(), 0);
    // Comes before the loop is ready, while the one below comes after it but before the page has
    // loaded. Neither may appear in the list yet.
    g_events->desktop_request({"calendar", "launcher_TIME5", {}});
    g_events->loop_ready();
    g_events->desktop_request({std::nullopt, {}, {}});
    EXPECT_EQ(m_calls, (Calls{"run", "open:main:tressio://localhost/index.html", "setup:1", "after_first_load:main"}));

    m_calls.clear();
    ASSERT_TRUE(g_backend->first_load);
    g_backend->first_load();
    // Once the page is up a request is answered straight away. This one has a token but no startup
    // id, giving "answer:" and then "action:cash:7:wayland-token", whereas the request without an
    // action went to the activation handler.
    g_events->desktop_request({"cash", {}, "wayland-token"});
    EXPECT_EQ(m_calls, (Calls{"answer:launcher_TIME5", "action:calendar:7:", "answer:", "activated:7:", "answer:",
                              "action:cash:7:wayland-token"}));
}

// The check looks at both the page's origin and the command. A granted command from another origin
// is refused, and so is an ungranted one from a local page.
TEST_F(Host, ABridgeCallIsCheckedThenReachesTheDispatcherOrItsService) {
    // Resolves with "saved", so an answer of that text proves the call came this far.
    // app.identifier is answered with the configured identifier instead.
    m_registrations.dispatcher = [&](shell::Application&, const shell::CommandCall& call, shell::Responder& responder) {
        m_calls.push_back("dispatch:" + call.name);
        responder.resolve("saved");
        return shell::Dispatch::handled;
    };
    auto app = create();
    ASSERT_TRUE(app);
    g_events->loop_ready();
    FakeWindow& main = g_backend->window(0);

    const struct {
        const char* origin;
        const char* command;
        Answer answer;
    } cases[] = {
        {"tressio://localhost", "save_snapshot", resolved("saved")},
        {"tressio://localhost", "app.identifier", resolved("ru.tressio.desktop")},
        {"https://other.example", "save_snapshot", rejected("Command save_snapshot not allowed by ACL")},
        {"tressio://localhost", "app.version", rejected("Command app.version not allowed by ACL")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " " + c.command);
        const std::string url = std::string(c.origin) + "/index.html";
        // A fresh responder for each case, so the comparison also shows that the call was answered
        // exactly once.
        RecordingResponder responder;
        g_events->bridge_call(main, {{url, c.origin, 1}, c.command, "{}", 0}, responder);
        EXPECT_EQ(responder.answers(), std::vector<Answer>{c.answer});
    }
    // Two cases name save_snapshot, but the one from the foreign origin must be turned away before
    // the dispatcher.
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "dispatch:save_snapshot"), 1);
}

// Both kinds of icon report through one activate callback, and the icon's id decides who hears the
// event.
TEST_F(Host, TheProgramsTrayItemAndThePagesShareTheTrayPortEachHearingItsOwnItems) {
    auto app = create();
    ASSERT_TRUE(app);
    std::vector<std::string> heard;
    shell::TrayItem item;
    ASSERT_TRUE(item.menu.append(shell::make_menu_item("open", "Открыть", true, std::nullopt).value()));
    item.on_menu_event = [&](shell::Application&, const shell::MenuEvent& event) { heard.push_back(event.id); };
    ASSERT_TRUE(app->create_tray_item(std::move(item)));

    FakeTrays& trays = g_backend->trays_port;
    ASSERT_EQ(trays.shown.count(shell::services::program_tray), 1u);
    EXPECT_EQ(trays.shown[shell::services::program_tray].menu_entries.at(0).text, "Открыть");
    // The callback has to be set before it is called below; an empty std::function would throw.
    ASSERT_TRUE(trays.activate);
    trays.activate(shell::services::program_tray, "open");
    // An item of a page's icon goes to the tray service, which knows no icon 7: nothing happens.
    trays.activate(7, "open");
    // The same entry id was activated on two icons, yet the program hears it once, for its own
    // icon.
    EXPECT_EQ(heard, std::vector<std::string>{"open"});
}

TEST_F(Host, TheRunEndsWithTheLastWindowAndTheShortcutsReachTheProgram) {
    std::vector<std::string> pressed;
    m_registrations.shortcuts.accelerators = {shell::parse_accelerator("Ctrl+2", shell::Accelerator::control).value()};
    m_registrations.shortcuts.on_shortcut = [&](shell::Application& app, const shell::Accelerator& accelerator,
                                                 shell::ShortcutState, const shell::Activation& activation) {
        pressed.push_back(shell::to_string(accelerator) + " in " + app.configuration().identifier + " at " +
                          std::to_string(activation.server_time) + activation.token);
    };
    auto app = create();
    ASSERT_TRUE(app);
    g_events->loop_ready();
    // The time and token are joined without a separator, so 31 and "-token" read as "31-token" in
    // the expected text.
    g_backend->shortcut_sink(shell::parse_accelerator("Ctrl+2", shell::Accelerator::control).value(),
                             shell::ShortcutState::pressed, shell::Activation{31, "-token"});
    EXPECT_EQ(pressed, std::vector<std::string>{"Ctrl+2 in ru.tressio.desktop at 31-token"});

    m_calls.clear();
    FakeWindow& main = g_backend->window(0);
    // Hiding the only window must not end the run; only its destruction does.
    shell::WindowEvent hidden{shell::WindowEvent::Kind::hidden};
    g_events->window_event(main, hidden);
    EXPECT_EQ(m_calls, Calls{});
    // The window leaves the back end's list before the event is sent, so windows() is already
    // empty when the host handles it. The reference main is dead from here on, and a separate
    // object with the same label stands in for it in the event.
    g_backend->destroy(main);
    FakeWindow gone("main");
    shell::WindowEvent destroyed{shell::WindowEvent::Kind::destroyed};
    g_events->window_event(gone, destroyed);
    EXPECT_EQ(m_calls, Calls{"quit"});
}

// The user's quit asks each page first: it ends only once every page let it go, and a quit the
// user stayed from is replaced by the next one.
TEST_F(Host, TheUsersQuitWaitsForEveryPageToLetGo) {
    auto app = create();
    ASSERT_TRUE(app);
    g_events->loop_ready();
    FakeWindow& main = g_backend->window(0);
    m_calls.clear();
    app->exit_when_pages_let_go(0);
    EXPECT_EQ(main.calls().back(), "ask_to_leave");
    EXPECT_EQ(m_calls, Calls{});  // the page asks the user, who stays: no answer comes

    // The first request is still unanswered. A single "quit" after let_go shows that the new
    // request took its place rather than adding a second one.
    app->exit_when_pages_let_go(0);
    main.let_go();
    EXPECT_EQ(m_calls, Calls{"quit"});
}

}  // namespace
}  // namespace tressio::test

namespace tressio::test {
namespace {

// Same path as the fake's initial files with one number changed, 10 to 11, which is enough to
// count as an upgrade.
const shell::RunningFiles upgraded_files{{"/usr/bin/tressio-desktop", shell::FileIdentity{1, 11, 100}}};

// The run never reaches run() here: a restart would start the test program again.
TEST_F(Host, UpgradedFilesRestartOnceTheShownWindowIsLeftAloneAndItsPageLetsGo) {
    // The handler only leaves a mark in the list, so its place before "announce_restart" and
    // "quit" can be checked.
    m_registrations.upgrade_restart_handler = [&] { m_calls.push_back("restart"); };
    auto app = create();
    // The check must have been registered during create, before the loop is ready.
    ASSERT_TRUE(app && g_backend->check_files);
    g_events->loop_ready();
    FakeWindow& window = g_backend->window(0);
    // A shown window has to wait for the user to be idle; a hidden one would not.
    window.state().visible = true;
    g_backend->idle = std::chrono::seconds(100);
    m_calls.clear();

    g_backend->check_files();
    EXPECT_EQ(m_calls, Calls{}) << "the same files";
    g_backend->files = upgraded_files;
    // The user has been idle for 100 of the 300 seconds, so 200 are left, and one more second
    // makes the expected 201.
    g_backend->check_files();
    // In use: looked at again once it may have been left alone for five minutes.
    EXPECT_EQ(m_calls, Calls{"check_after:201"});
    // The zoom call dates from the window's opening; the page has not been asked to leave yet.
    EXPECT_EQ(window.calls(), std::vector<std::string>{"zoom:1.000000"});

    // Exactly 300 seconds already counts as left alone.
    g_backend->idle = std::chrono::seconds(300);
    g_backend->check_files();
    // The question to the page is still open, so a second check must neither ask again nor
    // schedule another look.
    g_backend->check_files();
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"zoom:1.000000", "ask_to_leave"})) << "asked once";
    EXPECT_EQ(m_calls, Calls{"check_after:201"});
    window.let_go();
    EXPECT_EQ(m_calls, (Calls{"check_after:201", "restart", "announce_restart", "quit"}));
}

// A web process that has to start (the page's ended, or the window goes between the program's
// pages and the web's) restarts the program at once, though the window is shown and in use.
TEST_F(Host, AWebProcessThatMustStartAfterAnUpgradeIsTheRestartsNotTheProgramsToRecover) {
    for (const auto kind : {shell::PageEvent::Kind::web_process_ended, shell::PageEvent::Kind::site_changing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        m_calls.clear();
        // create() moved the previous round's registrations away, so each round starts from empty
        // ones.
        m_registrations = {};
        m_registrations.upgrade_restart_handler = [&] { m_calls.push_back("restart"); };
        m_registrations.page_event_handler = [&](shell::Window&, shell::PageEvent&) { m_calls.push_back("page"); };
        auto app = create();
        ASSERT_TRUE(app);
        g_events->loop_ready();
        FakeWindow& window = g_backend->window(0);
        window.state().visible = true;
        shell::PageEvent event{kind};
        m_calls.clear();

        // With unchanged files the event belongs to the program: its handler hears it and nothing
        // is held back.
        g_events->page_event(window, event);
        EXPECT_EQ(m_calls, Calls{"page"});
        EXPECT_FALSE(event.held_back);
        g_backend->files = upgraded_files;
        // After the upgrade the handler is not called again, so "page" stays in the list once.
        // Only a change of site is held back, as a web process that has ended leaves nothing to
        // hold.
        g_events->page_event(window, event);
        EXPECT_EQ(event.held_back, kind == shell::PageEvent::Kind::site_changing) << "the old page stays meanwhile";
        window.let_go();
        EXPECT_EQ(m_calls, (Calls{"page", "restart", "announce_restart", "quit"}));
    }
}

TEST_F(Host, ARestartOpensTheWindowAsLeftAndNeverRestartsForTheSameFilesAgain) {
    m_registrations.upgrade_restart_handler = [&] { m_calls.push_back("restart"); };
    shell::RestartState state;
    // A window left hidden lets the later restart go ahead without waiting for idle time, which is
    // still zero in this test.
    state.shown = false;
    state.url = "http://127.0.0.1:47810/cash";
    // Differs from the files the fake reports at creation, so this run begins on the old ones.
    state.restarted_for = upgraded_files;
    auto app = create(shell::encode_restart_state(state));
    ASSERT_TRUE(app);
    m_calls.clear();
    g_events->loop_ready();
    // The saved address takes the place of the configured index.html.
    EXPECT_EQ(m_calls.at(0), "open:main:http://127.0.0.1:47810/cash");

    // This run started on the old files (say the engine's library was not yet in place); the
    // files it restarted for are no reason to restart once more.
    m_calls.clear();
    g_backend->files = upgraded_files;
    // Nothing at all is recorded, not even a delayed check.
    g_backend->check_files();
    EXPECT_EQ(m_calls, Calls{});
    // The number 12 matches neither the starting files nor those already restarted for, so this is
    // a new upgrade.
    g_backend->files = {{"/usr/bin/tressio-desktop", shell::FileIdentity{1, 12, 100}}};
    g_backend->check_files();
    // Even a hidden window's page has to let go before the program restarts.
    g_backend->window(0).let_go();
    EXPECT_EQ(m_calls, (Calls{"restart", "announce_restart", "quit"})) << "hidden: at once";
}

}  // namespace
}  // namespace tressio::test
