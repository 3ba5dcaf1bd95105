// The SQL Server session. Batches of one session are serialised by a
// one-permit mutex; a cancel only wakes the running batch, which sends the
// Attention and reads its acknowledgement itself while it still holds the
// connection, so nothing else is ever written in between.
#include "db/mssql.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "rt/asio.h"
#include "rt/sync.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>

#include "config.h"
#include "db/run.h"
#include "db/run_batches.h"
#include "sql_lex.h"
#include "strutil.h"
#include "tds/client/tls.h"
#include "tds/client/connection.h"
#include "tds/codec/batch_request.h"
#include "tds/stream/query.h"
#include "tds/stream/token_stream.h"

namespace db::mssql {

// Runs SQL text on one TDS connection and turns what comes back into text cells. connect opens the
// session, following at most one redirect, and runs the initial SQL; after that nearly every path
// goes through run_locked, which takes the session's lock, while apply_batches takes it once and
// calls run_held itself. run_held races read_results against a cancel, and read_results sends each
// value through display_into into the row storage. This state is shared by the session and its
// cancel handles: ActiveRun hands out the script numbers, so that a cancel reaches the script that
// was running when it was fired.
struct CancelState {
    rt::Notifier notifier;
    // Raised before use, so the first script is 1 and numbers aren't used again; a number left in
    // cancelled can't match a later script.
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> active{0};     // the script running now, 0: none
    std::atomic<std::uint64_t> cancelled{0};  // the script a cancel was meant for
    bool is_cancelled(std::uint64_t run) const { return run != 0 && cancelled.load() == run; }
};

namespace {

using tds::codec::ColumnData;
using tds::codec::Kind;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

std::string trim(std::string_view s) { return std::string(strutil::trim(s)); }

// Days since 1970-01-01 to a civil date.
std::array<int, 3> civil(std::int64_t z) {
    // Moves the origin to 1 March of year 0, so that a leap day comes last in its year and month
    // lengths follow one formula. Day 0 becomes 719468: era 4, year 369 of it, day 306 counted
    // from March, which is 1 January.
    z += 719468;
    // An era is 400 years, 146097 days. Division cuts toward zero, so negative days are shifted
    // first to round down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 1969 becomes 1970 in the example above.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Digits of v, at least `width` of them.
void digits(std::string& out, std::uint64_t v, int width) {
    // Filled from the end. 20 digits are the most a 64-bit value has; a width above 24 would run
    // out of the buffer. The do loop writes a "0" for zero.
    char buf[24];
    char* const end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (end - p < width) *--p = '0';
    out.append(p, end);
}

// "00" to "99": two digits per division.
constexpr auto kPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Exactly n digits of v (v < 10^n) at p.
void put_digits(char* p, unsigned v, int n) {
    // Works from the right in pairs: 2024 in four places writes "24", then "20". With an odd n one
    // digit is left for the first place.
    while (n >= 2) {
        n -= 2;
        std::memcpy(p + n, &kPairs[2 * (v % 100)], 2);
        v /= 100;
    }
    if (n) p[0] = static_cast<char>('0' + v % 10);
}

// Bytes as upper-case hex digits at p; returns the end.
char* hex_at(char* p, const std::uint8_t* b, std::size_t n) {
    static const char* hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        *p++ = hex[b[i] >> 4];
        *p++ = hex[b[i] & 15];
    }
    return p;
}

// "YYYY-MM-DD" at p for days since 0001-01-01, and the end; nullptr
// outside years 1 to 9999.
char* date_at(char* p, std::int64_t days0001) {
    // The upper bound is 9999-12-31. The check also guarantees that the year fits the four places
    // put_digits fills.
    if (days0001 < 0 || days0001 > 3652058) return nullptr;
    // 719162 days lie between 0001-01-01 and 1970-01-01, the day civil counts from.
    auto [y, m, d] = civil(days0001 - 719162);
    put_digits(p, static_cast<unsigned>(y), 4);
    p[4] = '-';
    put_digits(p + 5, static_cast<unsigned>(m), 2);
    p[7] = '-';
    put_digits(p + 8, static_cast<unsigned>(d), 2);
    return p + 10;
}

// A time of day at p: whole seconds, then milli-, micro- or nanoseconds as
// far as the fraction needs (at most 18 characters); returns the end.
char* time_at(char* p, std::uint64_t ns) {
    std::uint64_t secs = ns / 1'000'000'000, frac = ns % 1'000'000'000;
    // The hour wraps at 24, so it fits two digits whatever ns holds; a carry into the date is the
    // caller's business.
    put_digits(p, static_cast<unsigned>(secs / 3600 % 24), 2);
    p[2] = ':';
    put_digits(p + 3, static_cast<unsigned>(secs / 60 % 60), 2);
    p[5] = ':';
    put_digits(p + 6, static_cast<unsigned>(secs % 60), 2);
    p += 8;
    if (frac != 0) {
        *p++ = '.';
        auto f = static_cast<unsigned>(frac);
        // The shortest of three widths that loses nothing: 120,000,000 ns gives ".120",
        // 123,456,000 gives ".123456", and 100 gives ".000000100". The loop then drops the zeros
        // that aren't shown.
        int w = f % 1'000'000 == 0 ? 3 : f % 1'000 == 0 ? 6 : 9;
        for (int i = w; i < 9; i += 3) f /= 1000;
        put_digits(p, f, w);
        p += w;
    }
    return p;
}

// Millions of cells come here: each text is built on the stack and
// appended once.
bool date_into(std::int64_t days0001, std::string& out) {
    // Nothing is appended when the date is out of range, which display_into relies on.
    char b[10];
    char* end = date_at(b, days0001);
    if (!end) return false;
    out.append(b, end);
    return true;
}

void time_into(std::uint64_t ns, std::string& out) {
    char b[18];
    out.append(b, time_at(b, ns));
}

// A date and a time of day, as the server shows datetime and datetime2.
bool date_time_into(std::int64_t days0001, std::uint64_t ns, std::string& out) {
    // Ten characters of date, a space, and up to 18 of time: eight for the clock, a point and nine
    // digits.
    char b[10 + 1 + 18];
    char* p = date_at(b, days0001);
    if (!p) return false;
    *p++ = ' ';
    out.append(b, time_at(p, ns));
    return true;
}

// At most 64 bytes shown, then an ellipsis.
void hex_into(const std::vector<std::uint8_t>& b, std::string& out) {
    // Room for "0x", 64 bytes at two digits each, and the ellipsis, which is three bytes in UTF-8.
    char buf[2 + 128 + 3];
    buf[0] = '0';
    buf[1] = 'x';
    char* p = hex_at(buf + 2, b.data(), std::min<std::size_t>(b.size(), 64));
    if (b.size() > 64) {
        std::memcpy(p, "\u2026", 3);
        p += 3;
    }
    out.append(buf, p);
}

template <class F>
void float_into(F v, std::string& out) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
    } else {
        // Fixed notation never uses an exponent, so the extremes are long: the largest double has
        // 309 digits, and the smallest needs over 320 places after the point. Without a precision,
        // to_chars writes the shortest text that reads back as the same value of type F, so a
        // float 0.1 stays "0.1".
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        out.append(buf, r.ptr);
    }
}

