// The notification service's bookkeeping against a notification server that answers when
// the test says so.

#include <gtest/gtest.h>

#include <deque>

#include "fake_shell.h"
#include "shell/services/notification_service.h"

namespace tressio::test {
namespace {

using shell::services::NotificationClosed;
using shell::services::NotificationEvents;
using shell::services::NotificationPort;
using shell::services::NotificationRequest;

// Stands in for the notification server. show() keeps the request and parks its callback instead
// of answering, so a test can look at the service's state between the request and the answer it
// gives with answer().
class FakeNotificationServer : public NotificationPort {
public:
    // invoke_action, click and close_on_screen all go through these callbacks, so they need a
    // service that has already registered its events here.
    void set_events(NotificationEvents events) override { m_events = std::move(events); }
    void show(const NotificationRequest& request, Shown shown) override {
        requests.push_back(request);
        m_waiting.push_back(std::move(shown));
    }
    // Just records the id and sends no closed event back. When an id vanishes from get_active
    // after remove_active or cancel, the service dropped it by itself, without waiting for the
    // server to confirm.
    void close(std::uint32_t id) override { closed.push_back(id); }

    // Answers the oldest Notify call still waiting.
    void answer(Result<std::uint32_t> id) {
        // Keeps front() off an empty deque, which would be undefined behaviour. A failed ASSERT
        // returns from answer() alone, so the calling test runs on.
        ASSERT_FALSE(m_waiting.empty());
        // The callback is moved out and its slot popped before it runs, so one that leads to
        // another show() finds the queue already consistent.
        Shown shown = std::move(m_waiting.front());
        m_waiting.pop_front();
        shown(std::move(id));
    }
    void invoke_action(std::uint32_t id, const std::string& action) { m_events.action_invoked(id, action); }
    // The id is the server's, not the one the page knows. The click test looks for the token in
    // the window's set_focus call.
    void click(std::uint32_t id, std::string activation_token = {}) { m_events.clicked(id, {0, activation_token}); }
    void close_on_screen(std::uint32_t id) { m_events.closed(id, NotificationClosed::dismissed); }

    std::vector<NotificationRequest> requests;
    std::vector<std::uint32_t> closed;

private:
    NotificationEvents m_events;
    std::deque<Shown> m_waiting;
};

// Gives each test a fresh application with one window, "main", and an initialized service that
// talks to the fake server. Tests act as the page through call() and answer_of(), and as the
// desktop through server.
class NotificationServiceTest : public testing::Test {
protected:
    NotificationServiceTest() {
        auto port = std::make_unique<FakeNotificationServer>();
        // The service takes ownership of the port, so this raw pointer is taken before the move
        // and is valid just as long as that service lives. A test that replaces service has to
        // point server at the new port too.
        server = port.get();
        service = shell::services::make_notification_service(std::move(port), shared);
        // Set before initialize() and before any call. The first test expects this name back as
        // the request's app_name.
        app.configuration().package.product_name = "Трессио";
        window = &app.add_window("main");
        EXPECT_TRUE(service->initialize(app));
    }

    // The answers the call got, so far.
    std::shared_ptr<RecordingResponder> call(std::string operation, Json args = Json::object()) {
        // handle() gets a plain reference, yet a notification is answered later, from
        // server->answer(). The responder is therefore shared and also stored in kept, so that it
        // outlives the call even when a test ignores the returned pointer.
        auto responder = std::make_shared<RecordingResponder>();
        // The caller is the "main" window each time. That is why the click test can expect "main"
        // to be raised and the other window to stay untouched.
        const shell::CommandCall command{"notification." + operation, std::move(args), "main", "http://panel.test/"};
        EXPECT_EQ(service->handle(app, command, *responder), shell::Dispatch::handled) << operation;
        kept.push_back(responder);
        return responder;
    }
    // For operations that answer before handle() returns: queries, registrations and refusals. A
    // notify that reaches the server has no answer yet at this point and would fail the size
    // check; use call() and server->answer() for it.
    Answer answer_of(std::string operation, Json args = Json::object()) {
        auto responder = call(std::move(operation), std::move(args));
        EXPECT_EQ(responder->answers().size(), 1u);
        // An unanswered call becomes a rejection, so front() is not called on an empty vector and
        // the caller's comparison fails with a readable text.
        return responder->answers().empty() ? rejected("no answer") : responder->answers().front();
    }
    // Asks the service through get_active, as a page would. The ids are the service's own numbers,
    // not the server's.
    Json active_ids() {
        Json ids = Json::array();
        // The loop binds directly to a member of the returned Answer, which keeps that temporary
        // alive until the loop ends. Putting a function that returns a reference in between would
        // lose this before C++23.
        for (const Json& shown : answer_of("get_active").value)
            ids.push_back(shown["id"]);
        return ids;
    }

