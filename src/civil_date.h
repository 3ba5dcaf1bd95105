// Dates of the proleptic Gregorian calendar as days since 1970-01-01 and
// back: the one rule every module that turns dates into numbers uses.
#pragma once
#include <cstdint>

namespace civil {

struct Civil {
    std::int64_t year = 1970, month = 1, day = 1;
    bool operator==(const Civil&) const = default;
};

constexpr bool leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Month from 1 to 12.
constexpr std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
    constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Years counted from March, in eras of 400 years (146,097 days).
constexpr std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month <= 2) year -= 1;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr Civil civil_from_days(std::int64_t days) {
    // 128-bit so that days at the ends of the 64-bit range can't overflow.
    using W = __int128;
    const W z = W(days) + 719468;
    const W era = (z >= 0 ? z : z - 146096) / 146097;
    const W doe = z - era * 146097;
    const W yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const W doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const W mp = (5 * doy + 2) / 153;
    const W day = doy - (153 * mp + 2) / 5 + 1;
    const W month = mp < 10 ? mp + 3 : mp - 9;
    const W year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<std::int64_t>(year), static_cast<std::int64_t>(month), static_cast<std::int64_t>(day)};
}

}  // namespace civil
