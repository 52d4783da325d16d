#pragma once

// The port the image service decodes images through.

#include <cstdint>
#include <span>
#include <string>

#include "shell/base/result.h"
#include "shell/seam/config.h"

namespace tressio::shell::services {

// Decodes encoded images (PNG, JPEG, ICO and what else the platform reads) into pixels. An
// image of more than `max_pixels` is refused, where the format allows from its header,
// before its pixels are decoded.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    virtual Result<Image> decode(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) = 0;
    // Reads a regular file only, never a device, FIFO, socket or directory.
    virtual Result<Image> load(const std::string& path, std::int64_t max_pixels) = 0;
};

}  // namespace tressio::shell::services
