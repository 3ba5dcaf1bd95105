// The shell-language lexer: one forward pass, no backtracking beyond the
// bounded searches for a comment's or a regex's end. It runs on every frame
// for highlighting, so it stays linear: failed regex scans are remembered.
#include "mql/lex.h"

#include <algorithm>
#include <array>

namespace mql::lex {

namespace {

// Both ends belong to the range. in_ranges relies on a table being sorted by lo with no overlaps.
struct Range {
    char32_t lo, hi;
};
#include "mql/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const Range (&r)[N], char32_t c) {
    // Finds the first range that starts after c, so only the one before it can hold c. With 10-20
    // and 30-40, 25 lands on the second range, steps back to the first and fails 25 <= 20.
    auto it = std::upper_bound(std::begin(r), std::end(r), c, [](char32_t v, const Range& x) { return v < x.lo; });
    // A character below the first range has no range before it, and stepping back would leave the
    // array.
    if (it == std::begin(r)) return false;
    --it;
    return c <= it->hi;
}

// This and the next two tests compare raw bytes with ASCII bounds, so no byte of a multi-byte
// character passes, whether char is signed or not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 3> kThree = {"===", "!==", "..."};
constexpr std::array<std::string_view, 10> kTwo = {"=>", "==", "!=", "<=", ">=", "&&", "||", "??", "++", "--"};

// The first line terminator at or after from, or npos.
std::size_t find_line_end(std::string_view s, std::size_t from) {
    // The result is the position of the terminator itself, so a line comment stops before it and
    // the line break becomes part of a Space token.
    for (std::size_t p = from; p < s.size(); ++p) {
        char c = s[p];
        if (c == '\n' || c == '\r' || (c == '\xE2' && line_terminator_len(s, p))) return p;
    }
    return std::string_view::npos;
}

// Expects i on the opening quote. Returns the position after the closing quote or, for an unclosed
// string, that of the line break or the end of the text, so the lexer carries on with the next
// line.
std::size_t scan_string(std::string_view s, std::size_t i) {
    char q = s[i];
    std::size_t p = i + 1;
    while (p < s.size()) {
        char c = s[p];
        if (c == q) return p + 1;
        // The escaped byte is skipped unread, so an escaped quote doesn't close the string. For a
        // carriage return and line feed, a step of 2 would leave the line feed to end a quoted
        // string.
        if (c == '\\') {
            // A backslash before a carriage return and line feed continues the line over both.
            p += p + 2 < s.size() && s[p + 1] == '\r' && s[p + 2] == '\n' ? 3 : 2;
            continue;
        }
        // U+2028 and U+2029 may stand in a string, a line feed or carriage
        // return only in a backtick one.
        if ((c == '\n' || c == '\r') && q != '`') return p;
        ++p;
    }
    // A backslash as the last byte skips past the end.
    return s.size();
}

// Finds the extent without checking the form: "1_000" and even "1.2.3" are one token. Expects i on
// a digit, or on a dot with a digit after it.
std::size_t scan_number(std::string_view s, std::size_t i) {
    std::size_t n = s.size();
    if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        std::size_t p = i + 2;
        while (p < n && is_hex(s[p])) ++p;
        return p;
    }
    std::size_t p = i;
    while (p < n && (is_digit(s[p]) || s[p] == '.' || s[p] == '_')) ++p;
    // The exponent counts only if a digit follows it: "1e+5" is taken whole, while "1e+" gives the
    // number "1" and leaves "e" to start a name.
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < n && (s[q] == '+' || s[q] == '-')) ++q;
        if (q < n && is_digit(s[q])) {
            while (q < n && is_digit(s[q])) ++q;
            p = q;
        }
    }
    if (p < n && s[p] == 'n') ++p;
    return p;
}

}  // namespace

// Needs pos < s.size(). Whatever can't be decoded comes back as U+FFFD with length 1, so the
// length is never 0 and loops that advance by it always end. A real U+FFFD in the text has length
// 3.
Char char_at(std::string_view s, std::size_t pos) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    unsigned char c = b(0);
    if (c < 0x80) return {c, 1};
    std::size_t len;
    char32_t cp;
    // C0 and C1 could lead only overlong forms, so two-byte characters start at C2. For C3 A9 the
    // lead leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return {0xFFFD, 1};
    }
    // Must come before the loop, which reads up to len - 1 bytes past pos.
    if (pos + len > s.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char d = b(k);
        // Only the lead byte is given up; the byte that broke the sequence is decoded afresh at
        // the next call.
        if ((d & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, len};
}

// Each byte that can't be decoded counts as one character.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += char_at(s, i).len) ++n;
    return n;
}

