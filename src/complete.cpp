/*
 * Cuts SQL text into the tokens that completion reasons about, and maps the case of UTF-8 text
 * independently of the process locale. tokenize takes its spans from the shared lexer, drops
 * comments and separators, and lower-cases plain words with the mapping that ranking also applies
 * to typed text, so both fold alike. The case and class helpers share one locale handle, made on
 * first use; where it is null they know only ASCII letters and digits.
 */
#include "complete.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "sql_lex.h"

namespace complete {

namespace {

// Created on the first call and kept for the life of the process. newlocale returns a null handle
// when the locale cannot be had, so callers test it before using the _l functions.
locale_t utf8_locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8;
}

// Maps case by the Unicode tables of the C.UTF-8 locale, whatever the
// process locale is; without that locale only ASCII letters change.
std::string map_case(std::string_view s, bool up) {
    const locale_t utf8 = utf8_locale();
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (up) out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
            else out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            ++i;
            continue;
        }
        // The lead byte alone gives the length; a stray continuation byte (0x80 to 0xBF) counts as
        // 1 and is copied unchanged below, as is a sequence cut off by the end of the text.
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > s.size() || !utf8) {
            out += s.substr(i, len == 1 ? 1 : std::min(len, s.size() - i));
            i += len;
            continue;
        }
        // The lead byte gives its low bits and each further byte six more: C3 89 becomes 3 << 6 |
        // 9 = 0xC9 (É), which lower-cases to 0xE9 and is written as C3 A9.
        char32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is consumed, so the bytes after it are examined afresh: in E2 41 the
        // 41 is still mapped as the letter A.
        if (!ok) {
            out += s[i++];  // not UTF-8: keep the byte as it is
            continue;
        }
        auto lc = static_cast<char32_t>(up ? towupper_l(static_cast<wint_t>(cp), utf8)
                                           : towlower_l(static_cast<wint_t>(cp), utf8));
        // Encoded by the size of the result, not of the source: the three-byte Kelvin sign
        // lower-cases to a one-byte k. Offsets into the mapped text therefore need not fit the
        // original.
        if (lc < 0x80) out += static_cast<char>(lc);
        else if (lc < 0x800) {
            out += static_cast<char>(0xC0 | (lc >> 6));
            out += static_cast<char>(0x80 | (lc & 0x3F));
        } else if (lc < 0x10000) {
            out += static_cast<char>(0xE0 | (lc >> 12));
            out += static_cast<char>(0x80 | ((lc >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (lc & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (lc >> 18));
            out += static_cast<char>(0x80 | ((lc >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((lc >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (lc & 0x3F));
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string lower_utf8(std::string_view s) { return map_case(s, false); }
std::string upper_utf8(std::string_view s) { return map_case(s, true); }

char32_t first_char(std::string_view s) {
    if (s.empty()) return 0;
    auto b = static_cast<unsigned char>(s[0]);
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A stray continuation byte or a truncated sequence yields the raw byte value, not a decoded
    // character.
    if (len == 1 || len > s.size()) return b;
    char32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character; empty text
// gives 0 through first_char.
char32_t last_char(std::string_view s) {
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    if (i > 0) --i;
    return first_char(s.substr(i));
}

bool is_upper(char32_t c) {
    if (c >= 'A' && c <= 'Z') return true;
    return c >= 0xC0 && utf8_locale() && iswupper_l(static_cast<wint_t>(c), utf8_locale());
}

bool is_alnum(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return utf8_locale() && iswalnum_l(static_cast<wint_t>(c), utf8_locale());
}

std::vector<Token> tokenize(std::string_view text, Dialect dialect) {
    using sql_lex::Kind;
    std::vector<Token> out;
    auto lexed = sql_lex::tokens(text, dialect);
    out.reserve(lexed.size() + lexed.size() / 4);  // operators split into characters
    for (const auto& t : lexed) {
        auto s = t.text(text);
        switch (t.kind) {
        case Kind::LineComment:
        case Kind::BlockComment:
        case Kind::BatchSeparator: break;
        case Kind::Word:
        // Parameters become unquoted words like names do. The offsets stay those of the original
        // text, even where lower-casing changes the length.
        case Kind::Param: out.push_back({t.start, t.end, Token::Word{lower_utf8(s), false}}); break;
        case Kind::QuotedIdent: out.push_back({t.start, t.end, Token::Word{sql_lex::unquote(s), true}}); break;
        case Kind::String:
        case Kind::Number: out.push_back({t.start, t.end, Token::Literal{}}); break;
        default:
            // A two-character operator is two tokens, each with its own byte.
            for (std::size_t k = 0; k < s.size(); ++k) out.push_back({t.start + k, t.start + k + 1, Token::Punct{s[k]}});
            break;
        }
    }
    return out;
}

}  // namespace complete
