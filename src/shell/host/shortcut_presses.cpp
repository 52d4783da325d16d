/*
 * Keeps the held accelerators in a list without duplicates: a press counts when it adds one, a
 * release when it removes one.
 */
#include "shell/host/shortcut_presses.h"

#include <algorithm>

namespace tressio::shell {

bool ShortcutPresses::counts(const Accelerator& accelerator, ShortcutState state) {
    const auto held = std::find(m_held.begin(), m_held.end(), accelerator);
    if (state == ShortcutState::pressed) {
        if (held != m_held.end())
            return false;
        m_held.push_back(accelerator);
        return true;
    }
    if (held == m_held.end())
        return false;
    m_held.erase(held);
    return true;
}

}  // namespace tressio::shell
