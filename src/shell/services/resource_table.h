#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tressio::shell::services {

// A native object that page script holds by a number (an image, a menu, a tray icon).
class Resource {
public:
    virtual ~Resource() = default;
};

// The handles page script holds, one table per window. A handle lives until the page
// closes it or the page that made it goes away.
class ResourceTable {
public:
    using Id = std::int64_t;

    Id add(std::string_view window_label, std::shared_ptr<Resource> resource);

    // The resource behind a handle of this window, if it is of kind T.
    template <typename T>
    std::shared_ptr<T> get(std::string_view window_label, Id id) const {
        const auto table = m_tables.find(std::string(window_label));
        if (table == m_tables.end())
            return nullptr;
        const auto found = table->second.find(id);
        return found == table->second.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }

    // Whether there was such a handle.
    bool close(std::string_view window_label, Id id);
    void close_all(std::string_view window_label);

private:
    Id m_next = 1;
    std::map<std::string, std::map<Id, std::shared_ptr<Resource>>, std::less<>> m_tables;
};

}  // namespace tressio::shell::services
