// Running a script on an open session: the one entry point for SQL text.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/result.h"
#include "db/session.h"

namespace db {

// Dispatches to the engine's script runner; the session handle keeps the
// session alive for the whole run. fetch_limit: most rows kept per result.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(SessionHandle session, std::string script,
                                                                std::size_t fetch_limit);

// run_query, then for engines that don't trace result columns to tables
// themselves, which result columns can be written back (edit::resolve).
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query_editable(SessionHandle session, std::string script,
                                                                         std::size_t fetch_limit);

// Staged grid edits in one transaction; the number applied, or the text.
asio::awaitable<std::expected<std::uint64_t, std::string>> run_statements(SessionHandle session,
                                                                          std::vector<std::string> statements,
                                                                          bool check_one_row);
// Statements in one transaction; progress (optional) counts those done.
asio::awaitable<std::expected<void, std::string>> run_in_transaction_progress(
    SessionHandle session, std::vector<std::string> statements,
    std::shared_ptr<std::atomic<std::uint64_t>> progress);
// Each statement run in a transaction that is always rolled back.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(SessionHandle session,
                                                                           std::vector<std::string> statements,
                                                                           std::size_t fetch_limit);

}  // namespace db
