#include "db/duckdb_format.h"

#include <duckdb.h>

#ifndef USE_OS_TZDB
#define USE_OS_TZDB 1
#endif
#include <date/tz.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace db::duckdb::format {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
constexpr std::int64_t kNanosPerDay = 86'400'000'000'000LL;

template <class T>
void append_int(std::string& out, T v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_i128(std::string& out, __int128 v) {
    if (v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max()) {
        append_int(out, static_cast<std::int64_t>(v));
        return;
    }
    char buf[48];
    char* p = buf + sizeof buf;
    bool neg = v < 0;
    unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    do {
        *--p = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u);
    if (neg) *--p = '-';
    out.append(p, buf + sizeof buf);
}

void append_u128(std::string& out, unsigned __int128 u) {
    char buf[48];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u);
    out.append(p, buf + sizeof buf);
}

void append2(std::string& out, unsigned v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// The fraction of a second: left out when zero, else 3, 6 or 9 digits,
// whichever is enough.
void append_fraction(std::string& out, std::int64_t nanos) {
    if (nanos == 0) return;
    int digits = 9;
    std::int64_t v = nanos;
    if (nanos % 1'000'000 == 0) {
        digits = 3;
        v = nanos / 1'000'000;
    } else if (nanos % 1'000 == 0) {
        digits = 6;
        v = nanos / 1'000;
    }
    char buf[10];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    out.push_back('.');
    out.append(buf, static_cast<std::size_t>(digits));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string_view str(const duckdb_string_t& s) {
    std::uint32_t n = s.value.inlined.length;
    if (n <= 12) return {s.value.inlined.inlined, n};
    return {s.value.pointer.ptr, n};
}

__int128 hugeint(const duckdb_hugeint& h) {
    return (static_cast<__int128>(h.upper) << 64) | static_cast<__int128>(h.lower);
}

void append_hex(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
}

void append_uuid(std::string& out, const duckdb_hugeint& h) {
    // DuckDB stores UUIDs with the top bit flipped so that they sort as signed.
    std::uint64_t hi = static_cast<std::uint64_t>(h.upper) ^ (std::uint64_t{1} << 63);
    std::uint64_t lo = h.lower;
    static constexpr char kHex[] = "0123456789abcdef";
    char buf[36];
    int pos = 0;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) buf[pos++] = '-';
        std::uint64_t word = i < 16 ? hi : lo;
        int shift = 60 - 4 * (i % 16);
        buf[pos++] = kHex[(word >> shift) & 15];
    }
    out.append(buf, 36);
}

void append_bits(std::string& out, std::string_view s) {
    if (s.empty()) return;
    unsigned padding = static_cast<unsigned char>(s[0]);
    std::size_t total = (s.size() - 1) * 8;
    for (std::size_t i = padding; i < total; ++i) {
        unsigned char byte = static_cast<unsigned char>(s[1 + i / 8]);
        out.push_back((byte >> (7 - i % 8)) & 1 ? '1' : '0');
    }
}

void append_interval(std::string& out, const duckdb_interval& iv) {
    bool any = false;
    auto part = [&](std::int64_t n, const char* unit) {
        if (!n) return;
        if (any) out.push_back(' ');
        append_int(out, n);
        out.push_back(' ');
        out.append(unit);
        if (n != 1 && n != -1) out.push_back('s');
        any = true;
    };
    part(iv.months / 12, "year");
    part(iv.months % 12, "month");
    part(iv.days, "day");
    if (iv.micros != 0 || !any) {
        if (any) out.push_back(' ');
        std::int64_t us = iv.micros;
        if (us < 0) {
            out.push_back('-');
            us = -us;
        }
        std::int64_t hours = us / 3'600'000'000LL;
        us %= 3'600'000'000LL;
        if (hours < 10) out.push_back('0');
        append_int(out, hours);
        out.push_back(':');
        append2(out, static_cast<unsigned>(us / 60'000'000));
        us %= 60'000'000;
        out.push_back(':');
        append2(out, static_cast<unsigned>(us / 1'000'000));
        append_fraction(out, (us % 1'000'000) * 1000);
    }
}

// DuckDB's infinite dates and time stamps are the largest magnitudes.
template <class T>
bool append_if_infinite(std::string& out, T v) {
    if (v == std::numeric_limits<T>::max()) out.append("infinity");
    else if (v == -std::numeric_limits<T>::max()) out.append("-infinity");
    else return false;
    return true;
}

