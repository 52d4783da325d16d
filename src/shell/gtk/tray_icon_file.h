#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/base/result.h"
#include "shell/seam/config.h"

namespace tressio::shell::gtk {

// A tray icon as the tray host reads it: a PNG file named in a theme directory.
struct TrayIconFile {
    std::string theme_path;
    std::string name;
};

// The program's private per-user directory for icon files (made 0700 when missing); none
// when it cannot be made private. A shared one (/tmp) would let another user swap an icon.
std::optional<std::string> private_icon_directory();

// Whether a directory named from outside may hold icon files: an existing directory (not
// a link to one) that the user owns and that no one else may write to.
Status check_icon_directory(const std::string& path);

// Writes the icon into `directory`, named `prefix` and a digest of its content; nothing when
// that is not possible.
std::optional<TrayIconFile> write_icon(const Image& image, const std::string& directory,
                                       std::string_view prefix = "tray-");

}  // namespace tressio::shell::gtk
