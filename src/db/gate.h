// The one door for text into a session. Every script, dry run and
// statement list the program runs on a Session is admitted here first; on a
// read-only session that is the engine's own fence set again and the word
// and effect check (read_only::gate).
//
// The types keep it so. Every engine runner (each engine's run_query and
// dry_run, Oracle's run_script and run_script_read_only, SQLite's
// run_script_blocking) takes its text as a gate::Text, not a string, and a
// Text's constructor is private: its friends are Admitted, whose own
// constructor only `admit` and `release_locks` (a fixed statement of the
// gate's own) reach, and ForTests, which only the tests' support folder
// defines. So program code gets a Text only by handing the text and its
// Session to `admit`, and Admitted gives its texts up only as Texts; the
// statements an engine sends for itself (begin, rollback) stay inside its
// own source file.
//
// Writes the same way. Every engine write function (each apply_updates,
// MySQL's apply_edits, run_in_transaction and the _blocking forms, SQLite's
// run_rebuild, MySQL's load) takes a gate::Writes, and the batch runners
// (apply_batches) a gate::Writer; neither has a public constructor, and
// only admit_writes and admit_writer (gate_text.h), which refuse a
// read-only session, make them (and ForTests, as for Text). The doors that
// hold a Session (run_statements, run_in_transaction_progress,
// run_batches_in_transaction, load_rows and its siblings, load_csv, the
// designer's rebuild) ask for them there.
//
// What passes where, past these types:
// - postgres::query: only pgdebug's own fixed statements, every value a
//   bound parameter; the call it debugs goes through admit.
// - MsSession::run, OraSession::exec and select (and rows, for Oracle's
//   catalog): the engine's own statements, the catalog's reads with names
//   written as literals, and the connection's init_sql at connect, before
//   there is a Session to judge it for (the record's own set-up, run on
//   every engine that way).
// - mongo::run_command: no caller in the program; MQL the user or the
//   model writes runs through run_query, whose reader refuses writes on a
//   read-only session.
// - The other engines' plain-text calls (mysql::run and rows,
//   snowflake::execute, duckdb::exec_text and changed_rows, ODBC's
//   Inner::run) are called only from their engine's own files and from
//   the loads, inside the job that holds the Writes.
#pragma once
#include <asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/gate_text.h"
#include "db/session.h"
#include "read_only.h"

namespace db::gate {

class Admitted;

// Admits the texts for this session: a NUL anywhere is refused; on a
// read-only session, what read_only::gate refuses is, and the engine's
// read-only mode is set again (an earlier run may have changed it in a way
// no text check sees).
asio::awaitable<std::expected<Admitted, DbError>> admit(const Session& session, std::vector<std::string> texts);

// The statement that lets go of the locks the session holds until it ends
// (PostgreSQL's advisory locks, MySQL's GET_LOCK locks), written here in
// full; nothing for other engines.
std::optional<Admitted> release_locks(const Session& session);

// Texts the gate let through, for the session it judged them for.
class Admitted {
public:
    Admitted(Admitted&&) = default;
    Admitted& operator=(Admitted&&) = default;
    Admitted(const Admitted&) = delete;
    Admitted& operator=(const Admitted&) = delete;

    const Session& session() const { return *session_; }
    const std::vector<std::string>& texts() const { return texts_; }
    Texts take() &&;
    // The one text of a script run.
    Text script() &&;

private:
    Admitted(const Session& s, std::vector<std::string> texts) : session_(&s), texts_(std::move(texts)) {}
    friend asio::awaitable<std::expected<Admitted, DbError>> admit(const Session&, std::vector<std::string>);
    friend std::optional<Admitted> release_locks(const Session&);

    const Session* session_;
    std::vector<std::string> texts_;
};

// What stands behind the word check on this session.
read_only::Fence fence_of(const Session& session);

}  // namespace db::gate