// Digits of v ending at end; 64-bit division once the value fits, as
// 128-bit division is a slow library call.
char* u128_digits(unsigned __int128 v, char* end) {
    char* p = end;
    while (v > UINT64_MAX) {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    auto w = static_cast<std::uint64_t>(v);
    do {
        *--p = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w);
    return p;
}

// The same text as Numeric::to_string ("-123.45"; scale 0 gives "7.0"),
// written in place.
void numeric_into(const tds::Numeric& x, std::string& out) {
    // Negated as an unsigned value, because the lowest 128-bit number has no positive counterpart
    // and negating it as signed would overflow.
    unsigned __int128 mag = x.value < 0 ? -static_cast<unsigned __int128>(x.value)
                                        : static_cast<unsigned __int128>(x.value);
    unsigned __int128 whole, frac;
    // 10^19 is the largest power of ten that fits 64 bits, hence the limit on the scale. Most of
    // the gain is in avoiding the two 128-bit divisions below.
    if (mag <= UINT64_MAX && x.scale <= 19) {
        std::uint64_t div = 1;
        for (int i = 0; i < x.scale; ++i) div *= 10;
        whole = static_cast<std::uint64_t>(mag) / div;
        frac = static_cast<std::uint64_t>(mag) % div;
    } else {
        unsigned __int128 div = 1;
        for (int i = 0; i < x.scale; ++i) div *= 10;
        whole = mag / div;
        frac = mag % div;
    }
    // Room for any scale a byte holds, not only the 38 the codec allows.
    char b[256 + 2 * 40];
    char* const end = b + sizeof b;
    // The text is built from right to left: fraction, zeros up to the scale, point, whole part,
    // sign. A value of -1005 with scale 3 has fraction 5 and whole part 1, so "5" is padded to
    // "005" and the result is "-1.005". With scale 0 the fraction is the single "0" that
    // u128_digits writes for zero.
    char* p = u128_digits(frac, end);
    while (end - p < x.scale) *--p = '0';
    *--p = '.';
    p = u128_digits(whole, p);
    if (x.value < 0) *--p = '-';
    out.append(p, end);
}

// A std::uint8_t comes out as a number here, not as a character, since to_chars treats it as an
// integer. 24 bytes hold any 64-bit value with its sign.
template <class I>
void int_into(I v, std::string& out) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Increments of 10^-scale s to nanoseconds.
std::uint64_t to_nanos(std::uint64_t inc, std::uint8_t scale) {
    // Each missing decimal place is a factor of ten: at scale 7 one increment is 100 ns. A scale
    // of 9 or more leaves the value as it is.
    std::uint64_t n = inc;
    for (int i = scale; i < 9; ++i) n *= 10;
    return n;
}

// extra_minutes moves the clock time and may carry into the date: 23:30 plus 60 minutes is 00:30
// on the next day. The result is false if the shifted day leaves years 1 to 9999.
bool datetime2_into(const tds::time::DateTime2& v, std::string& out, std::int64_t extra_minutes = 0) {
    std::int64_t ns = static_cast<std::int64_t>(to_nanos(v.time.increments, v.time.scale)) +
                      extra_minutes * 60'000'000'000LL;
    std::int64_t days = v.date.days;
    const std::int64_t day = 86'400'000'000'000LL;
    // Rounds down for negative values too. 00:30 minus 60 minutes is minus half an hour, which has
    // to count as one day back and leave 23:30, whereas plain division would give day 0 and a
    // negative time.
    days += ns >= 0 ? ns / day : -((-ns + day - 1) / day);
    ns -= (ns >= 0 ? ns / day : -((-ns + day - 1) / day)) * day;
    return date_time_into(days, static_cast<std::uint64_t>(ns), out);
}

// Rows of "SELECT @@ROWCOUNT" read as a count; anything odd counts 0.
std::uint64_t parse_count(std::string_view s) {
    // from_chars doesn't accept a leading plus, so one is taken off. Text after the number makes
    // the whole count 0.
    if (s.starts_with('+')) s.remove_prefix(1);
    std::uint64_t n = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return 0;
    return n;
}

}  // namespace

