// Reading a delimited file: the encoding, the separator, records and fields
// with double-quote quoting, the header, and names made from texts.
#include "import.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "complete.h"
#include "import_threads.h"
#include "mql/lex.h"
#include "strutil.h"

namespace import {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The size of the parts a big text is cut into for the passes over it on
// threads.
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

std::string from_utf16(std::string_view bytes, bool little, std::vector<std::size_t>& bad) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;  // a last odd byte is dropped
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            char16_t next = i + 1 < units ? unit(i + 1) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp == kReplacement && u != kReplacement) bad.push_back(out.size());
        mql::lex::append_utf8(out, cp);
    }
    return out;
}

// The length of the valid UTF-8 character at i, or 0.
std::size_t utf8_length(std::string_view bytes, std::size_t i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (n == 1 || (n && i + n <= bytes.size() && strutil::valid_utf8(bytes.substr(i, n)))) return n;
    return 0;
}

// UTF-8 with each invalid part replaced by U+FFFD, its place noted.
std::string from_bad_utf8(std::string_view bytes, std::vector<std::size_t>& bad) {
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t n = utf8_length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        bad.push_back(out.size());
        out += "\xEF\xBF\xBD";
        // The rest of a cut-off sequence belongs to the same bad part.
        for (++i; i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;) ++i;
    }
    return out;
}

// What Windows-1252 puts at 0x80-0x9F; its five unused codes stay the C1
// controls Latin-1 has there.
constexpr char16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string from_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        mql::lex::append_utf8(out, c >= 0x80 && c < 0xA0 ? kCp1252[c - 0x80] : c);
    }
    return out;
}

// Eight bytes of the text from p, however aligned.
std::uint64_t word_at(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The length of the text's leading run of ASCII, looked at eight bytes at a
// time: a file is mostly ASCII, and what follows the run is checked as
// UTF-8 from a character's start.
std::size_t ascii_prefix(std::string_view bytes) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Thirty-two bytes a step: the high bits of the bytes are movemask's.
    for (const char* p = bytes.data(); i + 32 <= bytes.size(); i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
    }
#endif
    for (; i + 8 <= bytes.size(); i += 8)
        if (word_at(bytes.data() + i) & 0x8080808080808080ull) break;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

// Occurrences of c outside double quotes; every line starts outside.
std::size_t count_outside(std::string_view line, char c) {
    std::size_t n = 0;
    bool quoted = false;
    for (char x : line) {
        if (x == '"') quoted = !quoted;
        else if (x == c && !quoted) ++n;
    }
    return n;
}

// Eight bytes at a time: a byte equal to c is a zero byte after an XOR
// with c in every byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// The high bit of each byte of v that is zero, and no other bit.
std::uint64_t zero_bytes(std::uint64_t v) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & low7) + low7) | v | low7);
}

std::size_t count_of(std::string_view s, char c) {
    std::size_t n = 0, i = 0;
    for (const std::uint64_t cs = kOnes * static_cast<unsigned char>(c); i + 8 <= s.size(); i += 8)
        // The matches' high bits as ones, summed into the top byte.
        n += static_cast<std::size_t>(((zero_bytes(word_at(s.data() + i) ^ cs) >> 7) * kOnes) >> 56);
    for (; i < s.size(); ++i) n += s[i] == c;
    return n;
}

// What a part of a text holds: its LFs, and whether a quote, a CR or a NUL.
struct Marks {
    std::uint64_t lfs = 0;
    bool quote = false, cr = false, nul = false;
};

