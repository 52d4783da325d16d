#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tressio::shell::services {

// POSIX path arithmetic on text, without touching the file system.

// Collapses repeated slashes, "." and ".." (above the root stays at the root); an empty
// path is ".". A trailing slash is kept.
std::string normalize_path(std::string_view path);
// The non-empty parts joined with "/" and normalised; nothing at all is ".".
std::string join_paths(std::span<const std::string> parts);
// Right to left until a part is absolute, then from `working_directory`; normalised,
// without a trailing slash.
std::string resolve_paths(std::span<const std::string> parts, std::string_view working_directory);
std::string path_dirname(std::string_view path);
// From the last "." of the last part, unless that part starts with its only dot.
std::string path_extname(std::string_view path);
// The last part, without `suffix` when it ends with it (and is more than it).
std::string path_basename(std::string_view path, std::string_view suffix = {});
bool path_is_absolute(std::string_view path);

}  // namespace tressio::shell::services
