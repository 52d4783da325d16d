#pragma once

// The port the image service decodes images through.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/base/result.h"
#include "shell/seam/config.h"

namespace tressio::shell::services {

// Decodes encoded images (PNG, JPEG, ICO and what else the platform reads) into pixels. An
// image of more than `max_pixels` is refused, where the format allows from its header,
// before its pixels are decoded.
//
// The decoders are large libraries fed whatever a page sends, so a decode may take long or
// need much memory: a back end decodes away from the main thread, within bounds of time and
// memory, and refuses a decode past them with an error that names the bound. `done` gets the
// image or the error on the main thread, at the latest when the bound is reached; it is
// dropped uncalled if the codec goes first.
class ImageCodec {
public:
    using Decoded = std::function<void(Result<Image>)>;
    virtual ~ImageCodec() = default;
    virtual void decode(std::vector<std::uint8_t> bytes, std::int64_t max_pixels, Decoded done) = 0;
    // Reads a regular file only, never a device, FIFO, socket or directory.
    virtual void load(const std::string& path, std::int64_t max_pixels, Decoded done) = 0;
};

}  // namespace tressio::shell::services