// Encodes what it is given, surrogates and too large values included, so callers must filter those
// first, as unquote does. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A carriage return and line feed measure as two terminators of one byte each, so a caller that
// wants them as one break must join them, as line_breaks does. A position past the end gives 0.
std::size_t line_terminator_len(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    char c = text[pos];
    if (c == '\n' || c == '\r') return 1;
    if (c == '\xE2' && pos + 2 < text.size() && text[pos + 1] == '\x80' && (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9'))
        return 3;
    return 0;
}

bool has_line_break(std::string_view text) { return line_breaks(text) > 0; }

std::size_t line_breaks(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t p = 0; p < text.size(); ++p) {
        std::size_t len = line_terminator_len(text, p);
        if (!len) continue;
        // In a carriage return and line feed pair only the line feed is counted, so "a\r\nb\rc"
        // has 2 breaks.
        if (!(text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n')) ++count;
        // The loop adds the last byte of the step, so a three-byte terminator moves p by 2 here.
        p += len - 1;
    }
    return count;
}

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return is_ascii_letter(static_cast<char>(c));
    return in_ranges(kAlphabetic, c);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return in_ranges(kNumeric, c);
}

// A slash after something that ends a value is a division, otherwise it may start a regex. So "a /
// b" divides, while the slash in "x = /b/" or "return /b/" opens a regex. Spaces and comments in
// between don't count.
bool regex_allowed(std::string_view src, std::span<const Token> so_far) {
    for (auto it = so_far.rbegin(); it != so_far.rend(); ++it) {
        if (is_trivia(it->kind)) continue;
        switch (it->kind) {
        case TokenKind::Ident: {
            // These words look like names but expect a value after them; any other name is itself
            // a value.
            auto t = it->text(src);
            return t == "in" || t == "of" || t == "new" || t == "return" || t == "typeof";
        }
        case TokenKind::Punct: {
            auto t = it->text(src);
            // A closing bracket ends a value, so a slash after it divides.
            return t != ")" && t != "]" && t != "}";
        }
        default:
            return false;
        }
    }
    // With nothing significant before it, a slash can start a regex.
    return true;
}

namespace {

// Scan states (position, in-class flag) that earlier regex scans went
// through. The scan is a function of its state, so a later scan that reaches
// one a failed scan saw fails the same way and stops there. A scan that
// succeeded covers only text before the next token, which no later scan
// reaches, so every state is marked as it is walked: each is walked at most
// once, and a line of many slashes stays linear.
struct ScanMemo {
    // One byte for each byte of the text. It stays empty until the first scan, so a text without a
    // possible regex allocates nothing; one memo must serve one text only.
    std::vector<std::uint8_t> seen;  // bit 0: outside a class, bit 1: inside
};

std::optional<std::size_t> scan_regex(std::string_view s, std::size_t slash, ScanMemo* memo) {
    bool in_class = false;
    std::size_t p = slash + 1;
    if (memo && memo->seen.empty()) memo->seen.resize(s.size());
    while (p < s.size()) {
        if (memo) {
            // The same position inside and outside a class are separate states, because a "/" ends
            // the regex only outside one. A failure seen in one says nothing about the other.
            std::uint8_t bit = in_class ? 2 : 1;
            if (memo->seen[p] & bit) return std::nullopt;
            memo->seen[p] |= bit;
        }
        char c = s[p];
        if (c == '\\') {
            // Skips the escaped byte, so "\/" doesn't end the regex and "\[" doesn't open a class.
            // A backslash at the very end takes p past the text, which ends the loop.
            p += 2;
            continue;
        }
        if (c == '\n' || c == '\r' || (c == '\xE2' && line_terminator_len(s, p))) return std::nullopt;
        if (c == '[') {
            in_class = true;
        } else if (c == ']') {
            in_class = false;
        } else if (c == '/' && !in_class) {
            // An empty body is no regex. tokens has already taken "//" as a comment, but regex_end
            // can be called on any slash.
            if (p == slash + 1) return std::nullopt;
            // The flags are whatever ASCII letters follow, unchecked: "/a/gi" ends after the "i".
            ++p;
            while (p < s.size() && is_ascii_letter(s[p])) ++p;
            return p;
        }
        ++p;
    }
    return std::nullopt;
}

}  // namespace

// Works without a memo, so each call walks the text again from its slash.
std::optional<std::size_t> regex_end(std::string_view s, std::size_t slash) { return scan_regex(s, slash, nullptr); }

// Tokens adjoin and cover every byte, so their texts joined give s back. Nothing is rejected:
// unclosed strings and comments still become tokens, and each branch takes at least one byte, so
// the loop ends. Comments must be tested before the regex branch, which would otherwise see their
// slash.
std::vector<Token> tokens(std::string_view s) {
    std::vector<Token> out;
    // About one token in three bytes: one allocation instead of many regrowths.
    out.reserve(s.size() / 3 + 16);
    ScanMemo memo;
    std::size_t i = 0, n = s.size();
    // The only place where i moves, which is what keeps one token's end equal to the next one's
    // start.
    auto push = [&](std::size_t end, TokenKind k) {
        out.push_back({i, end, k});
        i = end;
    };
    while (i < n) {
        Char ch = char_at(s, i);
        char c = s[i];
        if (is_white_space(ch.cp) && ch.cp != 0xFFFD) {
            std::size_t p = i + ch.len;
            while (p < n) {
                Char d = char_at(s, p);
                if (d.cp == 0xFFFD || !is_white_space(d.cp)) break;
                p += d.len;
            }
            push(p, TokenKind::Space);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            std::size_t p = find_line_end(s, i + 2);
            push(p == std::string_view::npos ? n : p, TokenKind::LineComment);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            std::size_t p = s.find("*/", i + 2);
            push(p == std::string_view::npos ? n : p + 2, TokenKind::BlockComment);
        } else if (c == '"' || c == '\'' || c == '`') {
            push(scan_string(s, i), TokenKind::Str);
        } else if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(s[i + 1]))) {
            push(scan_number(s, i), TokenKind::Number);
        } else if (ch.cp != 0xFFFD && is_ident_start(ch.cp)) {
            std::size_t p = i + ch.len;
            while (p < n) {
                Char d = char_at(s, p);
                if (d.cp == 0xFFFD || !is_ident_part(d.cp)) break;
                p += d.len;
            }
            push(p, TokenKind::Ident);
        } else if (c == '/' && regex_allowed(s, out)) {
            // When no regex closes on the line, the slash alone becomes punctuation and its
            // supposed body is lexed as ordinary tokens.
            if (auto e = scan_regex(s, i, &memo))
                push(*e, TokenKind::Regex);
            else
                push(i + 1, TokenKind::Punct);
        } else {
            // An unknown character is taken at its full length, so a valid multi-byte one is never
            // split; an undecodable byte stands alone.
            std::size_t len = ch.len;
            auto rest = s.substr(i);
            // Only these characters start an operator of two or three.
            bool may_be_longer = std::string_view("=!.<>&|?+-").find(c) != std::string_view::npos;
            // Three-byte operators go first, or "===" would come out as "==" and "=".
            if (may_be_longer && rest.size() >= 3 && std::find(kThree.begin(), kThree.end(), rest.substr(0, 3)) != kThree.end())
                len = 3;
            else if (may_be_longer && rest.size() >= 2 &&
                     (std::find(kTwo.begin(), kTwo.end(), rest.substr(0, 2)) != kTwo.end() || rest.substr(0, 2) == "?."))
                len = 2;
            push(i + len, TokenKind::Punct);
        }
    }
    return out;
}