// A big text's parts are looked at before they are read: one pass each,
// sixteen bytes a step where SSE2 is there.
Marks marks_of(std::string_view s) {
    Marks m;
    std::size_t i = 0;
#if defined(__SSE2__)
    const char* const p = s.data();
    const __m128i lfs = _mm_set1_epi8('\n'), quotes = _mm_set1_epi8('"'), crs = _mm_set1_epi8('\r');
    __m128i quote = _mm_setzero_si128(), cr = _mm_setzero_si128(), nul = _mm_setzero_si128();
    while (i + 16 <= s.size()) {
        // Each byte of the count takes at most 255 matches before it is summed.
        __m128i count = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= s.size(); ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            count = _mm_sub_epi8(count, _mm_cmpeq_epi8(v, lfs));
            quote = _mm_or_si128(quote, _mm_cmpeq_epi8(v, quotes));
            cr = _mm_or_si128(cr, _mm_cmpeq_epi8(v, crs));
            nul = _mm_or_si128(nul, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        }
        const __m128i sums = _mm_sad_epu8(count, _mm_setzero_si128());
        m.lfs += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    m.quote = _mm_movemask_epi8(quote) != 0;
    m.cr = _mm_movemask_epi8(cr) != 0;
    m.nul = _mm_movemask_epi8(nul) != 0;
#endif
    const std::string_view rest = s.substr(i);
    m.lfs += count_of(rest, '\n');
    m.quote = m.quote || rest.find('"') != std::string_view::npos;
    m.cr = m.cr || rest.find('\r') != std::string_view::npos;
    m.nul = m.nul || rest.find('\0') != std::string_view::npos;
    return m;
}

// Where the line from `at` ends (its LF, or n), calling sep_at with the
// place of each separator before it. `plain` is set when the line is known
// to hold no CR and no quote.
template <class SepAt>
std::size_t line_end(const char* text, std::size_t at, std::size_t n, char sep, SepAt sep_at, bool& plain) {
    plain = false;
#if defined(__SSE2__)
    // Thirty-two bytes a step, each byte's match a bit of a mask.
    const __m128i seps = _mm_set1_epi8(sep), lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r'), quotes = _mm_set1_epi8('"');
    auto mask = [](__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
    };
    std::uint32_t odd = 0;
    for (; at + 32 <= n; at += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16));
        const std::uint32_t lf = mask(_mm_cmpeq_epi8(a, lfs), _mm_cmpeq_epi8(b, lfs));
        std::uint32_t sp = mask(_mm_cmpeq_epi8(a, seps), _mm_cmpeq_epi8(b, seps));
        std::uint32_t od = mask(_mm_or_si128(_mm_cmpeq_epi8(a, crs), _mm_cmpeq_epi8(a, quotes)),
                                _mm_or_si128(_mm_cmpeq_epi8(b, crs), _mm_cmpeq_epi8(b, quotes)));
        // Only what lies before the first LF.
        if (lf) {
            const std::uint32_t before = (lf & -lf) - 1;
            sp &= before;
            od &= before;
        }
        odd |= od;
        for (; sp; sp &= sp - 1) sep_at(at + static_cast<std::size_t>(std::countr_zero(sp)));
        if (lf) {
            plain = !odd;
            return at + static_cast<std::size_t>(std::countr_zero(lf));
        }
    }
    for (; at < n && text[at] != '\n'; ++at) {
        if (text[at] == sep) sep_at(at);
        else odd |= text[at] == '\r' || text[at] == '"';
    }
    plain = !odd;
    return at;
#else
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t seps = kOnes * static_cast<unsigned char>(sep), lfs = kOnes * '\n';
        for (; at + 8 <= n; at += 8) {
            const std::uint64_t word = word_at(text + at);
            const std::uint64_t lf = zero_bytes(word ^ lfs);
            std::uint64_t sp = zero_bytes(word ^ seps);
            // Only the separators before the first LF.
            if (lf) sp &= (lf & -lf) - 1;
            for (; sp; sp &= sp - 1) sep_at(at + static_cast<std::size_t>(std::countr_zero(sp)) / 8);
            if (lf) return at + static_cast<std::size_t>(std::countr_zero(lf)) / 8;
        }
    }
    for (; at < n && text[at] != '\n'; ++at)
        if (text[at] == sep) sep_at(at);
    return at;
#endif
}

}  // namespace