bool is_infinite(std::int64_t ticks) {
    return ticks == std::numeric_limits<std::int64_t>::max() || ticks == -std::numeric_limits<std::int64_t>::max();
}

}  // namespace

void append_date(std::string& out, std::int32_t days) {
    if (append_if_infinite(out, days)) return;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    std::int64_t z = static_cast<std::int64_t>(days) + 719468;
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2) ++y;
    if (y >= 0 && y < 10000) {
        auto u = static_cast<unsigned>(y);
        append2(out, u / 100);
        append2(out, u % 100);
    } else {
        if (y < 0) {
            // Years before 1 are shown as DuckDB does: the year and "(BC)" would
            // be its form; a signed year is enough to stay unambiguous here.
            out.push_back('-');
            y = -y;
        }
        std::string ys = std::to_string(y);
        if (ys.size() < 4) out.append(4 - ys.size(), '0');
        out.append(ys);
    }
    out.push_back('-');
    append2(out, m);
    out.push_back('-');
    append2(out, d);
}

void append_time_of_day(std::string& out, std::int64_t nanos) {
    std::int64_t secs = nanos / 1'000'000'000;
    append2(out, static_cast<unsigned>(secs / 3600));
    out.push_back(':');
    append2(out, static_cast<unsigned>(secs / 60 % 60));
    out.push_back(':');
    append2(out, static_cast<unsigned>(secs % 60));
    append_fraction(out, nanos % 1'000'000'000);
}

void append_timestamp(std::string& out, std::int64_t ticks, bool nanos) {
    if (append_if_infinite(out, ticks)) return;
    std::int64_t per_day = nanos ? kNanosPerDay : kMicrosPerDay;
    std::int64_t days = floor_div(ticks, per_day);
    std::int64_t rest = ticks - days * per_day;
    append_date(out, static_cast<std::int32_t>(days));
    out.push_back(' ');
    append_time_of_day(out, nanos ? rest : rest * 1000);
}

void append_offset(std::string& out, std::int32_t seconds) {
    out.push_back(seconds < 0 ? '-' : '+');
    std::int32_t a = seconds < 0 ? -seconds : seconds;
    append2(out, static_cast<unsigned>(a / 3600));
    out.push_back(':');
    append2(out, static_cast<unsigned>(a / 60 % 60));
}

void append_decimal(std::string& out, __int128 value, std::uint8_t scale) {
    if (scale == 0) {
        append_i128(out, value);
        return;
    }
    if (value < 0) out.push_back('-');
    unsigned __int128 u = value < 0 ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    // Digits from the right; at least one before the point.
    char buf[96];
    char* end = buf + sizeof buf;
    char* p = end;
    int written = 0;
    while (u || written <= scale) {
        if (written == scale) *--p = '.';
        *--p = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
        ++written;
    }
    out.append(p, end);
}

namespace {

// Seconds or milliseconds since the epoch, as microseconds (infinities kept).
void append_scaled(std::string& out, std::int64_t ticks, std::int64_t micros_per_tick) {
    append_timestamp(out, is_infinite(ticks) ? ticks : ticks * micros_per_tick, false);
}

}  // namespace

const void* zone_named(const std::string& name) {
    try {
        return date::locate_zone(name);
    } catch (...) {
        return nullptr;
    }
}

bool has_time_zone(duckdb_logical_type type) {
    int id = duckdb_get_type_id(type);
    auto nested = [](duckdb_logical_type t) {
        bool r = has_time_zone(t);
        duckdb_destroy_logical_type(&t);
        return r;
    };
    switch (id) {
    case DUCKDB_TYPE_TIMESTAMP_TZ: return true;
    case DUCKDB_TYPE_LIST: return nested(duckdb_list_type_child_type(type));
    case DUCKDB_TYPE_ARRAY: return nested(duckdb_array_type_child_type(type));
    case DUCKDB_TYPE_MAP:
        return nested(duckdb_map_type_key_type(type)) || nested(duckdb_map_type_value_type(type));
    case DUCKDB_TYPE_STRUCT:
        for (idx_t i = 0; i < duckdb_struct_type_child_count(type); ++i)
            if (nested(duckdb_struct_type_child_type(type, i))) return true;
        return false;
    case DUCKDB_TYPE_UNION:
        for (idx_t i = 0; i < duckdb_union_type_member_count(type); ++i)
            if (nested(duckdb_union_type_member_type(type, i))) return true;
        return false;
    default: return false;
    }
}

std::expected<Column, std::string> Column::make(duckdb_logical_type type, const void* zone) {
    Column c;
    c.id_ = duckdb_get_type_id(type);
    c.zone_ = zone;
    auto child = [&](duckdb_logical_type t) -> std::expected<void, std::string> {
        auto k = make(t, zone);
        duckdb_destroy_logical_type(&t);
        if (!k) return std::unexpected(k.error());
        c.kids_.push_back(std::move(*k));
        return {};
    };
    auto take_name = [&](char* n) {
        c.names_.emplace_back(n ? n : "");
        if (n) duckdb_free(n);
    };
    // Named members of a STRUCT or UNION, each with its own type.
    auto members = [&](idx_t n, char* (*name_of)(duckdb_logical_type, idx_t),
                       duckdb_logical_type (*type_of)(duckdb_logical_type, idx_t)) -> std::expected<void, std::string> {
        for (idx_t i = 0; i < n; ++i) {
            take_name(name_of(type, i));
            if (auto r = child(type_of(type, i)); !r) return r;
        }
        return {};
    };
    switch (c.id_) {
    case DUCKDB_TYPE_BOOLEAN:
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER:
    case DUCKDB_TYPE_UBIGINT:
    case DUCKDB_TYPE_HUGEINT:
    case DUCKDB_TYPE_UHUGEINT:
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE:
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_S:
    case DUCKDB_TYPE_TIMESTAMP_MS:
    case DUCKDB_TYPE_TIMESTAMP_NS:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
    case DUCKDB_TYPE_DATE:
    case DUCKDB_TYPE_TIME:
    case DUCKDB_TYPE_TIME_NS:
    case DUCKDB_TYPE_TIME_TZ:
    case DUCKDB_TYPE_INTERVAL:
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_BLOB:
    case DUCKDB_TYPE_BIT:
    case DUCKDB_TYPE_UUID:
    case DUCKDB_TYPE_SQLNULL: return c;
    case DUCKDB_TYPE_DECIMAL:
        c.internal_ = duckdb_decimal_internal_type(type);
        c.scale_ = duckdb_decimal_scale(type);
        return c;
    case DUCKDB_TYPE_ENUM: {
        c.internal_ = duckdb_enum_internal_type(type);
        std::uint32_t n = duckdb_enum_dictionary_size(type);
        c.names_.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) take_name(duckdb_enum_dictionary_value(type, i));
        return c;
    }
    case DUCKDB_TYPE_LIST:
        if (auto r = child(duckdb_list_type_child_type(type)); !r) return std::unexpected(r.error());
        return c;
    case DUCKDB_TYPE_ARRAY:
        c.array_size_ = duckdb_array_type_array_size(type);
        if (auto r = child(duckdb_array_type_child_type(type)); !r) return std::unexpected(r.error());
        return c;
    case DUCKDB_TYPE_MAP:
        if (auto r = child(duckdb_map_type_key_type(type)); !r) return std::unexpected(r.error());
        if (auto r = child(duckdb_map_type_value_type(type)); !r) return std::unexpected(r.error());
        return c;
    case DUCKDB_TYPE_STRUCT:
        if (auto r = members(duckdb_struct_type_child_count(type), duckdb_struct_type_child_name,
                             duckdb_struct_type_child_type);
            !r)
            return std::unexpected(r.error());
        return c;
    case DUCKDB_TYPE_UNION:
        if (auto r = members(duckdb_union_type_member_count(type), duckdb_union_type_member_name,
                             duckdb_union_type_member_type);
            !r)
            return std::unexpected(r.error());
        return c;
    default: return std::unexpected("Values of DuckDB type number " + std::to_string(c.id_) + " can't be shown");
    }
}

