// Statements made a batch at a time and run in one transaction, so that a
// long list (made rows as INSERT statements) never sits in memory whole:
// each batch is made on the blocking pool just before it runs.
#pragma once
#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/between.h"
#include "db/odbc.h"
#include "db/session.h"

namespace db {

// A batch of statements, nothing once there are no more, or why none
// could be made.
using Batch = std::expected<std::optional<std::vector<std::string>>, std::string>;
// The next batch. Called on the blocking pool, one call at a time.
using NextBatch = std::function<Batch()>;
// The next batch, its statements written into `into` (a qualified, quoted
// table name).
using NextBatchInto = std::function<Batch(const std::string& into)>;

// One statement of a batch run, given with its number from 1.
using RunStatement =
    std::function<asio::awaitable<std::expected<void, std::string>>(std::string statement, std::uint64_t number)>;

// Every batch `make` gives, each made on the blocking pool just before its
// statements go one by one through `run`; `between` (optional) hears the
// count of batches run after each one and may stop them (kStoppedBetween).
// The answer is the statements run, or the first failure. The caller owns
// the transaction around it.
asio::awaitable<std::expected<std::uint64_t, std::string>> run_each_batch(NextBatch make, RunStatement run,
                                                                          Between between);

// The table the batches fill (names unquoted) and the columns their
// statements name.
struct BatchTarget {
    std::string schema;
    std::string table;
    std::vector<std::string> columns;
};

// A run of batches that went through: the statements it ran, and what the
// caller should say beside them (empty: nothing), such as a table of the
// run's own that was left behind.
struct BatchesRun {
    std::uint64_t statements = 0;
    std::string note;
};

// Every batch `next` makes, in one transaction committed after the last,
// each made just before it runs (so memory holds one batch). `between`
// (optional) hears the count of batches run after each one and may stop
// them (kStoppedBetween), keeping nothing. The answer is the statements
// run, with a note when something is left to say. On SQL Server and Oracle the session is held from BEGIN to COMMIT
// or ROLLBACK; Snowflake, which keeps a transaction only within one
// request, gathers the rows in a transient table of its own and moves them
// into the target with one INSERT ... SELECT (the whole list in one
// request where that table can't be made). Once started on these engines
// the run goes to its end even when its awaiter is cancelled: a stop is
// heard through `between`, so the session never goes back mid-transaction.
// Other engines get the batches made first and run as one list, without
// `between`.
asio::awaitable<std::expected<BatchesRun, std::string>> run_batches_in_transaction(SessionHandle session,
                                                                                   BatchTarget target,
                                                                                   NextBatchInto next,
                                                                                   Between between = nullptr);

namespace odbc {
// The ODBC side: one blocking job holding the connection, autocommit off.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(OdbcSession s, gate::Writer writer,
                                                                         NextBatch next, Between between);
}  // namespace odbc
namespace mssql {
struct MsSession;
// BEGIN TRANSACTION, each batch, COMMIT, under the session's lock.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(MsSession& s, gate::Writer writer,
                                                                         NextBatch next, Between between);
}  // namespace mssql
namespace oracle {
struct OraSession;
// Each batch, then COMMIT (Oracle opens the transaction itself), under the
// session's gate.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(OraSession& s, gate::Writer writer,
                                                                         NextBatch next, Between between);
}  // namespace oracle
namespace snowflake {
struct SfSession;
// A gathering table that can't be dropped at the end is named in the note
// (or beside the failure), since it stays in the target's schema.
asio::awaitable<std::expected<BatchesRun, std::string>> apply_batches(const SfSession& s, gate::Writer writer,
                                                                      BatchTarget target, NextBatchInto next,
                                                                      Between between);
}  // namespace snowflake

}  // namespace db