// Decides whether a login may follow the server to target. nullopt allows it; otherwise the text
// is the tail of a sentence that connect puts after the target's name. With "a.corp.test"
// configured, "b.corp.test" is followed and "b.other.test" is refused.
std::optional<std::string> redirect_refusal(const std::string& configured_host, const std::string& target) {
    const std::string outside =
        ", which is outside the configured host's domain; connect to that server directly if you trust it";
    // An IP address has no domain to compare, so a redirect from or to one is refused.
    if (tds::client::is_ip_address(target) || tds::client::is_ip_address(configured_host)) return outside;
    std::string host = strutil::ascii_lower(configured_host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    auto dot = host.find('.');
    // A host with no dot belongs to no domain, so nothing can be shown to share it.
    if (dot == std::string::npos || dot + 1 >= host.size()) return outside;
    std::string domain = host.substr(dot + 1);
    // A one-label domain ("local", "com") is shared by unrelated servers.
    if (domain.find('.') == std::string::npos)
        return ", but the configured host's domain \"" + domain +
               "\" is a single label that unrelated servers share; connect to that server directly if you trust it";
    std::string t = strutil::ascii_lower(target);
    while (!t.empty() && t.back() == '.') t.pop_back();
    // The dot in front matters: without it "xcorp.test" would pass for "corp.test". The length
    // check asks for at least one character before that dot, and the bare domain is refused as
    // well.
    if (t.size() > domain.size() + 1 && t.ends_with("." + domain)) return std::nullopt;
    return outside;
}

// Sorts column types into the few kinds the results carry. Money and decimal columns share a kind
// with the integers, and a type not listed is Other.
ValueKind kind_of(tds::codec::ColumnType t) {
    using C = tds::codec::ColumnType;
    switch (t) {
    case C::Bit:
    case C::Bitn: return ValueKind::Boolean;
    case C::Int1:
    case C::Int2:
    case C::Int4:
    case C::Int8:
    case C::Intn:
    case C::Money:
    case C::Money4:
    case C::Decimaln:
    case C::Numericn: return ValueKind::Integer;
    case C::Float4:
    case C::Float8:
    case C::Floatn: return ValueKind::Float;
    case C::Datetime4:
    case C::Datetime:
    case C::Datetimen:
    case C::Daten:
    case C::Timen:
    case C::Datetime2:
    case C::DatetimeOffsetn: return ValueKind::DateTime;
    case C::BigVarChar:
    case C::BigChar:
    case C::NVarchar:
    case C::NChar:
    case C::Text:
    case C::NText:
    case C::Xml: return ValueKind::Text;
    default: return ValueKind::Other;
    }
}

// Gives a time column's text without a ColumnData around it, through the same helpers as
// display_into, so both show the same digits.
std::string display_time(std::uint64_t increments, std::uint8_t scale) {
    std::string out;
    time_into(to_nanos(increments, scale), out);
    return out;
}

// Appends the text of v to out. False means null, or a value that can't be shown, such as a date
// past year 9999; out is unchanged then, so read_results can write straight into shared storage
// and end the cell as null.
bool display_into(const ColumnData& v, std::string& out) {
    return std::visit(
        [&out](auto&& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return false;
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? '1' : '0';
            } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int16_t> ||
                                 std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
                int_into(x, out);
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                float_into(x, out);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += x;
            } else if constexpr (std::is_same_v<T, tds::codec::Guid>) {
                // 32 hex digits and four dashes, grouped 4-2-2-2-6 by bytes, in the order in which
                // the codec holds them.
                char b[36];
                char* p = hex_at(b, x.data(), 4);
                for (std::size_t at : {4, 6, 8}) {
                    *p++ = '-';
                    p = hex_at(p, x.data() + at, 2);
                }
                *p++ = '-';
                out.append(b, hex_at(p, x.data() + 10, 6));
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                hex_into(x, out);
            } else if constexpr (std::is_same_v<T, tds::Numeric>) {
                numeric_into(x, out);
            } else if constexpr (std::is_same_v<T, tds::XmlData>) {
                out += x.data;
            } else if constexpr (std::is_same_v<T, tds::time::DateTime>) {
                // 1/300 s ticks, shown to the millisecond as the server does.
                std::uint64_t ms = (static_cast<std::uint64_t>(x.seconds_fragments) * 10 + 1) / 3;
                // 693595 is the number of days from 0001-01-01 to 1900-01-01, where this type
                // starts counting. The rounding above gives the familiar endings: 1 tick is 3 ms,
                // 2 ticks are 7 ms and 299 ticks are 997 ms.
                return date_time_into(static_cast<std::int64_t>(x.days) + 693595, ms * 1'000'000, out);
            } else if constexpr (std::is_same_v<T, tds::time::SmallDateTime>) {
                // In this type the field counts whole minutes, despite its name, hence the factor
                // of 60 seconds in nanoseconds.
                return date_time_into(static_cast<std::int64_t>(x.days) + 693595,
                                      static_cast<std::uint64_t>(x.seconds_fragments) * 60'000'000'000ULL, out);
            } else if constexpr (std::is_same_v<T, tds::time::Date>) {
                return date_into(x.days, out);
            } else if constexpr (std::is_same_v<T, tds::time::Time>) {
                time_into(to_nanos(x.increments, x.scale), out);
            } else if constexpr (std::is_same_v<T, tds::time::DateTime2>) {
                return datetime2_into(x, out);
            } else if constexpr (std::is_same_v<T, tds::time::DateTimeOffset>) {
                // Offsets reach 14 hours either way. The check comes before anything is appended,
                // so that a false result leaves out unchanged.
                if (x.offset < -840 || x.offset > 840) return false;
                // The time arrives in UTC, so the offset is added to show local time, followed by
                // the offset itself.
                if (!datetime2_into(x.datetime2, out, x.offset)) return false;
                // The sign is written apart, so hours and minutes are taken from the absolute
                // value: -330 gives " -05:30".
                int off = x.offset < 0 ? -x.offset : x.offset;
                out += x.offset < 0 ? " -" : " +";
                digits(out, static_cast<std::uint64_t>(off / 60), 2);
                out += ':';
                digits(out, static_cast<std::uint64_t>(off % 60), 2);
            } else {
                return false;
            }
            return true;
        },
        v.value);
}

