#include "shell/gtk/extension/memory_watch.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "shell/gtk/extension/engine_release.h"
#include "shell/gtk/extension_messages.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/host/page_memory.h"

namespace tressio::shell::gtk {

namespace {

constexpr guint look_every_seconds = 5;
// A release takes 15-35 ms of the main thread: after a load it waits until the page has painted.
constexpr guint look_after_load_ms = 1000;

PageMemory g_memory;
std::vector<WebKitWebPage*> g_pages;  // each is taken out as it goes
guint g_timer = 0;
guint g_after_load = 0;  // the one look that follows the latest loads

// The process's anonymous resident memory: resident less file-backed and shared pages, from
// /proc/self/statm, which the kernel answers from its counters without walking the mappings.
std::uint64_t anonymous_resident() {
    gchar* contents = nullptr;
    if (!g_file_get_contents("/proc/self/statm", &contents, nullptr, nullptr))
        return 0;
    const GCharPtr text(contents);
    unsigned long long size = 0;
    unsigned long long resident = 0;
    unsigned long long shared = 0;
    if (std::sscanf(text.get(), "%llu %llu %llu", &size, &resident, &shared) != 3 || shared > resident)
        return 0;
    return (resident - shared) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void release(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    const std::uint64_t before = anonymous_resident();
    const gint64 began = g_get_monotonic_time();
    release_engine_memory(context);
    ::malloc_trim(0);
    const std::uint64_t after = anonymous_resident();
    g_memory.released(after);
    // For whoever follows the process's memory (G_MESSAGES_DEBUG=tressio-page-memory).
    g_log("tressio-page-memory", G_LOG_LEVEL_DEBUG, "%s: %" G_GUINT64_FORMAT " MiB to %" G_GUINT64_FORMAT " MiB in %" G_GINT64_FORMAT " ms",
          engine_release_kind() == EngineRelease::engine ? "the engine's release" : "a collection",
          before / PageMemory::mib, after / PageMemory::mib, (g_get_monotonic_time() - began) / 1000);
}

void look() {
    if (g_pages.empty())
        return;
    switch (g_memory.look(anonymous_resident())) {
        case PageMemory::Step::none:
            return;
        case PageMemory::Step::release:
            return release(g_pages.front());
        case PageMemory::Step::end:
            // Said again at each look until the window has ended the process.
            for (WebKitWebPage* page : g_pages)
                webkit_web_page_send_message_to_view(page, webkit_user_message_new(memory_exceeded_message, nullptr),
                                                     nullptr, nullptr, nullptr);
            return;
    }
}

void forget_page(gpointer, GObject* page) {
    g_pages.erase(std::remove(g_pages.begin(), g_pages.end(), reinterpret_cast<WebKitWebPage*>(page)),
                  g_pages.end());
}

}  // namespace

void watch_page_memory(WebKitWebPage* page) {
    g_pages.push_back(page);
    g_object_weak_ref(G_OBJECT(page), forget_page, nullptr);
    g_signal_connect(page, "document-loaded", G_CALLBACK(+[](WebKitWebPage*, gpointer) {
        if (g_after_load == 0) {
            g_after_load = g_timeout_add(look_after_load_ms, +[](gpointer) -> gboolean {
                g_after_load = 0;
                look();
                return G_SOURCE_REMOVE;
            }, nullptr);
        }
    }), nullptr);
    if (g_timer == 0) {
        g_timer = g_timeout_add_seconds(look_every_seconds, +[](gpointer) -> gboolean {
            look();
            return G_SOURCE_CONTINUE;
        }, nullptr);
    }
}

void release_page_memory(WebKitWebPage*) {
    ::malloc_trim(0);
    look();
}

}  // namespace tressio::shell::gtk