bool RecordReader::next() {
    if (handed_) {
        buf_.clear();
        ends_.clear();
        problem_.reset();
        handed_ = false;
    }
    if (split_lines_ && i_ == start_ && !done_ && split_line()) return true;
    const std::size_t n = t_.size();
    while (!done_) {
        if (i_ >= n) {
            if (quoted_) note("a quote that's never closed");
            done_ = true;
            return store();
        }
        if (quoted_) {
            // Everything up to the next quote belongs to the value.
            const std::size_t q = t_.find('"', i_);
            const std::string_view run = t_.substr(i_, q == std::string_view::npos ? n - i_ : q - i_);
            buf_ += run;
            line_ += static_cast<std::uint64_t>(std::ranges::count(run, '\n'));
            if (q == std::string_view::npos) {
                i_ = n;
            } else if (q + 1 < n && t_[q + 1] == '"') {
                buf_ += '"';
                i_ = q + 2;
            } else {
                quoted_ = false;
                after_quote_ = true;
                i_ = q + 1;
            }
            continue;
        }
        const char c = t_[i_];
        if (after_quote_) {
            after_quote_ = false;
            if (c != sep_ && c != '\r' && c != '\n') {
                note("text after a closing quote");
                buf_ += c;
                ++i_;
                continue;
            }
        }
        if (c == sep_) {
            ends_.push_back(buf_.size());
            any_ = true;
            ++i_;
        } else if (c == '"' && field_empty()) {
            quoted_ = any_ = true;
            ++i_;
        } else if (c == '\n') {
            ++i_;
            if (end_record()) return true;
        } else if (c == '\r') {
            i_ += i_ + 1 < n && t_[i_ + 1] == '\n' ? 2 : 1;
            if (end_record()) return true;
        } else {
            // A run of ordinary characters in one append.
            std::size_t j = i_ + 1;
            while (j < n && t_[j] != sep_ && t_[j] != '"' && t_[j] != '\n' && t_[j] != '\r') ++j;
            buf_.append(t_.substr(i_, j - i_));
            any_ = true;
            i_ = j;
        }
    }
    return false;
}

bool RecordReader::holds(char c, std::size_t& at, std::size_t end) {
    // A stretch at a time: a reader of a few rows doesn't search the rest
    // of a big text.
    constexpr std::size_t kStretch = 64 * 1024;
    at = std::max(at, i_);
    while (at < end) {
        if (t_[at] == c) return true;
        const std::size_t to = std::min(t_.size(), std::max(end, at + kStretch));
        const void* hit = std::memchr(t_.data() + at, c, to - at);
        at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data()) : to;
    }
    return false;
}

// The values of the line from i_ to stop, which holds a quote, when each
// quoted value closes on the line, holds no doubled quote and is followed
// by a separator or the line's end: they view the text between the quotes.
bool RecordReader::split_quoted(std::size_t stop) {
    views_.clear();
    const char* const text = t_.data();
    for (std::size_t at = i_;;) {
        std::size_t next;  // the value's separator, or stop
        if (at < stop && text[at] == '"') {
            const void* q = std::memchr(text + at + 1, '"', stop - at - 1);
            if (!q) return false;
            const auto close = static_cast<std::size_t>(static_cast<const char*>(q) - text);
            if (close + 1 < stop && text[close + 1] != sep_) return false;
            views_.emplace_back(text + at + 1, close - at - 1);
            next = close + 1;
        } else {
            // A quote inside a value is an ordinary character.
            const void* s = std::memchr(text + at, sep_, stop - at);
            next = s ? static_cast<std::size_t>(static_cast<const char*>(s) - text) : stop;
            views_.emplace_back(text + at, next - at);
        }
        if (next == stop) return true;
        at = next + 1;
    }
}

// At a record's start: passes blank lines, then hands over the next line
// as a record when it holds no CR but a CRLF's and its quoted values are
// simple, its values viewing the text. False leaves the text from i_ on
// to the character reader.
bool RecordReader::split_line() {
    const std::size_t n = t_.size();
    const char* const text = t_.data();
    while (i_ < n) {
        // One pass to the line's end, noting where each value ends.
        views_.clear();
        std::size_t from = i_;
        bool plain;
        const std::size_t end = line_end(
            text, i_, n, sep_,
            [&](std::size_t at) {
                views_.emplace_back(text + from, at - from);
                from = at + 1;
            },
            plain);
        // A CR ends the record too: as part of a CRLF it is plain.
        std::size_t stop = end;
        if (!plain && holds('\r', cr_at_, end)) {
            if (cr_at_ + 1 != end) return false;
            stop = cr_at_;
        }
        const bool blank = stop == i_;
        if (!blank) {
            if (plain || !holds('"', quote_at_, stop)) views_.emplace_back(text + from, stop - from);
            else if (!split_quoted(stop)) return false;
            line_of_record_ = record_;
            start_of_record_ = start_;
            handed_ = true;
        }
        i_ = end < n ? end + 1 : n;
        record_ = ++line_;
        start_ = i_;
        if (!blank) return true;
    }
    return false;
}

