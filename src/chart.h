// Charts of result columns. So far the date and number texts of their axes,
// which the saved-query files and the file tools use too. All times are UTC.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chart {

// Seconds since 1970-01-01 UTC of "YYYY-MM-DD", optionally followed by "T"
// or a space, "hh:mm[:ss[.fff]]" and a zone ("Z", "+hh", "-hh:mm", "+hhmm");
// none for any other text.
std::optional<double> parse_date(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "2024-03-07" when span (the width in seconds of what is labelled) is over
// two days, else "2024-03-07 14:05".
std::string format_date(double seconds, double span);

// Whole numbers as integers, others with at most four decimals.
std::string format_number(double value);

}  // namespace chart
