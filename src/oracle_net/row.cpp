// Value texts: what the session shows, and the diagnostic renderings.
#include "oracle_net/row.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "overloaded.h"

namespace oracle_net {

namespace {

// Renders "date time.microseconds" and adds " +HH:MM" when the value has an offset. The stored
// fields are UTC, so the offset is added before printing: 23:30 with offset +02:00 comes out as
// 01:30 on the following day, with +02:00 beside it.
std::string timestamp_text(const OracleTimestamp& t) {
    // A zoned value holds the instant in UTC: show the wall time at its
    // offset, as the offset shown beside it says.
    int offset = t.tz_hour_offset * 60 + t.tz_minute_offset;
    std::string s;
    if (offset != 0) {
        using namespace std::chrono;
        // Adding the offset on a sys_days time point lets chrono carry across day, month and year
        // ends. The hour offset is already folded into `offset`, so everything goes in as minutes:
        // 23 h + (30 + 120) min is 01:30 a day later.
        auto at = sys_days{year{t.year} / t.month / t.day} + hours{t.hour} + minutes{t.minute + offset};
        // floor, unlike a truncating cast, rounds toward the earlier day for instants before 1970
        // too, so the time of day left over is never negative.
        auto day = floor<days>(at);
        year_month_day ymd{day};
        hh_mm_ss hms{at - day};
        // Offsets are whole minutes, so the second and the microsecond are taken from the value
        // unshifted.
        s = date_text(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                      hms.minutes().count(), t.second);
    } else {
        s = date_text(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    char buf[32];
    // Padded to six digits because this is a decimal fraction: 1500 microseconds must read
    // .001500, not .1500.
    std::snprintf(buf, sizeof buf, ".%06u", t.microsecond);
    s += buf;
    if (t.tz_hour_offset != 0 || t.tz_minute_offset != 0) {
        // The sign counts toward the width of three, so an hour offset of 2 prints as +02.
        std::snprintf(buf, sizeof buf, " %+03d:%02d", t.tz_hour_offset, t.tz_minute_offset);
        s += buf;
    }
    return s;
}

// Wraps the text in double quotes and puts a backslash before each quote or backslash, so a"b
// becomes "a\"b". Other bytes, line breaks included, pass through as they are.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Lists the bytes as decimal numbers, for example [0, 255]; std::to_string promotes each one to an
// integer, so none prints as a character. No bytes gives [].
std::string bytes_debug(std::span<const std::uint8_t> b) {
    std::string s = "[";
    for (std::size_t i = 0; i < b.size(); ++i) s += (i ? ", " : "") + std::to_string(b[i]);
    return s + "]";
}

template <class T>
std::string list_debug(const std::vector<T>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        s += i ? ", " : "";
        // std::to_string would cut a floating-point element to six decimals and show 0.0000001 as
        // 0.000000, so these go through float_text. That takes a double, so a narrower element is
        // widened first and may show more digits than its literal had.
        if constexpr (std::is_floating_point_v<T>)
            s += float_text(v[i]);
        else
            s += std::to_string(v[i]);
    }
    return s + "]";
}

std::string vector_data_debug(const VectorData& d) {
    // There is no catch-all lambda: an element format added to the variant stops the build here
    // until it gets its own rendering.
    return std::visit(overloaded{[](const VectorData::Float32& x) { return "Float32(" + list_debug(x.v) + ")"; },
                                 [](const VectorData::Float64& x) { return "Float64(" + list_debug(x.v) + ")"; },
                                 [](const VectorData::Int8& x) { return "Int8(" + list_debug(x.v) + ")"; },
                                 [](const VectorData::Binary& x) { return "Binary(" + list_debug(x.v) + ")"; }},
                      d.data);
}

// Short form for cursor listings, with just the name and type; debug_text in statement.cpp gives
// the long one.
std::string column_debug(const ColumnInfo& c) {
    return "ColumnInfo { name: " + quoted(c.name) + ", oracle_type: " + std::string(oracle_net::to_string(c.oracle_type)) + " }";
}

}  // namespace

std::string float_text(double v) {
    // NaN and the infinities are settled before to_chars, so their spelling is fixed here and a
    // NaN shows no sign.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation can be long: the largest doubles have 309 digits, and the smallest need over
    // 300 zeros after the point. 512 bytes hold either, which is why the error code of to_chars is
    // not consulted. Shrinking the buffer would break that.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Gives an integer for three payloads: an integer as it is, a double after truncation and
// clamping, and an OracleNumber when its own conversion succeeds. Everything else, including null,
// booleans and strings of digits, gives nullopt.
std::optional<std::int64_t> Value::as_i64() const {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* f = std::get_if<double>(&v)) {
        // Casting a NaN or an out-of-range double to an integer is undefined behaviour, so these
        // checks must come before the cast. NaN counts as 0.
        if (std::isnan(*f)) return 0;
        // As a double this literal rounds up to 2^63, one past the largest int64. The comparison
        // therefore has to be >=, since 2^63 itself does not fit.
        if (*f >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (*f <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*f);
    }
    if (auto* n = std::get_if<OracleNumber>(&v)) {
        auto r = n->to_i64();
        if (r) return *r;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string Value::to_string() const {
    // std::visit needs the same return type from every lambda, hence the explicit std::string on
    // those that return a literal. Strings are shown unquoted, so the text "NULL" looks the same
    // as a null here; debug() tells them apart. Numbers show their stored text and never pass
    // through a double.
    return std::visit(
        overloaded{
            [](const Null&) -> std::string { return "NULL"; },
            [](const std::string& s) { return s; },
            [](const std::vector<std::uint8_t>& b) { return "<" + std::to_string(b.size()) + " bytes>"; },
            [](std::int64_t i) { return std::to_string(i); },
            [](double f) { return float_text(f); },
            [](const OracleNumber& n) { return n.value; },
            [](const OracleDate& d) { return date_text(d.year, d.month, d.day, d.hour, d.minute, d.second); },
            [](const OracleTimestamp& t) { return timestamp_text(t); },
            [](const RowId& r) { return r.display(); },
            [](bool b) -> std::string { return b ? "true" : "false"; },
            [](const LobValue& l) {
                // Large objects show a size in place of their content. An inline one counts the
                // bytes it holds, while a locator reports the size recorded in it, so nothing is
                // read from the server to display it.
                return std::visit(
                    overloaded{
                        [](const LobValue::Inline& x) {
                            return "<LOB: " + std::to_string(x.data.size()) + " bytes inline>";
                        },
                        [](const LobValue::Locator& x) {
                            return "<LOB: " + std::to_string(x.locator.size) + " bytes, locator>";
                        },
                        [](const LobValue::Empty&) -> std::string { return "<empty LOB>"; },
                        [](const LobValue::Null&) -> std::string { return "NULL"; },
                    },
                    l.v);
            },
            [](const Json& j) { return j.dump(); },
            [](const OracleVector& x) { return "<VECTOR: " + std::to_string(x.dimensions()) + " dimensions>"; },
            [](const RefCursor& c) {
                return "<CURSOR: id=" + std::to_string(c.cursor_id) + ", " + std::to_string(c.columns.size()) +
                       " columns>";
            },
            [](const DbObject& o) {
                // is_collection decides which container is counted: elements for a collection, the
                // named values for an object.
                if (o.is_collection)
                    return "<COLLECTION " + o.type_name + ": " + std::to_string(o.elements.size()) + " elements>";
                return "<OBJECT " + o.type_name + ": " + std::to_string(o.values.size()) + " attributes>";
            },
        },
        v);
}

// Unlike to_string(), names the variant and spells out the payload in full, so a large byte value
// or LOB gives a correspondingly long text. Objects recurse through their members.
std::string Value::debug() const {
    return std::visit(
        overloaded{
            [](const Null&) -> std::string { return "Null"; },
            [](const std::string& s) { return "String(" + quoted(s) + ")"; },
            [](const std::vector<std::uint8_t>& b) { return "Bytes(" + bytes_debug(b) + ")"; },
            [](std::int64_t i) { return "Integer(" + std::to_string(i) + ")"; },
            [](double f) { return "Float(" + float_text(f) + ")"; },
            [](const OracleNumber& n) {
                return "Number(OracleNumber { value: " + quoted(n.value) +
                       ", is_integer: " + (n.is_integer ? "true" : "false") +
                       ", is_max_negative: " + (n.is_max_negative ? "true" : "false") + " })";
            },
            [](const OracleDate& d) {
                return "Date(OracleDate { year: " + std::to_string(d.year) + ", month: " + std::to_string(d.month) +
                       ", day: " + std::to_string(d.day) + ", hour: " + std::to_string(d.hour) +
                       ", minute: " + std::to_string(d.minute) + ", second: " + std::to_string(d.second) + " })";
            },
            [](const OracleTimestamp& t) {
                // Prints the stored fields without applying the offset, so the hour can differ
                // from the one to_string() shows for the same value.
                return "Timestamp(OracleTimestamp { year: " + std::to_string(t.year) +
                       ", month: " + std::to_string(t.month) + ", day: " + std::to_string(t.day) +
                       ", hour: " + std::to_string(t.hour) + ", minute: " + std::to_string(t.minute) +
                       ", second: " + std::to_string(t.second) + ", microsecond: " + std::to_string(t.microsecond) +
                       ", tz_hour_offset: " + std::to_string(t.tz_hour_offset) +
                       ", tz_minute_offset: " + std::to_string(t.tz_minute_offset) + " })";
            },
            [](const RowId& r) {
                return "RowId(RowId { rba: " + std::to_string(r.rba) + ", partition_id: " +
                       std::to_string(r.partition_id) + ", block_num: " + std::to_string(r.block_num) +
                       ", slot_num: " + std::to_string(r.slot_num) + " })";
            },
            [](bool b) { return std::string("Boolean(") + (b ? "true" : "false") + ")"; },
            [](const LobValue& l) {
                // Empty and null stay distinct from a plain null value: a null LOB reads Lob(Null)
                // here, but just NULL in to_string().
                return "Lob(" +
                       std::visit(overloaded{
                                      [](const LobValue::Inline& x) { return "Inline(" + bytes_debug(x.data.span()) + ")"; },
                                      [](const LobValue::Locator& x) {
                                          // to_string is qualified with the namespace because
                                          // inside a member of Value the plain name finds
                                          // Value::to_string first.
                                          return "Locator(LobLocator { locator: " + bytes_debug(x.locator.locator.span()) +
                                                 ", size: " + std::to_string(x.locator.size) +
                                                 ", chunk_size: " + std::to_string(x.locator.chunk_size) +
                                                 ", oracle_type: " + std::string(oracle_net::to_string(x.locator.oracle_type)) +
                                                 ", _csfrm: " + std::to_string(x.locator._csfrm) + " })";
                                      },
                                      [](const LobValue::Empty&) -> std::string { return "Empty"; },
                                      [](const LobValue::Null&) -> std::string { return "Null"; },
                                  },
                                  l.v) +
                       ")";
            },
            [](const Json& j) { return "Json(" + j.dump() + ")"; },
            [](const OracleVector& x) {
                // A sparse vector prints its full dimension count next to the indices and values
                // it stores, so the lists may be much shorter than num_dimensions.
                if (auto* s = std::get_if<SparseVector>(&x.v))
                    return "Vector(Sparse(SparseVector { num_dimensions: " + std::to_string(s->num_dimensions) +
                           ", indices: " + list_debug(s->indices) + ", values: " + vector_data_debug(s->values) + " }))";
                return "Vector(Dense(" + vector_data_debug(std::get<VectorData>(x.v)) + "))";
            },
            [](const RefCursor& c) {
                std::string cols = "[";
                for (std::size_t i = 0; i < c.columns.size(); ++i) cols += (i ? ", " : "") + column_debug(c.columns[i]);
                return "Cursor(RefCursor { cursor_id: " + std::to_string(c.cursor_id) + ", columns: " + cols +
                       "], fetched: " + (c.fetched ? "true" : "false") + " })";
            },
            [](const DbObject& o) {
                // Both containers are printed for objects and collections alike, an unused one as
                // {} or []. The Collection prefix is also common to both, so is_collection at the
                // end is what tells them apart.
                std::string vals = "{";
                bool first = true;
                for (const auto& [k, x] : o.values) {
                    // Calls debug() on the nested value, so objects within objects expand to their
                    // full depth.
                    vals += (first ? "" : ", ") + quoted(k) + ": " + x.debug();
                    first = false;
                }
                std::string els = "[";
                for (std::size_t i = 0; i < o.elements.size(); ++i) els += (i ? ", " : "") + o.elements[i].debug();
                return "Collection(DbObject { type_name: " + quoted(o.type_name) + ", values: " + vals +
                       "}, elements: " + els + "], is_collection: " + (o.is_collection ? "true" : "false") + " })";
            },
        },
        v);
}

}  // namespace oracle_net