// Ends the record being read: true when it holds anything (a blank line
// doesn't), its values then ready to be seen.
bool RecordReader::store() {
    if (!any_) {
        buf_.clear();
        ends_.clear();
        return false;
    }
    any_ = false;
    ends_.push_back(buf_.size());
    views_.clear();
    std::size_t from = 0;
    for (std::size_t end : ends_) {
        views_.emplace_back(buf_.data() + from, end - from);
        from = end;
    }
    line_of_record_ = record_;
    start_of_record_ = start_;
    handed_ = true;
    return true;
}

bool RecordReader::end_record() {
    const bool stored = store();
    record_ = ++line_;
    start_ = i_;
    return stored;
}

namespace {

// The line of the first byte that isn't part of valid UTF-8.
std::uint64_t first_invalid_line(std::string_view bytes) {
    std::size_t i = ascii_prefix(bytes);
    while (i < bytes.size())
        if (const std::size_t n = utf8_length(bytes, i)) i += n;
        else break;
    return 1 + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
}

// Whether bytes are valid UTF-8 by themselves: a character cut off at
// their end isn't.
bool valid_utf8_run(std::string_view bytes) {
    for (std::size_t i = 0; (i += ascii_prefix(bytes.substr(i))) < bytes.size();) {
        const std::size_t n = utf8_length(bytes, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

// Bytes without a byte-order mark that are valid UTF-8: their own text.
// Checked in parts on threads, each cut moved on past continuation bytes:
// in valid UTF-8 every cut then falls between characters, so the bytes are
// valid exactly when every part is by itself (a character cut off at a
// part's end is invalid in the whole text too, since what follows it
// isn't a continuation byte).
bool as_is(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return false;
    const std::size_t count = std::min<std::size_t>(kMostParts, bytes.size() / kPartBytes + 1);
    std::vector<std::size_t> cuts(count + 1, bytes.size());
    cuts[0] = 0;
    for (std::size_t p = 1; p < count; ++p) {
        std::size_t at = std::max(bytes.size() * p / count, cuts[p - 1]);
        while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) ++at;
        cuts[p] = at;
    }
    std::atomic<bool> valid{true};
    on_threads(count, [&](std::size_t p) {
        if (valid.load(std::memory_order_relaxed) && !valid_utf8_run(bytes.substr(cuts[p], cuts[p + 1] - cuts[p])))
            valid.store(false, std::memory_order_relaxed);
    });
    return valid.load();
}

// The text of bytes that aren't as_is: the encoding a byte-order mark
// names, else Latin-1.
Decoded converted(std::string_view bytes) {
    Decoded d;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        d.text = from_bad_utf8(bytes.substr(3), d.undecodable);
        d.encoding = "UTF-8";
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        d.text = from_utf16(bytes.substr(2), bytes[0] == '\xFF', d.undecodable);
        d.encoding = "UTF-16";
    } else {
        d.text = from_latin1(bytes);
        d.encoding = "Latin-1";
        d.not_utf8_line = first_invalid_line(bytes);
    }
    return d;
}

}  // namespace

Decoded decode(std::string_view bytes) {
    if (as_is(bytes)) return {std::string(bytes), "UTF-8"};
    return converted(bytes);
}

char detect_delimiter(std::string_view text) {
    std::vector<std::string_view> sample;
    std::size_t pos = 0;
    while (pos <= text.size() && sample.size() < 20) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!strutil::is_blank(line)) sample.push_back(line);
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    static constexpr std::array<char, 4> kCandidates = {',', '\t', ';', '|'};
    char best = ',';
    std::optional<std::size_t> best_score;
    for (char c : kCandidates) {
        if (sample.empty()) break;
        const std::size_t first = count_outside(sample[0], c);
        if (first == 0) continue;
        std::size_t same = 0;
        for (std::string_view line : sample) same += count_outside(line, c) == first;
        const std::size_t score = 1000 * same + first;
        if (!best_score || score > *best_score) best = c, best_score = score;
    }
    return best;
}

