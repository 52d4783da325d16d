/*
 * Path arithmetic on text alone. Nothing is looked up on disk, so ".." simply removes the part
 * before it, even where that part is a symbolic link. Joining and resolving build one string and
 * leave the clean-up to normalize_path(), while the functions that take a path apart first trim
 * its trailing slashes.
 */
#include "shell/services/paths.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tressio::shell::services {

namespace {

std::string_view trim_trailing_slashes(std::string_view path) {
    // Stops at one character so that the root survives: "a//" becomes "a" and "///" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

}  // namespace

bool path_is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// Splits at slashes and rebuilds the path from the parts that count: "/a/./b//../c/" becomes
// "/a/c/". A trailing slash is kept, and an empty path is ".".
std::string normalize_path(std::string_view path) {
    if (path.empty())
        return ".";
    const bool absolute = path_is_absolute(path);
    const bool trailing = path.back() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // `<=` admits one last, empty part after a trailing slash, which is then dropped. The loop
    // ends because `end` is at most the size, so `start` goes past it.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." that has nothing to remove is dropped below the root but kept in a relative
            // path: "/../a" becomes "/a", while "../../a" stays as it is.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += '/';
        result += parts[i];
    }
    // Reached when the parts cancel out: "a/.." gives "." and "a/../" gives "./".
    if (result.empty())
        return absolute ? "/" : (trailing ? "./" : ".");
    if (trailing && result != "/")
        result += '/';
    return result;
}

std::string join_paths(std::span<const std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        // Skipping empty parts keeps "" and "a" from joining to "/a", which would be absolute.
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return normalize_path(joined);
}

std::string resolve_paths(std::span<const std::string> parts, std::string_view working_directory) {
    // From the last absolute part on, or from the working directory; built forwards, so that
    // the cost grows with the length of the parts, not with its square.
    const auto last_absolute = std::find_if(parts.rbegin(), parts.rend(), [](const std::string& part) {
        return path_is_absolute(part);
    });
    std::string resolved = last_absolute == parts.rend() ? std::string(working_directory) : std::string();
    // The base of a reverse iterator points one past its element, so `prev` steps back to it. For
    // "a", "/b", "c" the loop starts at "/b" and builds "/b/c".
    for (auto part = last_absolute == parts.rend() ? parts.begin() : std::prev(last_absolute.base());
         part != parts.end(); ++part) {
        if (part->empty())
            continue;
        if (!resolved.empty())
            resolved += '/';
        resolved += *part;
    }
    // normalize_path() keeps a trailing slash, but a resolved path has none unless it is the root.
    return std::string(trim_trailing_slashes(normalize_path(resolved)));
}

std::string path_dirname(std::string_view path) {
    path = trim_trailing_slashes(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    // Trimmed again for doubled slashes: "/a//b/" is cut to "/a/" and then to "/a".
    return std::string(trim_trailing_slashes(path.substr(0, slash)));
}

std::string path_basename(std::string_view path, std::string_view suffix) {
    path = trim_trailing_slashes(path);
    if (path == "/")
        return "";
    const std::size_t slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A name that equals the suffix is left whole: with ".txt", "a.txt" gives "a" but ".txt"
    // stays.
    if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
        base.remove_suffix(suffix.size());
    return std::string(base);
}

std::string path_extname(std::string_view path) {
    const std::string base = path_basename(path);
    const std::size_t dot = base.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".profile" has none, while "a.tar.gz"
    // has ".gz".
    if (dot == std::string::npos || dot == 0)
        return "";
    return base.substr(dot);
}

}  // namespace tressio::shell::services
