/*
 * Checks UTF-8 by decoding each character and testing the code point, and shortens text at
 * character boundaries.
 */
#include "shell/base/utf8.h"

#include <cstdint>

namespace tressio {

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        std::uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t code;
        std::uint32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1Fu, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0Fu, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07u, minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up.
            return false;
        }
        // Must come before the loop, which reads length - 1 bytes past the lead.
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // minimum is the smallest code point that needs this length, so anything below it is an
        // overlong form: C0 80 decodes to 0, under 0x80.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    // The text is longer than max_bytes here, so text[end] exists. "a€" is 4 bytes: with a limit
    // of 3, end goes from 3 to 1 and "a" remains.
    std::size_t end = max_bytes;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace tressio
