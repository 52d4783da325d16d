#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace tressio::shell::services {

// A native object that page script holds by a number (an image, a menu, a tray icon).
class Resource {
public:
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    virtual ~Resource();

    // What it weighs against its window's allowance of pixels (images).
    virtual std::int64_t pixels() const { return 0; }

private:
    friend class ResourceTable;
    struct Usage;
    std::shared_ptr<Usage> m_usage;  // its window's, counted down when it goes
    std::int64_t m_counted_pixels = 0;
};

// The handles page script holds, one table per window. A handle lives until the page
// closes it or the page that made it goes away.
//
// A window's page may keep at most `max_live` objects alive at once: those it holds by
// handle and those it closed that still live inside another (a menu item in a menu), so
// that no sequence of calls builds an unbounded structure. Images count their pixels too.
class ResourceTable {
public:
    using Id = std::int64_t;
    static constexpr std::int64_t max_live = 4096;
    static constexpr std::int64_t max_pixels = 128LL * 1024 * 1024;  // 512 MiB of RGBA pixels

    // Refused when the window's page is at one of its limits.
    Result<Id> add(std::string_view window_label, std::shared_ptr<Resource> resource);

    // The resource behind a handle of this window, if it is of kind T.
    template <typename T>
    std::shared_ptr<T> get(std::string_view window_label, Id id) const {
        const auto table = m_tables.find(window_label);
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
    std::map<std::string, std::shared_ptr<Resource::Usage>, std::less<>> m_usage;
};

}  // namespace tressio::shell::services