namespace {

// A part of a text, read on its own: the records that begin in it.
struct TextPart {
    std::size_t from = 0, to = 0;
    bool quoted = false, nul = false;
    std::uint64_t lines = 0, first_line = 1;  // the line ends it holds; the line it begins on
    std::vector<RowAt> rows;
    // Where an unquoted part's records go instead: their places in the
    // file's rows, no more than `slots` of them. The header is left out.
    RowAt* out = nullptr;
    std::size_t slots = 0;
    std::size_t records = 0;            // read, the header among them
    std::optional<RowAt> header_at;     // where the header is, when left out
    bool overflowed = false;            // more records than places
    std::vector<Problem> problems;
    std::size_t first_width = 0, rest_widest = 0;  // of its first record, of the others
    std::vector<TypeGuess> guesses;                // per column, of the records but the header
    bool header = false;                           // its first record is the file's header
    // Where the record after its last begins, and on which line.
    std::size_t next = 0;
    std::uint64_t next_line = 1;
};

// The records that begin in the part, read from `from` (on `line`) as far
// as the last of them goes, which may be past the part's end. Their
// values are guessed at while they are split, so that the types need no
// pass of their own.
void read_part(std::string_view t, char sep, TextPart& part, std::uint64_t line) {
    part.rows.clear();
    part.problems.clear();
    part.guesses.clear();
    part.first_width = part.rest_widest = 0;
    part.records = 0;
    part.header_at.reset();
    part.overflowed = false;
    part.next = t.size();
    RecordReader reader(t, sep, RowAt{line, part.from});
    std::size_t placed = 0;
    while (reader.next()) {
        if (reader.at().offset >= part.to) {
            part.next = reader.at().offset;
            part.next_line = reader.line();
            return;
        }
        if (auto p = reader.problem()) part.problems.push_back({reader.line(), std::string(*p)});
        const std::size_t width = reader.values().size();
        const bool first = part.records++ == 0;
        if (first) part.first_width = width;
        else part.rest_widest = std::max(part.rest_widest, width);
        if (!part.header || !first) guess_record(part.guesses, reader.values());
        if (!part.out) part.rows.push_back(reader.at());
        else if (part.header && first) part.header_at = reader.at();
        else if (placed < part.slots) part.out[placed++] = reader.at();
        else part.overflowed = true;
    }
}

// A text with quotes in parts: a cut may lie inside a quoted value, so each
// part is first read as if a record began at its cut, with lines counted
// from there; then, in order, a part whose cut isn't where the part before
// it ended is read again from there. Cuts inside values are few.
void read_quoted_parts(std::string_view t, char sep, std::vector<TextPart>& parts) {
    on_threads(parts.size(), [&](std::size_t p) {
        TextPart part = parts[p];
        part.rows.reserve((part.to - part.from) / 32);
        read_part(t, sep, part, 1);
        parts[p] = std::move(part);
    });
    std::size_t expected = 0;
    std::uint64_t line = 1;
    for (TextPart& part : parts) {
        std::uint64_t shift = line - 1;
        if (part.from != expected) {
            part.from = expected;
            read_part(t, sep, part, line);
            shift = 0;
        }
        for (RowAt& r : part.rows) r.line += shift;
        for (Problem& p : part.problems) p.line += shift;
        line = part.next_line + shift;
        expected = part.next;
    }
}

// Lines end at an LF, or at a CR not before one: outside quotes, which
// the parts are checked to have none of.
std::uint64_t line_ends(std::string_view t, std::size_t from, std::size_t to) {
    const std::string_view part = t.substr(from, to - from);
    std::uint64_t n = count_of(part, '\n');
    for (std::size_t i = 0; (i = part.find('\r', i)) != std::string_view::npos; ++i)
        n += from + i + 1 == t.size() || t[from + i + 1] != '\n';
    return n;
}

// Room for n rows, in big pages where the kernel gives them on request:
// a big file's rows are a fresh vector of tens of megabytes, whose first
// touch a page of 4 KiB at a time costs more than filling it.
void reserve_in_big_pages(std::vector<RowAt>& rows, std::size_t n) {
    rows.reserve(n);
    constexpr std::uintptr_t kBig = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(rows.data()) + kBig - 1) & ~(kBig - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(rows.data() + n)) & ~(kBig - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// A big text in parts cut after an LF, each read on a thread from its
// first line. Without quotes every record of a part is a line of it (or
// the text's last, unended), so each part puts its records straight into
// their places in `placed`, the file's rows, the header left out; the
// places of blank lines are closed up after. With quotes `placed` stays
// empty and each part holds its own.
std::optional<std::vector<TextPart>> read_in_parts(std::string_view t, char sep, bool header_row,
                                                   std::vector<RowAt>& placed) {
    const std::size_t count = std::min<std::size_t>(kMostParts, t.size() / kPartBytes + 1);
    if (count < 2 || !RecordReader::splits(sep)) return std::nullopt;
    std::vector<TextPart> parts(count);
    parts[0].header = header_row;
    for (std::size_t p = 1; p < count; ++p) {
        const std::size_t lf = t.find('\n', std::max(t.size() * p / count, parts[p - 1].from));
        parts[p].from = parts[p - 1].to = lf == std::string_view::npos ? t.size() : lf + 1;
    }
    parts.back().to = t.size();
    on_threads(count, [&](std::size_t p) {
        TextPart& part = parts[p];
        const Marks m = marks_of(t.substr(part.from, part.to - part.from));
        part.quoted = m.quote;
        part.nul = m.nul;
        if (!part.quoted) part.lines = m.cr ? line_ends(t, part.from, part.to) : m.lfs;
    });
    if (std::ranges::any_of(parts, &TextPart::quoted)) {
        read_quoted_parts(t, sep, parts);
        return parts;
    }
    for (std::size_t p = 1; p < count; ++p) parts[p].first_line = parts[p - 1].first_line + parts[p - 1].lines;
    // A record per line at most, and the last line may have no end.
    std::vector<std::size_t> first_slot(count + 1, 0);
    for (std::size_t p = 0; p < count; ++p) {
        std::size_t slots = parts[p].lines + (p + 1 == count);
        if (p == 0 && header_row && slots > 0) --slots;
        first_slot[p + 1] = first_slot[p] + slots;
    }
    reserve_in_big_pages(placed, first_slot[count]);
    placed.assign(first_slot[count], RowAt{});
    on_threads(count, [&](std::size_t p) {
        // Filled apart from the others' parts, which may share its cache lines.
        TextPart part = parts[p];
        part.out = placed.data() + first_slot[p];
        part.slots = first_slot[p + 1] - first_slot[p];
        read_part(t, sep, part, part.first_line);
        parts[p] = std::move(part);
    });
    if (std::ranges::any_of(parts, &TextPart::overflowed)) {
        placed.clear();
        return std::nullopt;
    }
    // Closed up where blank lines left places empty.
    std::size_t at = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t n = parts[p].records - (parts[p].header_at ? 1 : 0);
        if (at != first_slot[p])
            std::copy(placed.begin() + static_cast<std::ptrdiff_t>(first_slot[p]),
                      placed.begin() + static_cast<std::ptrdiff_t>(first_slot[p] + n),
                      placed.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
    placed.resize(at);
    // Blank lines by the million would otherwise keep their places' room.
    if (at < placed.capacity() / 2) placed.shrink_to_fit();
    return parts;
}

}  // namespace

void CsvFile::reparse(char sep, bool header_row) {
    rows.clear();
    problems.clear();
    header.clear();
    guesses.reset();
    quotes = nuls = true;
    separator = sep;
    std::vector<TypeGuess> guessed;
    auto header_of = [&](std::span<const std::string_view> values) {
        for (std::string_view v : values) header.emplace_back(strutil::trim(v));
    };
    auto name_columns = [&](std::size_t widest) {
        if (!header_row)
            for (std::size_t i = 1; i <= widest; ++i) header.push_back("column" + std::to_string(i));
    };
    std::vector<RowAt> placed;
    if (auto parts = read_in_parts(text, sep, header_row, placed)) {
        const bool in_place = parts->front().out != nullptr;
        quotes = std::ranges::any_of(*parts, &TextPart::quoted);
        nuls = std::ranges::any_of(*parts, &TextPart::nul);
        std::size_t total = 0, widest = 0;
        for (const TextPart& part : *parts) total += part.rows.size();
        reserve_in_big_pages(rows, total);
        bool first = true;
        bool known = true;
        for (TextPart& part : *parts) {
            for (Problem& p : part.problems) problems.push_back(std::move(p));
            if (guessed.size() < part.guesses.size()) guessed.resize(part.guesses.size());
            for (std::size_t k = 0; k < part.guesses.size(); ++k) guessed[k].join(part.guesses[k]);
            // Each part's rows freed once taken: the file's offsets are
            // never held twice.
            const auto taken = std::move(part.rows);
            if (part.records == 0) continue;
            // The header is the first part's first record, which its guesses
            // left out; a first part without one (all of it inside one
            // quoted value, or blank lines) guessed at it: the types are
            // then read again.
            if (std::exchange(first, false) && header_row) {
                if (&part != &parts->front()) known = false;
                RecordReader reader(text, sep, in_place ? part.header_at.value_or(placed.front()) : taken[0]);
                reader.next();
                header_of(reader.values());
                if (in_place && !part.header_at) placed.erase(placed.begin());
                if (!in_place) rows.insert(rows.end(), taken.begin() + 1, taken.end());
            } else {
                widest = std::max(widest, part.first_width);
                if (!in_place) rows.insert(rows.end(), taken.begin(), taken.end());
            }
            widest = std::max(widest, part.rest_widest);
        }
        if (in_place) rows = std::move(placed);
        name_columns(widest);
        if (known) guesses = std::move(guessed);
    } else {
        RecordReader reader(text, sep);
        std::size_t widest = 0;
        bool first = true;
        while (reader.next()) {
            if (auto p = reader.problem()) problems.push_back({reader.line(), std::string(*p)});
            if (std::exchange(first, false) && header_row) {
                header_of(reader.values());
                continue;
            }
            widest = std::max(widest, reader.values().size());
            guess_record(guessed, reader.values());
            rows.push_back(reader.at());
        }
        name_columns(widest);
        guesses = std::move(guessed);
    }
    if (undecodable.empty()) return;
    // Bytes the file's mark promised to be text but weren't: a problem of
    // the record they are in (the header's before the first row), so that
    // no row goes in with U+FFFD in place of what the file holds.
    const std::string_view what =
        encoding == "UTF-16" ? "a UTF-16 surrogate without its pair" : "bytes that aren't valid UTF-8";
    std::vector<Problem> found;
    for (const std::size_t at : undecodable) {
        auto it = std::ranges::upper_bound(rows, at, {}, &RowAt::offset);
        const std::uint64_t line = it == rows.begin() ? 1 : std::prev(it)->line;
        if (found.empty() || found.back().line != line) found.push_back({line, std::string(what)});
    }
    // One problem a line, the parse's own first.
    std::vector<Problem> merged;
    merged.reserve(problems.size() + found.size());
    std::ranges::merge(problems, found, std::back_inserter(merged), {}, &Problem::line, &Problem::line);
    problems.clear();
    for (Problem& p : merged)
        if (problems.empty() || problems.back().line != p.line) problems.push_back(std::move(p));
}

RecordReader CsvFile::reader(std::size_t i) const {
    const std::string_view t = text;
    return RecordReader(t, separator, i < rows.size() ? rows[i] : RowAt{0, t.size()});
}

Record CsvFile::row(std::size_t i) const {
    RecordReader r = reader(i);
    if (i >= rows.size() || !r.next()) return {};
    return {r.line(), {r.values().begin(), r.values().end()}};
}

std::vector<Record> CsvFile::records() const {
    std::vector<Record> out;
    out.reserve(rows.size());
    RecordReader r = reader(0);
    for (std::size_t i = 0; i < rows.size() && r.next(); ++i)
        out.push_back({r.line(), {r.values().begin(), r.values().end()}});
    return out;
}

std::string identifier(std::string_view text) {
    text = strutil::trim(text);
    std::string mapped;
    mapped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = mql::lex::char_at(text, i);
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') mapped += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped += c;
        else if (ch.cp >= 0x80 && complete::is_alnum(ch.cp)) mapped.append(text.substr(i, ch.len));
        else mapped += '_';
        i += ch.len;
    }
    std::string out;
    for (char c : mapped)
        if (c != '_' || out.empty() || out.back() != '_') out += c;
    while (!out.empty() && out.front() == '_') out.erase(out.begin());
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out = "t_" + out;
    return out;
}

SharedText::SharedText(std::string text) {
    struct Owned {
        std::string bytes;
        std::string_view view;
    };
    auto owned = std::make_shared<Owned>(Owned{std::move(text), {}});
    owned->view = owned->bytes;
    text_ = std::shared_ptr<const std::string_view>(owned, &owned->view);
}

namespace {

// A mapped file that another program shortens while it is read faults the
// reader (SIGBUS) on the pages past its new end. The pages of the mappings
// registered here are then replaced by zeros, so the read goes on and the
// change check that every import runs fails it cleanly.
constexpr std::size_t kGuardSlots = 64;
std::array<std::atomic<std::uintptr_t>, kGuardSlots> guard_from{}, guard_to{};
struct sigaction previous_bus {};

void on_bus(int sig, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (std::size_t k = 0; k < kGuardSlots; ++k) {
        const std::uintptr_t from = guard_from[k].load(std::memory_order_acquire);
        if (from == 0 || at < from || at >= guard_to[k].load(std::memory_order_acquire)) continue;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* start = reinterpret_cast<void*>(at & ~(page - 1));
        if (::mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) return;
        break;
    }
    // Not ours: as it would have gone without this handler.
    if (previous_bus.sa_flags & SA_SIGINFO) {
        if (previous_bus.sa_sigaction) return previous_bus.sa_sigaction(sig, info, context);
    } else if (previous_bus.sa_handler != SIG_DFL && previous_bus.sa_handler != SIG_IGN) {
        return previous_bus.sa_handler(sig);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The slot the mapping took, or kGuardSlots when every slot is taken (the
// mapping is then read unguarded, as before).
std::size_t guard(const void* at, std::size_t size) {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_bus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, &previous_bus) == 0;
    }();
    if (!installed) return kGuardSlots;
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    for (std::size_t k = 0; k < kGuardSlots; ++k) {
        std::uintptr_t free = 0;
        if (guard_to[k].load() == 0 && guard_from[k].compare_exchange_strong(free, ~std::uintptr_t(0))) {
            guard_to[k].store(from + size, std::memory_order_release);
            guard_from[k].store(from, std::memory_order_release);
            return k;
        }
    }
    return kGuardSlots;
}

void unguard(std::size_t slot) {
    if (slot >= kGuardSlots) return;
    guard_to[slot].store(0, std::memory_order_release);
    guard_from[slot].store(0, std::memory_order_release);
}

}  // namespace

std::expected<SharedText, std::string> SharedText::map(int fd, std::size_t size) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (size == 0) return SharedText(std::string());
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return std::unexpected(std::string(std::strerror(errno)));
    // Read front to back by every pass over the rows.
    (void)::madvise(at, size, MADV_SEQUENTIAL);
    // The file stays open, so that a write in place is seen by its
    // descriptor whatever becomes of the path. Not into programs started
    // from here.
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct Mapped {
        void* at;
        std::size_t size;
        std::string_view view;
        int fd;
        struct stat st;
        std::size_t slot;
        ~Mapped() {
            unguard(slot);
            ::munmap(at, size);
            if (fd >= 0) ::close(fd);
        }
    };
    auto mapped = std::make_shared<Mapped>(at, size, std::string_view(static_cast<const char*>(at), size), kept, st,
                                           guard(at, size));
    SharedText out;
    out.text_ = std::shared_ptr<const std::string_view>(mapped, &mapped->view);
    out.fd_ = kept;
    out.changed_ = [mapped] {
        struct stat now{};
        if (mapped->fd < 0 || ::fstat(mapped->fd, &now) != 0) return true;
        const struct stat& was = mapped->st;
        return now.st_size != was.st_size || now.st_mtim.tv_sec != was.st_mtim.tv_sec ||
               now.st_mtim.tv_nsec != was.st_mtim.tv_nsec || now.st_ctim.tv_sec != was.st_ctim.tv_sec ||
               now.st_ctim.tv_nsec != was.st_ctim.tv_nsec;
    };
    return out;
}

namespace {

// A regular file's bytes, mapped; an error names the file. Anything else
// (a folder, a FIFO) is refused without being waited on.
std::expected<SharedText, std::string> file_bytes(const std::filesystem::path& path) {
    auto failed = [&](std::string why) { return std::unexpected("Couldn't read " + path.string() + ": " + why); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(std::strerror(errno));
    struct stat st{};
    std::expected<SharedText, std::string> out = std::unexpected(std::string("not a regular file"));
    if (::fstat(fd, &st) != 0) out = std::unexpected(std::string(std::strerror(errno)));
    else if (S_ISREG(st.st_mode)) out = SharedText::map(fd, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    if (!out) return failed(std::move(out.error()));
    return out;
}

}  // namespace

std::expected<CsvFile, std::string> open_file(const std::filesystem::path& path) {
    auto bytes = file_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Most files are their own text: kept as they are mapped rather than
    // copied; only the others are decoded into memory.
    const std::string_view raw = *bytes;
    CsvFile file{.path = path};
    if (as_is(raw)) {
        file.text = std::move(*bytes);
        file.encoding = "UTF-8";
    } else {
        Decoded d = converted(raw);
        file.text = SharedText(std::move(d.text));
        file.encoding = d.encoding;
        file.undecodable = std::move(d.undecodable);
        file.not_utf8_line = d.not_utf8_line;
    }
    file.reparse(detect_delimiter(file.text), true);
    return file;
}

}  // namespace import
