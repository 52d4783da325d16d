#include "shell/services/resource_table.h"

namespace tressio::shell::services {

ResourceTable::Id ResourceTable::add(std::string_view window_label, std::shared_ptr<Resource> resource) {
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
