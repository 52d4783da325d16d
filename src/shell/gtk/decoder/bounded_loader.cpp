/*
 * Decodes an image piece by piece while holding it to a pixel limit. Callers write() the bytes and
 * then call finish() once; a size signal raised along the way sets a flag that both methods check.
 * Failures pass through one function, which records the reason and picks the message.
 */
#include "shell/gtk/decoder/bounded_loader.h"

#include <string>

namespace tressio::shell::gtk::decoder {

namespace {

// The division drops the remainder: a limit of 1,572,864 pixels reads as 1 megapixel.
Error too_large(std::int64_t max_pixels) {
    return Error{"it is larger than " + std::to_string(max_pixels / (1024 * 1024)) + " megapixels"};
}

}  // namespace

BoundedLoader::BoundedLoader(std::int64_t max_pixels)
    : m_loader(RefPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new())), m_max_pixels(max_pixels) {
    g_signal_connect(m_loader.get(), "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* loader, gint width, gint height, gpointer data) noexcept {
                         auto* self = static_cast<BoundedLoader*>(data);
                         // Widened before multiplying: 50000 × 50000 is 2,500,000,000, more than a
                         // 32-bit int holds.
                         if (static_cast<std::int64_t>(width) * height > self->m_max_pixels) {
                             self->m_too_large = true;
                             gdk_pixbuf_loader_set_size(loader, 0, 0);
                         }
                     }),
                     this);
}

BoundedLoader::~BoundedLoader() {
    // Disconnected first, as closing may still raise the signal on an object being destroyed.
    g_signal_handlers_disconnect_by_data(m_loader.get(), this);
    if (!m_closed)
        (void)gdk_pixbuf_loader_close(m_loader.get(), nullptr);
}

Error BoundedLoader::failed(const GErrorOut& error, const char* otherwise) {
    // Checked first, because the loader's own error would only tell of the zero size it was given.
    if (m_too_large) {
        m_refusal = Refusal::too_large;
        return too_large(m_max_pixels);
    }
    m_refusal = g_error_matches(error.get(), GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)
                    ? Refusal::out_of_memory
                    : Refusal::other;
    return error ? error.to_error() : Error{otherwise};
}

Status BoundedLoader::write(std::span<const std::uint8_t> bytes) {
    GErrorOut error;
    const bool written = gdk_pixbuf_loader_write(m_loader.get(), bytes.data(), bytes.size(), error.receive());
    // A loader may accept the zero size without an error, so the flag is checked too.
    if (!written || m_too_large)
        return failed(error, "not an image");
    return {};
}

Result<RefPtr<GdkPixbuf>> BoundedLoader::finish() {
    GErrorOut error;
    // Set even if closing fails, so that the destructor does not close a second time.
    m_closed = true;
    const bool closed = gdk_pixbuf_loader_close(m_loader.get(), error.receive());
    if (!closed || m_too_large)
        return failed(error, "not an image");
    // Borrowed from the loader; the reference taken below lets the image outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(m_loader.get());
    if (!pixbuf)
        return failed(error, "no image");
    // A format whose loader reports no size before it decodes is measured afterwards.
    if (static_cast<std::int64_t>(gdk_pixbuf_get_width(pixbuf)) * gdk_pixbuf_get_height(pixbuf) > m_max_pixels) {
        m_too_large = true;
        return failed(error, "");
    }
    // An image with alpha already is read as it is, not copied once more first.
    auto with_alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? RefPtr<GdkPixbuf>::retain(pixbuf)
                                                       : RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!with_alpha) {
        m_refusal = Refusal::out_of_memory;
        return Error{"out of memory"};
    }
    // Callers may then count on exactly 4 bytes a pixel.
    if (gdk_pixbuf_get_bits_per_sample(with_alpha.get()) != 8 || gdk_pixbuf_get_n_channels(with_alpha.get()) != 4) {
        m_refusal = Refusal::other;
        return Error{"unsupported pixel format"};
    }
    return with_alpha;
}

}  // namespace tressio::shell::gtk::decoder