std::string quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        // Unsigned, so bytes from 0x80 up don't compare as negative and fall under the control
        // character test; UTF-8 text passes through unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
    return out;
}

namespace {

// Hex value of a run of characters: one leading "+" allowed, digits only.
std::optional<std::uint32_t> read_hex(std::string_view t) {
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
        // Checked after each digit, so v can't overflow its 64 bits however long the run is, and
        // leading zeros do no harm.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Byte length of the first `count` characters of t (fewer at its end).
std::size_t chars_len(std::string_view t, std::size_t count) {
    std::size_t p = 0;
    for (std::size_t k = 0; k < count && p < t.size(); ++k) p += char_at(t, p).len;
    return p;
}

bool is_surrogate(std::uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

}  // namespace

// Takes a literal with its quotes. The first character is dropped whatever it is, the last only if
// it equals the first, so an unclosed string keeps its last character. Bad escapes don't fail;
// they yield U+FFFD.
std::string unquote(std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    Char first = char_at(text, 0);
    std::string_view content = text.substr(first.len);
    if (!content.empty()) {
        // Find the last character: walk back over continuation bytes.
        std::size_t last = content.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(content[last]) & 0xC0) == 0x80) --last;
        Char lc = char_at(content, last);
        // The character found doesn't reach the end, so the tail is malformed UTF-8; the last byte
        // is then compared on its own.
        if (last + lc.len != content.size()) {
            last = content.size() - 1;
            lc = char_at(content, last);
        }
        if (content.substr(last, lc.len) == text.substr(0, first.len)) content = content.substr(0, last);
    }
    out.reserve(content.size());
    std::size_t i = 0, n = content.size();
    while (i < n) {
        char c = content[i];
        // Copying byte by byte is enough, since no byte inside a multi-byte character equals a
        // backslash.
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        // A backslash with nothing after it is kept as it is.
        if (i + 1 >= n) {
            out.push_back('\\');
            break;
        }
        Char e = char_at(content, i + 1);
        std::size_t after = i + 1 + e.len;
        // Handled before the switch, which looks at a single byte and couldn't tell these two from
        // other characters with the same lead byte.
        if (e.cp == 0x2028 || e.cp == 0x2029) {
            i = after;
            continue;
        }
        switch (content[i + 1]) {
        case 'n': out.push_back('\n'); i = after; break;
        case 't': out.push_back('\t'); i = after; break;
        case 'r': out.push_back('\r'); i = after; break;
        case 'b': out.push_back('\b'); i = after; break;
        case 'f': out.push_back('\f'); i = after; break;
        case 'v': out.push_back('\v'); i = after; break;
        // Only the one digit is taken, so \01 gives a zero byte and then "1". The result can
        // therefore hold zero bytes, and its length must come from size().
        case '0': out.push_back('\0'); i = after; break;
        // A backslash before a line terminator continues the line.
        case '\n': i = after; break;
        case '\r': i = after < n && content[after] == '\n' ? after + 1 : after; break;
        // Takes up to two characters: \x41 gives "A". If they aren't hex, both are consumed and
        // replaced by one U+FFFD.
        case 'x': {
            std::size_t len = chars_len(content.substr(after), 2);
            auto v = read_hex(content.substr(after, len));
            append_utf8(out, v && *v <= 0x10FFFF && !is_surrogate(*v) ? *v : 0xFFFD);
            i = after + len;
            break;
        }
        case 'u': {
            if (after < n && content[after] == '{') {
                std::size_t close = content.find('}', after + 1);
                // Without a closing brace the rest of the string counts as digits and is consumed.
                std::size_t digits_end = close == std::string_view::npos ? n : close;
                auto v = read_hex(content.substr(after + 1, digits_end - after - 1));
                append_utf8(out, v && *v <= 0x10FFFF && !is_surrogate(*v) ? *v : 0xFFFD);
                i = close == std::string_view::npos ? n : close + 1;
                break;
            }
            std::size_t len = chars_len(content.substr(after), 4);
            auto v = read_hex(content.substr(after, len));
            i = after + len;
            if (!v || *v > 0x10FFFF) {
                append_utf8(out, 0xFFFD);
            } else if (*v >= 0xD800 && *v <= 0xDBFF) {
                // A high surrogate pairs only with a directly following \uXXXX low one.
                bool paired = false;
                if (i + 1 < n && content[i] == '\\' && content[i + 1] == 'u' && !(i + 2 < n && content[i + 2] == '{')) {
                    std::size_t l2 = chars_len(content.substr(i + 2), 4);
                    auto lo = read_hex(content.substr(i + 2, l2));
                    if (lo && *lo >= 0xDC00 && *lo <= 0xDFFF) {
                        append_utf8(out, 0x10000 + ((*v - 0xD800) << 10) + (*lo - 0xDC00));
                        i = i + 2 + l2;
                        paired = true;
                    }
                }
                // Here i still stands after the first escape only, so whatever follows is decoded
                // on its own and not lost.
                if (!paired) append_utf8(out, 0xFFFD);
            } else if (is_surrogate(*v)) {
                append_utf8(out, 0xFFFD);
            } else {
                append_utf8(out, *v);
            }
            break;
        }
        default:
            // Any other escape drops the backslash and keeps the whole character, which also
            // covers escaped quotes and the backslash itself.
            out.append(content.substr(i + 1, e.len));
            i = after;
        }
    }
    return out;
}

}  // namespace mql::lex
