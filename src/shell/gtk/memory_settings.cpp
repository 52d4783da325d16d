#include "shell/gtk/memory_settings.h"

#include <malloc.h>

#include "shell/gtk/extension_messages.h"
#include "shell/host/page_memory.h"

namespace tressio::shell::gtk {

namespace {

using MemoryPressureSettingsPtr = GOwnedPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

// Without GPU compositing, the web process keeps what every page load leaves behind (about
// 7 MiB a load of the panel's calendar) until it is told memory is short, which on a desktop
// with gigabytes free it never is: a day of section changes would take it past a gigabyte.
// The web extension's own watch gives that back as the page loads (host/page_memory.h), with
// the engine's own release (caches, compiled code, a full collection), and it looks at the
// process's size for microseconds where the engine's watch reads every mapping of the process
// (8-20 ms a look). So the engine's watch is only the backstop and looks every 30 minutes: at
// 5 s it cost a hidden window twice a bare window's processor time (whose engine looks every
// 30 s). Its thresholds are the extension's: it releases from where the extension does
// (100 MiB), urgently 40 MiB above, and ends the process where the extension does (1600 MiB).
constexpr unsigned kill_factor = 4;
constexpr std::uint64_t memory_limit = PageMemory::end_from / kill_factor;
static_assert(memory_limit * kill_factor == PageMemory::end_from && memory_limit % PageMemory::mib == 0);
constexpr double conservative_threshold =
    static_cast<double>(PageMemory::release_from) / static_cast<double>(memory_limit);
constexpr double strict_threshold = conservative_threshold + 0.10;

MemoryPressureSettingsPtr resident_memory_pressure() {
    MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), static_cast<guint>(memory_limit / PageMemory::mib));
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), conservative_threshold);
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), strict_threshold);
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), kill_factor);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), 30 * 60);  // seconds
    return settings;
}

}  // namespace

RefPtr<WebKitWebContext> new_resident_web_context(WebKitWebsiteDataManager* data_manager) {
    MemoryPressureSettingsPtr pressure = resident_memory_pressure();
    auto context = RefPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, "memory-pressure-settings",
                     pressure.get(), nullptr)));
    // One site, no back-and-forth browsing: no page cache (below), a moderate memory cache, and
    // the disk cache that keeps the panel's scripts and styles from one morning to the next
    // (the document-viewer model has no disk cache at all: every start and every section
    // fetched them again).
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    return context;
}

void apply_resident_view_settings(WebKitSettings* settings) {
    // Compositing on the GPU costs the web process a GL context and its buffers (with no GPU,
    // the software GL driver's): about half its memory. The panel's pages are flat
    // documents that the CPU paints well, animations and scrolling included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

void release_memory_while_hidden(WebKitWebView* web_view) {
    ::malloc_trim(0);
    // The reply does not matter; a page without the extension simply does not answer.
    webkit_web_view_send_message_to_page(web_view, webkit_user_message_new(release_memory_message, nullptr), nullptr,
                                         nullptr, nullptr);
}

}  // namespace tressio::shell::gtk