    // Members are destroyed in reverse order, so the service goes while shared and app, which it
    // was given, still exist. Keep service below both.
    FakeApplication app;
    FakeWindow* window = nullptr;
    // Held by the fixture as well as the service, so a test can register listeners for any window
    // directly on its event bus.
    std::shared_ptr<shell::services::SharedState> shared = std::make_shared<shell::services::SharedState>();
    FakeNotificationServer* server = nullptr;
    std::unique_ptr<shell::Service> service;
    std::vector<std::shared_ptr<RecordingResponder>> kept;
};

TEST_F(NotificationServiceTest, AnswersOnceTheServerHasShownIt) {
    auto notify = call("notify", {{"title", "Новая запись"}, {"body", "Анна"}, {"silent", true}, {"data", 5}});
    ASSERT_EQ(server->requests.size(), 1u);
    // A reference into the server's vector, good until another notification is requested. The
    // get_active calls below add none.
    const NotificationRequest& request = server->requests[0];
    EXPECT_EQ(request.title, "Новая запись");
    EXPECT_EQ(request.body, "Анна");
    EXPECT_TRUE(request.silent);
    EXPECT_EQ(request.app_name, "Трессио");
    EXPECT_EQ(request.desktop_entry, "ru.tressio.desktop");
    // 0 says that no notification on screen is to be replaced.
    EXPECT_EQ(request.replaces, 0u);
    EXPECT_TRUE(notify->answers().empty()) << "answered before the server did";
    EXPECT_EQ(active_ids(), Json::array()) << "listed before the server showed it";

    server->answer(41u);
    // The page receives 1, the service's own number, although the server called the notification
    // 41. The service has to keep the pair, because pages speak in the first number and the server
    // in the second.
    EXPECT_EQ(notify->answers(), std::vector<Answer>{resolved(1)});
    const Json active = answer_of("get_active").value;
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]["title"], "Новая запись");
    EXPECT_EQ(active[0]["data"], 5);

    // The server reports its own id, 41, and entry 1 has to leave the list.
    server->close_on_screen(41);
    EXPECT_EQ(active_ids(), Json::array());
    EXPECT_EQ(answer_of("get_pending"), resolved(Json::array()));
}

// The error comes back to the page behind a fixed prefix, and the entry that was waiting for the
// server leaves nothing in the active list.
TEST_F(NotificationServiceTest, AFailedShowIsTheCallsError) {
    auto notify = call("show", {{"title", "x"}});
    server->answer(Error{"org.freedesktop.DBus.Error.NoReply"});
    EXPECT_EQ(notify->answers(),
              std::vector<Answer>{rejected("could not show the notification: org.freedesktop.DBus.Error.NoReply")});
    EXPECT_EQ(active_ids(), Json::array());
}

TEST_F(NotificationServiceTest, RefusesBadOptionsWithoutAskingTheServer) {
    // A missing title and one of the wrong type give the same text. The last case is well formed
    // but names an action type that was never registered in this test. answer_of() also proves
    // that each refusal comes at once, without a server answer.
    const struct {
        Json args;
        std::string error;
    } cases[] = {
        {Json::object(), "invalid args `title` for command `notification.notify`: expected a string"},
        {{{"title", 3}}, "invalid args `title` for command `notification.notify`: expected a string"},
        {{{"title", "x"}, {"body", 3}}, "invalid args `body` for command `notification.notify`: expected a string"},
        {{{"title", "x"}, {"id", "a"}}, "invalid args `id` for command `notification.notify`: expected an integer"},
        {{{"title", "x"}, {"action_type_id", "nope"}}, "notification action type not registered: nope"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.args.dump());
        EXPECT_EQ(answer_of("notify", each.args), rejected(each.error));
    }
    EXPECT_TRUE(server->requests.empty());
}

