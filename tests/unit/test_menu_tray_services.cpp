// The menu and tray services over fake ports: the menu model, what the ports are given,
// activations reaching the page, and the end of what a page made.

#include <gtest/gtest.h>

#include <map>

#include "fake_ports.h"
#include "fake_shell.h"
#include "shell/host/bridge.h"
#include "shell/services/builtin_services.h"
#include "shell/services/menu_model.h"

namespace tressio::test {
namespace {

using shell::services::MenuActivation;
using shell::MenuEntry;
using shell::services::TrayDescription;

// Lists the ids depth first, a parent before its children, with the path in front of each child: a
// submenu "visits" holding "quiet" gives "visits", "visits/quiet". The entries passed in get no
// prefix, so a submenu's children can be listed on their own.
std::vector<std::string> ids(const std::vector<shell::MenuEntry>& entries) {
    std::vector<std::string> found;
    for (const shell::MenuEntry& entry : entries) {
        found.push_back(entry.id);
        for (const std::string& child : ids(entry.children))
            found.push_back(entry.id + "/" + child);
    }
    return found;
}

// Runs page commands through four services that share one state, so a handle made by one command
// is known to the next, whichever service answers it. The commands go in as JSON by name; what
// comes out is seen in the answers, in m_menus and m_trays, which keep what the back end was told
// to show, and in the calls recorded by m_main.
class MenuTrayServices : public ::testing::Test {
protected:
    MenuTrayServices() {
        // One state for all four: resources.close must find what menu.new made, and an event
        // listener must hear of a menu activation.
        auto shared = std::make_shared<shell::services::SharedState>();
        m_services.push_back(shell::services::make_event_service(shared));
        m_services.push_back(shell::services::make_menu_service(shared, m_menus));
        m_services.push_back(shell::services::make_resources_service(shared));
        m_services.push_back(shell::services::make_tray_service(shared, m_trays));
        for (auto& service : m_services)
            EXPECT_TRUE(service->initialize(m_app));
    }

    // Sends one command as the page in "main" and returns its answer. The answer is read as soon
    // as handle returns, so a command that replied later would make at(0) throw.
    Answer call(std::string name, Json args) {
        RecordingResponder responder;
        const shell::CommandCall command{name, std::move(args), "main", "http://panel/"};
        shell::Service* service = shell::service_for(m_services, name);
        if (service && service->handle(m_app, command, responder) == shell::Dispatch::handled)
            return responder.answers().at(0);
        // Reached when no service takes the name or the one found does not handle it; the failure
        // is recorded and an empty answer lets the caller go on.
        ADD_FAILURE() << "no service for " << name;
        return {};
    }
    // For commands that must succeed: a rejection fails the test with the command's name and error
    // text. Use call() where the rejection itself is under test.
    Json value(std::string name, Json args) {
        const Answer answer = call(name, std::move(args));
        EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
        return answer.value;
    }
    // Makes an item whose text equals its id and returns its handle. The item belongs to no menu
    // until a command puts it in one.
    std::int64_t item(std::string kind, std::string id) {
        return value("menu.new", {{"kind", kind}, {"id", id}, {"text", id}}).get<std::int64_t>();
    }
    // Ids of the direct items in their order; items inside submenus are not listed.
    std::vector<std::string> item_ids(std::int64_t menu) {
        std::vector<std::string> found;
        for (const Json& each : value("menu.items", {{"rid", menu}}))
            found.push_back(each["id"]);
        return found;
    }
    // Tells each service that the page in the window was replaced. The window stays the same
    // object, so later commands come from the next page under the same label.
    void replace_page() {
        for (auto& service : m_services)
            service->page_replaced(m_app, m_main);
    }