std::optional<std::string> display(ColumnData v) {
    std::string out;
    if (!display_into(v, out)) return std::nullopt;
    return out;
}

// Maps a protocol library error to the program's own kinds. Server messages keep their number,
// level, state and line, and four login codes among them become Authentication.
DbError err(tds::Error e) {
    if (auto* s = e.get<tds::err::Server>()) {
        const auto& t = s->error;
        std::string text = "Msg " + std::to_string(t.code) + ", Level " + std::to_string(t.class_) + ", State " +
                           std::to_string(t.state) + ", Line " + std::to_string(t.line) + ": " + t.message;
        bool auth = t.code == 18456 || t.code == 18486 || t.code == 18487 || t.code == 18488;
        return DbError(std::move(text), auth ? DbErrorKind::Authentication : DbErrorKind::Sql);
    }
    // These leave no connection to go on with. A Routing error arrives here when the server that a
    // redirect led to redirects once more, as connect follows one only.
    if (e.get<tds::err::Io>() || e.get<tds::err::Tls>() || e.get<tds::err::Routing>())
        return DbError(e.to_string(), DbErrorKind::ConnectionLost);
    return DbError(e.to_string(), DbErrorKind::Other);
}

// No rows, an empty row and a null cell all give nullopt, so a caller can't tell them apart.
std::optional<std::string> first(Rows rows) {
    if (rows.empty() || rows[0].empty()) return std::nullopt;
    return std::move(rows[0][0]);
}

// Builds the login settings. Host, user and application name are trimmed, but the password is
// passed on as typed, since blanks may belong to it. An empty database is left unset.
tds::client::Config config(const config::ConnectionConfig& c, const std::string& database) {
    tds::client::Config cfg;
    std::string host = trim(c.host);
    cfg.host(host.empty() ? "localhost" : host);
    cfg.port(c.port);
    if (!database.empty()) cfg.database(database);
    std::string app = trim(c.application_name);
    cfg.application_name(app.empty() ? "Quilvane" : app);
    if (c.auth == config::AuthSource::Kerberos)
        cfg.authentication(tds::client::AuthMethod::integrated());
    else
        cfg.authentication(tds::client::AuthMethod::sql_server(trim(c.user), c.password));
    using M = config::SslMode;
    // The first three modes accept any certificate, and connect attaches its warning to the same
    // three, so the two lists must change together. The two verifying modes are handled alike and
    // add a root certificate only if one is given.
    switch (c.ssl_mode) {
    case M::Disable: cfg.encryption(tds::EncryptionLevel::Off).trust_cert(); break;
    case M::Prefer: cfg.encryption(tds::EncryptionLevel::On).trust_cert(); break;
    case M::Require: cfg.encryption(tds::EncryptionLevel::Required).trust_cert(); break;
    case M::VerifyCa:
    case M::VerifyFull: {
        cfg.encryption(tds::EncryptionLevel::Required);
        std::string root = trim(c.ssl_root_cert);
        if (!root.empty()) cfg.trust_cert_ca(root);
        break;
    }
    }
    return cfg;
}

// Does nothing on an empty handle. The number is stored before the wake-up, so a woken waiter
// finds it. If the script ends between the load and the store, the stale number matches no later
// script.
void MsCancel::fire() const {
    if (!state) return;
    auto run = state->active.load();
    if (run == 0) return;  // nothing runs: the next batch must not see it
    state->cancelled.store(run);
    state->notifier.notify_all();
}

// The handle holds its own share of the state, so firing it after the session is gone touches
// valid memory and finds nothing to stop.
MsCancel cancel_handle(const MsSession& s) { return MsCancel{s.cancel}; }