TEST_F(NotificationServiceTest, ASameTagOrIdTakesTheOnScreenPlace) {
    // In each case the first notification has the tag "queue", the page id 1 and the server id 7.
    // A match sends replaces = 7, the server's number, and the page id stays 1. Without a match
    // replaces is 0, the server answers 8 and the second one is listed as 2.
    const struct {
        const char* name;
        Json second;
        std::uint32_t replaces;
        Json active;
    } cases[] = {
        {"same tag", {{"title", "b"}, {"tag", "queue"}}, 7, Json::array({1})},
        {"same id", {{"title", "b"}, {"id", 1}}, 7, Json::array({1})},
        {"other tag", {{"title", "b"}, {"tag", "other"}}, 0, Json::array({1, 2})},
        {"no tag", {{"title", "b"}}, 0, Json::array({1, 2})},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto port = std::make_unique<FakeNotificationServer>();
        server = port.get();
        // A new service per case starts numbering from 1 with nothing on screen, so the expected
        // ids hold whatever case ran before. Assigning it destroys the old service and its port,
        // hence server is moved over first.
        service = shell::services::make_notification_service(std::move(port), shared);
        ASSERT_TRUE(service->initialize(app));

        call("notify", {{"title", "a"}, {"tag", "queue"}});
        server->answer(7u);
        call("notify", each.second);
        ASSERT_EQ(server->requests.size(), 2u);
        EXPECT_EQ(server->requests[1].replaces, each.replaces);
        // A server that replaces a notification keeps its id, so the fake repeats 7 there and
        // gives a new 8 otherwise.
        server->answer(each.replaces ? 7u : 8u);
        EXPECT_EQ(active_ids(), each.active);
        // Replacing must not go through close(), which would take the old one off the screen.
        EXPECT_TRUE(server->closed.empty());
    }
}

// Page ids here are 1 for "a", 10 for "b", which asked for it, and 2 for "c": an id chosen by the
// page does not move the service's own counter. The server's ids are 101, 110 and 102.
TEST_F(NotificationServiceTest, RemoveActiveAndCancelCloseByIdEvenBeforeTheServerAnswered) {
    call("notify", {{"title", "a"}});
    call("notify", {{"title", "b"}, {"id", 10}});
    call("notify", {{"title", "c"}});
    server->answer(101u);
    server->answer(110u);

    // remove_active takes objects with an id, while cancel below takes bare numbers. Both lead to
    // close() with the server's id, here 110 for the page's 10.
    EXPECT_EQ(answer_of("remove_active", {{"notifications", Json::array({Json{{"id", 10}}})}}), resolved(nullptr));
    EXPECT_EQ(server->closed, std::vector<std::uint32_t>{110});
    EXPECT_EQ(active_ids(), Json::array({1}));

    // "c" is still on its way to the server: it is closed as soon as it is shown.
    EXPECT_EQ(answer_of("cancel", {{"notifications", Json::array({2})}}), resolved(nullptr));
    EXPECT_EQ(server->closed, std::vector<std::uint32_t>{110});
    // The late answer brings the server id that close() needed. The service has to remember the
    // cancel until then, or "c" would stay on screen with nobody tracking it.
    server->answer(102u);
    EXPECT_EQ(server->closed, (std::vector<std::uint32_t>{110, 102}));
    EXPECT_EQ(active_ids(), Json::array({1}));

    // Without a list everything still shown is closed. That is just 101; 110 and 102 were closed
    // before and must not be closed twice.
    EXPECT_EQ(answer_of("remove_active"), resolved(nullptr));
    EXPECT_EQ(server->closed, (std::vector<std::uint32_t>{110, 102, 101}));
    EXPECT_EQ(active_ids(), Json::array());

    EXPECT_EQ(answer_of("cancel", {{"notifications", Json::array({"x"})}}),
              rejected("invalid args `notifications` for command `notification.cancel`: expected a list of "
                       "notification ids"));
}

