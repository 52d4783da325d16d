#include "shell/gtk/memory_settings.h"

#include <malloc.h>

#include "shell/gtk/extension_messages.h"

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

void release_memory_while_hidden(WebKitWebView* web_view) {
    ::malloc_trim(0);
    // The reply does not matter; a page without the extension simply does not answer.
    webkit_web_view_send_message_to_page(web_view, webkit_user_message_new(release_memory_message, nullptr), nullptr,
                                         nullptr, nullptr);
}

}  // namespace tressio::shell::gtk
