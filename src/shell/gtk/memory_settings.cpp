#include "shell/gtk/memory_settings.h"

namespace tressio::shell::gtk {

namespace {

// Above this the web process frees its caches and collects garbage sooner; the panel's
// settled page is well below it, so it only acts on peaks (a burst of calls, a large day).
constexpr guint web_process_memory_limit_mib = 160;

}  // namespace

RefPtr<WebKitWebContext> new_resident_web_context(WebKitWebsiteDataManager* data_manager) {
    CPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure(
        webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), web_process_memory_limit_mib);
    auto context = RefPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, "memory-pressure-settings",
                     pressure.get(), nullptr)));
    // One page, no back-and-forth browsing: no page cache, a minimal memory cache.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void apply_resident_view_settings(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

}  // namespace tressio::shell::gtk
