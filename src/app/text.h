// Two small text functions of the application core.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace app {

// Key of cached editor analyses: SipHash-1-3 (zero keys) over the text's
// bytes, a 0xFF byte and the number in little-endian order.
std::uint64_t hash_text(std::string_view text, std::uint64_t n);

// Byte offset of the character with the given index in UTF-8 text; the
// text's length when it ends first.
std::size_t char_to_byte(std::string_view text, std::size_t char_index);

}  // namespace app