    FakeApplication m_app;
    FakeWindow& m_main = m_app.add_window("main");
    FakeMenus m_menus;
    FakeTrays m_trays;
    // Declared last and so destroyed first, while the application and the fake ports the services
    // work on still exist.
    std::vector<std::unique_ptr<shell::Service>> m_services;
};

TEST_F(MenuTrayServices, ItemsGoWhereTheyAreAskedFor) {
    const auto menu = value("menu.new", Json::object()).get<std::int64_t>();
    const auto a = item("text", "a"), b = item("check", "b"), c = item("separator", "c"), d = item("text", "d");
    // Traced: append gives a, b; prepend gives c, a, b; insert at 2 puts d before the item now at
    // index 2, giving c, a, d, b.
    EXPECT_EQ(call("menu.append", {{"rid", menu}, {"items", {a, b}}}), resolved(nullptr));
    EXPECT_EQ(call("menu.prepend", {{"rid", menu}, {"item", c}}), resolved(nullptr));
    EXPECT_EQ(call("menu.insert", {{"rid", menu}, {"item", d}, {"position", 2}}), resolved(nullptr));
    EXPECT_EQ(item_ids(menu), (std::vector<std::string>{"c", "a", "d", "b"}));

    EXPECT_EQ(call("menu.remove", {{"rid", menu}, {"item", a}}), resolved(true));
    // Removing an item that is not in the menu is no error: the answer says whether something was
    // removed.
    EXPECT_EQ(call("menu.remove", {{"rid", menu}, {"item", a}}), resolved(false));
    EXPECT_EQ(value("menu.remove_at", {{"rid", menu}, {"position", 0}})["id"], "c");
    // A position past the end answers null, where menu.insert rejects one.
    EXPECT_EQ(call("menu.remove_at", {{"rid", menu}, {"position", 5}}), resolved(nullptr));
    EXPECT_EQ(item_ids(menu), (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(value("menu.get", {{"rid", menu}, {"id", "b"}})["kind"], "check");
    // Item a still has its handle, but the search covers only what the menu holds now.
    EXPECT_EQ(call("menu.get", {{"rid", menu}, {"id", "a"}}), resolved(nullptr));
}

TEST_F(MenuTrayServices, TheDefaultMenuIsAStandardLinuxOne) {
    const auto menu = value("menu.create_default", Json::object()).get<std::int64_t>();
    EXPECT_EQ(item_ids(menu), (std::vector<std::string>{"file", "edit"}));
    // The search goes into submenus: "copy" sits in "edit", one level below the menu asked.
    const Json copy = value("menu.get", {{"rid", menu}, {"id", "copy"}});
    EXPECT_EQ(copy["text"], "Копировать");
    EXPECT_EQ(copy["accelerator"], "Ctrl+C");
    // Each item is a handle of the page's own, to change like any other.
    EXPECT_EQ(call("menu.set_enabled", {{"rid", copy["rid"]}, {"enabled", false}}), resolved(nullptr));
    ASSERT_EQ(call("menu.set_as_app_menu", {{"rid", menu}}), resolved(nullptr));
    // bars maps a window's label to a pair: the number an activation has to carry, then the
    // entries shown. Index 1 is "edit", after "file".
    const auto& edit = m_menus.bars.at("main").second.at(1);
    EXPECT_EQ(ids(edit.children),
              (std::vector<std::string>{"undo", "redo", "edit_separator", "cut", "copy", "paste", "select_all"}));
    // Index 4 is "copy", as the separator takes index 2. It was disabled before the menu was
    // installed, so installing has to carry over the current state of each item.
    EXPECT_FALSE(edit.children.at(4).enabled);
    EXPECT_EQ(edit.children.at(4).action, shell::MenuAction::copy);
}

TEST_F(MenuTrayServices, WrongHandlesAndKindsAreRefusedByName) {
    const auto menu = value("menu.new", Json::object()).get<std::int64_t>();
    const auto outer = item("submenu", "outer"), inner = item("submenu", "inner"), text = item("text", "t");
    // With inner inside outer, adding outer to inner would close a loop of two; adding outer to
    // itself is the shortest loop.
    ASSERT_EQ(call("menu.append", {{"rid", outer}, {"item", inner}}), resolved(nullptr));
    const std::string items_error = "expected handles of menu items, none of them a menu or holding this menu";
    // Each row has one wrong argument and the rest valid, so the error must name exactly that one.
    // The insert row aims at an empty menu, where 0 is the only valid position and 3 is out of
    // range.
    const struct {
        const char* name;
        Json args;
        std::string error;
    } cases[] = {
        // A menu that holds itself, at any depth, could never be built.
        {"menu.append",
         {{"rid", inner}, {"item", outer}},
         "invalid args `item` for command `menu.append`: " + items_error},
        {"menu.append",
         {{"rid", outer}, {"item", outer}},
         "invalid args `item` for command `menu.append`: " + items_error},
        {"menu.append",
         {{"rid", menu}, {"items", {menu}}},
         "invalid args `items` for command `menu.append`: " + items_error},
        {"menu.append",
         {{"rid", text}, {"item", inner}},
         "invalid args `rid` for command `menu.append`: expected the handle of a menu or submenu"},
        {"menu.insert",
         {{"rid", menu}, {"item", text}, {"position", 3}},
         "invalid args `position` for command `menu.insert`: expected an index from 0 to the number of items"},
        {"menu.set_checked",
         {{"rid", text}, {"checked", true}},
         "invalid args `rid` for command `menu.set_checked`: expected the handle of a check item"},
        {"menu.set_accelerator",
         {{"rid", text}, {"accelerator", "Ctrl+Nope+"}},
         "invalid args `accelerator` for command `menu.set_accelerator`: expected a shortcut such as "
         "\"CmdOrCtrl+Shift+N\""},
        {"menu.new",
         {{"kind", "radio"}},
         "invalid args `kind` for command `menu.new`: expected one of menu, text, check, separator, submenu, icon"},
        {"menu.set_as_window_menu",
         {{"rid", outer}},
         "invalid args `rid` for command `menu.set_as_window_menu`: expected the handle of a menu"},
        {"tray.set_title",
         {{"rid", menu}, {"title", "x"}},
         "invalid args `rid` for command `tray.set_title`: expected the handle of a tray icon"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(call(each.name, each.args), rejected(each.error)) << each.name << " " << each.args.dump();
    // These two commands accept a submenu, unlike menu.set_as_window_menu in the table, which
    // takes only a menu.
    EXPECT_EQ(call("menu.set_as_help_menu", {{"rid", outer}}), resolved(nullptr));
    EXPECT_EQ(call("menu.set_as_window_list_menu", {{"rid", outer}}), resolved(nullptr));
}

TEST_F(MenuTrayServices, AnInstalledMenuFollowsItsItemsAndReachesThePage) {
    // Listening comes first: the activation below is delivered to listeners registered by then,
    // and this handle is part of the delivery.
    const auto listener = value("event.listen", {{"event", "menu:activated"}});
    const auto menu = value("menu.new", Json::object()).get<std::int64_t>();
    const auto sub = item("submenu", "visits"), quiet = item("check", "quiet");
    ASSERT_EQ(call("menu.append", {{"rid", sub}, {"item", quiet}}), resolved(nullptr));
    ASSERT_EQ(call("menu.append", {{"rid", menu}, {"item", sub}}), resolved(nullptr));
    ASSERT_EQ(call("menu.set_as_window_menu", {{"rid", menu}}), resolved(nullptr));
    // The entries are nested as the handles were: quiet went into its submenu before the submenu
    // went into the menu.
    EXPECT_EQ(ids(m_menus.bars.at("main").second), (std::vector<std::string>{"visits", "visits/quiet"}));

    // Nothing installs the menu again after this change; the service itself has to pass the new
    // text to the bar, even for an item one level down.
    ASSERT_EQ(call("menu.set_text", {{"rid", quiet}, {"text", "Без звука"}}), resolved(nullptr));
    EXPECT_EQ(m_menus.bars.at("main").second.at(0).children.at(0).text, "Без звука");

    // Plays the user's click on the check item. It has two effects: the item, made unchecked,
    // becomes checked, and the page gets an event.
    m_menus.activate(MenuActivation{"main", m_menus.bars.at("main").first, "quiet"});
    EXPECT_EQ(value("menu.is_checked", {{"rid", quiet}}), true);
    // The page is told the id of the item and its own handle of the menu, so it can tell two menus
    // with equal ids apart.
    const Json payload{{"id", "quiet"}, {"menu", menu}};
    // The message part comes from EventBus itself, so this test fixes who gets it and with what
    // payload, not the layout of the message.
    const std::string delivery =
        "event:0=" + listener.dump() + ":" + shell::services::EventBus::event_message("menu:activated", payload);
    EXPECT_EQ(m_main.calls(), std::vector<std::string>{delivery});

    // Unknown ids and menus that are not installed reach no one.
    m_menus.activate(MenuActivation{"main", m_menus.bars.at("main").first, "nothing"});
    m_menus.activate(MenuActivation{"main", menu + 100, "quiet"});
    // Still the one delivery from before: neither the unknown id nor the unknown menu number added
    // a call.
    EXPECT_EQ(m_main.calls().size(), 1u);

    replace_page();
    // The bar belonged to the page that made the menu, so it goes with that page even though the
    // window stays.
    EXPECT_TRUE(m_menus.bars.empty());
}

TEST_F(MenuTrayServices, TrayIconsAreThePagesOwnUntilItGoes) {
    const auto menu = value("menu.new", Json::object()).get<std::int64_t>();
    const auto book = item("text", "book");
    ASSERT_EQ(call("menu.append", {{"rid", menu}, {"item", book}}), resolved(nullptr));
    const auto tray =
        value("tray.new", {{"id", "visits"}, {"menu", menu}, {"tooltip", "t"}, {"title", "3"}}).get<std::int64_t>();
    // The id is taken while the first icon lives; a second one with it would make tray.get_by_id
    // ambiguous.
    EXPECT_EQ(call("tray.new", {{"id", "visits"}}),
              rejected("invalid args `id` for command `tray.new`: expected an id no other tray icon of this page has"));
    EXPECT_EQ(call("tray.get_by_id", {{"id", "visits"}}), resolved(tray));
    EXPECT_EQ(m_trays.shown.at(tray).title, "3");
    // The icon is given the expanded entries of the menu, not just its handle.
    EXPECT_EQ(ids(m_trays.shown.at(tray).menu_entries), std::vector<std::string>{"book"});

    // A change the back end refuses leaves the icon as it was.
    EXPECT_EQ(call("tray.set_temp_dir", {{"rid", tray}, {"path", "/refused"}}), rejected("refused directory"));
    // This change also proves the refusal above: the icon is shown again with all its settings, so
    // a refused directory left in the service would appear now.
    ASSERT_EQ(call("tray.set_title", {{"rid", tray}, {"title", "0"}}), resolved(nullptr));
    EXPECT_EQ(m_trays.shown.at(tray).icon_directory, std::nullopt);
    EXPECT_EQ(m_trays.shown.at(tray).title, "0");
    ASSERT_EQ(call("tray.set_icon_as_template", {{"rid", tray}, {"as_template", true}}), resolved(nullptr));
    EXPECT_TRUE(m_trays.shown.at(tray).icon_is_template);

    // The item is changed, not the tray: an icon has to follow the items of its menu just as an
    // installed bar does.
    ASSERT_EQ(call("menu.set_text", {{"rid", book}, {"text", "Записать"}}), resolved(nullptr));
    EXPECT_EQ(m_trays.shown.at(tray).menu_entries.at(0).text, "Записать");

    EXPECT_EQ(call("tray.remove_by_id", {{"id", "visits"}}), resolved(true));
    EXPECT_TRUE(m_trays.shown.empty());
    EXPECT_EQ(call("tray.remove_by_id", {{"id", "visits"}}), resolved(false));

    // Made without an id, so its handle written as a decimal string serves as one, as the lookup
    // below shows.
    const auto second = value("tray.new", Json::object()).get<std::int64_t>();
    EXPECT_EQ(m_trays.shown.size(), 1u);
    EXPECT_EQ(call("tray.get_by_id", {{"id", std::to_string(second)}}), resolved(second));
    replace_page();
    EXPECT_TRUE(m_trays.shown.empty());
}

// What a page builds from handles stays within what a menu may expand to, and an installed
// menu that would outgrow it keeps what it shows.
TEST_F(MenuTrayServices, MenusThatWouldGrowPastTheirLimitsAreRefused) {
    const std::string too_many_entries =
        "the menu would have more than 1024 entries, counting each place an item appears";
    const std::string too_deep = "the menu would nest submenus more than 16 levels deep";
    // One item used many times: the limits count places in the menu, so a single handle is enough
    // to reach them.
    const auto leaf = item("text", "leaf");
    const auto wide = value("menu.new", {{"kind", "submenu"}, {"items", Json(std::vector<std::int64_t>(1000, leaf))}})
                          .get<std::int64_t>();
    std::int64_t chain = item("submenu", "level");
    // Each pass wraps the chain in one more submenu. It starts as one level, so after level 16 it
    // is exactly at the depth limit and still accepted.
    for (int level = 2; level <= 16; ++level)
        chain = value("menu.new", {{"kind", "submenu"}, {"items", {chain}}}).get<std::int64_t>();
    const auto menu = value("menu.new", Json::object()).get<std::int64_t>();
    // Installed while empty, so each later change of this menu is also checked against what the
    // bar would show.
    ASSERT_EQ(call("menu.set_as_window_menu", {{"rid", menu}}), resolved(nullptr));

    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // The numbers: wide twice is 2 * (1 + 1000) = 2002 entries, over 1024 though the list has two
    // items. Adding 25 to the 1000 in wide gives 1025 direct items, which is the other limit, with
    // an error of its own.
    const Case cases[] = {
        {"menu.new",
         {{"kind", "submenu"}, {"items", Json(std::vector<std::int64_t>(1025, leaf))}},
         "invalid args `items` for command `menu.new`: expected at most 1024 items in one menu"},
        {"menu.new", {{"kind", "submenu"}, {"items", {wide, wide}}}, too_many_entries},
        {"menu.new", {{"kind", "submenu"}, {"items", {chain}}}, too_deep},
        {"menu.append", {{"rid", wide}, {"items", Json(std::vector<std::int64_t>(25, leaf))}},
         "invalid args `items` for command `menu.append`: expected at most 1024 items in one menu"},
        // The installed bar holds the menu: 16 levels below it would be 17.
        {"menu.append", {{"rid", menu}, {"item", chain}}, too_deep},
        {"menu.append", {{"rid", menu}, {"items", {wide, wide}}}, too_many_entries},
    };
    // The failure text shows only the first 80 characters of the arguments, as some rows hold over
    // a thousand handles.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.name, c.args), rejected(c.error)) << c.name << " " << c.args.dump().substr(0, 80);

    // Refused changes leave every menu as it was, the installed bar too.
    EXPECT_EQ(value("menu.items", {{"rid", wide}}).size(), 1000u);
    EXPECT_TRUE(value("menu.items", {{"rid", menu}}).empty());
    EXPECT_TRUE(m_menus.bars.at("main").second.empty());

    // A submenu within its limits grows under the bar until the bar would outgrow them.
    ASSERT_EQ(call("menu.append", {{"rid", menu}, {"item", wide}}), resolved(nullptr));
    // The bar now shows 1 + 1000 = 1001 entries, within the limit.
    EXPECT_EQ(m_menus.bars.at("main").second.at(0).children.size(), 1000u);
    // 24 more bring wide to 1024 items, which it may hold on its own. The bar also counts wide
    // itself and would show 1025, so the change is refused because of where wide is installed.
    EXPECT_EQ(call("menu.append", {{"rid", wide}, {"items", Json(std::vector<std::int64_t>(24, leaf))}}),
              rejected(too_many_entries));
    // Checked in both places: the item list must not grow when the bar cannot follow, or the two
    // would differ from then on.
    EXPECT_EQ(value("menu.items", {{"rid", wide}}).size(), 1000u);
    EXPECT_EQ(m_menus.bars.at("main").second.at(0).children.size(), 1000u);
}

TEST_F(MenuTrayServices, APageKeepsABoundedNumberOfObjectsAlive) {
    const std::string too_many =
        "the page holds too many objects: at most 4096 images, menus, menu items and tray icons at once; close some "
        "with resources.close";
    const auto menu = value("menu.new", Json::object()).get<std::int64_t>();
    std::int64_t last = 0;
    // The menu is the first object and this loop makes 4095 items, which brings the page to
    // exactly 4096.
    for (int i = 1; i < 4096; ++i) {
        last = item("text", "item");
        // The menu takes the first 1024 items and refuses the rest. Those stay alive through their
        // handles alone, which matters for the closing steps below.
        ASSERT_EQ(call("menu.append", {{"rid", menu}, {"item", last}}).resolved, i <= 1024);
    }
    EXPECT_EQ(call("menu.new", Json::object()), rejected(too_many));
    EXPECT_EQ(call("menu.create_default", Json::object()), rejected(too_many));
    // A closed handle whose item another menu holds still counts; one that nothing holds does not.
    const auto held_by_menu = value("menu.items", {{"rid", menu}}).at(0)["rid"].get<std::int64_t>();
    // Closing takes away the handle, but the menu still holds the item, so the count stays at
    // 4096.
    ASSERT_EQ(call("resources.close", {{"rid", held_by_menu}}), resolved(nullptr));
    EXPECT_EQ(call("menu.new", Json::object()), rejected(too_many));
    // The last item was made long after the menu was full, so its handle was all that held it;
    // closing it frees one place.
    ASSERT_EQ(call("resources.close", {{"rid", last}}), resolved(nullptr));
    EXPECT_TRUE(call("menu.new", Json::object()).resolved);

    // Another page has an allowance of its own; a replaced page gives its back.
    replace_page();
    // The default menu consists of many objects, so it fits only if the old page's allowance came
    // back, not just one place.
    EXPECT_TRUE(call("menu.create_default", Json::object()).resolved);
}

TEST_F(MenuTrayServices, KeptTextsAreBoundedAtTheirLimits) {
    // Hides the fixture's item() helper in this test; the handle is needed for the menu.set_text
    // row.
    const auto item = value("menu.new", {{"kind", "text"}, {"text", "x"}}).get<std::int64_t>();
    const auto tray = value("tray.new", Json::object()).get<std::int64_t>();
    // Each row names a command, the text argument under test, its limit in bytes and the other
    // arguments that command needs to succeed.
    const struct {
        std::string operation;
        std::string key;
        std::size_t limit;
        Json other_args;
    } cases[] = {
        {"menu.new", "text", 32768, {{"kind", "text"}}},
        {"menu.new", "id", 4096, {{"kind", "text"}}},
        {"menu.set_text", "text", 32768, {{"rid", item}}},
        {"tray.new", "title", 32768, Json::object()},
        {"tray.new", "tooltip", 32768, Json::object()},
        {"tray.new", "id", 4096, Json::object()},
        {"tray.set_title", "title", 32768, {{"rid", tray}}},
        {"tray.set_tooltip", "tooltip", 32768, {{"rid", tray}}},
        {"tray.set_temp_dir", "path", 4096, {{"rid", tray}}},
        {"event.listen", "event", 4096, Json::object()},
        {"event.listen", "target", 4096, {{"event", "e"}}},
    };
    // Starts at one for the tray made above. Each accepted tray.new adds one, so the final count
    // shows that all three of those rows ran.
    int made_trays = 1;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.operation + " " + each.key);
        Json args = each.other_args;
        // Cyrillic, two bytes a letter: the limit is in bytes.
        std::string text;
        // Two bytes a step against even limits, so the text ends exactly at the limit: 4096 bytes
        // are 2048 letters. Counting letters instead of bytes would let the text below through.
        while (text.size() < each.limit)
            text += "я";
        // The path starts with a slash and is plain ASCII: 1 + 4095 bytes, again exactly the
        // limit.
        if (each.key == "path")
            text = "/" + std::string(each.limit - 1, 'p');
        args[each.key] = text;
        EXPECT_TRUE(call(each.operation, args).resolved);
        made_trays += each.operation == "tray.new" ? 1 : 0;
        // One byte more than what was just accepted, with the other arguments unchanged.
        args[each.key] = text + "!";
        EXPECT_EQ(call(each.operation, args),
                  rejected("invalid args `" + each.key + "` for command `" + each.operation +
                           "`: expected a string of at most " + std::to_string(each.limit) + " bytes"));
    }
    EXPECT_EQ(made_trays, 4);
}

TEST_F(MenuTrayServices, APagesKeptTextsShareOneBudgetGivenBackWhenTheyGo) {
    const std::string too_much =
        "the page keeps too much text: at most 32 MiB in all its menus, tray icons, notifications, channels and "
        "action types at once; close or remove some";
    // As long as a single text may be, so the budget runs out after about a thousand items, well
    // before the 4096 objects a page may hold.
    const std::string label(32768, 'x');
    // Each item costs its text and id ("1234": the handle) and 512 bytes of bookkeeping.
    std::vector<std::int64_t> items;
    // Runs until the first refusal, which must be the one about the budget.
    for (;;) {
        const Answer made = call("menu.new", {{"kind", "text"}, {"id", "item"}, {"text", label}});
        if (!made.resolved) {
            EXPECT_EQ(made, rejected(too_much));
            break;
        }
        items.push_back(made.value.get<std::int64_t>());
        // Ends the loop if the budget is never enforced.
        ASSERT_LT(items.size(), 2000u);
    }
    // 33554432 / (32768 + 4 + 512) = 1008 items, with 4160 bytes left over. The 4 is the length of
    // the id "item".
    const std::size_t fits = (32 << 20) / (label.size() + 4 + 512);
    EXPECT_EQ(items.size(), fits);
    // Other texts meet the same budget; a short text leaves room for a long one.
    EXPECT_EQ(call("tray.new", {{"tooltip", label}}), rejected(too_much));
    // 65536 bytes break the limit for one text, which is checked before the budget; only the start
    // of the error is compared, enough to tell the two apart.
    EXPECT_EQ(call("menu.set_text", {{"rid", items[0]}, {"text", label + label}}).text.rfind("invalid args", 0), 0u);
    // Frees 32768 - 5 = 32763 bytes, so 36923 are left: room for one more long tooltip but not for
    // two long texts.
    EXPECT_EQ(call("menu.set_text", {{"rid", items[0]}, {"text", "short"}}), resolved(nullptr));
    EXPECT_TRUE(call("tray.new", {{"tooltip", label}}).resolved);
    EXPECT_EQ(call("menu.new", {{"kind", "text"}, {"text", label}}), rejected(too_much));
    // No menu holds this item, so closing its handle releases its text as well.
    ASSERT_EQ(call("resources.close", {{"rid", items[1]}}), resolved(nullptr));
    EXPECT_TRUE(call("menu.new", {{"kind", "text"}, {"text", label}}).resolved);

    // What goes with the page gives its bytes back.
    replace_page();
    // All of the first count must fit again: bytes still charged for the old page's items or tray
    // would make one of the last calls fail.
    for (std::size_t i = 0; i < fits; ++i)
        ASSERT_TRUE(call("menu.new", {{"kind", "text"}, {"id", "item"}, {"text", label}}).resolved) << i;
}

TEST_F(MenuTrayServices, AMenuShowsTheStartOfALongText) {
    const std::string cyrillic = "Ё" + std::string(509, 'a') + "яя";  // 2 + 509 + 4 bytes
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string(512, 'a'), std::string(512, 'a')},
        {std::string(513, 'a'), std::string(512, 'a') + "…"},
        // Never half a letter: "я" at bytes 511-512 does not fit whole.
        {cyrillic, "Ё" + std::string(509, 'a') + "…"},
    };
    for (const auto& each : cases) {
        const auto item = value("menu.new", {{"kind", "text"}, {"id", "long"}, {"text", each.text}});
        const auto menu = value("menu.new", {{"items", Json::array({item})}});
        // Installing replaces the menu of the row before, so index 0 is always this row's item.
        ASSERT_EQ(call("menu.set_as_window_menu", {{"rid", menu}}), resolved(nullptr));
        EXPECT_EQ(m_menus.bars.at("main").second.at(0).text, each.shown);
        // Only the copy given to the menu is cut; the item keeps what the page set.
        EXPECT_EQ(value("menu.text", {{"rid", item}}), each.text) << "the page reads back its whole text";
    }
}

// Structures a page cannot build through the service (it may keep only so many objects), made
// here directly: every walk is iterative and visits a shared item once.
TEST(MenuModel, LongChainsAndSharedItemsAreWalkedWithoutRecursion) {
    using shell::services::MenuNode;
    auto make = [](MenuNode::Kind kind, std::string id) {
        auto node = std::make_shared<MenuNode>();
        node->kind = kind;
        node->id = std::move(id);
        return node;
    };
    struct Case {
        std::string name;
        std::shared_ptr<MenuNode> menu;
        std::string error;
    };
    // A chain a million submenus deep.
    auto chain = make(MenuNode::Kind::menu, "top");
    {
        // A plain pointer walks down while each node is owned by its parent and the first by
        // chain, so building needs no recursion either.
        MenuNode* link = chain.get();
        for (int i = 0; i < 1'000'000; ++i) {
            link->items.push_back(make(MenuNode::Kind::submenu, "link"));
            link = link->items.back().get();
        }
        link->items.push_back(make(MenuNode::Kind::text, "bottom"));
    }
    // Sixty levels of two copies of the level below: 2^60 entries, 61 nodes.
    auto doubling = make(MenuNode::Kind::text, "bottom");
    // Each level holds the one below twice, so the places double while the nodes grow by one. The
    // last pass makes the top a menu, the others submenus.
    for (int i = 0; i < 60; ++i) {
        auto level = make(i == 59 ? MenuNode::Kind::menu : MenuNode::Kind::submenu, "level");
        level->items = {doubling, doubling};
        doubling = level;
    }
    Case cases[] = {
        {"chain", chain, "the menu would have more than 1024 entries, counting each place an item appears"},
        {"doubling", doubling, "the menu would have more than 1024 entries, counting each place an item appears"},
    };
    // Not const, as the loop gives up each row's pointer at its end.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check has to stop once past the limit: counting the doubling menu to its end would
        // take 2^60 steps. The chain is also far too deep, but the error named is the one about
        // entries.
        EXPECT_EQ(shell::services::check_menu_size(*c.menu).error().text, c.error);
        EXPECT_FALSE(shell::services::menu_entries(*c.menu));
        // In the chain this item lies below a million submenus, which one call per level could not
        // reach on an ordinary stack.
        ASSERT_NE(shell::services::find_item(*c.menu, "bottom"), nullptr);
        // A miss has to look at every node. In the doubling menu that ends only if a shared node
        // is visited once: 61 visits instead of 2^60.
        EXPECT_EQ(shell::services::find_item(*c.menu, "none"), nullptr);
        // The node sought is new and linked nowhere, so this too walks the whole structure before
        // it answers.
        EXPECT_FALSE(shell::services::contains(std::span(&c.menu, 1), *make(MenuNode::Kind::text, "other")));
        c.menu.reset();  // released link by link
    }
    // The rows held copies, so the last reference goes here and the nodes are really released.
    // Destroying each link from within its parent would nest a million calls and could exhaust the
    // stack.
    chain.reset();
    doubling.reset();
}

}  // namespace
}  // namespace tressio::test
