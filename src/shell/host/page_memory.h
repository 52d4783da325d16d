#pragma once

#include <cstdint>

namespace tressio::shell {

// What the page's web process does about its own size. It looks after each page load and
// every few seconds, at its anonymous resident memory (what its heaps hold), which the kernel
// gives without walking the process's mappings: a look costs microseconds, where the engine's
// own measure reads every mapping (milliseconds).
//
// Each page load of the panel leaves its old document behind until a full garbage collection
// (about 7 MiB a load of its calendar). So once the process holds more than one page needs,
// every further 16 MiB it takes (two or three loads) is given back: the engine's caches and
// compiled code, and a full collection. What a release cannot give back is what the page
// really holds: the next one waits until the process has grown 16 MiB past that. A process at
// rest is never released again.
//
// Only a page that takes memory without end reaches the end limit, far past anything the
// panel holds in a day: its process is ended and the page loaded again.
class PageMemory {
public:
    static constexpr std::uint64_t mib = 1024 * 1024;
    static constexpr std::uint64_t release_from = 100 * mib;
    static constexpr std::uint64_t growth_before_release = 16 * mib;
    static constexpr std::uint64_t end_from = 1600 * mib;

    enum class Step { none, release, end };

    // What to do now that the process holds `size` bytes.
    constexpr Step look(std::uint64_t size) {
        if (size >= end_from)
            return Step::end;
        if (size < m_floor)
            m_floor = size;  // it gave memory back by itself
        return size >= release_from && size >= m_floor + growth_before_release ? Step::release : Step::none;
    }

    // A release has been made; the process holds `size` bytes after it.
    constexpr void released(std::uint64_t size) { m_floor = size; }

private:
    std::uint64_t m_floor = 0;  // the size after the last release, or the lowest since
};

}  // namespace tressio::shell
