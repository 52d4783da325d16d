#pragma once

#include "shell/services/desktop_port.h"

namespace tressio::shell::gtk {

// The XDG base and user directories through GLib, the engine's version, and whether the
// program runs from its Debian package.
class GtkDesktop final : public services::DesktopPort {
public:
    std::optional<std::string> base_directory(services::BaseDirectory directory, std::string_view identifier) override;
    std::string shell_version() override;
    std::optional<std::string> bundle_type() override;
};

}  // namespace tressio::shell::gtk