void Column::bind(duckdb_vector v) {
    data_ = duckdb_vector_get_data(v);
    validity_ = duckdb_vector_get_validity(v);
    switch (id_) {
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY:
        kids_[0].bind(id_ == DUCKDB_TYPE_LIST ? duckdb_list_vector_get_child(v) : duckdb_array_vector_get_child(v));
        break;
    case DUCKDB_TYPE_MAP: {
        duckdb_vector entries = duckdb_list_vector_get_child(v);
        kids_[0].bind(duckdb_struct_vector_get_child(entries, 0));
        kids_[1].bind(duckdb_struct_vector_get_child(entries, 1));
        break;
    }
    case DUCKDB_TYPE_STRUCT:
        for (std::size_t i = 0; i < kids_.size(); ++i) kids_[i].bind(duckdb_struct_vector_get_child(v, i));
        break;
    case DUCKDB_TYPE_UNION:
        // A union is stored as a struct whose first field is the member tag.
        tag_ = static_cast<const std::uint8_t*>(duckdb_vector_get_data(duckdb_struct_vector_get_child(v, 0)));
        for (std::size_t i = 0; i < kids_.size(); ++i) kids_[i].bind(duckdb_struct_vector_get_child(v, i + 1));
        break;
    default: break;
    }
}