namespace {

// Opens the TCP stream and logs in.
asio::awaitable<std::expected<tds::client::Connection, tds::Error>> open(tds::client::Config cfg,
                                                                          std::chrono::seconds timeout,
                                                                          std::optional<std::uint16_t> tunnel_port,
                                                                          const HostAddress& address) {
    using asio::ip::tcp;
    auto ex = co_await asio::this_coro::executor;
    // Through a tunnel the stream goes to its local end, and address isn't asked. cfg keeps the
    // configured host, because the login below still means that server.
    std::string host = tunnel_port ? "127.0.0.1" : cfg.get_host();
    if (address && !tunnel_port) host = address(host);
    std::uint16_t port = tunnel_port ? *tunnel_port : cfg.get_port();
    // A coroutine without captures, whose arguments are taken by value: they live in its own
    // frame, so it refers to nothing outside while it is raced against the timeout.
    auto attempt = [](asio::any_io_executor ex, std::string host,
                      std::uint16_t port) -> asio::awaitable<std::expected<tcp::socket, tds::Error>> {
        tcp::resolver resolver(ex);
        std::error_code ec;
        auto endpoints = co_await resolver.async_resolve(host, std::to_string(port),
                                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(tds::Error::from_io(ec));
        tcp::socket s(ex);
        co_await asio::async_connect(s, endpoints, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(tds::Error::from_io(ec));
        co_return std::move(s);
    };
    auto connecting = attempt(ex, host, port);
    // The limit spans name lookup and TCP connect together; the login starts after it. The outer
    // result is empty on a timeout, while the inner one carries a network error.
    auto sock = co_await rt::with_timeout(std::move(connecting), timeout);
    if (!sock)
        co_return std::unexpected(tds::Error::io(tds::IoKind::TimedOut,
                                                 "connection timed out: the server didn't accept the connection within " +
                                                     std::to_string(timeout.count()) +
                                                     " s; check the host and port, and that no firewall blocks them"));
    if (!*sock) co_return std::unexpected(sock->error());
    // Turns off the delay that gathers small writes, which would hold back short requests waiting
    // for a reply.
    std::error_code ec;
    (*sock)->set_option(tcp::no_delay(true), ec);
    if (ec) co_return std::unexpected(tds::Error::from_io(ec));
    co_return co_await tds::client::Connection::connect(std::move(cfg), std::move(**sock));
}

// A batch: sent, then every result set read.
asio::awaitable<std::expected<void, tds::Error>> read_results(tds::client::Connection& conn, std::string batch,
                                                              std::vector<SetResult>& sets, std::size_t bound) {
    // Refused before the flush: the rest of an abandoned response may never
    // come, and waiting for it would hang the batch.
    if (auto refused = conn.refusal(); !refused) co_return refused;
    // Reads away what an earlier response left behind; otherwise its tokens would be taken for the
    // answer to this batch.
    auto flushed = co_await conn.flush_stream();
    if (!flushed) co_return flushed;
    // The descriptor ties the batch to the transaction open on the connection. It is read for each
    // batch, as BEGIN, COMMIT and ROLLBACK change it.
    tds::codec::BatchRequest request{std::move(batch), conn.context().transaction_desc};
    auto header = tds::codec::PacketHeader::batch(conn.context().next_packet_id());
    auto sent = co_await conn.send(header, std::move(request));
    if (!sent) co_return sent;
    tds::stream::QueryStream stream{tds::stream::TokenStream(conn)};
    // Column metadata opens a new set and rows go to the latest one. sets belongs to the caller
    // and must outlive this coroutine, which holds it by reference.
    auto each = [&sets, bound](tds::stream::QueryStreamItem& item) {
        if (auto* cols = std::get_if<tds::stream::QueryColumns>(&item)) {
            SetResult set;
            for (const auto& c : *cols->columns) {
                set.names.push_back(c.name);
                set.kinds.push_back(kind_of(c.column_type));
            }
            set.rows = db::Rows(set.names.size());
            sets.push_back(std::move(set));
        } else if (auto* row = std::get_if<tds::Row>(&item)) {
            if (sets.empty()) return;
            auto& last = sets.back();
            ++last.total;
            // Rows past the bound are counted in total but not stored, so with a bound of 500 and
            // 1200 rows, 500 are kept and total is 1200. A row whose width differs from the
            // columns isn't stored either.
            if (last.rows.size() >= bound || row->values.size() != last.rows.width()) return;
            // Each value's text goes straight into the rows' arena.
            last.rows.begin_row();
            std::string& arena = last.rows.arena();
            for (const auto& v : row->values) last.rows.end_cell(!display_into(v, arena));
        }
    };
    const std::function<void(tds::stream::QueryStreamItem&)> sink = each;
    // Runs to the end of the response even when no more rows are kept, so that the connection is
    // left ready for the next batch.
    for (;;) {
        auto more = co_await stream.next_each(sink);
        if (!more) co_return std::unexpected(more.error());
        if (!*more) break;
    }
    co_return std::expected<void, tds::Error>{};
}

// Finishes when a cancel for this run arrives. The flag is looked at again
// now and then, so a cancel sent just before the wait began is not lost.
asio::awaitable<void> cancelled(std::shared_ptr<CancelState> state, std::uint64_t run) {
    while (!state->is_cancelled(run)) co_await rt::with_timeout(state->notifier.wait(), std::chrono::milliseconds(50));
}

// One batch, by a caller holding the session's lock.
asio::awaitable<std::expected<std::vector<SetResult>, DbError>> run_held(MsSession& s, std::string batch,
                                                                         std::size_t bound, std::uint64_t run) {
    // Catches a cancel that came while the batch waited for the lock or between two batches of a
    // script; nothing has been sent yet, so there is nothing to acknowledge.
    if (s.cancel->is_cancelled(run)) co_return std::unexpected(DbError::cancelled("Query cancelled"));
    // Declared before the race, as read_results fills it by reference while it runs.
    std::vector<SetResult> sets;
    auto& conn = *s.conn;
    // However this ends (also when the task is dropped, and the raced sides
    // finish in either order), a connection left mid-write or out of sync
    // is no use to anyone.
    struct MarkLost {
        MsSession& s;
        tds::client::Connection& conn;
        ~MarkLost() {
            if (conn.write_in_progress() || conn.out_of_sync()->load()) s.lost->store(true);
        }
    } mark_lost{s, conn};
    auto body = read_results(conn, std::move(batch), sets, bound);
    // Index 0 means the batch ended first. If a cancel has been recorded by then, the result is
    // dropped all the same and the cancel is carried through.
    auto raced = co_await rt::first_of(std::move(body), cancelled(s.cancel, run));
    // A cancel may also show as the batch's own read being aborted.
    if (raced.index() == 0 && !s.cancel->is_cancelled(run)) {
        auto& r = std::get<0>(raced);
        if (r) co_return std::move(sets);
        // A failed read means the connection is no use to anyone now (one
        // left mid-write or out of sync is marked on the way out).
        if (r.error().get<tds::err::Io>()) s.lost->store(true);
        co_return std::unexpected(err(std::move(r.error())));
    }
    // The interrupted read may have left a failure on the reader, which is cleared because the
    // acknowledgement comes over the same connection.
    conn.reader().clear_failure();
    auto sent = co_await conn.cancel_request();
    if (!sent) {
        s.lost->store(true);
        co_return std::unexpected(err(std::move(sent.error())));
    }
    // Each pass reads a response up to the acknowledgement. If the response ends without one, the
    // completion mark is cleared and the next is read, up to eight more times; any other error
    // ends the loop at once. The test depends on the exact wording of the library's message.
    for (int retry = 0;; ++retry) {
        tds::stream::TokenStream tokens(conn);
        auto ack = co_await tokens.flush_done_attention();
        if (ack) break;
        auto* p = ack.error().get<tds::err::Protocol>();
        if (p && p->text.size() >= 16 && p->text.starts_with("Never got a DONE") && retry <= 7) {
            conn.clear_response_complete();
            continue;
        }
        // Without the acknowledgement nobody knows where the next reply begins, so the session is
        // given up.
        s.lost->store(true);
        co_return std::unexpected(err(std::move(ack.error())));
    }
    co_return std::unexpected(DbError::cancelled("Query cancelled"));
}

// For callers that don't hold the lock. With a single permit, calling this while holding it would
// wait forever; such callers use run_held.
asio::awaitable<std::expected<std::vector<SetResult>, DbError>> run_locked(MsSession& s, std::string batch,
                                                                           std::size_t bound, std::uint64_t run) {
    // The permit lives until this coroutine ends, so it also covers reading the acknowledgement of
    // a cancel.
    auto permit = co_await s.lock->lock();
    co_return co_await run_held(s, std::move(batch), bound, run);
}

// Marks a script as the running one for cancels, and unmarks it.
struct ActiveRun {
    CancelState& state;
    std::uint64_t id;
    bool owner;
    // When a script is already marked, its number is taken over and left in place at the end, so
    // batches run inside it answer to the same cancel. owner is worked out from id, which is why
    // id has to be declared before it.
    explicit ActiveRun(CancelState& s) : state(s), id(s.active.load()), owner(id == 0) {
        if (owner) {
            id = ++state.next;
            state.active.store(id);
        }
    }
    ~ActiveRun() {
        if (owner) state.active.store(0);
    }
};

}  // namespace

asio::awaitable<std::expected<std::vector<SetResult>, DbError>> MsSession::run(std::string batch,
                                                                               std::size_t row_bound) {
    // Marked before the lock is taken, so a cancel also reaches a batch that is still waiting for
    // its turn.
    ActiveRun active(*cancel);
    co_return co_await run_locked(*this, std::move(batch), row_bound, active.id);
}

// Reads without a row limit, as -1 becomes the largest size, and returns the rows of the last
// result set copied out of their shared storage. No result set gives an empty list, and of an
// error just the message is kept.
asio::awaitable<std::expected<Rows, std::string>> MsSession::rows(std::string batch) {
    auto r = co_await run(std::move(batch), static_cast<std::size_t>(-1));
    if (!r) co_return std::unexpected(std::move(r.error().message));
    Rows out;
    if (r->empty()) co_return out;
    const db::Rows& last = r->back().rows;
    out.reserve(last.size());
    for (std::size_t i = 0; i < last.size(); ++i) out.push_back(last.row_copy(i));
    co_return out;
}

std::optional<std::string> MsSession::take_warning() const {
    // exchange sets the flag and tells whether it was set before, so the warning is handed out
    // once.
    if (!warning || warned->exchange(true)) return std::nullopt;
    return warning;
}

// Logs in, follows one redirect if redirect_refusal allows it, and runs the initial SQL. An error
// at any step ends the attempt, and no session is returned.
asio::awaitable<std::expected<MsSession, DbError>> connect(config::ConnectionConfig c, std::string database,
                                                           HostAddress address) {
    // A timeout of 0 in the settings becomes one second, since no connection could be made in no
    // time at all.
    auto timeout = std::chrono::seconds(std::max<std::uint64_t>(c.connect_timeout_secs, 1));
    if (database.empty()) database = trim(c.database);
    auto opened = co_await open(config(c, database), timeout, c.tunnel_port, address);
    if (!opened) {
        auto* r = opened.error().get<tds::err::Routing>();
        if (!r) co_return std::unexpected(err(std::move(opened.error())));
        std::string target = r->host + ":" + std::to_string(r->port);
        // A tunnel ends at one server, so another host can't be reached through it, whatever its
        // domain.
        if (c.tunnel_port)
            co_return std::unexpected(DbError("The server redirected the connection to " + target +
                                                  ", which the SSH tunnel doesn't lead to",
                                              DbErrorKind::ConnectionLost));
        // Following a redirect anywhere would send the password wherever the
        // first server says.
        if (auto refused = redirect_refusal(trim(c.host), r->host))
            co_return std::unexpected(
                DbError("The server redirected the connection to " + target + *refused, DbErrorKind::ConnectionLost));
        // Built again because the first settings were moved into open. Host and port now name the
        // target, while the login and encryption stay those of the connection.
        auto cfg = config(c, database);
        cfg.host(r->host).port(r->port);
        opened = co_await open(std::move(cfg), timeout, std::nullopt, address);
        if (!opened) co_return std::unexpected(err(std::move(opened.error())));
    }
    MsSession s;
    s.cancel = std::make_shared<CancelState>();
    s.lock = std::make_shared<rt::Mutex>();
    s.conn = std::make_shared<tds::client::Connection>(std::move(*opened));
    // The same three modes for which config accepts any certificate.
    if (c.ssl_mode == config::SslMode::Disable || c.ssl_mode == config::SslMode::Prefer ||
        c.ssl_mode == config::SslMode::Require)
        s.warning = kUnverifiedWarning;
    // The ranges are offsets into init_sql. Each piece runs as its own batch with no rows kept,
    // and the first failure fails the whole connection.
    for (const auto& range : sql_lex::split(c.init_sql, Dialect::MsSql, false)) {
        std::string piece = trim(std::string_view(c.init_sql).substr(range.start, range.end - range.start));
        if (piece.empty()) continue;
        auto r = co_await s.run(piece, 0);
        if (!r) co_return std::unexpected(std::move(r.error()));
    }
    co_return std::move(s);
}

namespace {

ResultSet result_set(SetResult set) {
    ResultSet rs;
    rs.columns = std::move(set.names);
    rs.kinds = std::move(set.kinds);
    // Sized by rs.columns, as set.names has been moved from by now. Each column gets the reason
    // why it can't be edited.
    rs.edit.assign(rs.columns.size(), EditEntry(std::string("editing SQL Server results isn't supported yet")));
    rs.rows = std::move(set.rows);
    rs.rows.shrink_to_fit();
    // Worked out once the rows are in place: a total above the number stored means that the bound
    // cut some off.
    rs.more = set.total > rs.rows.size();
    rs.dialect = Dialect::MsSql;
    return rs;
}

std::string rows_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// The runner itself; outside this file only through run_query's Text.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_text(MsSession& s, std::string script, std::size_t row_bound) {
    auto start = std::chrono::steady_clock::now();
    // One mark for the whole script, so a cancel stops the running batch and run_held refuses
    // those after it.
    ActiveRun active(*s.cancel);
    QueryOutcome out;
    auto pieces = sql_lex::batches(script, Dialect::MsSql);
    const bool many = pieces.size() > 1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A script of one batch gets no prefix; otherwise messages and errors name the batch,
        // counted from 1.
        std::string prefix = many ? "Batch " + std::to_string(i + 1) + ": " : "";
        auto sets = co_await run_locked(s, std::string(pieces[i]), row_bound, active.id);
        if (!sets) {
            if (many) co_return std::unexpected(std::move(sets.error()).prefixed(prefix));
            co_return std::unexpected(std::move(sets.error()));
        }
        // No columns came back, so the server is asked for its count in a batch of its own.
        // @@ROWCOUNT belongs to the last statement, so a batch with several reports only that one.
        if (sets->empty()) {
            auto count = co_await run_locked(s, "SELECT @@ROWCOUNT", static_cast<std::size_t>(-1), active.id);
            if (!count) co_return std::unexpected(DbError(std::move(count.error().message)));
            std::uint64_t n = 0;
            if (!count->empty()) {
                const db::Rows& rows = count->back().rows;
                if (!rows.empty() && rows.width() > 0)
                    if (auto v = rows.cell(0, 0)) n = parse_count(*v);
            }
            out.messages.push_back(prefix + rows_text(n) + " affected");
            continue;
        }
        const bool several = sets->size() > 1;
        for (std::size_t k = 0; k < sets->size(); ++k) {
            auto& set = (*sets)[k];
            // With several batches and several sets the labels add up, as in "Batch 2: result 1: 5
            // rows".
            std::string label = several ? prefix + "result " + std::to_string(k + 1) + ": " : prefix;
            out.messages.push_back(label + rows_text(set.total));
            // Each set replaces the one before, so the outcome holds the last result while
            // messages cover them all. The count is read first, because set is moved from here.
            out.result = result_set(std::move(set));
        }
    }
    out.elapsed = std::chrono::steady_clock::now() - start;
    co_return out;
}

}  // namespace

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(MsSession& s, gate::Text script,
                                                                std::size_t row_bound) {
    // Takes the text out of its wrapper, which is used up by this, and runs it as a script that
    // may hold several batches.
    co_return co_await run_text(s, std::move(script).take(), row_bound);
}

