#include "shell/services/resource_table.h"

namespace tressio::shell::services {

struct Resource::Usage {
    std::int64_t live = 0;
    std::int64_t pixels = 0;
};

Resource::~Resource() {
    if (m_usage) {
        --m_usage->live;
        m_usage->pixels -= m_counted_pixels;
    }
}

Result<ResourceTable::Id> ResourceTable::add(std::string_view window_label, std::shared_ptr<Resource> resource) {
    auto& usage = m_usage[std::string(window_label)];
    if (!usage)
        usage = std::make_shared<Resource::Usage>();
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
    const Id id = m_next++;
    m_tables[std::string(window_label)].emplace(id, std::move(resource));
    return id;
}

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
