// UTF conversions for the wire. Invalid UTF-8 on the way out becomes U+FFFD
// (the same rule in the counting and the writing pass, so sizes agree).
#include "tds/utf16.h"

namespace tds::utf16 {

namespace {

// Decodes one code point at s[i], advancing i; invalid input gives U+FFFD
// and consumes one byte.
char32_t next_cp(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07, min = 0x10000;
    else {
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <class Unit>
std::optional<std::string> decode(std::size_t n, Unit unit) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= n) return std::nullopt;
            char32_t lo = unit(i + 1);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            put_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::size_t units(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) n += next_cp(s, i) >= 0x10000 ? 2 : 1;
    return n;
}

void write_le(std::string_view s, std::uint8_t* out) {
    auto put = [&out](char32_t u) {
        *out++ = static_cast<std::uint8_t>(u & 0xFF);
        *out++ = static_cast<std::uint8_t>(u >> 8);
    };
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = next_cp(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
}

void append_le(std::vector<std::uint8_t>& out, std::string_view s) {
    std::size_t at = out.size();
    out.resize(at + units(s) * 2);
    write_le(s, out.data() + at);
}

std::optional<std::string> to_utf8(std::span<const std::uint16_t> u) {
    return decode(u.size(), [&u](std::size_t i) { return static_cast<char32_t>(u[i]); });
}

std::optional<std::string> le_to_utf8(std::span<const std::uint8_t> b) {
    // Most text is ASCII: copy it straight until the first other unit.
    std::size_t n = b.size() / 2, i = 0;
    std::string ascii(n, '\0');
    for (; i < n && b[2 * i + 1] == 0 && b[2 * i] < 0x80; ++i) ascii[i] = static_cast<char>(b[2 * i]);
    if (i == n) return ascii;
    ascii.resize(i);
    auto rest = decode(n - i, [&b, i](std::size_t k) {
        return static_cast<char32_t>(b[2 * (i + k)] | (b[2 * (i + k) + 1] << 8));
    });
    if (!rest) return std::nullopt;
    return ascii + *rest;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) put_utf8(out, next_cp(s, i));
    return out;
}

}  // namespace tds::utf16
