/*
 * Scans raw JSON text without building values: one scan looks for lone surrogate escapes, the
 * other measures nesting and counts values. Both track whether they are inside a string and step
 * over the character after a backslash, so an escaped quote does not end it. Neither checks the
 * syntax.
 */
#include "shell/base/json.h"

#include <cctype>

namespace tressio {

namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // Setting bit 0x20 lowers a letter: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::optional<std::string> find_unpaired_surrogate(std::string_view text) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            in_string = !in_string;
            continue;
        }
        if (!in_string || text[i] != '\\' || i + 1 >= text.size())
            continue;
        ++i;  // the escaped character
        if (text[i] != 'u')
            continue;
        const std::optional<unsigned> unit = hex4(text, i + 1);
        if (!unit)
            continue;
        const std::string escape(text.substr(i - 1, 6));
        // A low half that follows its high half is skipped below, so one met here stands alone.
        if (is_low_surrogate(*unit))
            return escape;
        if (is_high_surrogate(*unit)) {
            // i is at the 'u': its digits are at i + 1 to i + 4, a second escape starts at i + 5
            // and has its digits from i + 7.
            const std::optional<unsigned> next = text.substr(i + 5, 2) == "\\u" ? hex4(text, i + 7) : std::nullopt;
            const bool paired = next && is_low_surrogate(*next);
            if (!paired)
                return escape;
            i += 6;  // the low half
        }
        i += 4;
    }
    return std::nullopt;
}

JsonLimit exceeded_json_limit(std::string_view text, std::size_t max_depth, std::size_t max_values) {
    std::size_t depth = 0;
    // Starts at 1 for the outermost value. In [1,2] the first element and the comma add one each,
    // which makes 3.
    std::size_t values = 1;
    bool in_string = false;
    bool opened = false;  // just after an opening bracket: a first element adds a value
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (opened && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            opened = false;
            if (c != ']' && c != '}' && ++values > max_values)
                return JsonLimit::values;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return JsonLimit::depth;
            opened = true;
        } else if (c == ',') {
            if (++values > max_values)
                return JsonLimit::values;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for zero keeps a stray closing bracket from wrapping the unsigned depth
            // round to a huge number.
            --depth;
        }
    }
    return JsonLimit::none;
}

}  // namespace tressio
