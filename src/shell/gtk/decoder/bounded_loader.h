#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::gtk::decoder {

// How a decode ended, when it did not give a pixbuf.
enum class Refusal { none, too_large, out_of_memory, other };

// Feeds encoded bytes to gdk-pixbuf. An image larger than the limit is refused as soon as its
// header has been read: its size comes to zero, which tells the format's loader to give up
// before it makes room for the pixels.
class BoundedLoader {
public:
    explicit BoundedLoader(std::int64_t max_pixels);
    BoundedLoader(const BoundedLoader&) = delete;
    BoundedLoader& operator=(const BoundedLoader&) = delete;
    ~BoundedLoader();

    Status write(std::span<const std::uint8_t> bytes);
    // The decoded image, with an alpha channel, 8 bits a sample.
    Result<RefPtr<GdkPixbuf>> finish();
    // Why the last write() or finish() failed.
    Refusal refusal() const { return m_refusal; }

private:
    Error failed(const GErrorOut& error, const char* otherwise);

    RefPtr<GdkPixbufLoader> m_loader;
    std::int64_t m_max_pixels;
    bool m_too_large = false;
    bool m_closed = false;
    Refusal m_refusal = Refusal::none;
};

}  // namespace tressio::shell::gtk::decoder
