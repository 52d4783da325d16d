#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace tressio::shell {

// A parsed keyboard shortcut: a set of modifiers and one key.
struct Accelerator {
    enum Modifier : std::uint8_t {
        none = 0,
        shift = 1 << 0,
        control = 1 << 1,
        alt = 1 << 2,
        super = 1 << 3,  // Command on macOS, the logo key elsewhere
    };
    std::uint8_t modifiers = none;
    // Key name in canonical form: "A".."Z", "0".."9", "F1".."F24", or a named key
    // such as "Space", "Enter", "Escape", "Tab", "ArrowUp".
    std::string key;

    bool operator==(const Accelerator&) const = default;
};

// Parses "CmdOrCtrl+Shift+N" and the like: modifier names and one key name joined by
// "+", case-insensitive. "CmdOrCtrl" stands for `primary`, the modifier of the platform's own
// shortcuts (primary_modifier() in platform_facts.h).
Result<Accelerator> parse_accelerator(std::string_view text, Accelerator::Modifier primary);

std::string to_string(const Accelerator& accelerator);

// The bits a toolkit or window system gives each modifier in its masks.
struct ModifierMasks {
    unsigned shift = 0;
    unsigned control = 0;
    unsigned alt = 0;
    unsigned super = 0;
};

// An accelerator's modifiers as such a mask.
constexpr unsigned modifier_mask(std::uint8_t modifiers, const ModifierMasks& masks) {
    unsigned mask = 0;
    if (modifiers & Accelerator::shift)
        mask |= masks.shift;
    if (modifiers & Accelerator::control)
        mask |= masks.control;
    if (modifiers & Accelerator::alt)
        mask |= masks.alt;
    if (modifiers & Accelerator::super)
        mask |= masks.super;
    return mask;
}

}  // namespace tressio::shell
