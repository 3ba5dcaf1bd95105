// Day counts from the types' epochs and times from increments, within the
// date library's calendar (years -32767 to 32767).
#include "tds/from_sql.h"

#include <limits>

namespace tds::from_sql {

namespace {

using codec::ColumnData;
using codec::Kind;
using namespace std::chrono;

constexpr std::uint64_t kDayNs = 86400ull * 1000000000ull;

std::expected<NaiveDate, Error> add_days(date::sys_days epoch, std::int64_t days) {
    static const std::int64_t lo = date::sys_days(date::year::min() / 1 / 1).time_since_epoch().count();
    static const std::int64_t hi = date::sys_days(date::year::max() / 12 / 31).time_since_epoch().count();
    std::int64_t total = epoch.time_since_epoch().count() + days;
    if (total < lo || total > hi)
        return std::unexpected(
            Error::protocol("date day offset " + std::to_string(days) + " is out of the representable range"));
    return date::year_month_day(date::sys_days(date::days(static_cast<int>(total))));
}

NaiveTime from_increments(std::uint64_t increments, std::uint8_t scale) {
    std::uint64_t factor = 1;
    if (scale <= 8)
        for (int i = scale; i < 9; ++i) factor *= 10;
    std::uint64_t ns;
    if (__builtin_mul_overflow(increments, factor, &ns)) ns = std::numeric_limits<std::uint64_t>::max();
    ns = std::min<std::uint64_t>(ns, std::numeric_limits<std::int64_t>::max());
    return {nanoseconds(ns % kDayNs)};
}

const date::sys_days k1900 = date::sys_days(date::year(1900) / 1 / 1);
const date::sys_days k0001 = date::sys_days(date::year(1) / 1 / 1);

template <class T>
std::unexpected<Error> cannot(const ColumnData& v, const char* target) {
    return std::unexpected(Error::conversion("cannot interpret " + v.debug() + " as an " + target + " value"));
}

}  // namespace

template <>
std::expected<std::optional<NaiveDateTime>, Error> from_sql<NaiveDateTime>(const ColumnData& v) {
    using Out = std::optional<NaiveDateTime>;
    if (v.kind == Kind::DateTime) {
        auto* x = v.get<Kind::DateTime>();
        if (!x) return Out{};
        auto d = add_days(k1900, x->days);
        if (!d) return std::unexpected(d.error());
        std::uint64_t f = x->seconds_fragments;
        std::uint64_t ns = (f / 300) * 1000000000ull + (f * 1000000000ull / 300) % 1000000000ull;
        return Out{NaiveDateTime{*d, {nanoseconds(ns % kDayNs)}}};
    }
    if (v.kind == Kind::SmallDateTime) {
        auto* x = v.get<Kind::SmallDateTime>();
        if (!x) return Out{};
        auto d = add_days(k1900, x->days);
        if (!d) return std::unexpected(d.error());
        if (x->seconds_fragments > 1439)
            return std::unexpected(Error::protocol("smalldatetime seconds-of-day " +
                                                   std::to_string(x->seconds_fragments * 60u) + " is out of range"));
        return Out{NaiveDateTime{*d, {minutes(x->seconds_fragments)}}};
    }
    if (v.kind == Kind::DateTime2) {
        auto* x = v.get<Kind::DateTime2>();
        if (!x) return Out{};
        auto d = add_days(k0001, x->date.days);
        if (!d) return std::unexpected(d.error());
        return Out{NaiveDateTime{*d, from_increments(x->time.increments, x->time.scale)}};
    }
    return cannot<NaiveDateTime>(v, "NaiveDateTime");
}

template <>
std::expected<std::optional<NaiveTime>, Error> from_sql<NaiveTime>(const ColumnData& v) {
    if (v.kind != Kind::Time) return cannot<NaiveTime>(v, "NaiveTime");
    auto* x = v.get<Kind::Time>();
    if (!x) return std::optional<NaiveTime>{};
    return from_increments(x->increments, x->scale);
}

template <>
std::expected<std::optional<NaiveDate>, Error> from_sql<NaiveDate>(const ColumnData& v) {
    if (v.kind != Kind::Date) return cannot<NaiveDate>(v, "NaiveDate");
    auto* x = v.get<Kind::Date>();
    if (!x) return std::optional<NaiveDate>{};
    auto d = add_days(k0001, x->days);
    if (!d) return std::unexpected(d.error());
    return *d;
}

template <>
std::expected<std::optional<FixedOffsetDateTime>, Error> from_sql<FixedOffsetDateTime>(const ColumnData& v) {
    if (v.kind != Kind::DateTimeOffset) return cannot<FixedOffsetDateTime>(v, "DateTime<FixedOffset>");
    auto* x = v.get<Kind::DateTimeOffset>();
    if (!x) return std::optional<FixedOffsetDateTime>{};
    auto d = add_days(k0001, x->datetime2.date.days);
    if (!d) return std::unexpected(d.error());
    if (x->offset < -840 || x->offset > 840)
        return std::unexpected(Error::protocol("datetimeoffset offset " + std::to_string(x->offset) +
                                               " minutes is outside the valid -14:00..=+14:00 range"));
    NaiveDateTime utc{*d, from_increments(x->datetime2.time.increments, x->datetime2.time.scale)};
    return FixedOffsetDateTime{utc, seconds(x->offset * 60)};
}

}  // namespace tds::from_sql
