// Conversions of decoded date and time values to calendar types.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include <date/date.h>

#include "tds/codec/column_data.h"
#include "tds/error.h"

namespace tds::from_sql {

// Time since midnight, below 24 hours.
struct NaiveTime {
    std::chrono::nanoseconds since_midnight{0};
    bool operator==(const NaiveTime&) const = default;
};
using NaiveDate = date::year_month_day;
struct NaiveDateTime {
    NaiveDate date;
    NaiveTime time;
    bool operator==(const NaiveDateTime&) const = default;
};
// A UTC instant shown at a fixed offset east of UTC.
struct FixedOffsetDateTime {
    NaiveDateTime utc;
    std::chrono::seconds offset{0};
    bool operator==(const FixedOffsetDateTime&) const = default;
};

// nullopt for a NULL of an accepted kind.
template <class T>
std::expected<std::optional<T>, Error> from_sql(const codec::ColumnData& v);

template <>
std::expected<std::optional<NaiveDateTime>, Error> from_sql<NaiveDateTime>(const codec::ColumnData& v);
template <>
std::expected<std::optional<NaiveTime>, Error> from_sql<NaiveTime>(const codec::ColumnData& v);
template <>
std::expected<std::optional<NaiveDate>, Error> from_sql<NaiveDate>(const codec::ColumnData& v);
template <>
std::expected<std::optional<FixedOffsetDateTime>, Error> from_sql<FixedOffsetDateTime>(const codec::ColumnData& v);

}  // namespace tds::from_sql
