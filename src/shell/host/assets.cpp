/*
 * Finds the first asset whose path matches exactly and decompresses it afresh on every call; a
 * failed decompression comes back as an error, distinct from the empty optional for an unknown
 * path.
 */
#include "shell/host/assets.h"

#include "shell/base/brotli.h"

namespace tressio::shell {

std::optional<Result<ServedAsset>> serve_asset(std::span<const Asset> assets, std::string_view path) {
    for (const Asset& asset : assets) {
        if (asset.path != path)
            continue;
        auto body = brotli_decompress(asset.compressed);
        if (!body)
            return Result<ServedAsset>(body.error());
        return Result<ServedAsset>(ServedAsset{std::string(asset.content_type), std::move(*body)});
    }
    return std::nullopt;
}

}  // namespace tressio::shell
