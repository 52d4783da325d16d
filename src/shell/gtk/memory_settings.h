#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::gtk {

// The engine tuned for one page that stays open all day: the web context (caches, memory
// pressure of its web processes) and each web view's settings. The README's "Performance"
// section says what each setting costs and saves.
RefPtr<WebKitWebContext> new_resident_web_context(WebKitWebsiteDataManager* data_manager);
void apply_resident_view_settings(WebKitSettings* settings);

// The window was hidden and may stay so for hours: this process and the page's web process
// give the free memory their allocators hold back to the system.
void release_memory_while_hidden(WebKitWebView* web_view);

}  // namespace tressio::shell::gtk
