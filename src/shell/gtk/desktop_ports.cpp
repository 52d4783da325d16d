#include "shell/gtk/desktop_ports.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <array>
#include <fstream>

#include "shell/gtk/gobject_ptr.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell::gtk {

namespace {

Result<Image> to_image(GdkPixbuf* decoded) {
    if (!decoded)
        return Error{"no image"};
    // An image with alpha already is read as it is, not copied once more first.
    auto pixbuf = gdk_pixbuf_get_has_alpha(decoded) ? RefPtr<GdkPixbuf>::retain(decoded)
                                                    : RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
        return Error{"unsupported pixel format"};
    Image image;
    image.width = gdk_pixbuf_get_width(pixbuf.get());
    image.height = gdk_pixbuf_get_height(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    image.rgba.reserve(row * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const guint8* start = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        image.rgba.insert(image.rgba.end(), start, start + row);
    }
    return image;
}

Error too_large(std::int64_t max_pixels) {
    return Error{"it is larger than " + std::to_string(max_pixels / (1024 * 1024)) + " megapixels"};
}

// Feeds encoded bytes to gdk-pixbuf. An image larger than the limit is refused as soon as its
// header has been read: its size comes to zero, which tells the format's loader to give up
// before it makes room for the pixels.
class BoundedLoader {
public:
    explicit BoundedLoader(std::int64_t max_pixels)
        : m_loader(RefPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new())), m_max_pixels(max_pixels) {
        g_signal_connect(m_loader.get(), "size-prepared",
                         G_CALLBACK(+[](GdkPixbufLoader* loader, gint width, gint height, gpointer data) noexcept {
                             auto* self = static_cast<BoundedLoader*>(data);
                             if (static_cast<std::int64_t>(width) * height > self->m_max_pixels) {
                                 self->m_too_large = true;
                                 gdk_pixbuf_loader_set_size(loader, 0, 0);
                             }
                         }),
                         this);
    }
    BoundedLoader(const BoundedLoader&) = delete;
    BoundedLoader& operator=(const BoundedLoader&) = delete;
    ~BoundedLoader() {
        g_signal_handlers_disconnect_by_data(m_loader.get(), this);
        if (!m_closed)
            (void)gdk_pixbuf_loader_close(m_loader.get(), nullptr);
    }

    Status write(std::span<const std::uint8_t> bytes) {
        GErrorOut error;
        const bool written = gdk_pixbuf_loader_write(m_loader.get(), bytes.data(), bytes.size(), error.receive());
        if (m_too_large)
            return too_large(m_max_pixels);
        return written ? Status{} : Status{error.to_error()};
    }

    Result<Image> finish() {
        GErrorOut error;
        m_closed = true;
        const bool closed = gdk_pixbuf_loader_close(m_loader.get(), error.receive());
        if (m_too_large)
            return too_large(m_max_pixels);
        if (!closed)
            return error ? error.to_error() : Error{"not an image"};
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(m_loader.get());
        // A format whose loader reports no size before it decodes is measured afterwards.
        if (pixbuf && static_cast<std::int64_t>(gdk_pixbuf_get_width(pixbuf)) * gdk_pixbuf_get_height(pixbuf) >
                          m_max_pixels)
            return too_large(m_max_pixels);
        return to_image(pixbuf);
    }

private:
    RefPtr<GdkPixbufLoader> m_loader;
    std::int64_t m_max_pixels;
    bool m_too_large = false;
    bool m_closed = false;
};

// An encoded image file is at most this long.
constexpr goffset max_file_size = 64 * 1024 * 1024;

std::string in(const char* base, std::string_view identifier) {
    GCharPtr path(g_build_filename(base, std::string(identifier).c_str(), nullptr));
    return path.get();
}

std::optional<std::string> special(GUserDirectory directory) {
    const char* path = g_get_user_special_dir(directory);
    return path ? std::optional<std::string>(path) : std::nullopt;
}

}  // namespace

Result<Image> PixbufCodec::decode(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
    BoundedLoader loader(max_pixels);
    if (Status written = loader.write(bytes); !written)
        return written.error();
    return loader.finish();
}

Result<Image> PixbufCodec::load(const std::string& path, std::int64_t max_pixels) {
    // Only a regular file: a device, a FIFO or a socket could hold the window's thread in
    // open() or read() for good, and opening some devices does something by itself. The
    // descriptor is checked again, as the name may have changed in between.
    const Error not_regular{"not a regular file: " + path};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Error{g_strerror(errno) + std::string(": ") + path};
    if (!S_ISREG(info.st_mode))
        return not_regular;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Error{g_strerror(errno) + std::string(": ") + path};
    auto stream = RefPtr<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return not_regular;
    if (info.st_size > max_file_size)
        return Error{"the file is larger than 64 MiB: " + path};

    BoundedLoader loader(max_pixels);
    std::array<std::uint8_t, 64 * 1024> chunk{};
    goffset total = 0;
    for (;;) {
        GErrorOut error;
        const gssize got = g_input_stream_read(stream.get(), chunk.data(), chunk.size(), nullptr, error.receive());
        if (got < 0)
            return error.to_error();
        if (got == 0)
            break;
        // A file that grows while it is read stops at the limit all the same.
        total += got;
        if (total > max_file_size)
            return Error{"the file is larger than 64 MiB: " + path};
        if (Status written = loader.write({chunk.data(), static_cast<std::size_t>(got)}); !written)
            return written.error();
    }
    return loader.finish();
}

std::optional<std::string> GtkDesktop::base_directory(services::BaseDirectory directory, std::string_view identifier) {
    using services::BaseDirectory;
    switch (directory) {
        case BaseDirectory::home:
            return g_get_home_dir();
        case BaseDirectory::data:
            return g_get_user_data_dir();
        case BaseDirectory::config:
            return g_get_user_config_dir();
        case BaseDirectory::cache:
            return g_get_user_cache_dir();
        case BaseDirectory::desktop:
            return special(G_USER_DIRECTORY_DESKTOP);
        case BaseDirectory::documents:
            return special(G_USER_DIRECTORY_DOCUMENTS);
        case BaseDirectory::downloads:
            return special(G_USER_DIRECTORY_DOWNLOAD);
        case BaseDirectory::pictures:
            return special(G_USER_DIRECTORY_PICTURES);
        case BaseDirectory::temp:
            return temp_directory();
        case BaseDirectory::app_data:
            return app_data_directory(identifier);
        case BaseDirectory::app_config:
            return in(g_get_user_config_dir(), identifier);
        case BaseDirectory::app_cache:
            return in(g_get_user_cache_dir(), identifier);
        case BaseDirectory::app_log:
            return temp_directory();
    }
    return std::nullopt;
}

std::string GtkDesktop::shell_version() {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

std::optional<std::string> GtkDesktop::bundle_type() {
    const std::optional<std::string> executable = executable_path();
    if (!executable)
        return std::nullopt;
    // dpkg lists every file of an installed package, one path a line.
    std::ifstream files("/var/lib/dpkg/info/" TRESSIO_PACKAGE_NAME ".list");
    for (std::string line; std::getline(files, line);) {
        if (line == *executable)
            return "deb";
    }
    return std::nullopt;
}

}  // namespace tressio::shell::gtk
