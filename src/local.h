// The Local connection's helpers around pinning: the comment a pinned table
// carries, whether its source can be run again, and which dropped files are
// databases to open and which are data files for the Local database.
#pragma once
#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/duckdb.h"
#include "db/result.h"
#include "db/session.h"

namespace config {
enum class Driver : std::uint8_t;
}

namespace local {

// "Pinned from {label}: {sql}" with the SQL's white space collapsed and cut
// to 300 characters; "Pinned from {label}" when no SQL is left.
std::string pin_comment(std::string_view label, std::string_view sql);

// Success when every statement of the stored SQL is a plain query that may
// be run again; otherwise the reason, for the user.
std::expected<void, std::string> check_refreshable(std::string_view sql, config::Driver driver);

struct Dropped {
    std::vector<std::pair<config::Driver, std::filesystem::path>> databases;
    std::vector<std::filesystem::path> others;
};
// Database files by extension, everything else as data files; input order kept.
Dropped sort_dropped(const std::vector<std::filesystem::path>& paths);

}  // namespace local

namespace db {

// Pins a result into a DuckDB session's database as a table; the number of
// rows stored. refresh: replace the table only while it is still the pin.
asio::awaitable<std::expected<std::uint64_t, std::string>> pin_result(SessionHandle session,
                                                                      std::optional<duckdb::PinSource> source,
                                                                      std::string table, ResultSet result,
                                                                      std::string comment, bool replace,
                                                                      bool refresh = false);

}  // namespace db