void Column::write(std::string& out, std::uint64_t r) const {
    switch (id_) {
    case DUCKDB_TYPE_BOOLEAN: out.append(static_cast<const bool*>(data_)[r] ? "true" : "false"); return;
    case DUCKDB_TYPE_TINYINT: append_int(out, static_cast<const std::int8_t*>(data_)[r]); return;
    case DUCKDB_TYPE_SMALLINT: append_int(out, static_cast<const std::int16_t*>(data_)[r]); return;
    case DUCKDB_TYPE_INTEGER: append_int(out, static_cast<const std::int32_t*>(data_)[r]); return;
    case DUCKDB_TYPE_BIGINT: append_int(out, static_cast<const std::int64_t*>(data_)[r]); return;
    case DUCKDB_TYPE_UTINYINT: append_int(out, static_cast<const std::uint8_t*>(data_)[r]); return;
    case DUCKDB_TYPE_USMALLINT: append_int(out, static_cast<const std::uint16_t*>(data_)[r]); return;
    case DUCKDB_TYPE_UINTEGER: append_int(out, static_cast<const std::uint32_t*>(data_)[r]); return;
    case DUCKDB_TYPE_UBIGINT: append_int(out, static_cast<const std::uint64_t*>(data_)[r]); return;
    case DUCKDB_TYPE_HUGEINT: append_i128(out, hugeint(static_cast<const duckdb_hugeint*>(data_)[r])); return;
    case DUCKDB_TYPE_UHUGEINT: {
        auto h = static_cast<const duckdb_uhugeint*>(data_)[r];
        append_u128(out, (static_cast<unsigned __int128>(h.upper) << 64) | h.lower);
        return;
    }
    case DUCKDB_TYPE_FLOAT: append_int(out, static_cast<const float*>(data_)[r]); return;
    case DUCKDB_TYPE_DOUBLE: append_int(out, static_cast<const double*>(data_)[r]); return;
    case DUCKDB_TYPE_DECIMAL: {
        __int128 v = 0;
        switch (internal_) {
        case DUCKDB_TYPE_SMALLINT: v = static_cast<const std::int16_t*>(data_)[r]; break;
        case DUCKDB_TYPE_INTEGER: v = static_cast<const std::int32_t*>(data_)[r]; break;
        case DUCKDB_TYPE_BIGINT: v = static_cast<const std::int64_t*>(data_)[r]; break;
        default: v = hugeint(static_cast<const duckdb_hugeint*>(data_)[r]); break;
        }
        append_decimal(out, v, scale_);
        return;
    }
    case DUCKDB_TYPE_VARCHAR: out.append(str(static_cast<const duckdb_string_t*>(data_)[r])); return;
    case DUCKDB_TYPE_BLOB: append_hex(out, str(static_cast<const duckdb_string_t*>(data_)[r])); return;
    case DUCKDB_TYPE_BIT: append_bits(out, str(static_cast<const duckdb_string_t*>(data_)[r])); return;
    case DUCKDB_TYPE_UUID: append_uuid(out, static_cast<const duckdb_hugeint*>(data_)[r]); return;
    case DUCKDB_TYPE_DATE: append_date(out, static_cast<const std::int32_t*>(data_)[r]); return;
    case DUCKDB_TYPE_TIME: append_time_of_day(out, static_cast<const std::int64_t*>(data_)[r] * 1000); return;
    case DUCKDB_TYPE_TIME_NS: append_time_of_day(out, static_cast<const std::int64_t*>(data_)[r]); return;
    case DUCKDB_TYPE_TIME_TZ: {
        auto t = duckdb_from_time_tz(static_cast<const duckdb_time_tz*>(data_)[r]);
        std::int64_t nanos = ((t.time.hour * 60LL + t.time.min) * 60 + t.time.sec) * 1'000'000'000LL + t.time.micros * 1000LL;
        append_time_of_day(out, nanos);
        append_offset(out, t.offset);
        return;
    }
    case DUCKDB_TYPE_TIMESTAMP:
        append_timestamp(out, static_cast<const std::int64_t*>(data_)[r], false);
        return;
    case DUCKDB_TYPE_TIMESTAMP_S:
        append_scaled(out, static_cast<const std::int64_t*>(data_)[r], 1'000'000);
        return;
    case DUCKDB_TYPE_TIMESTAMP_MS:
        append_scaled(out, static_cast<const std::int64_t*>(data_)[r], 1'000);
        return;
    case DUCKDB_TYPE_TIMESTAMP_NS: append_timestamp(out, static_cast<const std::int64_t*>(data_)[r], true); return;
    case DUCKDB_TYPE_TIMESTAMP_TZ: {
        // Stored as UTC; shown in the session's zone with that moment's offset.
        std::int64_t us = static_cast<const std::int64_t*>(data_)[r];
        if (is_infinite(us)) {
            append_timestamp(out, us, false);
            return;
        }
        std::int64_t offset = 0;
        if (zone_) {
            auto secs = date::sys_seconds(std::chrono::seconds(floor_div(us, 1'000'000)));
            offset = static_cast<const date::time_zone*>(zone_)->get_info(secs).offset.count();
        }
        append_timestamp(out, us + offset * 1'000'000, false);
        append_offset(out, static_cast<std::int32_t>(offset));
        return;
    }
    case DUCKDB_TYPE_INTERVAL: append_interval(out, static_cast<const duckdb_interval*>(data_)[r]); return;
    case DUCKDB_TYPE_ENUM: {
        std::uint64_t i = 0;
        switch (internal_) {
        case DUCKDB_TYPE_UTINYINT: i = static_cast<const std::uint8_t*>(data_)[r]; break;
        case DUCKDB_TYPE_USMALLINT: i = static_cast<const std::uint16_t*>(data_)[r]; break;
        default: i = static_cast<const std::uint32_t*>(data_)[r]; break;
        }
        if (i < names_.size()) out.append(names_[i]);
        return;
    }
    case DUCKDB_TYPE_SQLNULL: return;
    default: write_nested(out, r); return;
    }
}

void Column::write_nested(std::string& out, std::uint64_t r) const {
    // NULLs inside a value are empty text.
    auto item = [&](const Column& k, std::uint64_t i) {
        if (k.valid(i)) k.write(out, i);
    };
    switch (id_) {
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY: {
        std::uint64_t off = 0, len = array_size_;
        if (id_ == DUCKDB_TYPE_LIST) {
            auto e = static_cast<const duckdb_list_entry*>(data_)[r];
            off = e.offset;
            len = e.length;
        } else {
            off = r * array_size_;
        }
        out.push_back('[');
        for (std::uint64_t i = 0; i < len; ++i) {
            if (i) out.append(", ");
            item(kids_[0], off + i);
        }
        out.push_back(']');
        return;
    }
    case DUCKDB_TYPE_MAP: {
        auto e = static_cast<const duckdb_list_entry*>(data_)[r];
        out.push_back('{');
        for (std::uint64_t i = 0; i < e.length; ++i) {
            if (i) out.append(", ");
            item(kids_[0], e.offset + i);
            out.append(": ");
            item(kids_[1], e.offset + i);
        }
        out.push_back('}');
        return;
    }
    case DUCKDB_TYPE_STRUCT:
        out.push_back('{');
        for (std::size_t i = 0; i < kids_.size(); ++i) {
            if (i) out.append(", ");
            out.append(names_[i]);
            out.append(": ");
            item(kids_[i], r);
        }
        out.push_back('}');
        return;
    case DUCKDB_TYPE_UNION: {
        std::uint8_t t = tag_ ? tag_[r] : 0;
        if (t < kids_.size()) item(kids_[t], r);
        return;
    }
    default: return;
    }
}

}  // namespace db::duckdb::format
