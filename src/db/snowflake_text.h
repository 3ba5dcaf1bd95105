// Text helpers the Snowflake files share: Unicode-aware trimming and ASCII
// case changes.
#pragma once
#include "strutil.h"
#include <algorithm>
#include <string>
#include <string_view>

namespace db::snowflake {

// The length of a white-space character (ASCII or a Unicode space in UTF-8)
// at the start of s, or 0.
inline std::size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto is = [&](std::string_view seq) { return s.starts_with(seq) ? seq.size() : 0; };
    for (std::string_view seq : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                 "\xE2\x81\x9F", "\xE3\x80\x80"})
        if (auto n = is(seq)) return n;
    // U+2000 to U+200A
    if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
        static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
        return 3;
    return 0;
}

inline std::size_t space_before(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_at(s.substr(s.size() - n)) == n) return n;
    return 0;
}

inline std::string_view trim_unicode(std::string_view s) {
    while (std::size_t n = space_at(s)) s.remove_prefix(n);
    while (std::size_t n = space_before(s)) s.remove_suffix(n);
    return s;
}

using strutil::ascii_lower;
using strutil::ascii_upper;

}  // namespace db::snowflake
