#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/base/result.h"

namespace tressio::shell {

// Decompresses a complete Brotli stream (RFC 7932).
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace tressio::shell
