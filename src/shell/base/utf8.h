#pragma once

#include <cstddef>
#include <string_view>

namespace tressio {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The longest start of `text` of at most `max_bytes` that ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace tressio
