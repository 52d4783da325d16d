#pragma once

#include "shell/services/desktop_port.h"
#include "shell/services/image_codec.h"

namespace tressio::shell::gtk {

// Images through gdk-pixbuf: whatever formats its loaders read (PNG, JPEG, ICO, ...).
class PixbufCodec final : public services::ImageCodec {
public:
    Result<Image> decode(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) override;
    Result<Image> load(const std::string& path, std::int64_t max_pixels) override;
};

// The XDG base and user directories through GLib, the engine's version, and whether the
// program runs from its Debian package.
class GtkDesktop final : public services::DesktopPort {
public:
    std::optional<std::string> base_directory(services::BaseDirectory directory, std::string_view identifier) override;
    std::string shell_version() override;
    std::optional<std::string> bundle_type() override;
};

}  // namespace tressio::shell::gtk
