#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/base/json.h"
#include "shell/services/resource_table.h"

namespace tressio::shell::services {

// A notification asked of the server: in flight until the server answered with its id,
// then on screen until closed.
struct ShownNotification {
    std::uint64_t serial = 0;  // ours alone: the page may give two notifications one id
    std::int64_t id = 0;
    std::optional<std::uint32_t> server_id;
    std::string tag;
    Json given;                // the page's object, listed back by get_active
    std::string window_label;  // the window of the page that showed it
    bool close_when_shown = false;
    Kept kept;  // the page's object, against its page's allowance
};

// The notifications in flight and on screen, in the order they were asked for, found by
// serial, id, tag or the server's id without looking through the others: a batch of many
// costs each of them the same.
class ShownNotifications {
public:
    using Serial = std::uint64_t;

    // Takes a serial of its own.
    ShownNotification& add(ShownNotification shown);
    ShownNotification* find(Serial serial);
    // The first, in order, with the server's id.
    ShownNotification* find_server_id(std::uint32_t server_id);
    // The first, in order, not about to close that has the id or the (non-empty) tag.
    ShownNotification* first_open(std::optional<std::int64_t> id, std::string_view tag);
    bool id_in_use(std::int64_t id) const { return m_by_id.contains(id); }

    void set_server_id(ShownNotification& shown, std::uint32_t server_id);
    void close_when_shown(ShownNotification& shown);
    void erase(Serial serial);

    // In order: those with any of `ids`; every one.
    std::vector<Serial> with_ids(const std::vector<std::int64_t>& ids) const;
    std::vector<Serial> with_server_id(std::uint32_t server_id) const;
    const std::map<Serial, ShownNotification>& in_order() const { return m_entries; }

private:
    using Serials = std::set<Serial>;
    static void index(std::unordered_map<std::int64_t, Serials>& by, std::int64_t key, Serial serial);
    template <typename Index, typename Key>
    static void unindex(Index& by, const Key& key, Serial serial);
    void forget_open(const ShownNotification& shown);

    Serial m_next_serial = 1;
    std::map<Serial, ShownNotification> m_entries;
    std::unordered_map<std::int64_t, Serials> m_by_id;
    std::unordered_map<std::int64_t, Serials> m_open_by_id;
    std::unordered_map<std::string, Serials> m_open_by_tag;
    std::unordered_map<std::int64_t, Serials> m_by_server_id;
};

}  // namespace tressio::shell::services