// Runs the statements inside a transaction that is rolled back at the end, and returns what each
// would have given. It stops at the first failure.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(MsSession& s, gate::Texts statements,
                                                                           std::size_t row_bound) {
    auto begin = co_await run_text(s, "BEGIN TRANSACTION", 1);
    if (!begin) co_return std::unexpected(std::move(begin.error()));
    std::vector<QueryOutcome> outcomes;
    std::optional<DbError> failed;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto r = co_await run_query(s, std::move(statements[i]), row_bound);
        if (!r) {
            failed = std::move(r.error());
            break;
        }
        outcomes.push_back(std::move(*r));
        // A statement that ended the transaction (a COMMIT inside a
        // procedure, say) made its changes permanent.
        const auto& desc = s.conn->context().transaction_desc;
        // The server sends a descriptor when a transaction begins, and it is all zero when none is
        // open. Going on after that would run the remaining statements for real.
        if (std::all_of(desc.begin(), desc.end(), [](std::uint8_t b) { return b == 0; })) {
            failed = dry_run_ended(i + 1);
            break;
        }
    }
    // Runs after a failure too. The count is tested because a rollback without an open transaction
    // is an error. It is marked as a script of its own, so a cancel of the statement before
    // doesn't refuse it.
    auto rollback = co_await run_text(s, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", 1);
    // The statement's own failure comes before one of the rollback, since it is the cause.
    if (failed) co_return std::unexpected(std::move(*failed));
    if (!rollback) co_return std::unexpected(std::move(rollback.error()));
    co_return outcomes;
}

