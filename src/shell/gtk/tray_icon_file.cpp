/*
 * Turns an icon image into a PNG file that a tray host can load by directory and name. The image
 * is encoded in memory, hashed for its name and then written out, and a failure on the way yields
 * no file description. Writing does not check the directory, so callers take the private one or
 * check theirs first.
 */
#include "shell/gtk/tray_icon_file.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/gtk/pixbuf.h"
#include "shell/gtk/runtime_directory.h"

namespace tressio::shell::gtk {

namespace {

std::optional<GBytesPtr> encode_png(const Image& image) {
    constexpr int max_side = 1024;
    if (image.width > max_side || image.height > max_side)
        return std::nullopt;
    auto pixbuf = pixbuf_from_image(image);
    if (!pixbuf)
        return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    GErrorOut error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", error.receive(), nullptr))
        return std::nullopt;
    // The bytes object takes over the buffer, so it is not freed here.
    return GBytesPtr(g_bytes_new_take(buffer, size));
}

}  // namespace

std::optional<std::string> private_icon_directory() {
    return private_runtime_directory("icons");
}

Status check_icon_directory(const std::string& path) {
    GStatBuf info;
    // lstat does not follow links, so a link to a directory fails the directory test.
    if (!g_path_is_absolute(path.c_str()) || g_lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Error{"not an existing directory given by its absolute path: " + path};
    // Mode 0755 passes, while 0775 fails on the group's write bit.
    if (info.st_uid != getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Error{"the directory may be written by another user: " + path};
    return {};
}

std::optional<TrayIconFile> write_icon(const Image& image, const std::string& directory, std::string_view prefix) {
    auto png = encode_png(image);
    if (!png)
        return std::nullopt;
    // Named after the content, so that a tray host that caches icons by name never shows
    // a stale one, and icons that look the same share one file.
    gsize size = 0;
    const auto* data = static_cast<const guchar*>(g_bytes_get_data(png->get(), &size));
    GCharPtr digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, data, size));
    // Sixteen hex digits keep 64 bits of the digest, so "tray-" gives a 21-character name.
    std::string name = std::string(prefix) + std::string(digest.get(), 16);
    GCharPtr path(g_build_filename(directory.c_str(), (name + ".png").c_str(), nullptr));

    GErrorOut error;
    // The consistent flag replaces the file whole, so a host reading meanwhile does not see half
    // an icon.
    if (!g_file_set_contents_full(path.get(), reinterpret_cast<const gchar*>(data), static_cast<gssize>(size),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, error.receive()))
        return std::nullopt;
    return TrayIconFile{directory, std::move(name)};
}

}  // namespace tressio::shell::gtk
