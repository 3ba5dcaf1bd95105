// Running SQL on an open session: scripts, statement lists in one
// transaction (with progress, or as checked grid edits) and dry runs. One
// entry point per operation, branching on the engine.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/between.h"
#include "db/error.h"
#include "db/open_transaction.h"
#include "db/result.h"
#include "db/session.h"
#include "sql_lex.h"

namespace db {

// Dispatches to the engine's script runner; the session handle keeps the
// session alive for the whole run. fetch_limit: most rows kept per result.
// `around`: RolledBack lets PostgreSQL end a script's streamed rows past the
// limit inside the caller's transaction too (it cancels them when idle);
// RolledBack or OnlyReads lets MySQL stop the script on the server there
// (it reads them on otherwise).
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(SessionHandle session, std::string script,
                                                                std::size_t fetch_limit,
                                                                OpenTransaction around = OpenTransaction::Kept);

// run_query, then for engines that don't trace result columns to tables
// themselves, which result columns can be written back (edit::resolve).
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query_editable(SessionHandle session, std::string script,
                                                                         std::size_t fetch_limit);

// Statements applied as one unit; with check_one_row each must change
// exactly one row (PostgreSQL and SQLite always check). The count depends
// on the engine: statements, or rows changed.
asio::awaitable<std::expected<std::uint64_t, std::string>> run_statements(SessionHandle session,
                                                                          std::vector<std::string> statements,
                                                                          bool check_one_row);
// Statements in one transaction; progress (optional) counts those done,
// and `between` (optional) may stop them between two statements (PostgreSQL,
// SQLite and DuckDB; the other engines run the list whole). A caller that
// stops waiting leaves no transaction open behind it.
asio::awaitable<std::expected<void, std::string>> run_in_transaction_progress(
    SessionHandle session, std::vector<std::string> statements,
    std::shared_ptr<std::atomic<std::uint64_t>> progress, Between between = {});
// Each statement run in a transaction that is always rolled back. Refuses
// statements that would end that transaction before anything is sent.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(SessionHandle session,
                                                                           std::vector<std::string> statements,
                                                                           std::size_t fetch_limit);

// How a MySQL or MariaDB session reads text now (sql_mode, version), for
// the guards that read SQL; nothing for other engines, or when the server
// doesn't say (the guards then read the text every way it could be read).
asio::awaitable<std::optional<sql_lex::MySqlSession>> text_reading(SessionHandle session);

// Whether a script left a transaction open on the session (PostgreSQL,
// DuckDB); an error for engines that can't tell.
asio::awaitable<std::expected<bool, DbError>> transaction_open(SessionHandle session);

// Lets go of the locks a session holds until it ends (PostgreSQL's session
// advisory locks, MySQL's GET_LOCK locks), which no rollback releases.
// Nothing to do for the other engines.
asio::awaitable<std::expected<void, DbError>> release_session_locks(SessionHandle session);

// What an engine's dry run saw, before the one result is decided. A
// failure of the begin statement is the engine's error instead.
struct DryRunSteps {
    std::vector<QueryOutcome> outcomes;   // of the statements that ran
    std::optional<DbError> failed;        // the first statement that failed
    bool ended = false;                   // no transaction was open after the last outcome's statement
    std::optional<DbError> rollback;      // the rollback's own failure
};
// The statement's error, else a text saying the changes may have been kept
// (the transaction ended early, or the rollback failed), else the outcomes.
// A statement error is also marked when the rollback after it failed.
std::expected<std::vector<QueryOutcome>, DbError> dry_run_result(DryRunSteps steps);

// Texts for a dry run whose changes may have been kept.
DbError dry_run_ended(std::size_t statement);
DbError dry_run_rollback_failed(DbError rollback);

// A statement for the engines that take no trailing semicolon: blanks off
// both ends, then trailing semicolons one at a time (blanks they uncover
// stay).
std::string trimmed_statement(std::string_view statement);

namespace mssql {

// SQL Server's form of a checked edit: one batch that opens a transaction,
// runs each statement and, with check_one_row, throws error 50001 carrying
// the one-row message with the real count; XACT_ABORT rolls everything back.
std::string edit_batch(const std::vector<std::string>& statements, bool check_one_row);

}  // namespace mssql

}  // namespace db
