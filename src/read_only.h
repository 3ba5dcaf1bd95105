// Read-only connections: the session default that a script could undo
// (BEGIN READ WRITE, SET default_transaction_read_only, set_config(...),
// SET SESSION TRANSACTION READ WRITE, transaction_read_only) is refused
// before anything runs. One text check over the lexer's tokens, whatever
// the engine; and for engines with no read-only mode to set, the check
// that lets only queries through.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialect.h"

namespace read_only {

// The refusal for the script's first statement that changes the session's
// read-only mode, naming that statement; nothing when no statement does.
// Statements that only read may name the settings (SHOW, current_setting,
// @@transaction_read_only); set_config is refused everywhere.
std::optional<std::string> refusal(std::string_view script, Dialect dialect);

// The word check in front of a session that only reads where no read-only
// mode of the engine's own stands behind it: why the script's first
// statement that may write is refused ("refused: UPDATE", naming the word,
// or the function whose effects escape a read-only transaction); nothing
// when every statement only reads. Each statement is judged by what it does:
// its first word must begin a query (SELECT, WITH, SHOW, …), the verbs the
// statement reader finds (inside WITH clauses and parentheses too) must only
// read, and no writing word may stand anywhere but as the name of a built-in
// that only reads (replace()); with `engine_says_unknown`, a first word that
// begins no statement on any engine is left to the engine's own syntax error.
std::optional<std::string> writes(std::string_view script, Dialect d, bool engine_says_unknown);

// What holds a read-only session besides the word check. What each covers,
// and what the check adds, is listed at `gate` in read_only.cpp.
enum class Fence : std::uint8_t {
    None,         // SQL Server, Snowflake, Oracle, ODBC without a read-only statement
    Transaction,  // PostgreSQL, MySQL and MariaDB, ODBC with a read-only statement
    File,         // SQLite and DuckDB: a file opened read-only, kept from other files
};

// The one check every text passes before it reaches a read-only session,
// from any path: the word and effect check, then the statements that would
// make the session writable. With a fence the engine's own syntax
// error answers an unknown first word and transaction control runs; with
// none, only what reads as a query runs. The refusal, or nothing.
std::optional<std::string> gate(std::string_view script, Dialect d, Fence fence);

}  // namespace read_only
