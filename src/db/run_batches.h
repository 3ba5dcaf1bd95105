// Statements made a batch at a time and run in one transaction, so that a
// long list (made rows as INSERT statements) never sits in memory whole:
// each batch is made on the blocking pool just before it runs.
#pragma once
#include <asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/between.h"
#include "db/odbc.h"
#include "db/session.h"

namespace db {

// The next batch of statements, nothing once there are no more, or why
// none could be made. Called on the blocking pool, one call at a time.
using NextBatch = std::function<std::expected<std::optional<std::vector<std::string>>, std::string>()>;

// Every batch `next` makes, in one transaction committed after the last.
// `between` (optional) hears the count of batches run after each one and
// may stop them (kStoppedBetween), rolling everything back. The answer is
// the statements run. ODBC runs each batch as it is made; the other
// engines, which hold no transaction across calls here, get the batches
// made first and run as one list, without `between`.
asio::awaitable<std::expected<std::uint64_t, std::string>> run_batches_in_transaction(SessionHandle session,
                                                                                      NextBatch next,
                                                                                      Between between = nullptr);

namespace odbc {
// The ODBC side: one blocking job holding the connection, autocommit off.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(OdbcSession s, NextBatch next,
                                                                         Between between);
}  // namespace odbc

}  // namespace db
