/*
 * Charges what a page makes the program hold to one set of counters per window. The table, each
 * admitted resource and each Kept share those counters by shared_ptr, so a charge can be taken
 * back even after the handle, or the table itself, is gone. Limits are checked before anything is
 * counted, and destructors do the subtracting.
 */
#include "shell/services/resource_table.h"

namespace tressio::shell::services {

struct PageUsage {
    std::int64_t live = 0;
    std::int64_t pixels = 0;
    std::int64_t kept_bytes = 0;
};

Kept::Kept(Kept&& other) noexcept : m_usage(std::move(other.m_usage)), m_bytes(std::exchange(other.m_bytes, 0)) {}

// Gives back this object's old charge before taking over the other's; overwriting it would leave
// those bytes counted for good.
Kept& Kept::operator=(Kept&& other) noexcept {
    if (this != &other) {
        give_back();
        m_usage = std::move(other.m_usage);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

Kept::~Kept() {
    give_back();
}

void Kept::give_back() {
    if (m_usage)
        m_usage->kept_bytes -= m_bytes;
    m_usage.reset();
    m_bytes = 0;
}

// Subtracts the pixels recorded by add(), since a virtual pixels() call here would no longer reach
// the derived class. A resource that was never admitted has no counters and changes nothing.
Resource::~Resource() {
    if (m_usage) {
        --m_usage->live;
        m_usage->pixels -= m_counted_pixels;
    }
}

std::shared_ptr<PageUsage>& ResourceTable::usage(std::string_view window_label) {
    auto& usage = m_usage[std::string(window_label)];
    if (!usage)
        usage = std::make_shared<PageUsage>();
    return usage;
}

Result<Kept> ResourceTable::keep(std::string_view window_label, std::int64_t bytes) {
    const auto& page = usage(window_label);
    // Even an empty text counts 512 bytes, so 65536 of them fill the 32 MiB; reaching the limit
    // exactly is still allowed.
    const std::int64_t counted = bytes + kept_overhead_bytes;
    if (page->kept_bytes + counted > max_kept_bytes)
        return Error{"the page keeps too much text: at most " + std::to_string(max_kept_bytes / (1024 * 1024)) +
                     " MiB in all its menus, tray icons, notifications, channels and action types at once; "
                     "close or remove some"};
    page->kept_bytes += counted;
    Kept kept;
    kept.m_usage = page;
    kept.m_bytes = counted;
    return kept;
}

std::int64_t ResourceTable::kept_bytes(std::string_view window_label) const {
    const auto found = m_usage.find(window_label);
    return found == m_usage.end() ? 0 : found->second->kept_bytes;
}

Result<ResourceTable::Id> ResourceTable::add(std::string_view window_label, std::shared_ptr<Resource> resource) {
    const auto& usage = this->usage(window_label);
    if (usage->live >= max_live)
        return Error{"the page holds too many objects: at most " + std::to_string(max_live) +
                     " images, menus, menu items and tray icons at once; close some with resources.close"};
    if (usage->pixels + resource->pixels() > max_pixels)
        return Error{"the page holds too many image pixels: at most " + std::to_string(max_pixels / (1024 * 1024)) +
                     " megapixels in all its images at once; close some with resources.close"};
    ++usage->live;
    resource->m_counted_pixels = resource->pixels();
    usage->pixels += resource->m_counted_pixels;
    resource->m_usage = usage;
    // Ids run on across windows and are not reused, so a closed handle can't come to mean a newer
    // object.
    const Id id = m_next++;
    m_tables[std::string(window_label)].emplace(id, std::move(resource));
    return id;
}

// Drops only the table's reference: the object stays counted while another owner holds it.
bool ResourceTable::close(std::string_view window_label, Id id) {
    const auto table = m_tables.find(window_label);
    return table != m_tables.end() && table->second.erase(id) > 0;
}

void ResourceTable::close_all(std::string_view window_label) {
    // Destroyed outside the table: a resource's destructor may look into it.
    std::map<Id, std::shared_ptr<Resource>> closed;
    if (const auto table = m_tables.find(window_label); table != m_tables.end())
        closed.swap(table->second);
}

}  // namespace tressio::shell::services