TEST_F(NotificationServiceTest, ActionsOfARegisteredTypeReachTheListener) {
    // The type has to be registered before a notification refers to it, as an unknown
    // action_type_id is refused. The service looks the type up and sends its actions to the server
    // in the registered order.
    const Json types = Json::array({Json{{"id", "visit"},
                                         {"actions", Json::array({Json{{"id", "confirm"}, {"title", "Подтвердить"}},
                                                                  Json{{"id", "call"}, {"title", "Позвонить"}}})}}});
    EXPECT_EQ(answer_of("register_action_types", {{"types", types}}), resolved(nullptr));
    // The value is the listener's id, which is part of the text the window is expected to receive.
    const Answer listener = answer_of("register_listener");
    ASSERT_TRUE(listener.resolved);

    call("notify", {{"title", "Анна, 10:00"}, {"action_type_id", "visit"}});
    ASSERT_EQ(server->requests.size(), 1u);
    const auto& actions = server->requests[0].actions;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].id, "confirm");
    EXPECT_EQ(actions[0].label, "Подтвердить");
    EXPECT_EQ(actions[1].id, "call");
    server->answer(5u);

    server->invoke_action(99, "confirm");  // not one of ours
    EXPECT_TRUE(window->calls().empty());
    server->invoke_action(5, "confirm");
    // The action leaves the notification in the active list, so the payload expected below can be
    // read from there. The event carries the page's id 1, not the server's 5.
    const Json notification = answer_of("get_active").value[0];
    const std::string expected =
        "event:0=" + listener.value.dump() + ":" +
        shell::services::EventBus::event_message(
            "notification:action", Json{{"id", 1}, {"action_id", "confirm"}, {"notification", notification}});
    EXPECT_EQ(window->calls(), std::vector<std::string>{expected});
}

// As in a browser: the page's window comes forward, then the page hears the click, and
// only the page of the window that showed the notification.
TEST_F(NotificationServiceTest, AClickOnTheNotificationBringsItsWindowForwardAndReachesItsPage) {
    FakeWindow& other = app.add_window("other");
    const auto listener = shared->events.listen("main", 0, "notification:click", std::nullopt).value();
    // The second window listens for the same event, so its empty call list shows that delivery
    // depends on who showed the notification, not on who listens.
    ASSERT_TRUE(shared->events.listen("other", 0, "notification:click", std::nullopt));
    call("notify", {{"title", "Новая запись"}, {"data", {{"route", "/calendar/new"}}}});
    server->answer(7u);
    const Json notification = answer_of("get_active").value[0];

    server->click(99);  // not one of ours
    EXPECT_TRUE(window->calls().empty());
    server->click(7, "click-token");
    const std::string delivered =
        "event:0=" + std::to_string(listener) + ":" +
        shell::services::EventBus::event_message("notification:click", Json{{"id", 1}, {"notification", notification}});
    // The whole vector is compared, so the order counts as well: show, then focus with the token
    // from the click, then the event.
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"show", "set_focus:0:click-token", delivered}));
    EXPECT_TRUE(other.calls().empty());
}

TEST_F(NotificationServiceTest, ABatchIsCheckedWholeAndAnswersEveryIdInOrder) {
    // The first entry is valid, yet nothing reaches the server: every entry is checked before any
    // is shown. The refused batch uses up no ids either, since the next one gets 1 and 2.
    EXPECT_EQ(answer_of("batch", {{"notifications", Json::array({Json{{"title", "a"}}, Json{{"body", "no title"}}})}}),
              rejected("invalid args `title` for command `notification.batch`: expected a string"));
    EXPECT_TRUE(server->requests.empty());

    auto batch = call("batch", {{"notifications", Json::array({Json{{"title", "a"}}, Json{{"title", "b"}}})}});
    ASSERT_EQ(server->requests.size(), 2u);
    // One answer out of two leaves the batch waiting. It resolves once, after the last, with the
    // page ids in the order of the list.
    server->answer(1u);
    EXPECT_TRUE(batch->answers().empty());
    server->answer(2u);
    EXPECT_EQ(batch->answers(), std::vector<Answer>{resolved(Json::array({1, 2}))});

    // One failure rejects the whole batch, even though the server did show "d". The page gets a
    // single answer with the error and no list of ids.
    auto failing = call("batch", {{"notifications", Json::array({Json{{"title", "c"}}, Json{{"title", "d"}}})}});
    server->answer(Error{"no server"});
    server->answer(4u);
    EXPECT_EQ(failing->answers(), std::vector<Answer>{rejected("could not show the notification: no server")});
}

