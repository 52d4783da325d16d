#pragma once

#include <functional>

#include "shell/seam/backend.h"

namespace tressio::shell::gtk {

// One way of having global shortcuts (X11 key grabs, the desktop portal). The hot-key
// service picks one when it starts and owns it for its life.
class ShortcutBackend {
public:
    virtual ~ShortcutBackend() = default;
    // Takes the shortcuts; from then on their events go to the sink given at construction.
    virtual Status start() = 0;
};

}  // namespace tressio::shell::gtk
