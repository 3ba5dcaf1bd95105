// Adding many rows to one table through the engine's own bulk path
// (DuckDB's appender) instead of planning one INSERT per hundred rows. One
// operation for the import, the table copy and mock data alike.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/between.h"
#include "db/session.h"
#include "dialect.h"

namespace db {

// Rows for one table: names unquoted, each cell the SQL literal the dialect
// writes for its value (NULL, a bare number, TRUE/FALSE or a quoted text).
struct RowLoad {
    std::string schema, table;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// Rows that go into one INSERT statement, and one step of progress.
inline constexpr std::size_t kRowsPerStep = 100;

// One value as the engine reads it from text, without a literal made for
// it: the number as written, "true" or "false", or the text itself.
struct Cell {
    enum class Kind : std::uint8_t { Null, Number, Bool, Text };
    Kind kind = Kind::Null;
    std::string_view text;
    bool operator==(const Cell&) const = default;
};

// Gives the next rows into `cells` (cleared first), row after row with one
// cell per column, at most kRowsPerStep rows: their number, 0 at the end.
// The cells' text stays valid until the next call.
using RowSource = std::function<std::expected<std::size_t, std::string>(std::vector<Cell>& cells)>;

// Rows for one table pulled a batch at a time, so that none of them need
// be held all at once.
struct RowStream {
    std::string schema, table;
    std::vector<std::string> columns;  // unquoted
    RowSource next;
};

// The steps the rows count as in progress: one per batch of kRowsPerStep.
std::size_t load_steps(std::size_t rows);

// Whether the dialect's engine takes rows through load_rows and
// load_stream; the others take them as INSERT statements.
bool has_bulk_path(Dialect d);

// The value a literal stands for, as the text the engine reads it from:
// absent inner for NULL, absent outer when the literal isn't one of the
// forms RowLoad holds.
std::optional<std::optional<std::string>> literal_value(std::string_view literal);
// Whether every cell is one of those forms (an engine function such as
// from_hex(...) isn't): rows that aren't go in as INSERT statements.
bool loadable(const std::vector<std::vector<std::string>>& rows);

// Whether a load that succeeded commits its transaction, or (DuckDB only)
// leaves it open for end_load, so that the next rows can go in beside on
// another connection while it commits.
enum class Commit : std::uint8_t { Now, Later };

// The statements, then the rows, in one transaction that rolls back whole
// when any part fails or the caller stops waiting. progress (optional)
// counts each statement and then each batch of kRowsPerStep rows; between
// (optional) hears the same count after each of them and stops the load,
// rolled back, with kStoppedBetween when it answers false.
asio::awaitable<std::expected<void, std::string>> load_rows(SessionHandle session, std::vector<std::string> before,
                                                            RowLoad load,
                                                            std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                            Between between = {}, Commit commit = Commit::Now);

// The same with rows pulled from a stream a batch at a time, the next
// batch made on a thread of its own while the engine writes one.
asio::awaitable<std::expected<void, std::string>> load_stream(SessionHandle session, std::vector<std::string> before,
                                                              RowStream rows,
                                                              std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                              Between between = {});

// The same with a stream whose rows are already in memory (its cells view
// them), so nothing is read ahead or copied.
asio::awaitable<std::expected<void, std::string>> load_held(SessionHandle session, std::vector<std::string> before,
                                                            RowStream rows,
                                                            std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                            Between between = {}, Commit commit = Commit::Now);

// Commits (or rolls back) the transaction a load with Commit::Later left
// open on the session.
asio::awaitable<std::expected<void, std::string>> end_load(SessionHandle session, bool commit);

// A session of its own on the same database as `session`, for loads that
// run beside its work; empty for engines whose loads into one table
// would only wait for each other (all but DuckDB). It closes, rolling back
// what it left open, when the last handle goes.
asio::awaitable<std::expected<SessionHandle, std::string>> load_beside(SessionHandle session);

}  // namespace db
