#pragma once

// Data that the build generates from ui/ and icons/.

#include <cstdint>
#include <span>

#include "shell/seam/config.h"

namespace tressio::app::generated {

extern const std::span<const shell::Asset> assets;
// The 32x32 default window icon, RGBA, rows top to bottom.
extern const std::span<const std::uint8_t> window_icon_rgba;
inline constexpr int window_icon_size = 32;

}  // namespace tressio::app::generated
