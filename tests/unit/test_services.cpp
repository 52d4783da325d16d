#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "fake_ports.h"
#include "fake_shell.h"
#include "shell/host/bridge.h"
#include "shell/services/builtin_services.h"
#include "shell/services/geometry.h"
#include "shell/services/notification_service.h"
#include "shell/services/paths.h"

namespace tressio::test {
namespace {

using namespace shell::services;

// The shell's own services and the notification service, as the program runs them.
std::vector<std::unique_ptr<shell::Service>> all_services(ImageCodec& images, DesktopPort& desktop, MenuPort& menus,
                                                          TrayPort& trays) {
    auto shared = std::make_shared<SharedState>();
    auto services = make_builtin_services({images, desktop, menus, trays}, shared);
    services.push_back(make_notification_service(std::make_unique<NoNotificationServer>(), shared));
    return services;
}

class Services : public testing::Test {
protected:
    Answer call(std::string name, Json args, std::string label = "main", std::uint64_t document = 1) {
        RecordingResponder responder;
        shell::CommandCall command{std::move(name), std::move(args), std::move(label), "tressio://localhost/",
                                   document};
        if (shell::Service* service = shell::service_for(m_services, command.name))
            service->handle(m_app, command, responder);
        EXPECT_EQ(responder.answers().size(), 1u) << command.name;
        return responder.answers().empty() ? Answer{} : responder.answers().front();
    }

    NoImages m_images;
    FixedDesktop m_desktop;
    FakeMenus m_menus;
    FakeTrays m_trays;
    std::vector<std::unique_ptr<shell::Service>> m_services = all_services(m_images, m_desktop, m_menus, m_trays);
    FakeApplication m_app;
    FakeWindow& m_main = m_app.add_window("main");
};

// Every operation a service answers is one a grant could name, and its page-side interface
// offers it.
TEST_F(Services, AnswerOnlyCatalogueOperationsAndOfferEachOnThePage) {
    std::set<std::string_view> catalogue;
    for (auto list : {app::granted_operations(), app::refused_operations()})
        catalogue.insert(list.begin(), list.end());
    std::set<std::string> answered;
    for (const auto& service : m_services) {
        for (const std::string& name : service->operations()) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(catalogue.contains(name));
            EXPECT_THAT(std::string(service->page_script()), testing::HasSubstr("\"" + name + "\""));
            answered.insert(name);
        }
    }
    // Every granted operation has a handler.
    for (std::string_view name : app::granted_operations())
        EXPECT_TRUE(answered.contains(std::string(name))) << name;
}

TEST_F(Services, ArgumentErrorsNameTheKeyAndTheOperation) {
    EXPECT_EQ(call("path.join", {{"paths", "a"}}),
              rejected("invalid args `paths` for command `path.join`: expected a list"));
    EXPECT_EQ(call("path.join", {{"paths", {"a", 1}}}),
              rejected("invalid args `paths` for command `path.join`: expected a list of strings"));
    EXPECT_EQ(call("event.emit", Json::object()),
              rejected("invalid args `event` for command `event.emit`: expected a string"));
    EXPECT_EQ(call("image.from_rgba", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}),
              rejected("invalid args `rgba` for command `image.from_rgba`: expected a list of bytes (integers from 0 "
                       "to 255)"));
    EXPECT_EQ(call("image.from_bytes", {{"bytes", {1, 2}}}), rejected("the image cannot be read: no decoder here"));
}