TEST_F(NotificationServiceTest, ChannelsAreKeptAndListedBack) {
    EXPECT_EQ(answer_of("create_channel", {{"id", "visits"}, {"name", "Записи"}}), resolved(nullptr));
    EXPECT_EQ(answer_of("create_channel", {{"id", "cash"}, {"name", "Касса"}, {"importance", 3}}), resolved(nullptr));
    // Creating a channel under an existing id replaces it instead of adding a second one, so the
    // list below has "visits" once, with the new name. Fields the page did not give are not filled
    // in when listed.
    EXPECT_EQ(answer_of("create_channel", {{"id", "visits"}, {"name", "Визиты"}}), resolved(nullptr));
    EXPECT_EQ(answer_of("delete_channel", {{"id", "cash"}}), resolved(nullptr));
    EXPECT_EQ(answer_of("list_channels"), resolved(Json::array({Json{{"id", "visits"}, {"name", "Визиты"}}})));
    EXPECT_EQ(answer_of("create_channel", {{"id", "x"}}),
              rejected("invalid args `name` for command `notification.create_channel`: expected a string"));
}

TEST_F(NotificationServiceTest, KeptTextsAreBoundedAtTheirLimits) {
    // Does two jobs: it shows that an id of exactly 4096 bytes can be registered, and it provides
    // the type that the action_type_id case below needs to succeed at its limit.
    const std::string type_id(4096, 't');
    ASSERT_EQ(answer_of("register_action_types", {{"types", Json::array({Json{{"id", type_id}}})}}), resolved(nullptr));
    // {"data":"…","title":"x"} is 23 bytes besides the data.
    const std::size_t largest_data = 262144 - 23;
    // Each limit is tried exactly and one byte over. An empty error stands for the per-field text
    // built in the loop; the two cases with their own text hit the limit on the whole record
    // instead. For the channel, {"description":"…","id":"c","name":"n"} takes 38 bytes besides the
    // description.
    const struct {
        std::string operation;
        std::string key;
        std::size_t limit;
        Json other_args;
        std::string error;
    } cases[] = {
        {"notify", "title", 32768, Json::object(), ""},
        {"notify", "body", 32768, {{"title", "x"}}, ""},
        {"notify", "tag", 4096, {{"title", "x"}}, ""},
        {"notify", "action_type_id", 4096, {{"title", "x"}}, ""},
        {"notify", "data", largest_data, {{"title", "x"}},
         "the notification is longer than 262144 bytes (256 KiB) as JSON text"},
        {"create_channel", "id", 4096, {{"name", "n"}}, ""},
        {"create_channel", "name", 32768, {{"id", "c"}}, ""},
        {"create_channel", "description", 262144 - 38, {{"id", "c"}, {"name", "n"}},
         "the channel is longer than 262144 bytes (256 KiB) as JSON text"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.operation + " " + each.key);
        Json args = each.other_args;
        args[each.key] = std::string(each.limit, 't');
        auto at_limit = call(each.operation, args);
        // A notification is answered after the server has shown it; a channel is answered at once
        // and leaves nothing waiting to be answered.
        if (each.operation == "notify")
            server->answer(1u);
        // at(0) throws if no answer came, which fails the test instead of reading past the end.
        EXPECT_TRUE(at_limit->answers().at(0).resolved) << at_limit->answers().at(0).text;
        args[each.key] = std::string(each.limit + 1, 't');
        const std::string error = each.error.empty() ? "invalid args `" + each.key + "` for command `notification." +
                                                           each.operation + "`: expected a string of at most " +
                                                           std::to_string(each.limit) + " bytes"
                                                     : each.error;
        EXPECT_EQ(answer_of(each.operation, args), rejected(error));
    }
    EXPECT_EQ(answer_of("register_action_types", {{"types", Json::array({Json{{"id", type_id + "t"}}})}}),
              rejected("invalid args `types` for command `notification.register_action_types`: expected a list of "
                       "objects with a text `id` of at most 4096 bytes"));
    // No single text here is too long. Each action takes 49 bytes as JSON, so 30000 of them come
    // to about 1.5 MB and the type as a whole breaks the 256 KiB limit.
    const Json many_actions(std::vector<Json>(30000, Json{{"id", "confirm"}, {"title", "Подтвердить"}}));
    const Json long_type{{"id", "t"}, {"actions", many_actions}};
    EXPECT_EQ(answer_of("register_action_types", {{"types", Json::array({long_type})}}),
              rejected("the action type is longer than 262144 bytes (256 KiB) as JSON text"));
}

