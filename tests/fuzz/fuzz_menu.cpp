// Menus and tray icons as a page could build them: any sequence of menu, tray and handle
// operations from the panel's own page, items shared and nested at will. Each input byte
// group is one operation: its code, two handle picks and a count.
//
// Whatever the sequence, every call is answered once, what the back end is given stays
// within the menu limits (texts shown cut to their length), the page keeps no more text than
// its budget, and nothing recurses along what the page built (a deep chain
// would overflow the sanitizer's stack).

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../unit/fake_ports.h"
#include "../unit/fake_shell.h"
#include "shell/services/builtin_services.h"
#include "shell/services/menu_model.h"
#include "shell/services/text_limits.h"

namespace {

using namespace tressio;
using shell::MenuEntry;

struct Extent {
    std::int64_t entries = 0;
    std::int64_t depth = 0;
};

// The back end's entries are a tree as deep as the limit allows: walking it recursively is fine.
Extent extent(const std::vector<shell::MenuEntry>& entries) {
    Extent found{0, 1};
    for (const shell::MenuEntry& entry : entries) {
        const Extent inner = extent(entry.children);
        found.entries += 1 + inner.entries;
        if (!entry.children.empty() || entry.kind == shell::MenuEntry::Kind::submenu)
            found.depth = std::max(found.depth, 1 + inner.depth);
    }
    return found;
}

bool texts_within_shown_length(const std::vector<shell::MenuEntry>& entries) {
    for (const shell::MenuEntry& entry : entries) {
        if (entry.text.size() > shell::services::max_menu_text_shown_bytes + std::string_view("…").size() ||
            entry.id.size() > shell::services::max_name_bytes || !texts_within_shown_length(entry.children))
            return false;
    }
    return true;
}

void check(const std::vector<shell::MenuEntry>& entries) {
    const Extent found = extent(entries);
    if (found.entries > shell::services::max_menu_entries || found.depth > shell::services::max_menu_depth ||
        !texts_within_shown_length(entries))
        std::abort();
}

class Session {
public:
    Session() {
        m_services.push_back(shell::services::make_menu_service(m_shared, m_menus));
        m_services.push_back(shell::services::make_resources_service(m_shared));
        m_services.push_back(shell::services::make_tray_service(m_shared, m_trays));
        for (auto& service : m_services)
            (void)service->initialize(m_app);
    }

    void run(const std::uint8_t* data, std::size_t size) {
        for (std::size_t at = 0; at + 4 <= size; at += 4)
            step(data[at], pick(data[at + 1]), pick(data[at + 2]), data[at + 3]);
        for (const auto& [label, bar] : m_menus.bars)
            check(bar.second);
        for (const auto& [tray, description] : m_trays.shown)
            check(description.menu_entries);
        if (m_shared->resources.kept_bytes("main") > shell::services::ResourceTable::max_kept_bytes)
            std::abort();
    }

private:
    // One of the handles made so far, or now and then a number no one holds.
    Json pick(std::uint8_t byte) const {
        if (m_handles.empty() || byte == 255)
            return byte;
        return m_handles[byte % m_handles.size()];
    }

    void step(std::uint8_t code, const Json& first, const Json& second, std::uint8_t count) {
        static constexpr const char* kinds[] = {"text", "check", "separator", "submenu", "icon", "menu"};
        // Up to 2040 copies of one handle: past the limit on items in one menu.
        const Json copies = Json(std::vector<Json>(std::size_t(count) * 8, second));
        // Up to 65,280 bytes: past the limits on texts and ids, and soon the page's budget.
        const std::string long_text(std::size_t(count) * 256, 'x');
        switch (code % 16) {
            case 0:
                made(call("menu.new", {{"kind", kinds[count % 6]}, {"id", std::to_string(count % 4)}, {"text", "t"}}));
                break;
            case 1:
                made(call("menu.new", {{"kind", count % 2 ? "submenu" : "menu"}, {"items", copies}}));
                break;
            case 2:
                call("menu.append", {{"rid", first}, {"items", copies}});
                break;
            case 3:
                call("menu.insert", {{"rid", first}, {"item", second}, {"position", count % 4}});
                break;
            case 4:
                call("menu.remove", {{"rid", first}, {"item", second}});
                break;
            case 5:
                call("menu.remove_at", {{"rid", first}, {"position", count % 4}});
                break;
            case 6:
                call("menu.items", {{"rid", first}});
                call("menu.get", {{"rid", first}, {"id", std::to_string(count % 4)}});
                break;
            case 7:
                call("menu.set_as_window_menu", {{"rid", first}});
                break;
            case 8:
                call("menu.popup", {{"rid", first}});
                break;
            case 9:
                call("resources.close", {{"rid", first}});
                break;
            case 10:
                made(call("tray.new", {{"menu", first}}));
                break;
            case 11:
                call("tray.set_menu", {{"rid", first}, {"menu", second}});
                break;
            case 12:
                made(call("menu.create_default", Json::object()));
                call("menu.set_text", {{"rid", first}, {"text", "x"}});
                break;
            case 13:
                for (auto& service : m_services)
                    service->page_replaced(m_app, m_window);
                m_handles.clear();
                break;
            case 14:
                made(call("menu.new",
                          {{"kind", kinds[count % 6]}, {"id", long_text.substr(count * 16)}, {"text", long_text}}));
                break;
            case 15:
                call("menu.set_text", {{"rid", first}, {"text", long_text}});
                call("tray.set_tooltip", {{"rid", second}, {"tooltip", long_text}});
                break;
        }
    }

    test::Answer call(std::string name, Json args) {
        test::RecordingResponder responder;
        const shell::CommandCall command{std::move(name), std::move(args), "main", "https://app.velmo.pro/"};
        for (auto& service : m_services) {
            if (service->handle(m_app, command, responder) == shell::Dispatch::handled)
                break;
        }
        if (responder.answers().size() != 1)
            std::abort();
        return responder.answers().front();
    }

    void made(const test::Answer& answer) {
        if (answer.resolved && answer.value.is_number_integer())
            m_handles.push_back(answer.value);
    }

    test::FakeApplication m_app;
    test::FakeWindow& m_window = m_app.add_window("main");
    test::FakeMenus m_menus;
    test::FakeTrays m_trays;
    // After the ports: what the page keeps tells them when it goes.
    std::shared_ptr<shell::services::SharedState> m_shared = std::make_shared<shell::services::SharedState>();
    std::vector<std::unique_ptr<shell::Service>> m_services;
    std::vector<Json> m_handles;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session session;
    session.run(data, size);
    return 0;
}