TEST_F(Services, HandlesBelongToTheWindowWhosePageMadeThemUntilItGoesAway) {
    FakeWindow& other = m_app.add_window("other");
    const Answer made = call("image.from_rgba", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    ASSERT_TRUE(made.resolved);
    EXPECT_EQ(call("image.size", {{"rid", made.value}}), resolved(Json{{"width", 1}, {"height", 1}}));
    EXPECT_FALSE(call("image.size", {{"rid", made.value}}, "other").resolved);
    EXPECT_FALSE(call("resources.close", {{"rid", made.value}}, "other").resolved);

    for (const auto& service : m_services)
        service->page_replaced(m_app, m_main);
    EXPECT_FALSE(call("image.size", {{"rid", made.value}}).resolved);
    (void)other;
}

// Each side is checked before their product, which could overflow; image.rgba hands back the
// pixels of an image of at most 1 megapixel.
TEST_F(Services, ImageSizesAreCheckedSideBySide) {
    const std::string too_large = "invalid args `%s` for command `image.from_rgba`: expected a positive size of at most "
                                  "64 megapixels";
    struct Case {
        std::int64_t width;
        std::int64_t height;
        std::string side;
    };
    const Case cases[] = {
        {std::int64_t{1} << 32, std::int64_t{1} << 32, "width"},  // the product wraps to 0
        {std::int64_t{1} << 31, 2, "width"},
        {1, std::int64_t{1} << 62, "height"},
        {3, (std::int64_t{1} << 62) / 3 + 1, "height"},  // the product wraps to a small number
        {8193, 8193, "height"},
        {0, 1, "width"},
        {1, -1, "height"},
    };
    for (const Case& c : cases) {
        std::string error = too_large;
        error.replace(error.find("%s"), 2, c.side);
        EXPECT_EQ(call("image.from_rgba", {{"rgba", Json::array()}, {"width", c.width}, {"height", c.height}}),
                  rejected(error))
            << c.width << "×" << c.height;
    }

    for (const auto& [width, answered] : {std::pair{1024, true}, std::pair{1025, false}}) {
        const Answer made = call("image.from_rgba", {{"rgba", std::vector<int>(std::size_t(width) * 1024 * 4, 7)},
                                                     {"width", width},
                                                     {"height", 1024}});
        ASSERT_TRUE(made.resolved) << made.text;
        const Answer pixels = call("image.rgba", {{"rid", made.value}});
        if (answered)
            EXPECT_EQ(pixels.value.size(), std::size_t(width) * 1024 * 4);
        else
            EXPECT_EQ(pixels, rejected("the image is too large to hand back: image.rgba answers for images of at "
                                       "most 1 megapixel"));
    }
}

// "event:<document>=<listener ids>:<message>" as the fake window records one delivery.
std::string delivery(const std::vector<std::pair<std::uint64_t, std::vector<Json>>>& documents,
                     std::string_view event, const Json& payload) {
    std::string text = "event:";
    for (std::size_t d = 0; d < documents.size(); ++d) {
        text += (d ? ";" : "") + std::to_string(documents[d].first) + "=";
        for (std::size_t i = 0; i < documents[d].second.size(); ++i)
            text += (i ? "," : "") + documents[d].second[i].dump();
    }
    return text + ":" + EventBus::event_message(event, payload);
}

TEST_F(Services, EventsReachListenersOfTheirEventAndTarget) {
    FakeWindow& other = m_app.add_window("other");
    const Answer everyone = call("event.listen", {{"event", "ping"}});
    const Answer only_other = call("event.listen", {{"event", "ping"}, {"target", "other"}}, "other", 7);
    call("event.listen", {{"event", "pong"}}, "other", 7);
    call("event.emit", {{"event", "ping"}, {"payload", 1}});
    call("event.emit_to", {{"event", "ping"}, {"target", "other"}, {"payload", 2}});
    EXPECT_EQ(m_main.calls(), (std::vector<std::string>{delivery({{1, {everyone.value}}}, "ping", 1)}));
    EXPECT_EQ(other.calls(), (std::vector<std::string>{delivery({{7, {only_other.value}}}, "ping", 2)}));
    EXPECT_EQ(call("event.unlisten", {{"id", everyone.value}}, "other"), resolved(false));
    EXPECT_EQ(call("event.unlisten", {{"id", everyone.value}}), resolved(true));
}

// Each listener's events go to the document that registered it, never to another document
// of the same window (the page that frames it, or one that took its frame over).
TEST_F(Services, EventsGoOnlyToTheDocumentThatListens) {
    const Answer in_panel = call("event.listen", {{"event", "day"}}, "main", 11);
    const Answer in_frame = call("app.add_listener", {{"event", "day"}}, "main", 12);
    call("event.emit", {{"event", "day"}, {"payload", "secret"}}, "main", 13);
    EXPECT_EQ(m_main.calls(),
              (std::vector<std::string>{delivery({{11, {in_panel.value}}, {12, {in_frame.value}}}, "day", "secret")}));
}

// However many listeners hear an event, the window gets it once, its payload encoded once,
// with each document's listeners in the order they were registered.
TEST_F(Services, AnEventReachesAllItsListenersInOneDelivery) {
    FakeWindow& other = m_app.add_window("other");
    std::vector<Json> panel, frame;
    for (int i = 0; i < 300; ++i) {
        panel.push_back(call("event.listen", {{"event", "day"}}, "main", 1).value);
        frame.push_back(call("event.listen", {{"event", "day"}}, "main", 2).value);
    }
    const Json other_listener = call("event.listen", {{"event", "day"}}, "other", 3).value;
    call("event.listen", {{"event", "night"}}, "main", 1);
    const Json payload{{"items", std::string(1 << 20, 'x')}};
    call("event.emit", {{"event", "day"}, {"payload", payload}});
    EXPECT_EQ(m_main.calls(), (std::vector<std::string>{delivery({{1, panel}, {2, frame}}, "day", payload)}));
    EXPECT_EQ(other.calls(), (std::vector<std::string>{delivery({{3, {other_listener}}}, "day", payload)}));
}

// A page's listeners are counted across all its documents and every way of listening; another
// page has a count of its own, and a removed listener makes room for one more.
TEST_F(Services, APageHasAtMost1024Listeners) {
    const std::string too_many =
        "the page has too many event listeners: at most 1024 at once; remove some with unlisten";
    Json first;
    for (int i = 0; i < 1022; ++i) {
        const Answer made = call("event.listen", {{"event", "e" + std::to_string(i % 7)}}, "main", 1 + i % 3);
        ASSERT_TRUE(made.resolved) << i << " " << made.text;
        if (i == 0)
            first = made.value;
    }
    ASSERT_TRUE(call("app.add_listener", {{"event", "window:shown"}}, "main", 4).resolved);
    ASSERT_TRUE(call("notification.register_listener", {}, "main", 5).resolved);
    const std::vector<std::pair<std::string, Json>> refused = {
        {"event.listen", {{"event", "day"}}},
        {"event.listen", {{"event", "day"}, {"target", "other"}}},
        {"app.add_listener", {{"event", "day"}}},
        {"notification.register_listener", Json::object()},
    };
    for (const auto& [name, args] : refused)
        EXPECT_EQ(call(name, args, "main", 6), rejected(too_many)) << name;
    m_app.add_window("other");
    EXPECT_TRUE(call("event.listen", {{"event", "day"}}, "other", 1).resolved);
    EXPECT_EQ(call("event.unlisten", {{"id", first}}), resolved(true));
    EXPECT_TRUE(call("event.listen", {{"event", "day"}}, "main", 6).resolved);
    EXPECT_EQ(call("event.listen", {{"event", "day"}}, "main", 6), rejected(too_many));
}

// A frame's document that another replaced loses its listeners then; the page's other
// documents, and another window's document of the same number, keep theirs.
TEST_F(Services, AReplacedDocumentsListenersAreForgotten) {
    FakeWindow& other = m_app.add_window("other");
    std::vector<Json> replaced;
    for (int i = 0; i < 1023; ++i)
        replaced.push_back(call("event.listen", {{"event", "day"}}, "main", 2).value);
    const Json panel = call("event.listen", {{"event", "day"}}, "main", 1).value;
    const Json other_frame = call("event.listen", {{"event", "day"}}, "other", 2).value;
    EXPECT_FALSE(call("event.listen", {{"event", "day"}}, "main", 3).resolved) << "the page is full";

    shell::WindowEvent event{shell::WindowEvent::Kind::frame_document_replaced};
    event.document = 2;
    for (const auto& service : m_services)
        service->window_event(m_app, m_main, event);
    std::vector<Json> next;
    for (int i = 0; i < 1000; ++i)
        next.push_back(call("event.listen", {{"event", "day"}}, "main", 3).value);
    call("event.emit", {{"event", "day"}, {"payload", 1}});
    EXPECT_EQ(m_main.calls(), (std::vector<std::string>{delivery({{1, {panel}}, {3, next}}, "day", 1)}));
    EXPECT_EQ(other.calls(), (std::vector<std::string>{delivery({{2, {other_frame}}}, "day", 1)}));
    EXPECT_EQ(call("event.unlisten", {{"id", replaced.front()}}), resolved(false));
}

TEST_F(Services, WindowReadsComeFromTheCallingWindow) {
    m_main.state().inner = {{10, 20}, {1280, 860}};
    m_main.state().outer = {{8, 0}, {1284, 882}};
    m_main.state().title = "Трессио";
    m_app.m_monitors = {{"left", {0, 0}, {1920, 1080}, 1}, {"right", {1920, 0}, {2560, 1440}, 2}};
    EXPECT_EQ(call("window.inner_position", {}), resolved(Json{{"x", 10}, {"y", 20}}));
    EXPECT_EQ(call("window.outer_size", {}), resolved(Json{{"width", 1284}, {"height", 882}}));
    EXPECT_EQ(call("window.title", {}), resolved("Трессио"));
    EXPECT_EQ(call("window.current_monitor", {}).value.at("name"), "left");
    EXPECT_EQ(call("window.monitor_from_point", {{"x", 2000}, {"y", 5}}).value.at("name"), "right");
    EXPECT_EQ(call("window.monitor_from_point", {{"x", -1}, {"y", 5}}), resolved(nullptr));
    EXPECT_EQ(call("window.toggle_maximize", {}), resolved(nullptr));
    EXPECT_EQ(call("window.is_maximized", {}), resolved(true));
    EXPECT_EQ(call("window.is_visible", {}, "gone"), rejected("window not found: gone"));
}

TEST(MonitorOf, TakesTheMonitorHoldingMostOfTheArea) {
    const std::vector<shell::Monitor> monitors{{"a", {0, 0}, {1000, 1000}, 1}, {"b", {1000, 0}, {1000, 1000}, 1}};
    struct Case {
        shell::Rect area;
        std::string expected;  // empty: none
    };
    const Case cases[] = {
        {{{100, 100}, {200, 200}}, "a"},  {{{900, 100}, {300, 200}}, "b"}, {{{700, 100}, {400, 200}}, "a"},
        {{{-500, -500}, {100, 100}}, ""}, {{{3000, 0}, {10, 10}}, ""},
    };
    for (const Case& c : cases) {
        const auto monitor = monitor_of(monitors, c.area);
        EXPECT_EQ(monitor ? monitor->name : "", c.expected) << c.area.position.x << "," << c.area.position.y;
    }
}

TEST(Paths, ArithmeticOnText) {
    struct Case {
        std::string got;
        std::string expected;
    };
    const std::vector<std::string> parts{"a", "", "b/", "../c"};
    const std::vector<std::string> absolute_last{"x", "/root", "y"};
    const std::vector<std::string> none;
    const Case cases[] = {
        {normalize_path("/a//b/../c/."), "/a/c"},
        {normalize_path("a/../../b"), "../b"},
        {normalize_path("/../x"), "/x"},
        {normalize_path(""), "."},
        {normalize_path("a/b/"), "a/b/"},
        {normalize_path("./"), "./"},
        {join_paths(parts), "a/c"},
        {join_paths(none), "."},
        {resolve_paths(parts, "/work"), "/work/a/c"},
        {resolve_paths(absolute_last, "/work"), "/root/y"},
        {resolve_paths(none, "/work"), "/work"},
        {path_dirname("/a/b/c.txt"), "/a/b"},
        {path_dirname("/a"), "/"},
        {path_dirname("a"), "."},
        {path_dirname("/a/b//"), "/a"},
        {path_extname("/a/b/c.tar.gz"), ".gz"},
        {path_extname("/a/.profile"), ""},
        {path_extname("/a/b."), "."},
        {path_extname("/a.d/b"), ""},
        {path_basename("/a/b/c.txt"), "c.txt"},
        {path_basename("/a/b/c.txt", ".txt"), "c"},
        {path_basename(".txt", ".txt"), ".txt"},
        {path_basename("/a/b/"), "b"},
        {path_basename("/"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(resolve_paths(std::vector<std::string>{"/", "a", "", "/b", "c"}, "/work"), "/b/c");

    // Many parts (how the cost grows with them is measured in bench/bench_paths.cpp).
    const std::vector<std::string> many(300'000, "a");
    EXPECT_EQ(resolve_paths(many, "/work").size(), 5 + 300'000 * 2);

    EXPECT_TRUE(path_is_absolute("/a"));
    EXPECT_FALSE(path_is_absolute("a/b"));
    EXPECT_FALSE(path_is_absolute(""));
}

}  // namespace
}  // namespace tressio::test
