#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/base/result.h"
#include "shell/seam/config.h"

namespace tressio::shell {

struct ServedAsset {
    std::string content_type;
    std::string body;
};

// Looks `path` (e.g. "/index.html") up in the table and decompresses it; nothing when the
// table has no such key.
std::optional<Result<ServedAsset>> serve_asset(std::span<const Asset> assets, std::string_view path);

}  // namespace tressio::shell
