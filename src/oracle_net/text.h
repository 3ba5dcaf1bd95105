// Unicode pieces the wire client needs for SQL texts and server messages:
// UTF-8 stepping, white space, letters and upper case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oracle_net::text {

// The code point at s[i]; `len` is its byte count (1 and U+FFFD for a bad
// byte).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len);
void encode(char32_t c, std::string& out);
bool is_white(char32_t c);
bool is_letter(char32_t c);
bool is_alnum(char32_t c);
// Full-text upper case (letters outside ASCII too, where a UTF-8 locale
// knows them).
std::string upper(std::string_view s);
// Without Unicode white space at either end.
std::string trim(std::string_view s);
// UTF-16 big-endian pairs as UTF-8 (a trailing odd byte dropped); unpaired
// surrogates become U+FFFD.
std::string utf16be(std::span<const std::uint8_t> b);

}  // namespace oracle_net::text
