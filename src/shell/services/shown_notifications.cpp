/*
 * Keeps notifications in a map ordered by serial, with side indexes from id, tag and server id to
 * sets of serials. add() files an entry, set_server_id() refiles it under the server's number,
 * close_when_shown() takes it out of the two open indexes, and erase() removes it everywhere. An
 * index must change together with the field it is keyed on: changing id, tag or close_when_shown
 * through a returned reference would leave stale serials behind.
 */
#include "shell/services/shown_notifications.h"

#include <algorithm>

namespace tressio::shell::services {

void ShownNotifications::index(std::unordered_map<std::int64_t, Serials>& by, std::int64_t key, Serial serial) {
    by[key].insert(serial);
}

// Removes the key with its last serial: id_in_use() tests only for the key, and lookups
// dereference begin() without checking for an empty set.
template <typename Index, typename Key>
void ShownNotifications::unindex(Index& by, const Key& key, Serial serial) {
    const auto found = by.find(key);
    if (found == by.end())
        return;
    found->second.erase(serial);
    if (found->second.empty())
        by.erase(found);
}

ShownNotification& ShownNotifications::add(ShownNotification shown) {
    shown.serial = m_next_serial++;
    index(m_by_id, shown.id, shown.serial);
    if (!shown.close_when_shown) {
        index(m_open_by_id, shown.id, shown.serial);
        if (!shown.tag.empty())
            m_open_by_tag[shown.tag].insert(shown.serial);
    }
    if (shown.server_id)
        index(m_by_server_id, *shown.server_id, shown.serial);
    const Serial serial = shown.serial;
    // The reference stays valid until this entry is erased, as map nodes don't move when others
    // come and go.
    return m_entries.emplace(serial, std::move(shown)).first->second;
}

ShownNotification* ShownNotifications::find(Serial serial) {
    const auto found = m_entries.find(serial);
    return found == m_entries.end() ? nullptr : &found->second;
}

ShownNotification* ShownNotifications::find_server_id(std::uint32_t server_id) {
    const auto found = m_by_server_id.find(server_id);
    return found == m_by_server_id.end() ? nullptr : find(*found->second.begin());
}

ShownNotification* ShownNotifications::first_open(std::optional<std::int64_t> id, std::string_view tag) {
    std::optional<Serial> first;
    if (id) {
        if (const auto found = m_open_by_id.find(*id); found != m_open_by_id.end())
            first = *found->second.begin();
    }
    if (!tag.empty()) {
        // With the id found at serial 5 and the tag at serial 3, the result is 3; without an id
        // match, value_or falls back to the tag's own serial.
        if (const auto found = m_open_by_tag.find(std::string(tag)); found != m_open_by_tag.end())
            first = std::min(first.value_or(*found->second.begin()), *found->second.begin());
    }
    return first ? find(*first) : nullptr;
}

void ShownNotifications::set_server_id(ShownNotification& shown, std::uint32_t server_id) {
    if (shown.server_id)
        unindex(m_by_server_id, std::int64_t{*shown.server_id}, shown.serial);
    shown.server_id = server_id;
    index(m_by_server_id, server_id, shown.serial);
}

void ShownNotifications::forget_open(const ShownNotification& shown) {
    if (shown.close_when_shown)
        return;
    unindex(m_open_by_id, shown.id, shown.serial);
    if (!shown.tag.empty())
        unindex(m_open_by_tag, shown.tag, shown.serial);
}

void ShownNotifications::close_when_shown(ShownNotification& shown) {
    // Must come before the flag is set: forget_open() returns early for a flagged entry, which
    // would leave its serial in the open indexes.
    forget_open(shown);
    shown.close_when_shown = true;
}

void ShownNotifications::erase(Serial serial) {
    const auto found = m_entries.find(serial);
    if (found == m_entries.end())
        return;
    const ShownNotification& shown = found->second;
    forget_open(shown);
    unindex(m_by_id, shown.id, serial);
    if (shown.server_id)
        unindex(m_by_server_id, std::int64_t{*shown.server_id}, serial);
    // Last, because `shown` refers into this entry and supplies the keys above.
    m_entries.erase(found);
}

std::vector<ShownNotifications::Serial> ShownNotifications::with_ids(const std::vector<std::int64_t>& ids) const {
    // The set puts serials in order and lists each once, even when `ids` repeats an id.
    Serials serials;
    for (const std::int64_t id : ids) {
        if (const auto found = m_by_id.find(id); found != m_by_id.end())
            serials.insert(found->second.begin(), found->second.end());
    }
    return {serials.begin(), serials.end()};
}

std::vector<ShownNotifications::Serial> ShownNotifications::with_server_id(std::uint32_t server_id) const {
    const auto found = m_by_server_id.find(server_id);
    return found == m_by_server_id.end() ? std::vector<Serial>{}
                                         : std::vector<Serial>(found->second.begin(), found->second.end());
}

}  // namespace tressio::shell::services
