// UTF-8 and Unicode character classes without a library: a UTF-8 locale
// answers the letter and case questions outside ASCII.
#include "oracle_net/text.h"

#include <locale>

namespace oracle_net::text {

namespace {

// Unicode letters, digits and case need a UTF-8 locale; without one,
// characters outside ASCII count as letters and keep their case.
const std::locale* unicode_locale() {
    static const std::locale* loc = [] () -> const std::locale* {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            try {
                return new std::locale(name);
            } catch (...) {
            }
        }
        return nullptr;
    }();
    return loc;
}

}  // namespace

// One code point at s[i]; `len` is its byte count (1 for a bad byte).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) {
        auto x = static_cast<unsigned char>(s[i + k]);
        if ((x & 0xC0) != 0x80) {
            len = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (x & 0x3F);
    }
    len = static_cast<std::size_t>(n);
    return c;
}

void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    auto* loc = unicode_locale();
    return !loc || std::isalpha(static_cast<wchar_t>(c), *loc);
}

bool is_alnum(char32_t c) {
    if (c < 0x80) return is_letter(c) || (c >= '0' && c <= '9');
    auto* loc = unicode_locale();
    return !loc || std::isalnum(static_cast<wchar_t>(c), *loc);
}

std::string upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto* loc = unicode_locale();
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        char32_t c = decode(s, i, len);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        } else if (loc && c != 0xFFFD) {
            encode(static_cast<char32_t>(std::toupper(static_cast<wchar_t>(c), *loc)), out);
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        std::size_t len = 1;
        if (!is_white(decode(s, b, len))) break;
        b += len;
    }
    // Walk back to the start of the last character each time.
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 1;
        char32_t c = decode(s, start, len);
        if (start + len != e || !is_white(c)) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

std::string utf16be(std::span<const std::uint8_t> b) {
    std::string out;
    out.reserve(b.size() / 2);
    std::size_t n = b.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = static_cast<char32_t>(b[2 * i] << 8 | b[2 * i + 1]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char32_t lo = static_cast<char32_t>(b[2 * i + 2] << 8 | b[2 * i + 3]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                encode(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        encode(u, out);
    }
    return out;
}


}  // namespace oracle_net::text
