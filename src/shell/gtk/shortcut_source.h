#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/seam/backend.h"

namespace tressio::shell::gtk {

// One press or release of a shortcut as a key source saw it, with what the user's input hands
// on to the focus request it may lead to.
struct ShortcutInput {
    const Accelerator& accelerator;
    ShortcutState state;
    // The X server time of the key event; 0 when the source has none.
    std::uint32_t user_time = 0;
    // The xdg-activation token the desktop handed over with it (Wayland); empty for none.
    std::string activation_token;
};
using ShortcutInputSink = std::function<void(const ShortcutInput&)>;

// One way of having global shortcuts (X11 key grabs, the desktop portal, the program's own
// windows' keys). The shortcut service picks one when it starts and owns it for its life.
class ShortcutSource {
public:
    virtual ~ShortcutSource() = default;
    // Takes the shortcuts; from then on their events go to the sink given at construction.
    virtual Status start() = 0;
};

}  // namespace tressio::shell::gtk
