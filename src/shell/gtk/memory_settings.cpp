#include "shell/gtk/memory_settings.h"

namespace tressio::shell::gtk {

RefPtr<WebKitWebContext> new_resident_web_context(WebKitWebsiteDataManager* data_manager) {
    auto context = RefPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager));
    // One page, no back-and-forth browsing: no page cache, a minimal memory cache.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void apply_resident_view_settings(WebKitSettings* settings) {
    // Compositing on the GPU costs the web process a GL context and its buffers (with no GPU,
    // the software GL driver's): about half its memory. The panel's pages are flat
    // documents that the CPU paints well, animations and scrolling included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

}  // namespace tressio::shell::gtk
