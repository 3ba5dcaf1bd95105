// The fake SQL Server: blocking sockets on its own thread, OpenSSL over
// memory BIOs so that handshake records can be framed as PRELOGIN packets
// exactly as a real server frames them.
#include "fake_tds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace fake_tds {

namespace {

// Appends the low n bytes of v, least significant first, so le(b, 0x1234, 2) adds 34 12. Higher
// bytes are dropped without notice, so the caller picks an n wide enough for the value.
void le(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Same as le() but most significant byte first: be(b, 0x1234, 2) adds 12 34. Packet lengths and
// the PRELOGIN table need this order, while most token fields use le().
void be(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Bytes past the end count as zero, so the parsers can read a field of a short message without a
// bounds check first. The result holds 32 bits, so n is at most 4.
std::uint32_t rd_le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        if (at + i < b.size()) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// Turns UTF-8 into UTF-16 little-endian bytes, one code point at a time. The size of the result is
// in bytes; callers halve it where the protocol counts 16-bit units.
Bytes utf16(const std::string& s) {
    Bytes out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        // The lead byte tells how many continuation bytes follow. The mask below then keeps its
        // payload bits: 0xC3 0xBC gives extra = 1, 0xC3 & 0x1F = 3, and 3 << 6 | 0x3C = 0xFC. A
        // sequence cut off by the end of the string is decoded from the bytes there are.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points above 0xFFFF become a surrogate pair. For 0x1F600 the remainder is 0xF600,
        // whose top ten bits give 0xD83D and whose low ten bits give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            le(out, 0xD800 + (cp >> 10), 2);
            le(out, 0xDC00 + (cp & 0x3FF), 2);
        } else {
            le(out, cp, 2);
        }
    }
    return out;
}

// The reverse of utf16(). The length is in 16-bit units, not bytes, and the caller guarantees that
// 2 * units bytes are readable.
std::string utf8(const std::uint8_t* p, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = p[2 * i] | p[2 * i + 1] << 8;
        // A high surrogate takes the following unit with it, hence the extra ++i. The bound keeps
        // that look-ahead inside the buffer; a high surrogate in last place falls through and is
        // written as three bytes.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            std::uint32_t lo = p[2 * i + 2] | p[2 * i + 3] << 8;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | u >> 18);
            out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The length byte counts UTF-16 units, so a surrogate pair counts as two and the text may hold at
// most 255 units.
void b_varchar(Bytes& b, const std::string& s) {
    Bytes u = utf16(s);
    b.push_back(static_cast<std::uint8_t>(u.size() / 2));
    b.insert(b.end(), u.begin(), u.end());
}
// Like b_varchar(), with a 16-bit count of units for text that can be longer, such as messages and
// host names.
void us_varchar(Bytes& b, const std::string& s) {
    Bytes u = utf16(s);
    le(b, u.size() / 2, 2);
    b.insert(b.end(), u.begin(), u.end());
}

// A token with a 16-bit length before its body.
Bytes with_len(std::uint8_t token, const Bytes& body) {
    // The length covers the body alone, neither the token byte nor the length field itself.
    Bytes b{token};
    le(b, body.size(), 2);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Builds a table of five-byte entries (token, offset, length), a terminator, then the data of the
// options in the same order. parse_prelogin() walks the client's message by the same layout.
Bytes prelogin_answer(Enc enc) {
    struct Opt {
        std::uint8_t token;
        Bytes data;
    };
    std::vector<Opt> opts{{0x00, {0x10, 0x00, 0x07, 0xD0, 0x00, 0x00}},
                          {0x01, {static_cast<std::uint8_t>(enc)}},
                          {0x02, {0x00}},
                          {0x03, {}},
                          {0x04, {0x00}}};
    Bytes out;
    // Offsets count from the start of the payload, so the first data lies behind the whole table
    // and its terminator: 5 * 5 + 1 = 26. The next options then start at 32, 33, 34 and 34, the
    // fourth being empty.
    std::size_t offset = opts.size() * 5 + 1;
    for (auto& o : opts) {
        out.push_back(o.token);
        be(out, offset, 2);
        be(out, o.data.size(), 2);
        offset += o.data.size();
    }
    // Ends the table; a reader stops at this byte instead of taking the option data for another
    // entry.
    out.push_back(0xFF);
    for (auto& o : opts) out.insert(out.end(), o.data.begin(), o.data.end());
    return out;
}

// The length in the header is big-endian and includes the eight header bytes, so an empty payload
// gives 8. It has 16 bits, so a payload must stay below 65528 bytes; send_message() does the
// splitting for longer answers.
Bytes packet(std::uint8_t type, std::uint8_t status, const Bytes& payload, std::uint8_t id = 1) {
    Bytes b{type, status};
    be(b, payload.size() + 8, 2);
    b.insert(b.end(), {0, 0, id, 0});
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Empties OpenSSL's error queue for this thread while collecting the texts, so that a later
// failure doesn't report these errors again. The result is empty if nothing was queued.
std::string ssl_errors() {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        out += buf;
        out += "; ";
    }
    return out;
}

}  // namespace

// Swaps the two halves of the byte, then XORs: 0x61 becomes 0x16, then 0xB3.
std::uint8_t scramble(std::uint8_t b) { return static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5); }
// Undoes scramble() in the opposite order, XOR first and swap second: 0xB3 becomes 0x16, then
// 0x61.
std::uint8_t unscramble(std::uint8_t b) {
    std::uint8_t x = b ^ 0xA5;
    return static_cast<std::uint8_t>((x << 4) | (x >> 4));
}

namespace tok {

// The TDS version goes out big-endian here, although parse_login() reads the client's version from
// LOGIN7 as little-endian.
Bytes login_ack(const std::string& program, std::uint32_t tds_version) {
    Bytes body{0x01};
    be(body, tds_version, 4);
    b_varchar(body, program);
    body.insert(body.end(), {16, 0, 0x07, 0xD0});
    return with_len(0xAD, body);
}

// The new value comes before the old one, as in the other environment changes below.
Bytes env_database(const std::string& db, const std::string& old) {
    Bytes body{0x01};
    b_varchar(body, db);
    b_varchar(body, old);
    return with_len(0xE3, body);
}

// Sizes travel as decimal text, not as numbers. This only announces a size: send_message() keeps
// cutting at 4096 bytes whatever is passed here.
Bytes env_packet_size(std::uint32_t size) {
    Bytes body{0x04};
    b_varchar(body, std::to_string(size));
    b_varchar(body, "4096");
    return with_len(0xE3, body);
}

// A five-byte new collation, the same bytes as kLatin1, followed by an old value of length zero.
Bytes env_collation() {
    Bytes body{0x07, 5, 0x09, 0x04, 0xD0, 0x00, 0x34, 0};
    return with_len(0xE3, body);
}

// Unlike the other changes, the new value has a 16-bit length of its own. For host "db" it is 1 +
// 2 + 2 + 4 = 9 bytes: protocol, port, character count and text. The old value is a 16-bit zero
// length.
Bytes env_routing(const std::string& host, std::uint16_t port) {
    Bytes value{0x00};
    le(value, port, 2);
    us_varchar(value, host);
    Bytes body{20};
    le(body, value.size(), 2);
    body.insert(body.end(), value.begin(), value.end());
    le(body, 0, 2);
    return with_len(0xE3, body);
}

// The new value is an eight-byte transaction descriptor whose first byte is id; the closing zero
// is the length of the empty old value.
Bytes env_begin_tran(std::uint8_t id) {
    Bytes body{8, 8, id, 0, 0, 0, 0, 0, 0, 0, 0};
    return with_len(0xE3, body);
}

// Mirrors env_begin_tran(): the new value is empty and the descriptor moves to the old value. Pass
// the same id to both if the client is to see one transaction begin and end.
Bytes env_commit_tran(std::uint8_t id) {
    Bytes body{9, 0, 8, id, 0, 0, 0, 0, 0, 0, 0};
    return with_len(0xE3, body);
}

namespace {
// Shared body of error and info tokens. State precedes class on the wire, the server name is
// always "fake" and the procedure name is empty.
Bytes message(std::uint8_t token, std::uint32_t number, std::uint8_t state, std::uint8_t cls, const std::string& text,
              std::uint32_t line = 1) {
    Bytes body;
    le(body, number, 4);
    body.push_back(state);
    body.push_back(cls);
    us_varchar(body, text);
    b_varchar(body, "fake");
    b_varchar(body, "");
    le(body, line, 4);
    return with_len(token, body);
}
}  // namespace

// Class comes before the text and state after it in the parameters, so the two are swapped when
// handed to message(); both are plain bytes and the compiler wouldn't notice a mix-up.
Bytes error(std::uint32_t number, std::uint8_t cls, const std::string& text, std::uint8_t state,
            std::uint32_t line) {
    return message(0xAA, number, state, cls, text, line);
}
Bytes info(std::uint32_t number, const std::string& text) { return message(0xAB, number, 1, 0, text); }

// A token of fixed size, 1 + 2 + 2 + 8 = 13 bytes, hence no length field. The status bits used in
// this code are 0x01 for more results to follow, 0x02 for an error, 0x10 for a valid row count and
// 0x20 for an acknowledged Attention.
Bytes done(std::uint16_t status, std::uint64_t rows, std::uint8_t token, std::uint16_t curcmd) {
    Bytes b{token};
    le(b, status, 2);
    le(b, curcmd, 2);
    le(b, rows, 8);
    return b;
}

Bytes sspi(const Bytes& bytes) { return with_len(0xED, bytes); }

// COLMETADATA of columns that share one type info.
static Bytes same_type_columns(const std::vector<std::string>& names, const Bytes& type_info) {
    Bytes b{0x81};
    le(b, names.size(), 2);
    for (auto& n : names) {
        le(b, 0, 4);       // user type
        le(b, 0x0009, 2);  // nullable, updateable unknown
        b.insert(b.end(), type_info.begin(), type_info.end());
        // The name comes last in a column's description, after its type info; types_result()
        // writes the same sequence with a different type for each column.
        b_varchar(b, n);
    }
    return b;
}

// The nullable integer type with a size of four bytes. Its values carry a length byte each, which
// int_row() writes.
Bytes int_columns(const std::vector<std::string>& names) { return same_type_columns(names, {0x26, 4}); }

// Needs one value for each column announced by int_columns(). The 4 is the length of the value, so
// -1 is written as 04 FF FF FF FF.
Bytes int_row(const std::vector<std::int32_t>& values) {
    Bytes b{0xD1};
    for (auto v : values) {
        b.push_back(4);
        le(b, static_cast<std::uint32_t>(v), 4);
    }
    return b;
}

}  // namespace tok

// A complete successful login response. The order matters at the end: DONE finishes the response,
// so further tokens have to be added before it.
Bytes login_ok() {
    Bytes b = tok::env_database("master");
    auto add = [&b](const Bytes& t) { b.insert(b.end(), t.begin(), t.end()); };
    add(tok::env_collation());
    add(tok::info(5701, "Changed database context to 'master'."));
    add(tok::login_ack());
    add(tok::env_packet_size(4096));
    add(tok::done());
    return b;
}

// The error is followed by a DONE with the error bit, which gives the client a finished response
// to read before run() returns and the connection closes.
Bytes login_failed(const std::string& user) {
    Bytes b = tok::error(18456, 14, "Login failed for user '" + user + "'.");
    auto d = tok::done(0x0002);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// The answer used when a test sets no on_batch. Apart from one known query, a statement gets a
// bare DONE, meaning success without rows.
Bytes batch_reply(const std::string& sql) {
    std::string s;
    // Case and trailing blanks, line ends and semicolons don't matter, so "SELECT 1;\n" matches
    // below. Leading blanks are kept and prevent a match.
    for (char c : sql) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == ';')) s.pop_back();
    if (s == "select 1") {
        Bytes b = tok::int_columns({""});
        auto row = tok::int_row({1});
        b.insert(b.end(), row.begin(), row.end());
        auto d = tok::done(0x0010, 1);
        b.insert(b.end(), d.begin(), d.end());
        return b;
    }
    return tok::done();
}

