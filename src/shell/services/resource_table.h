#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/base/result.h"

namespace tressio::shell::services {

struct PageUsage;

// Bytes of page-given text that the program keeps (menu texts, notifications, channels...),
// counted against the page of one window until this goes.
class Kept {
public:
    Kept() = default;
    Kept(Kept&& other) noexcept;
    Kept& operator=(Kept&& other) noexcept;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept();

    std::int64_t bytes() const { return m_bytes; }

private:
    friend class ResourceTable;
    void give_back();
    std::shared_ptr<PageUsage> m_usage;
    std::int64_t m_bytes = 0;
};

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
    std::shared_ptr<PageUsage> m_usage;  // its window's, counted down when it goes
    std::int64_t m_counted_pixels = 0;
};

// The handles page script holds, one table per window. A handle lives until the page
// closes it or the page that made it goes away.
//
// A window's page may keep at most `max_live` objects alive at once: those it holds by
// handle and those it closed that still live inside another (a menu item in a menu), so
// that no sequence of calls builds an unbounded structure. Images count their pixels too,
// and everything a page makes the program keep counts its texts against `max_kept_bytes`:
// the count is the window's, so what outlives a page (a notification on screen) still
// counts until it goes, and what goes with the page gives its bytes back.
class ResourceTable {
public:
    using Id = std::int64_t;
    static constexpr std::int64_t max_live = 4096;
    static constexpr std::int64_t max_pixels = 128LL * 1024 * 1024;  // 512 MiB of RGBA pixels
    // A panel keeps a few KiB of texts: its menus, a day's notifications. 32 MiB is a
    // thousand times that, and still far from what would weigh on the machine.
    static constexpr std::int64_t max_kept_bytes = 32LL * 1024 * 1024;
    // What each kept thing costs beyond its texts: its bookkeeping, so that a flood of empty
    // texts is bounded too.
    static constexpr std::int64_t kept_overhead_bytes = 512;

    // `bytes` more (plus the overhead) counted against the window's page, or refused when
    // that would pass `max_kept_bytes`.
    Result<Kept> keep(std::string_view window_label, std::int64_t bytes);
    // What the window's page keeps now, overhead included.
    std::int64_t kept_bytes(std::string_view window_label) const;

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
    std::shared_ptr<PageUsage>& usage(std::string_view window_label);
    std::map<std::string, std::shared_ptr<PageUsage>, std::less<>> m_usage;
};

}  // namespace tressio::shell::services