TEST_F(NotificationServiceTest, ABatchHoldsAtMostAThousand) {
    const auto batch_of = [](std::size_t count) {
        return Json{{"notifications", std::vector<Json>(count, Json{{"title", "a"}})}};
    };
    // One over the limit is refused before any of the batch reaches the server, so the batch of
    // 1000 after it starts with an empty queue.
    EXPECT_EQ(answer_of("batch", batch_of(1001)),
              rejected("invalid args `notifications` for command `notification.batch`: expected at most 1000 "
                       "notifications in one batch"));
    EXPECT_TRUE(server->requests.empty());
    auto batch = call("batch", batch_of(1000));
    for (std::uint32_t id = 1; id <= 1000; ++id)
        server->answer(id);
    ASSERT_EQ(batch->answers().size(), 1u);
    EXPECT_EQ(batch->answers()[0].value.size(), 1000u);
    EXPECT_EQ(active_ids().size(), 1000u);
}

TEST_F(NotificationServiceTest, NotificationsKeepAtMostTheBudgetUntilTheyClose) {
    const std::string too_much =
        "the page keeps too much text: at most 32 MiB in all its menus, tray icons, notifications, channels and "
        "action types at once; close or remove some";
    const Json largest{{"title", "x"}, {"data", std::string(262144 - 23, 'd')}};
    // Each largest notification is counted as 262144 bytes of text plus 512. 33554432 / 262656
    // gives 127 whole ones and leaves 197120 bytes, too few for another one or for the channel of
    // 250000 bytes tried below.
    const std::size_t fits = (32 << 20) / (262144 + 512);
    for (std::uint32_t shown = 1; shown <= fits; ++shown) {
        call("notify", largest);
        server->answer(shown);
    }
    EXPECT_EQ(answer_of("notify", largest), rejected(too_much));
    // A batch is refused whole, before any of it is shown.
    EXPECT_EQ(answer_of("batch", {{"notifications", Json::array({Json{{"title", "small"}}, largest})}}),
              rejected(too_much));
    // Still 127: neither the refused notification nor the small first entry of the refused batch
    // got to the server.
    EXPECT_EQ(server->requests.size(), fits);
    EXPECT_EQ(answer_of("create_channel", {{"id", "c"}, {"name", "n"}, {"description", std::string(250000, 'd')}}),
              rejected(too_much));

    // Closed by the server, or by the page: its bytes are given back.
    server->close_on_screen(1);
    // The closed one made room for exactly one more, so the next is refused again.
    call("notify", largest);
    server->answer(fits + 1);
    EXPECT_EQ(answer_of("notify", largest), rejected(too_much));
    EXPECT_EQ(answer_of("remove_active"), resolved(nullptr));
    // After remove_active the full 127 fit once more, so every entry's bytes were given back. The
    // server ids go on from 129, so none used before comes up again.
    for (std::uint32_t shown = 1; shown <= fits; ++shown) {
        call("notify", largest);
        server->answer(fits + 1 + shown);
    }
    EXPECT_EQ(active_ids().size(), fits);
}

// Each operation answers without asking the server. One replies with a boolean and the other three
// with the text "granted", so the two forms must not be mixed up.
TEST_F(NotificationServiceTest, PermissionIsAlwaysGranted) {
    EXPECT_EQ(answer_of("is_permission_granted"), resolved(true));
    for (const char* operation : {"request_permission", "permission_state", "check_permissions"})
        EXPECT_EQ(answer_of(operation), resolved("granted")) << operation;
}

}  // namespace
}  // namespace tressio::test