// Sends the edits as one batch and returns how many statements it held, not how many rows changed.
// An empty list sends nothing.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(MsSession& s, gate::Writes writes,
                                                                         bool check_one_row) {
    const std::vector<std::string>& statements = writes.statements();
    const std::uint64_t n = statements.size();
    if (n == 0) co_return 0;
    auto r = co_await s.run(edit_batch(statements, check_one_row), 0);
    if (!r) co_return std::unexpected(std::move(r.error().message));
    co_return n;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(MsSession& s, gate::Writer,
                                                                         NextBatch next, Between between) {
    // Held from BEGIN to the end: another task's batch on this session
    // would run inside the transaction, and be rolled back with it.
    auto permit = co_await s.lock->lock();
    std::optional<std::string> failure;
    std::uint64_t statements = 0;
    {
        // The mark ends with this block, before the rollback below takes a new one. The callback
        // refers to it, so the batches have to finish in here.
        ActiveRun active(*s.cancel);
        auto begin = co_await run_held(s, "BEGIN TRANSACTION", 0, active.id);
        // No transaction was opened in this case, so there is nothing to roll back.
        if (!begin) co_return std::unexpected(std::move(begin.error().message));
        RunStatement one = [&s, &active](std::string statement,
                                         std::uint64_t n) -> asio::awaitable<std::expected<void, std::string>> {
            // Goes to run_held, because the permit is already held by this function.
            auto r = co_await run_held(s, trimmed_statement(statement), 0, active.id);
            if (!r) co_return std::unexpected(std::move(r.error().message));
            // Ended by the server (or a trigger): what ran so far may be kept.
            const auto& desc = s.conn->context().transaction_desc;
            if (std::all_of(desc.begin(), desc.end(), [](std::uint8_t b) { return b == 0; }))
                co_return std::unexpected("The transaction ended after statement " + std::to_string(n) +
                                          ", before every batch had run; check what the table holds");
            co_return std::expected<void, std::string>{};
        };
        auto ran = run_each_batch(std::move(next), std::move(one), std::move(between));
        auto all = co_await std::move(ran);
        if (all) statements = *all;
        else failure = std::move(all.error());
        // Commits only if every batch ran. A cancel that has arrived by now makes run_held refuse
        // the commit, which counts as a failure and leads to the rollback.
        if (!failure) {
            auto commit = co_await run_held(s, "COMMIT TRANSACTION", 0, active.id);
            if (!commit) failure = std::move(commit.error().message);
        }
    }
    // The outcome of the rollback isn't looked at; the caller gets the failure that led to it.
    if (failure) {
        // A run of its own: a cancel of the one above must not refuse it.
        ActiveRun again(*s.cancel);
        (void)co_await run_held(s, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", 0, again.id);
        co_return std::unexpected(std::move(*failure));
    }
    co_return statements;
}

}  // namespace db::mssql
