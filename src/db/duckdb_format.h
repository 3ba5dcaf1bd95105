// Our text form of DuckDB values, read straight from result vectors.
// A Column is made once per result column (its type tree), bound to each
// chunk's vector, then asked for the text of each valid row.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

typedef struct _duckdb_logical_type* duckdb_logical_type;
typedef struct _duckdb_vector* duckdb_vector;

namespace db::duckdb::format {

class Column {
public:
    // Fails, with a description, for a type we can't show. Time stamps with
    // time zone are shown in `zone` (a zone from zone_named), else in UTC.
    static std::expected<Column, std::string> make(duckdb_logical_type type, const void* zone = nullptr);

    int type_id() const { return id_; }
    void bind(duckdb_vector v);
    bool valid(std::uint64_t row) const {
        return !validity_ || (validity_[row >> 6] >> (row & 63)) & 1;
    }
    // Appends the text of a valid row.
    void write(std::string& out, std::uint64_t row) const;

private:
    int id_ = 0;
    int internal_ = 0;  // storage type of DECIMAL and ENUM
    std::uint8_t scale_ = 0;
    std::uint64_t array_size_ = 0;
    std::vector<std::string> names_;  // STRUCT fields, ENUM dictionary, UNION members
    std::vector<Column> kids_;
    const void* data_ = nullptr;
    const std::uint64_t* validity_ = nullptr;
    const std::uint8_t* tag_ = nullptr;  // UNION member tags
    const void* zone_ = nullptr;         // date::time_zone of TIMESTAMP_TZ, null for UTC

    void write_nested(std::string& out, std::uint64_t row) const;
};

// The time zone database's zone of that name, or null (unknown name: UTC).
const void* zone_named(const std::string& name);
// Whether values of this type hold a time stamp with time zone anywhere.
bool has_time_zone(duckdb_logical_type type);

// Text forms shared with the benchmark's floor loop and the tests.
void append_date(std::string& out, std::int32_t days);
// Microseconds (or nanoseconds, with nanos set) since the epoch.
void append_timestamp(std::string& out, std::int64_t ticks, bool nanos);
void append_time_of_day(std::string& out, std::int64_t nanos_of_day);
// Seconds east of UTC as +HH:MM.
void append_offset(std::string& out, std::int32_t seconds);
void append_decimal(std::string& out, __int128 value, std::uint8_t scale);

}  // namespace db::duckdb::format
