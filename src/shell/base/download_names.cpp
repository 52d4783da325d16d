/*
 * Turns a suggested name into a plain file name and reserves a free variant of it on disk. Both
 * the cleaning and the numbering keep the extension and shorten the stem, counting bytes rather
 * than characters.
 */
#include "shell/base/download_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tressio::shell {

namespace {

constexpr std::size_t max_name_bytes = 255;
constexpr unsigned max_tries = 10000;

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    // text[bytes] is the first byte left out; if it is a continuation byte, the cut falls inside a
    // character. "aé" is 3 bytes: cut to 2, it steps back to 1 and gives "a".
    while (bytes > 0 && is_continuation(text[bytes]))
        --bytes;
    return text.substr(0, bytes);
}

// The extension with its dot, when the name has one after its first character.
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // name.size() stands for "no extension", so substr from there is empty. At most 16 bytes count
    // as an extension, which keeps the subtractions from max_name_bytes above zero.
    return dot == std::string_view::npos || dot == 0 || name.size() - dot > 16 ? name.size() : dot;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
    std::string name;
    name.reserve(suggested.size());
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    // A name made only of these characters, such as "..", is erased whole and ends up as
    // "download".
    const std::size_t first = name.find_first_not_of(". \t");
    name.erase(0, first == std::string::npos ? name.size() : first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    if (name.empty())
        return "download";
    if (name.size() > max_name_bytes) {
        const std::size_t dot = extension_start(name);
        const std::string extension = name.substr(dot);
        name = std::string(cut(std::string_view(name).substr(0, dot), max_name_bytes - extension.size())) + extension;
    }
    return name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
    if (n == 0)
        return std::string(name);
    const std::string suffix = " (" + std::to_string(n) + ")";
    const std::size_t dot = extension_start(name);
    const std::string_view extension = name.substr(dot);
    // Only the stem gives way: with ".csv" and " (1)", 255 - 4 - 4 leaves it 247 bytes.
    const std::string_view stem = cut(name.substr(0, dot), max_name_bytes - suffix.size() - extension.size());
    return std::string(stem) + suffix + std::string(extension);
}

Result<std::string> claim_free_file(const std::string& directory, std::string_view name) {
    for (unsigned n = 0; n < max_tries; ++n) {
        std::string path = directory + "/" + numbered_file_name(name, n);
        // O_EXCL makes the check and the creation one step, so two callers cannot both get the
        // same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth the next number; other errors end the search at once.
        if (errno != EEXIST)
            return Error{std::strerror(errno)};
    }
    return Error{"no free name left for " + std::string(name)};
}

}  // namespace tressio::shell