// ---- canned result sets of text columns (catalog tests) ----

namespace tok {

Bytes text_columns(const std::vector<std::string>& names) {
    // NVARCHAR(4000), Latin1_General_CI_AS
    return same_type_columns(names, {0xE7, 0x40, 0x1F, 0x09, 0x04, 0xD0, 0x00, 0x34});
}

// Lengths are in bytes, not characters: one CJK character of the basic plane has length 2. NULL is
// the length 0xFFFF with no data, which keeps it apart from an empty string of length 0.
Bytes text_row(const TextRow& values) {
    Bytes b{0xD1};
    for (auto& v : values) {
        if (!v) {
            le(b, 0xFFFF, 2);
            continue;
        }
        Bytes u = utf16(*v);
        le(b, u.size(), 2);
        b.insert(b.end(), u.begin(), u.end());
    }
    return b;
}

}  // namespace tok

// Each row must have as many values as there are names, since a ROW token carries no count and the
// client would otherwise lose its place in the stream. The final DONE reports the number of rows.
Bytes text_result(const std::vector<std::string>& names, const std::vector<TextRow>& rows) {
    Bytes b = tok::text_columns(names);
    for (auto& r : rows) {
        auto row = tok::text_row(r);
        b.insert(b.end(), row.begin(), row.end());
    }
    auto d = tok::done(0x0010, rows.size());
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// ---- canned answers that other TDS clients read too ----

namespace {

// How a column's values are framed in a ROW: a 1-byte, 2-byte or 4-byte
// length, or PLP chunks.
enum class Len { Byte, Short, Long, Plp };

// One column of the type test. The framing in len has to agree with the type bytes, because
// put_value() looks only at len while the client goes by type.
struct Col {
    std::string name;
    Bytes type;  // TYPE_INFO
    Len len;
    // Stored without length or chunk framing, which put_value() adds. Empty bytes mean a value of
    // length zero; NULL is expressed by a null pointer in row() instead.
    Bytes a, b;  // two values
};

// Latin1_General_CI_AS (code page 1252), Latin1_General_100_CI_AS_SC_UTF8.
const Bytes kLatin1{0x09, 0x04, 0xD0, 0x00, 0x34};
const Bytes kUtf8{0x09, 0x04, 0xD0, 0x24, 0x00};

// Joins byte strings so that composite values can be written as one expression in the table of
// columns.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
Bytes num(std::uint64_t v, int n) {
    Bytes b;
    le(b, v, n);
    return b;
}
// Takes the bytes as they are, for text that is already in the column's code page or in UTF-8;
// utf16() is for the national character types.
Bytes raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Days from 1970-01-01 to y-m-d (proleptic Gregorian).
std::int64_t days(int y, int m, int d) {
    // January and February count as the last months of the year before. The leap day then falls at
    // the end of the counted year and needs no special case.
    y -= m <= 2;
    // Rounds down for negative years too, since plain division would round towards zero. An era is
    // 400 years, after which the calendar repeats, and yoe stays within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // Day within the year starting 1 March. For 29 February the month index is 11, so (153 * 11 +
    // 2) / 5 + 29 - 1 = 365.
    std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves the origin to 1970-01-01. For 2024-02-29: y = 2023,
    // era 5, yoe 23, doe 8765, so 730485 + 8765 - 719468 = 19782.
    return era * 146097 + doe - 719468;
}

// A sign byte (1 for positive) and a 16-byte magnitude, together the 17 bytes declared in the type
// of c_decimal. The scale is in the type as well: with scale 10, a negative 1 reads as
// -0.0000000001.
Bytes decimal16(bool positive, unsigned __int128 v) {
    Bytes b{static_cast<std::uint8_t>(positive ? 1 : 0)};
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}
// Builds 128-bit numbers from text, as C++ has no literal of that width. The string must consist
// of decimal digits only.
unsigned __int128 digits(const char* s) {
    unsigned __int128 v = 0;
    for (; *s; ++s) v = v * 10 + static_cast<unsigned>(*s - '0');
    return v;
}
// The upper 32 bits go first, each half little-endian. The unit is a ten-thousandth, so -123456 is
// -12.3456 and is written as FF FF FF FF C0 1D FE FF.
Bytes money(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    return cat({num(u >> 32, 4), num(u & 0xFFFFFFFF, 4)});
}
// Copies the bit pattern instead of converting the value; memcpy is the defined way to do that.
Bytes f32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return num(u, 4);
}
Bytes f64(double f) {
    std::uint64_t u;
    std::memcpy(&u, &f, 8);
    return num(u, 8);
}
// Three bytes with the days since 0001-01-01, so that date itself is zero. Subtracting two results
// of days() cancels its 1970 origin.
Bytes date(int y, int m, int d) { return num(static_cast<std::uint64_t>(days(y, m, d) - days(1, 1, 1)), 3); }
// Time in units of 10^-scale seconds.
Bytes time(std::uint64_t units, int scale) { return num(units, scale <= 2 ? 3 : scale <= 4 ? 4 : 5); }
// Days since 1900-01-01, then ticks of 1/300 second since midnight. Dates before 1900 give a
// negative count (1753-01-01 is -53690), which the cast keeps as its two's complement.
Bytes datetime(int y, int m, int d, std::uint32_t ticks) {
    return cat({num(static_cast<std::uint32_t>(days(y, m, d) - days(1900, 1, 1)), 4), num(ticks, 4)});
}
// Expects 32 hexadecimal digits; hyphens are skipped wherever they stand.
Bytes guid(std::string text) {
    Bytes v;
    for (std::size_t i = 0; i < text.size();)
        if (text[i] == '-') {
            ++i;
        } else {
            v.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    // The first three groups are stored little-endian and the remaining eight bytes in written
    // order, so 6F9619FF-8B86-D011-B42D... starts FF 19 96 6F 86 8B 11 D0 B4 2D.
    return {v[3], v[2], v[1], v[0], v[5], v[4], v[7], v[6], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]};
}
// A sql_variant value: base type, its properties and data.
Bytes variant(std::uint8_t base, const Bytes& props, const Bytes& data) {
    // The second byte counts the property bytes only. The total length comes from Len::Long
    // framing outside: an int has no properties and gives 2 + 0 + 4 = 6.
    return cat({{base, static_cast<std::uint8_t>(props.size())}, props, data});
}

// Pairs of values chosen mostly at the edges of each type: smallest and largest numbers, first and
// last dates, padded text, and values long enough to need many chunks and packets.
std::vector<Col> type_columns() {
    const std::int64_t sec_day = 86400;
    std::string big;  // 100 KB of text in code page 1252
    const std::string line = "abcdefghijklmnopqrstuvwxyz 0123456789 caf\xE9\n";
    for (std::size_t i = 0; big.size() < 102400; ++i) big += line[i % line.size()];
    std::string nbig;  // 100 KB of UTF-16: ASCII, Latin, CJK and a surrogate pair
    // The limit counts the UTF-8 bytes of the source text. Mixing characters of one, two, three
    // and four bytes varies where the chunk and packet borders fall within the converted text.
    for (std::size_t i = 0; nbig.size() < 51000; ++i) nbig += i % 5 ? "line \xC3\xBC \xE6\x97\xA5 " : "\xF0\x9F\x98\x80\n";
    Bytes bin;
    // Each block of 256 bytes equals the previous one plus one, so a block that is lost, doubled
    // or swapped with its neighbour changes the data visibly.
    for (std::size_t i = 0; i < 102400; ++i) bin.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    // The size n is in bytes, even for the national types: c_nchar declares 10 and holds five
    // characters. A size of 0xFFFF declares a max type, which must go with Len::Plp.
    auto chars = [](const Bytes& coll, std::uint16_t n, std::uint8_t t) { return cat({{t}, num(n, 2), coll}); };
    // Fixed-length text is padded by hand to its declared size. An empty {} as second value is a
    // zero-length value, not NULL. Times count 10^-scale seconds: 45296 * 10000000 + 1 is
    // 12:34:56.0000001. For c_datetimeoffset the time is UTC and the last number the offset in
    // minutes, so 06:30 with 330 is noon local time. A literal is split after a hex escape if the
    // next letter would be read as another hex digit.
    return {
        {"c_tinyint", {0x26, 1}, Len::Byte, {255}, {0}},
        {"c_smallint", {0x26, 2}, Len::Byte, num(0x8000, 2), num(12345, 2)},
        {"c_int", {0x26, 4}, Len::Byte, num(0x80000000u, 4), num(42, 4)},
        {"c_bigint", {0x26, 8}, Len::Byte, num(0x7FFFFFFFFFFFFFFFull, 8), num(0x8000000000000000ull, 8)},
        {"c_decimal", {0x6A, 17, 38, 10}, Len::Byte, decimal16(true, digits("12345678901234567890123456780123456789")),
         decimal16(false, 1)},
        {"c_money", {0x6E, 8}, Len::Byte, money(INT64_MAX), money(-123456)},
        {"c_smallmoney", {0x6E, 4}, Len::Byte, num(0x7FFFFFFF, 4), num(0xFFFFFFFF, 4)},
        {"c_real", {0x6D, 4}, Len::Byte, f32(0.1f), f32(-3.4028235e38f)},
        {"c_float", {0x6D, 8}, Len::Byte, f64(0.1), f64(1.7976931348623157e308)},
        {"c_bit", {0x68, 1}, Len::Byte, {1}, {0}},
        {"c_date", {0x28}, Len::Byte, date(2024, 2, 29), date(1, 1, 1)},
        {"c_time0", {0x29, 0}, Len::Byte, time(sec_day - 1, 0), time(0, 0)},
        {"c_time7", {0x29, 7}, Len::Byte, time(sec_day * 10000000 - 1, 7), time(45296ull * 10000000 + 1, 7)},
        {"c_datetime", {0x6F, 8}, Len::Byte, datetime(2024, 2, 29, (13 * 3600 + 45 * 60 + 59) * 300 + 299),
         datetime(1753, 1, 1, 1)},
        {"c_smalldatetime", {0x6F, 4}, Len::Byte, cat({num(65535, 2), num(1439, 2)}), cat({num(0, 2), num(0, 2)})},
        {"c_datetime2", {0x2A, 7}, Len::Byte, cat({time(sec_day * 10000000 - 1, 7), date(9999, 12, 31)}),
         cat({time(0, 7), date(1, 1, 1)})},
        {"c_datetimeoffset", {0x2B, 7}, Len::Byte,
         cat({time(6ull * 36000000000 + 30ull * 600000000 + 1234567, 7), date(2024, 2, 29), num(330, 2)}),
         cat({time(8ull * 36000000000, 7), date(2000, 1, 1), num(static_cast<std::uint16_t>(-480), 2)})},
        {"c_char_latin1", chars(kLatin1, 10, 0xAF), Len::Short, raw("caf\xE9      "), raw("\xC6\xD8\xC5       ")},
        {"c_varchar_latin1", chars(kLatin1, 20, 0xA7), Len::Short, raw("\xC6r\xF8 \xF1 \x80"), {}},
        {"c_varchar_utf8", chars(kUtf8, 40, 0xA7), Len::Short, raw("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC"),
         raw("\xE2\x82\xAC")},
        {"c_nchar", chars(kLatin1, 10, 0xEF), Len::Short, utf16("\xC4\x80\xC4\x92   "), utf16("abcde")},
        {"c_nvarchar", chars(kLatin1, 100, 0xE7), Len::Short, utf16("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80"),
         {}},
        {"c_varchar_max", chars(kLatin1, 0xFFFF, 0xA7), Len::Plp, raw(big), raw("x")},
        {"c_nvarchar_max", chars(kLatin1, 0xFFFF, 0xE7), Len::Plp, utf16(nbig), utf16("\xC3\xBC")},
        {"c_varbinary_max", {0xA5, 0xFF, 0xFF}, Len::Plp, bin, {}},
        {"c_varbinary", {0xA5, 16, 0}, Len::Short, {0xDE, 0xAD, 0xBE, 0xEF, 0x00}, {}},
        {"c_uniqueidentifier", {0x24, 16}, Len::Byte, guid("6F9619FF-8B86-D011-B42D-00C04FC964FF"), Bytes(16, 0)},
        {"c_xml", {0xF1, 0}, Len::Plp, utf16("<a b=\"1\">\xC3\xBC\xF0\x9F\x98\x80</a>"), utf16("<r/>")},
        {"c_variant_int", {0x62, 0x50, 0x1F, 0, 0}, Len::Long, variant(0x38, {}, num(42, 4)),
         variant(0x7F, {}, num(static_cast<std::uint64_t>(-5000000000LL), 8))},
        {"c_variant_number", {0x62, 0x50, 0x1F, 0, 0}, Len::Long,
         variant(0x6A, {10, 3}, cat({{1}, num(1234567891, 8)})), variant(0x3E, {}, f64(2.5))},
        {"c_variant_text", {0x62, 0x50, 0x1F, 0, 0}, Len::Long,
         variant(0xE7, cat({kLatin1, num(100, 2)}), utf16("\xC3\xB1" "and\xC3\xBA")),
         variant(0xA7, cat({kUtf8, num(100, 2)}), raw("caf\xC3\xA9"))},
        {"c_variant_other", {0x62, 0x50, 0x1F, 0, 0}, Len::Long, variant(0x28, {}, date(2024, 2, 29)),
         variant(0x24, {}, guid("6F9619FF-8B86-D011-B42D-00C04FC964FF"))},
        {"c_variant_more", {0x62, 0x50, 0x1F, 0, 0}, Len::Long, variant(0x32, {}, {1}),
         variant(0x3D, {}, datetime(2024, 2, 29, 300 * 3600))},
    };
}

// A null v means NULL, and its encoding depends on the framing: length 0 for Byte and Long, 0xFFFF
// for Short, a total length of all ones for PLP. With Byte and Long framing, therefore, NULL and
// an empty value look the same.
void put_value(Bytes& b, Len len, const Bytes* v) {
    switch (len) {
    case Len::Byte:
        b.push_back(v ? static_cast<std::uint8_t>(v->size()) : 0);
        break;
    case Len::Short:
        le(b, v ? v->size() : 0xFFFF, 2);
        break;
    case Len::Long:
        le(b, v ? v->size() : 0, 4);
        break;
    case Len::Plp:
        // A PLP NULL consists of the eight marker bytes alone; chunks or a terminator after it
        // would be read as the next column.
        if (!v) {
            le(b, ~0ull, 8);
            return;
        }
        le(b, v->size(), 8);
        // Odd chunks, so that a UTF-16 unit is split between two of them.
        for (std::size_t at = 0; at < v->size(); at += 7999) {
            // The last chunk takes what is left: 102400 bytes make twelve chunks of 7999 and one
            // of 6412.
            std::size_t n = std::min<std::size_t>(7999, v->size() - at);
            le(b, n, 4);
            b.insert(b.end(), v->begin() + static_cast<std::ptrdiff_t>(at),
                     v->begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        // A chunk of length zero ends the value. An empty value has just the total length 0 and
        // this terminator.
        le(b, 0, 4);
        // The data has already gone out in chunks, so the shared append after the switch must not
        // run.
        return;
    }
    if (v) b.insert(b.end(), v->begin(), v->end());
}

// A row of values (nullptr: NULL), as ROW or NBCROW.
Bytes row(const std::vector<Col>& cols, const std::vector<const Bytes*>& values, bool nbc) {
    // values has to be as long as cols, with matching positions.
    Bytes b{static_cast<std::uint8_t>(nbc ? 0xD2 : 0xD1)};
    if (nbc) {
        // One bit for each column, rounded up to whole bytes, lowest bit first: column 9 is bit 1
        // of the second byte, 0x02. A set bit means NULL.
        Bytes bitmap((cols.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (!values[i]) bitmap[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
        b.insert(b.end(), bitmap.begin(), bitmap.end());
    }
    // NBCROW leaves out the columns marked in the bitmap, whereas ROW writes a NULL marker for
    // them. Writing both would shift the columns that follow.
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (!nbc || values[i]) put_value(b, cols[i].len, values[i]);
    return b;
}

Bytes types_result() {
    auto cols = type_columns();
    Bytes b{0x81};
    le(b, cols.size(), 2);
    for (auto& c : cols) {
        le(b, 0, 4);
        le(b, 0x0009, 2);
        b.insert(b.end(), c.type.begin(), c.type.end());
        b_varchar(b, c.name);
    }
    // These rows hold pointers into cols, so cols must stay unchanged until the rows are framed.
    std::vector<const Bytes*> a, bv, none(cols.size(), nullptr), mixed;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        a.push_back(&cols[i].a);
        bv.push_back(&cols[i].b);
        // Every second column is NULL, so the bitmap has mixed bits and the client must skip
        // columns between real values.
        mixed.push_back(i % 2 ? nullptr : &cols[i].a);
    }
    // Values, NULLs, other values, NULLs, half NULL.
    for (auto r : {row(cols, a, false), row(cols, none, true), row(cols, bv, true), row(cols, none, false),
                   row(cols, mixed, true)})
        b.insert(b.end(), r.begin(), r.end());
    // The row count must match the number of rows listed in the loop above.
    auto d = tok::done(0x0010, 5);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

}  // namespace

// Extends batch_reply() with statements that have fixed answers. It matches on the lower-cased,
// trimmed text but hands the original on if nothing fits.
Bytes canned_reply(const std::string& sql) {
    std::string s;
    for (char c : sql) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == ';')) s.pop_back();
    // Builds a result of one integer column. Pass 1 as more if another result follows in the same
    // message and 0 for the last; the status is then 0x11 or 0x10. A client that sees no more-bit
    // stops reading there.
    auto ints = [](const std::string& name, std::vector<std::int32_t> values, std::uint16_t more) {
        Bytes b = tok::int_columns({name});
        for (auto v : values) {
            auto r = tok::int_row({v});
            b.insert(b.end(), r.begin(), r.end());
        }
        auto d = tok::done(static_cast<std::uint16_t>(0x10 | more), values.size());
        b.insert(b.end(), d.begin(), d.end());
        return b;
    };
    if (s == "select types") return types_result();
    // Three results in one message with one, two and three rows, which show whether a client keeps
    // rows and counts of successive results apart.
    if (s == "select three") return cat({ints("a", {1}, 1), ints("b", {2, 3}, 1), ints("c", {4, 5, 6}, 0)});
    if (s == "select error")
        return cat({ints("a", {1}, 1), tok::error(207, 16, "Invalid column name 'nope'.", 1, 3), tok::done(0x0002)});
    // An empty answer makes run() send nothing and treat the batch as still running, until the
    // client sends an Attention or hangs up.
    if (s == "waitfor delay '00:01'") return {};
    return batch_reply(sql);
}

// One client connection.
struct Server::Conn {
    Server& server;
    int fd;
    // Position of this connection's record in seen_. An index stays valid when the vector grows,
    // where a pointer might not.
    std::size_t index;
    // Owned here and released by drop_tls(). The two memory BIOs below belong to it after
    // SSL_set_bio(): in takes records from the client, out holds records to be sent. They must not
    // be used once ssl is freed.
    SSL* ssl = nullptr;
    BIO* in = nullptr;
    BIO* out = nullptr;
    bool tls = false;  // records flow directly on the socket
    bool cut = false;  // the server ended the connection

    // Releases the TLS state only; the socket belongs to serve(), which closes it afterwards.
    ~Conn() { drop_tls(); }

    // Runs f on this connection's record with the server's mutex held, because tests read the
    // records from another thread. f must be short and must not call note() or fail(), which take
    // the same mutex.
    template <class F>
    void note(F f) {
        std::lock_guard lock(server.m_);
        f(server.seen_[index]);
    }
    // Records the reason for the test to inspect; it neither closes the connection nor throws.
    // Callers that give up write "return fail(...), false" to do both in one statement.
    void fail(const std::string& why) {
        if (std::getenv("FAKE_TDS_VERBOSE")) std::fprintf(stderr, "fake_tds: %s\n", why.c_str());
        note([&](Seen& s) { s.failures.push_back(why); });
    }

    // recv() may deliver less than asked for, hence the loop. False means that the peer hung up or
    // the read failed; n = 0 succeeds without touching the socket.
    bool raw_read_exact(std::uint8_t* p, std::size_t n) {
        std::size_t have = 0;
        while (have < n) {
            ssize_t r = ::recv(fd, p + have, n - have, 0);
            if (r <= 0) return false;
            have += static_cast<std::size_t>(r);
        }
        return true;
    }
    bool raw_send(const Bytes& b) {
        std::size_t sent = 0;
        while (sent < b.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an ordinary error, where the
            // default signal would end the whole test process.
            ssize_t w = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += static_cast<std::size_t>(w);
        }
        return true;
    }
    // Empties the outgoing memory BIO. Encrypted bytes reach the client only when the result of
    // this call is sent on the socket.
    Bytes take_out() {
        Bytes b;
        std::uint8_t buf[16384];
        int n;
        while ((n = BIO_read(out, buf, sizeof buf)) > 0) b.insert(b.end(), buf, buf + n);
        return b;
    }
    // Blocks for one recv() and hands over whatever arrived. Half a record does no harm: OpenSSL
    // asks for more input until the record is complete.
    bool feed_from_socket() {
        std::uint8_t buf[16384];
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return false;
        BIO_write(in, buf, static_cast<int>(r));
        return true;
    }
    bool read_exact(std::uint8_t* p, std::size_t n) {
        if (!tls) return raw_read_exact(p, n);
        std::size_t have = 0;
        while (have < n) {
            std::size_t got = 0;
            // Asks OpenSSL before reading the socket, because the rest of an earlier record may
            // already be buffered. Waiting on the socket first could block while the wanted data
            // is here.
            int r = SSL_read_ex(ssl, p + have, n - have, &got);
            if (r == 1) {
                have += got;
                continue;
            }
            int e = SSL_get_error(ssl, r);
            // Missing input is the one result that the loop continues on; other errors are
            // recorded and end the read.
            if (e != SSL_ERROR_WANT_READ) return fail("TLS read: " + std::to_string(e) + " " + ssl_errors()), false;
            if (!feed_from_socket()) return false;
        }
        return true;
    }
    // The counterpart of read_exact(). Under TLS the write lands in the memory BIO, so it must be
    // followed by take_out() and a raw send.
    bool send(const Bytes& b) {
        if (!tls) return raw_send(b);
        std::size_t put = 0;
        if (!b.empty() && SSL_write_ex(ssl, b.data(), b.size(), &put) != 1) return false;
        return raw_send(take_out());
    }
    // One packet: its type, status and payload.
    bool read_packet(std::uint8_t& type, std::uint8_t& status, Bytes& payload) {
        std::uint8_t h[8];
        if (!read_exact(h, 8)) return false;
        type = h[0];
        status = h[1];
        std::size_t len = static_cast<std::size_t>(h[2]) << 8 | h[3];
        // The length includes the header, so a smaller value is invalid and would wrap around in
        // the subtraction below.
        if (len < 8) return fail("packet length " + std::to_string(len)), false;
        payload.resize(len - 8);
        return read_exact(payload.data(), payload.size());
    }
    // Joins the payloads of packets until one has the end-of-message bit. The reported type is
    // that of the last packet read.
    bool read_message(std::uint8_t& type, Bytes& payload) {
        payload.clear();
        for (;;) {
            std::uint8_t status = 0;
            Bytes part;
            if (!read_packet(type, status, part)) return false;
            payload.insert(payload.end(), part.begin(), part.end());
            if (status & 0x01) return true;
            // Reached only when a packet isn't the last of its message, so batches that fit in one
            // packet don't trigger it. RPC messages have another type and are read to the end.
            // Stalling takes precedence over cutting.
            if (type == 0x01 && server.o_.stall_long_batches.count()) return stall(), false;
            if (type == 0x01 && server.o_.cut_long_batches != Cut::None) return end(server.o_.cut_long_batches), false;
        }
    }
    // Ends the connection the way asked; the caller returns and the socket
    // is closed (a close with unread input resets it by itself).
    void end(Cut how) {
        // Tells run() that the close came from this side, so it doesn't record closed_by_client.
        cut = true;
        if (how == Cut::Reset) {
            // With lingering on and a timeout of zero, closing the socket sends a reset instead of
            // an orderly end.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        Bytes done = tok::done();
        // A full DONE packet has 8 + 13 = 21 bytes. InHeader sends four of them, half a header;
        // MidPacket sends the header and three payload bytes, so the client knows the length and
        // waits for ten more.
        Bytes p = packet(0x04, 1, done);
        if (how == Cut::InHeader) raw_send(Bytes(p.begin(), p.begin() + 4));
        if (how == Cut::MidPacket) raw_send(Bytes(p.begin(), p.begin() + 8 + 3));
    }
    // Reads nothing for a while, then drops the rest of the connection. A
    // client that gave up meanwhile still has its unsent bytes queued
    // before its hang-up, so the hang-up is only seen by reading them.
    void stall() {
        auto until = std::chrono::steady_clock::now() + server.o_.stall_long_batches;
        while (std::chrono::steady_clock::now() < until) {
            {
                // Checked every 10 ms so that destroying the server doesn't have to wait for the
                // whole stall. The lock is released before sleeping, as otherwise the test's own
                // calls would block.
                std::lock_guard lock(server.m_);
                if (server.stop_) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::uint8_t b[65536];
        while (::recv(fd, b, sizeof b, 0) > 0) {}
    }
    // The answer to an Attention, unless scripted: a batch still running
    // without a word sent has its response ended first, and the
    // acknowledgement comes in a message of its own (tedious waits for it
    // there).
    bool acknowledge_attention(bool running) {
        // Scripted replies replace the standard answer altogether, and each one is sent as a
        // message of its own.
        for (const auto& reply : server.o_.attention_replies)
            if (!send_message(0x04, reply)) return false;
        if (!server.o_.attention_replies.empty()) return true;
        if (running && !send_message(0x04, tok::done())) return false;
        return send_message(0x04, tok::done(0x0020));
    }
    // Packets go out in runs as they are cut, so a long answer starts
    // arriving before the rest of it is framed.
    bool send_message(std::uint8_t type, const Bytes& payload) {
        // Payload bytes in a packet of 4096. A payload of 10000 bytes becomes packets of 4088,
        // 4088 and 1824 payload bytes, and only the third has the end-of-message bit.
        const std::size_t max = 4096 - 8;
        Bytes run;
        std::size_t at = 0;
        // The test comes last so that an empty payload still yields one packet, marked as the end
        // of the message.
        do {
            std::size_t n = std::min(max, payload.size() - at);
            std::uint8_t last = at + n == payload.size() ? 1 : 0;
            Bytes header = packet(type, last, {});
            // The header was built for an empty payload and says 8, so the real length is patched
            // in: 4088 + 8 = 4096 is 0x10 0x00.
            header[2] = static_cast<std::uint8_t>((n + 8) >> 8);
            header[3] = static_cast<std::uint8_t>(n + 8);
            run.insert(run.end(), header.begin(), header.end());
            run.insert(run.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                       payload.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            // Full packets add up to exactly 256 KB after 64 of them, which is when a run is sent.
            // The last packet flushes what is left.
            if (last || run.size() >= (256u << 10)) {
                if (!send(run)) return false;
                run.clear();
            }
        } while (at < payload.size());
        return true;
    }

    bool new_ssl() {
        ssl = SSL_new(static_cast<SSL_CTX*>(server.ctx_));
        if (!ssl) return false;
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        // Passes ownership of both BIOs to ssl, so they are freed along with it and not
        // separately.
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
        // Lets alpn_select(), a plain function called by OpenSSL, find the connection it is
        // working for.
        SSL_set_app_data(ssl, this);
        return true;
    }
    // Sends no closing alert; the next bytes simply travel in clear. Resetting the pointer allows
    // the destructor to call this again after an earlier drop.
    void drop_tls() {
        if (ssl) SSL_free(ssl);
        ssl = nullptr;
        tls = false;
    }
    void handshake_done() {
        // From here on read_exact() and send() go through OpenSSL. It must not be set earlier,
        // because the handshake itself still uses the raw socket.
        tls = true;
        std::string v = SSL_get_version(ssl);
        note([&](Seen& s) {
            ++s.handshakes;
            s.tls_version = v;
        });
    }

    // Handshake records inside PRELOGIN packets.
    bool wrapped_handshake() {
        // ctx_ is null if no certificate was configured or loading it failed, and either case
        // shows up here as a recorded failure.
        if (!server.ctx_ || !new_ssl()) return fail("no certificate for TLS"), false;
        for (;;) {
            // FreeTDS sends its last TLS 1.3 flight as bare records (a
            // record's first byte is its content type, 20 to 23).
            std::uint8_t first = 0;
            // Peeking leaves the byte in the socket, so read_packet() or feed_from_socket() still
            // finds it at the start.
            if (::recv(fd, &first, 1, MSG_PEEK) != 1) return false;
            if (first >= 20 && first <= 23) {
                if (!feed_from_socket()) return false;
            } else {
                std::uint8_t type = 0, status = 0;
                Bytes payload;
                if (!read_packet(type, status, payload)) return false;
                if (type != 0x12) return fail("handshake packet of type " + std::to_string(type)), false;
                BIO_write(in, payload.data(), static_cast<int>(payload.size()));
            }
            // SSL_get_error() also looks at this thread's error queue; an old entry could make a
            // plain need for more input look like a failure.
            ERR_clear_error();
            int r = SSL_do_handshake(ssl);
            // Sent before the result is examined, since a finished handshake may leave a last
            // flight to deliver and a failed one an alert that tells the client why.
            Bytes flight = take_out();
            if (!flight.empty()) {
                std::uint8_t t = server.o_.wrong_handshake_packet ? 0x04 : 0x12;
                if (!raw_send(packet(t, 1, flight, 0))) return false;
            }
            if (r == 1) break;
            if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) return fail("TLS: " + ssl_errors()), false;
        }
        handshake_done();
        return true;
    }

    // TLS first, directly on the socket.
    bool direct_handshake() {
        if (!server.ctx_ || !new_ssl()) return fail("no certificate for TLS"), false;
        for (;;) {
            ERR_clear_error();
            int r = SSL_do_handshake(ssl);
            // Sends output whatever the outcome, as in wrapped_handshake(). With nothing to send,
            // raw_send() succeeds at once. The first round only asks for input, as no bytes have
            // been fed yet.
            if (!raw_send(take_out())) return false;
            if (r == 1) break;
            if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) return fail("TLS: " + ssl_errors()), false;
            if (!feed_from_socket()) return false;
        }
        handshake_done();
        return true;
    }

    // The statement of an sp_executesql call (procedure id 10): its first
    // parameter, an NVARCHAR of up to 4000 characters or of max length.
    static std::optional<std::string> rpc_statement(const Bytes& p, std::size_t at) {
        // Captures at by reference, so each check applies to the current position as parsing moves
        // on.
        auto need = [&](std::size_t n) { return at + n <= p.size(); };
        if (!need(4) || rd_le(p, at, 2) != 0xFFFF || rd_le(p, at + 2, 2) != 10) return std::nullopt;
        at += 6;  // id switch, id, option flags
        if (!need(1)) return std::nullopt;
        // The name is a count of characters followed by two bytes for each. An unnamed parameter
        // thus takes two bytes in total, the zero count and the status.
        at += 1 + 2 * std::size_t{p[at]} + 1;  // name, status
        if (!need(8) || p[at] != 0xE7) return std::nullopt;
        // The declared size 0xFFFF means a max type, whose value comes in chunks as put_value()
        // writes them, not behind a two-byte length.
        bool max = rd_le(p, at + 1, 2) == 0xFFFF;
        at += 8;  // type, max length, collation
        Bytes text;
        if (!max) {
            if (!need(2)) return std::nullopt;
            std::size_t n = rd_le(p, at, 2);
            at += 2;
            if (!need(n)) return std::nullopt;
            text.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + n));
        } else {
            // The total length is skipped and not compared with the chunks. If fewer than four
            // bytes remain, the loop ends and the text so far is used; a chunk running past the
            // end rejects the call.
            for (at += 8; need(4);) {  // total length, then chunks up to an empty one
                std::size_t n = rd_le(p, at, 4);
                at += 4;
                if (n == 0) break;
                if (!need(n)) return std::nullopt;
                text.insert(text.end(), p.begin() + static_cast<std::ptrdiff_t>(at),
                            p.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            }
        }
        return utf8(text.data(), text.size() / 2);
    }

    void parse_prelogin(const Bytes& p) {
        // Stays 0xFF if the client sends no encryption option, which run() can tell from a client
        // that asked for 0.
        std::uint8_t enc = 0xFF;
        std::string instance;
        for (std::size_t at = 0; at + 5 <= p.size() && p[at] != 0xFF; at += 5) {
            std::size_t off = static_cast<std::size_t>(p[at + 1]) << 8 | p[at + 2];
            std::size_t len = static_cast<std::size_t>(p[at + 3]) << 8 | p[at + 4];
            // An entry pointing outside the payload ends the walk; what was found before it is
            // kept and still recorded.
            if (off + len > p.size()) break;
            if (p[at] == 0x01 && len >= 1) enc = p[off];
            if (p[at] == 0x02)
                for (std::size_t i = off; i < off + len && p[i]; ++i) instance += static_cast<char>(p[i]);
        }
        bool under = tls;
        note([&](Seen& s) {
            s.prelogin = true;
            s.client_encryption = enc;
            s.instance = instance;
            s.prelogin_under_tls = under;
        });
    }

    // Reads fields at fixed offsets from the start of the message. The recorded length is the
    // number of bytes received, not the length the client wrote into the message.
    Login7 parse_login(const Bytes& p) {
        Login7 l;
        l.length = p.size();
        l.tds_version = rd_le(p, 4, 4);
        l.packet_size = rd_le(p, 8, 4);
        l.type_flags = p.size() > 26 ? p[26] : 0;
        l.fed_auth = p.size() > 27 && (p[27] & 0x10);
        auto text = [&p](std::size_t slot, bool scrambled) {
            // The offset is in bytes but the length in characters, hence 2 * n. A field that
            // reaches beyond the message yields "?" instead of stopping the parse.
            std::size_t off = rd_le(p, slot, 2), n = rd_le(p, slot + 2, 2);
            if (off + 2 * n > p.size()) return std::string("?");
            Bytes raw(p.begin() + static_cast<std::ptrdiff_t>(off),
                      p.begin() + static_cast<std::ptrdiff_t>(off + 2 * n));
            // The password is scrambled byte by byte over its UTF-16 form, so it has to be undone
            // before decoding: B3 A5 becomes 61 00, the letter a.
            if (scrambled)
                for (auto& b : raw) b = unscramble(b);
            return utf8(raw.data(), n);
        };
        l.host = text(36, false);
        l.user = text(40, false);
        l.password = text(44, true);
        l.app = text(48, false);
        l.server = text(52, false);
        l.database = text(68, false);
        std::size_t sspi_off = rd_le(p, 78, 2), sspi_len = rd_le(p, 80, 2);
        // The 16-bit length can't express large tokens; 0xFFFF refers to the 32-bit length further
        // on. This length is in bytes, unlike those of the text fields.
        if (sspi_len == 0xFFFF) sspi_len = rd_le(p, 90, 4);
        if (sspi_len && sspi_off + sspi_len <= p.size())
            l.sspi.assign(p.begin() + static_cast<std::ptrdiff_t>(sspi_off),
                          p.begin() + static_cast<std::ptrdiff_t>(sspi_off + sspi_len));
        return l;
    }

    // Plays one session in protocol order: optional TLS, PRELOGIN, optional wrapped TLS, LOGIN7,
    // the login answer, then batches until one side ends it. Each scripted misbehaviour leaves
    // this sequence at its own point.
    void run() {
        const Options& o = server.o_;
        if (o.silent) {
            std::uint8_t b[256];
            // Accepts the connection but says nothing. Reading on makes the thread notice when the
            // client gives up or the server shuts the socket down.
            while (::recv(fd, b, sizeof b, 0) > 0) {}
            return;
        }
        if (o.strict && !direct_handshake()) return;
        std::uint8_t type = 0;
        Bytes payload;
        if (!read_message(type, payload)) return;
        if (type != 0x12) return fail("expected PRELOGIN, got type " + std::to_string(type));
        parse_prelogin(payload);
        std::uint8_t client_enc = 0xFF;
        // parse_prelogin() stored the value in the shared record, so it is fetched back under the
        // lock.
        note([&](Seen& s) { client_enc = s.client_encryption; });
        if (!send_message(0x04, prelogin_answer(o.encryption))) return;

        // A wrapped handshake starts with a PRELOGIN packet; a login in
        // clear with a LOGIN7 packet.
        if (!o.strict) {
            std::uint8_t first = 0;
            if (::recv(fd, &first, 1, MSG_PEEK) != 1) return;
            if (first == 0x12 && !wrapped_handshake()) return;
        }
        if (!read_message(type, payload)) return;
        if (type != 0x10) return fail("expected LOGIN7, got type " + std::to_string(type));
        Login7 login = parse_login(payload);
        bool under = tls;
        note([&](Seen& s) {
            s.login = login;
            s.login_under_tls = under;
        });
        // TLS covered the login message alone, so the login answer below already goes out in
        // clear. It has to happen after the login was read and login_under_tls recorded, and
        // applies only if both sides said Off.
        if (!o.strict && client_enc == 0 && o.encryption == Enc::Off) drop_tls();  // login-only encryption

        if (o.stall_after_login) {
            std::uint8_t b[256];
            while (::recv(fd, b, sizeof b, 0) > 0) {}
            return;
        }
        // An empty password in the options accepts whatever the client sends.
        if (!o.password.empty() && login.password != o.password) {
            send_message(0x04, login_failed(login.user));
            return;
        }
        // One challenge and one reply. The reply is recorded without being checked, and the login
        // then proceeds.
        if (o.sspi_challenge) {
            if (!send_message(0x04, tok::sspi(*o.sspi_challenge))) return;
            if (!read_message(type, payload)) return;
            note([&](Seen& s) { s.sspi_replies.push_back(payload); });
        }
        if (!send_message(0x04, o.login_reply.empty() ? login_ok() : o.login_reply)) return;

        bool running = false;  // a batch answered with nothing yet
        bool cut_at_attention = false;
        for (;;) {
            if (!read_message(type, payload)) break;
            if (type == 0x06) {
                note([](Seen& s) { ++s.attentions; });
                // The earlier batch was answered with silence on purpose; the Attention is the
                // moment to close, so it is counted but not acknowledged.
                if (cut_at_attention) return end(Cut::Close);
                if (!acknowledge_attention(running)) break;
                running = false;
                continue;
            }
            if (type != 0x01 && type != 0x03) {
                fail("unexpected message type " + std::to_string(type));
                continue;
            }
            // Batches and RPCs start with a block of headers whose first four bytes give its total
            // size, those four included. A size larger than the payload is taken to mean that
            // there is no such block.
            std::size_t headers = rd_le(payload, 0, 4);
            if (headers > payload.size()) headers = 0;
            std::string sql;
            if (type == 0x03) {
                auto stmt = rpc_statement(payload, headers);
                if (!stmt) {
                    fail("an RPC other than sp_executesql with an NVARCHAR statement");
                    continue;
                }
                sql = *stmt;
            } else {
                sql = utf8(payload.data() + headers, (payload.size() - headers) / 2);
            }
            bool u = tls;
            // Recorded before any answer or cut, so a test finds the statement even if the
            // connection ends because of it.
            note([&](Seen& s) { s.batches.push_back({sql, u}); });
            Cut how = o.cut ? o.cut(sql) : Cut::None;
            // Nothing is sent and the loop goes on reading, since the Attention that triggers the
            // cut arrives as the next message.
            if (how == Cut::AtAttention) {
                cut_at_attention = running = true;
                continue;
            }
            if (how != Cut::None) return end(how);
            Bytes reply = o.on_batch ? o.on_batch(sql) : batch_reply(sql);
            // Remembered for the Attention: acknowledge_attention() must first finish a response
            // that hasn't started.
            running = reply.empty();
            if (running) continue;
            if (type == 0x03) {  // the procedure's return status and its own DONE
                reply.insert(reply.end(), {0x79, 0, 0, 0, 0});
                auto d = tok::done(0, 0, 0xFE, 0xE0);
                reply.insert(reply.end(), d.begin(), d.end());
            }
            if (!send_message(0x04, reply)) break;
        }
        // The loop was left because reading or sending failed. Unless end() caused that, it counts
        // as the client's close.
        if (!cut) note([](Seen& s) { s.closed_by_client = true; });
    }
};

static int alpn_select(SSL* ssl, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                       unsigned int inlen, void*) {
    auto* c = static_cast<Server::Conn*>(SSL_get_app_data(ssl));
    std::vector<std::string> offered;
    // The offer is a list of names, each behind a length byte. The min() keeps the last name
    // within the list if its length byte claims more.
    for (unsigned i = 0; i < inlen;) {
        unsigned n = in[i];
        offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), std::min(n, inlen - i - 1));
        i += n + 1;
    }
    c->note([&](Seen& s) { s.alpn_offered = offered; });
    for (unsigned i = 0; i < inlen;) {
        unsigned n = in[i];
        if (std::string_view(reinterpret_cast<const char*>(in + i + 1), n) == "tds/8.0") {
            *out = in + i + 1;
            *outlen = static_cast<unsigned char>(n);
            // The chosen name points into the client's own list, which OpenSSL allows, so nothing
            // has to be kept alive here.
            return SSL_TLSEXT_ERR_OK;
        }
        i += n + 1;
    }
    // Goes on without a protocol instead of refusing, so clients that don't offer "tds/8.0" can
    // still connect and their offer can be inspected.
    return SSL_TLSEXT_ERR_NOACK;
}

Server::Server(Options options) : o_(std::move(options)) {
    if (!o_.cert_path.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // A max_tls of 13 allows TLS 1.3, and 0 allows it for strict connections only. Other
        // combinations stop at 1.2, so wrapped handshakes use 1.3 only on request.
        bool v13 = o_.max_tls == 13 || (o_.max_tls == 0 && o_.strict);
        SSL_CTX_set_max_proto_version(ctx, v13 ? TLS1_3_VERSION : TLS1_2_VERSION);
        // TLS 1.3 tickets would be additional records after the handshake; a count of zero
        // suppresses them. The option below covers the tickets of TLS 1.2.
        SSL_CTX_set_num_tickets(ctx, 0);
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
        SSL_CTX_set_alpn_select_cb(ctx, alpn_select, nullptr);
        if (SSL_CTX_use_certificate_chain_file(ctx, o_.cert_path.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, o_.key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
            // A certificate that can't be loaded doesn't throw. The server still starts, and the
            // first TLS handshake records the failure.
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        ctx_ = ctx;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one, and servers of parallel tests don't
    // collide. getsockname() below finds out which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses the listening socket, the options and the TLS context
    // right away.
    thread_ = std::thread([this] { run(); });
}

Server::~Server() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
        // Wakes a thread blocked in recv(), which would otherwise never look at stop_. Shutting
        // down under the lock ensures that the descriptor is still the current connection's.
        if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
    }
    // Must come before the releases below, as the thread uses the listening socket and the TLS
    // context until it ends.
    thread_.join();
    ::close(listen_fd_);
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void Server::run() {
    int served = 0;
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (stop_) return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        // Waits at most 10 ms at a time, so stop_ is noticed soon even if nobody connects.
        if (::poll(&p, 1, 10) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Connections are served one after another on this thread. A second client waits in the
        // listen queue until the first is finished.
        serve(fd);
        // Zero means no limit, and then served isn't even counted.
        if (o_.max_connections && ++served >= o_.max_connections) return;
    }
}

void Server::serve(int fd) {
    std::size_t index;
    {
        std::lock_guard lock(m_);
        // The destructor may have run its locked part after accept() but before conn_fd_ was set.
        // It found no connection to shut down, so this check has to stop the session from starting
        // and blocking.
        if (stop_) {
            ::close(fd);
            return;
        }
        conn_fd_ = fd;
        index = seen_.size();
        seen_.emplace_back();
    }
    {
        // The inner scope destroys the connection, and with it the TLS state, before the lock is
        // taken and the socket closed. Conn::run() takes the same mutex through note(), so it
        // can't be called with the lock held.
        Conn c{*this, fd, index};
        c.run();
    }
    std::lock_guard lock(m_);
    // Cleared and closed under one lock, so that drop_connection() can't shut down a descriptor
    // number that has been reused for something else.
    conn_fd_ = -1;
    ::close(fd);
    ++closed_;
    cv_.notify_all();
}

// Returns a copy made under the lock, so a test can look at it while the server is still writing
// to its records.
std::vector<Seen> Server::seen() const {
    std::lock_guard lock(m_);
    return seen_;
}

// Only shuts the socket down; the server thread then sees the end of input and does the closing
// and counting in serve().
void Server::drop_connection() {
    std::lock_guard lock(m_);
    if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
}

// n is the total since the server started, not the number from now on, so connections closed
// before the call count too. Returns false if the limit passes first.
bool Server::wait_closed(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return closed_ >= n; });
}

}  // namespace fake_tds
