#pragma once

#include "shell/seam/shell.h"

namespace tressio::shell::gtk {

// Takes over GLib's log for the process (GTK, WebKit and GLib itself write through it).
// Criticals, the libraries' failed preconditions, go to `on_critical` as "DOMAIN: MESSAGE";
// everything else is dropped, unless G_MESSAGES_DEBUG asks for the libraries' own output on
// standard error. A later call only changes the handler.
void route_library_log(LibraryCriticalHandler on_critical);

}  // namespace tressio::shell::gtk
