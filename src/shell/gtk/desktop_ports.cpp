#include "shell/gtk/desktop_ports.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::gtk {

namespace {

Result<Image> to_image(GdkPixbuf* decoded) {
    if (!decoded)
        return Error{"no image"};
    auto pixbuf = RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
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

std::string in(const char* base, std::string_view identifier) {
    GCharPtr path(g_build_filename(base, std::string(identifier).c_str(), nullptr));
    return path.get();
}

std::optional<std::string> special(GUserDirectory directory) {
    const char* path = g_get_user_special_dir(directory);
    return path ? std::optional<std::string>(path) : std::nullopt;
}

// Where the program's log lies: TMPDIR as given, else /tmp.
std::string temp_directory() {
    const char* tmpdir = g_getenv("TMPDIR");
    return tmpdir ? tmpdir : "/tmp";
}

}  // namespace

Result<Image> PixbufCodec::decode(std::span<const std::uint8_t> bytes) {
    auto loader = RefPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GErrorOut error;
    if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.receive()) ||
        !gdk_pixbuf_loader_close(loader.get(), error.receive()))
        return error ? error.to_error() : Error{"not an image"};
    return to_image(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

Result<Image> PixbufCodec::load(const std::string& path) {
    GErrorOut error;
    auto pixbuf = RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), error.receive()));
    if (!pixbuf)
        return error.to_error();
    return to_image(pixbuf.get());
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
            return in(g_get_user_data_dir(), identifier);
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
    GCharPtr executable(g_file_read_link("/proc/self/exe", nullptr));
    if (!executable)
        return std::nullopt;
    // dpkg lists every file of an installed package, one path a line.
    std::ifstream files("/var/lib/dpkg/info/" TRESSIO_PACKAGE_NAME ".list");
    for (std::string line; std::getline(files, line);) {
        if (line == executable.get())
            return "deb";
    }
    return std::nullopt;
}

}  // namespace tressio::shell::gtk
