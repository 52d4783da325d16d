#pragma once

#include <vector>

#include "shell/base/accelerator.h"
#include "shell/seam/shell.h"

namespace tressio::shell {

// The one rule for the presses of a global shortcut, whatever key source reports them (key
// grabs, the desktop portal, the keys of the program's own windows): a held key repeats its
// press, and only the first press counts until the shortcut is released; a release counts
// only for a shortcut that was pressed. A source may report a release for every shortcut on
// the key let go (the modifiers may have been let go first): only the pressed one counts.
class ShortcutPresses {
public:
    // Whether the event counts, noting the press or release it is.
    bool counts(const Accelerator& accelerator, ShortcutState state);

private:
    std::vector<Accelerator> m_held;
};

}  // namespace tressio::shell
