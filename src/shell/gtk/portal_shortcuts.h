#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/shortcut_source.h"
#include "shell/seam/shell.h"

namespace tressio::shell::gtk {

struct PortalShortcut {
    Accelerator accelerator;
    std::string id;
    std::string description;
};

// The trigger text the portal takes for a shortcut, in the XDG shortcuts format ("CTRL+n");
// empty when the key has no name there.
std::string portal_trigger(const Accelerator& accelerator);

// Global shortcuts bound through the desktop portal's GlobalShortcuts interface, on a
// session bus connection of their own. Fails, saying why, when the portal offers none.
// The user may refuse a binding or pick other keys in the portal's dialog: that is theirs
// to choose, not a failure. `on_lost` hears when the portal gives us no session at all.
Result<std::unique_ptr<ShortcutSource>> make_portal_shortcuts(const std::string& app_id,
                                                               std::vector<PortalShortcut> shortcuts, ShortcutInputSink sink,
                                                               ShortcutReachHandler on_lost);

}  // namespace tressio::shell::gtk
