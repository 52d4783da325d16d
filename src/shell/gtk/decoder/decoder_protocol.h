#pragma once

// What the program and its image decoder (tressio-image-decoder) say to each other.
//
// The program writes the largest number of pixels it allows (8 bytes, the machine's order),
// then the encoded image, and closes the pipe. The decoder answers on its standard output
// with one tag byte: `image_tag`, then the width and the height (4 bytes each) and
// width × height × 4 bytes of RGBA, rows top to bottom; or `error_tag` and the error's text;
// or `memory_tag` when the decoder could not have the memory it asked for.

#include <cstddef>
#include <cstdint>

namespace tressio::shell::gtk::decoder {

inline constexpr char image_tag = 'i';
inline constexpr char error_tag = 'e';
inline constexpr char memory_tag = 'm';

// An encoded image is at most this long.
inline constexpr std::size_t max_encoded_size = 64 * 1024 * 1024;

}  // namespace tressio::shell::gtk::decoder
