// Date and time layouts: time (3 to 5 bytes by scale), then date (3 bytes),
// then the offset; all little-endian.
#include "tds/time.h"

namespace tds::time {

std::string Date::debug() const { return "Date(" + std::to_string(days) + ")"; }
std::string Time::debug() const {
    return "Time { increments: " + std::to_string(increments) + ", scale: " + std::to_string(scale) + " }";
}
std::string DateTime2::debug() const { return "DateTime2 { date: " + date.debug() + ", time: " + time.debug() + " }"; }
std::string DateTimeOffset::debug() const {
    return "DateTimeOffset { datetime2: " + datetime2.debug() + ", offset: " + std::to_string(offset) + " }";
}
std::string DateTime::debug() const {
    return "DateTime { days: " + std::to_string(days) + ", seconds_fragments: " + std::to_string(seconds_fragments) +
           " }";
}
std::string SmallDateTime::debug() const {
    return "SmallDateTime { days: " + std::to_string(days) +
           ", seconds_fragments: " + std::to_string(seconds_fragments) + " }";
}

namespace {

std::uint64_t le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

Date date_at(const std::uint8_t* p) { return Date{static_cast<std::uint32_t>(le(p, 3))}; }

std::size_t time_len(std::uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : scale <= 7 ? 5 : 0; }

std::expected<void, Error> check_time_len(std::uint8_t scale, std::size_t len) {
    std::size_t want = time_len(scale);
    if (want == 0 || want != len) return std::unexpected(Error::protocol("timen: invalid length " + std::to_string(scale)));
    return {};
}

Time time_at(const std::uint8_t* p, std::uint8_t scale, std::size_t len) { return Time{le(p, len), scale}; }

Task<std::expected<Date, Error>> decode_date(ByteReader& r) {
    TDS_TRY(ok, r.need(3));
    Date d = date_at(r.peek());
    r.consume(3);
    co_return d;
}

Task<std::expected<Time, Error>> decode_time(ByteReader& r, std::uint8_t scale, std::size_t len) {
    if (auto c = check_time_len(scale, len); !c) co_return std::unexpected(c.error());
    TDS_TRY(ok, r.need(len));
    Time t = time_at(r.peek(), scale, len);
    r.consume(len);
    co_return t;
}

Task<std::expected<DateTime2, Error>> decode_datetime2(ByteReader& r, std::uint8_t scale, std::size_t time_len) {
    TDS_TRY(t, decode_time(r, scale, time_len));
    TDS_TRY(d, decode_date(r));
    co_return DateTime2{*d, *t};
}

Task<std::expected<DateTimeOffset, Error>> decode_datetimeoffset(ByteReader& r, std::uint8_t scale,
                                                                 std::uint8_t time_len) {
    TDS_TRY(dt, decode_datetime2(r, scale, time_len));
    TDS_TRY(off, r.read_le<std::int16_t>());
    co_return DateTimeOffset{*dt, *off};
}

}  // namespace tds::time
