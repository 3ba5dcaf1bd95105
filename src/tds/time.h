// SQL Server's date and time values as they travel, and their layouts.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "tds/byte_reader.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::time {

// Days since 0001-01-01.
struct Date {
    std::uint32_t days = 0;
    std::string debug() const;
    bool operator==(const Date&) const = default;
};

// Time since midnight in units of 10^-scale seconds.
struct Time {
    std::uint64_t increments = 0;
    std::uint8_t scale = 0;
    std::string debug() const;
    bool operator==(const Time&) const = default;
};

struct DateTime2 {
    Date date;
    Time time;
    std::string debug() const;
    bool operator==(const DateTime2&) const = default;
};

// datetime2 is UTC; offset is the local offset in minutes east of UTC.
struct DateTimeOffset {
    DateTime2 datetime2;
    std::int16_t offset = 0;
    std::string debug() const;
    bool operator==(const DateTimeOffset&) const = default;
};

// Days since 1900-01-01 and 1/300 s since midnight.
struct DateTime {
    std::int32_t days = 0;
    std::uint32_t seconds_fragments = 0;
    std::string debug() const;
    bool operator==(const DateTime&) const = default;
};

// Days since 1900-01-01 and minutes since midnight.
struct SmallDateTime {
    std::uint16_t days = 0;
    std::uint16_t seconds_fragments = 0;
    std::string debug() const;
    bool operator==(const SmallDateTime&) const = default;
};

// The layouts over bytes already at hand.
Date date_at(const std::uint8_t* p);
// The byte count a scale needs (3, 4 or 5); 0 for a scale above 7.
std::size_t time_len(std::uint8_t scale);
// Fails with "timen: invalid length <scale>" when len does not suit the scale.
std::expected<void, Error> check_time_len(std::uint8_t scale, std::size_t len);
Time time_at(const std::uint8_t* p, std::uint8_t scale, std::size_t len);

Task<std::expected<Date, Error>> decode_date(ByteReader& r);
// Checks that the byte count suits the scale before reading.
Task<std::expected<Time, Error>> decode_time(ByteReader& r, std::uint8_t scale, std::size_t len);
Task<std::expected<DateTime2, Error>> decode_datetime2(ByteReader& r, std::uint8_t scale, std::size_t time_len);
Task<std::expected<DateTimeOffset, Error>> decode_datetimeoffset(ByteReader& r, std::uint8_t scale,
                                                                 std::uint8_t time_len);

}  // namespace tds::time
