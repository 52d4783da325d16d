#pragma once

#include <webkit2/webkit-web-extension.h>

namespace tressio::shell::gtk {

// The web process's own memory watch (shell/host/page_memory.h says what it decides): it looks
// a second after its pages load documents and every few seconds, and gives back what old
// documents left behind with the engine's own release (engine_release.h). A process that holds
// far too much asks its window to end it.
void watch_page_memory(WebKitWebPage* page);

// The window was hidden and may stay so for hours: the free memory malloc holds back goes back
// to the system, and what old documents left behind too if they left enough for a release.
void release_page_memory(WebKitWebPage* page);

}  // namespace tressio::shell::gtk
