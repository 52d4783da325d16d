/*
 * Makes a GdkPixbuf from an image's RGBA bytes.
 */
#include "shell/gtk/pixbuf.h"

namespace tressio::shell::gtk {

RefPtr<GdkPixbuf> pixbuf_from_image(const Image& image) {
    // Rows must be packed without padding, four bytes a pixel: a 16 by 16 image needs exactly 1024
    // bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return {};
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                              image.height, image.width * 4));
}

}  // namespace tressio::shell::gtk
