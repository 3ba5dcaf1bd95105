// ODBC data sources through the unixODBC driver manager's 8-bit interface:
// the process's environment, installed drivers, connection strings, the
// session with its two locks, statements, transactions and cancel.
//
// Everything named *_blocking, and Inner::run, talks to the driver manager
// and runs on a blocking thread (see odbc_with.h); the awaitable operations
// move that work there themselves.
#pragma once
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/gate_text.h"
#include "db/result.h"

namespace config {
struct ConnectionConfig;
}

namespace db::odbc {

// An ODBC handle (SQLHANDLE), kept opaque so that this header stays free of
// the ODBC headers.
using Handle = void*;

inline constexpr std::string_view kBroken = "the connection failed earlier; reconnect";
inline constexpr std::string_view kNoTransactions =
    "This ODBC driver can't run statements in a transaction, so nothing can be rolled back: ";
inline constexpr std::string_view kNotEditable = "editing ODBC results isn't supported yet";

// ---- start-up, drivers, connection strings ----

// Points the driver manager at a configuration folder when the process has
// none (called first thing in main). `root` is prefixed to every path it
// looks at (tests).
void init_config_path(const std::string& root = "");

struct Installed {
    std::vector<std::string> drivers;
    std::vector<std::string> sources;
};
// Never fails: a failure gives empty lists. Blocking.
Installed installed();

// A connection-string attribute value, braced when it would otherwise be
// read differently.
std::string escape_value(std::string_view value);
// One key=value pair of a connection string: the trimmed key, the value
// without its braces ("}}" read as "}"), and the pair's span in the text,
// its ';' excluded. An unclosed brace runs to the end of the text.
struct Attribute {
    std::string_view key;
    std::string value;
    std::size_t begin = 0, end = 0;
};
std::vector<Attribute> attributes(std::string_view text);
// The keys a connection string sets, trimmed, in order.
std::vector<std::string> connection_keys(std::string_view text);
// Takes every PWD (or Password) pair out of a connection string and returns
// the first one's value, the one a driver reads; nothing when there is none.
std::optional<std::string> take_password(std::string& text);
// The string sent to the driver manager: the user's, plus UID and PWD unless
// it sets them itself.
std::string full_connection_string(const config::ConnectionConfig& c);

// ---- errors ----

// The first diagnostic record of a handle (SQL_HANDLE_ENV, _DBC or _STMT) as
// a DbError; `function` names the call for a failure without diagnostics.
DbError err(short handle_type, Handle h, std::string_view function);

// ---- results ----

struct SetResult {
    std::vector<std::string> columns;
    std::vector<ValueKind> kinds;
    Rows rows;
    bool more = false;
};

struct Outcome {
    struct Sets {
        std::vector<SetResult> sets;
    };
    struct Affected {
        std::optional<std::uint64_t> count;  // none: the driver didn't know
    };
    std::variant<Sets, Affected> value;
};

// The kind a column of this concise SQL type is shown with.
ValueKind kind_of(int sql_type);

// ---- the session ----

struct Inner {
    std::string catalog;  // current catalog right after connecting; "" when unreadable
    std::string dbms;     // "ODBC" when unreadable
    // A read-only connection whose driver ignores the read-only access
    // mode: the server's own statement for it, sent again before every
    // statement a script runs, since a function could have undone it.
    std::string read_only_sql;
    // The setting the program's literals are written for (PostgreSQL's
    // standard_conforming_strings on, where '...' keeps a backslash as it
    // is): sent after connecting, and again before each statement list the
    // program writes, since a role, the init SQL or a script may turn it
    // off. Empty where the DBMS has none known.
    std::string literal_sql;

    // `conn` and `broken` belong to conn_mutex; `broken` is set when an
    // operation ended abnormally while holding it and is never cleared.
    std::mutex conn_mutex;
    bool broken = false;
    Handle conn = nullptr;

    // The statement Inner::run is executing; cancel reads it from another
    // thread. Taken only inside conn_mutex by the run, alone by cancel.
    std::mutex running_mutex;
    Handle running = nullptr;

    Inner() = default;
    Inner(const Inner&) = delete;
    Inner& operator=(const Inner&) = delete;
    ~Inner();

    // One SQL text on the connection, under the connection lock. Blocking.
    std::expected<Outcome, DbError> run(std::string_view sql, std::size_t fetch_limit);
    // SQLCancel on the running statement, if any; never takes conn_mutex.
    void cancel();
};

// Runs f(connection handle) under the connection lock. f returns
// std::expected<T, E> with E std::string or DbError. A broken lock refuses;
// an exception escaping f breaks it and becomes the failure text.
template <class F>
auto locked(Inner& in, F&& f) -> decltype(f(in.conn)) {
    using R = decltype(f(in.conn));
    using E = typename R::error_type;
    auto fail = [](std::string text, DbErrorKind kind) {
        if constexpr (std::is_same_v<E, DbError>) return std::unexpected(DbError(std::move(text), kind));
        else return std::unexpected(E(std::move(text)));
    };
    std::lock_guard lock(in.conn_mutex);
    if (in.broken) return fail(std::string(kBroken), DbErrorKind::ConnectionLost);
    try {
        return f(in.conn);
    } catch (const std::exception& e) {
        in.broken = true;
        return fail("Internal error (" + std::string(e.what()) + "); the operation didn't finish", DbErrorKind::Other);
    } catch (...) {
        in.broken = true;
        return fail("Internal error (unknown); the operation didn't finish", DbErrorKind::Other);
    }
}

struct OdbcSession {
    std::shared_ptr<Inner> inner;

    // True when the pool should let the session go; a busy session is alive.
    // Never blocks.
    bool is_closed() const;
    // dbms and " (ODBC)".
    std::string version_label() const;
};

// The statement that makes a session of this DBMS (SQL_DBMS_NAME) read-only;
// empty when none is known.
std::string read_only_statement(std::string_view dbms);
// The statement that makes a session of this DBMS read '...' as the ODBC
// dialect writes it (quotes doubled, a backslash an ordinary character);
// empty when none is known.
std::string literal_statement(std::string_view dbms);
// The dialect the program writes a session of this DBMS's SQL in: ODBC's,
// in MySQL's forms on MySQL and MariaDB, whose reading of a backslash or
// "..." follows a sql_mode the user's own scripts may change.
Dialect dialect_for(std::string_view dbms);

// The connect step. Blocking. read_only asks the driver for its read-only
// access mode.
std::expected<std::shared_ptr<Inner>, DbError> connect_blocking(const std::string& connection_string,
                                                                 const std::vector<std::string>& init,
                                                                 std::uint32_t login_timeout_secs, bool read_only = false);

// Statement text as edits and dry runs send it: trimmed, trailing
// semicolons removed.
std::string trimmed_statement(std::string_view s);

// The statements in order, stopping at the first failure (prefixed with its
// number when there are several). Blocking.
std::expected<std::vector<Outcome>, DbError> run_statements_blocking(Inner& in, const std::vector<std::string>& stmts,
                                                                     std::size_t fetch_limit);
QueryOutcome to_outcome(std::vector<Outcome> outcomes, std::chrono::steady_clock::time_point start,
                        Dialect dialect = Dialect::Odbc);
std::expected<std::vector<Outcome>, DbError> dry_run_blocking(Inner& in, const std::vector<std::string>& stmts,
                                                              std::size_t fetch_limit);
std::expected<std::uint64_t, std::string> apply_updates_blocking(Inner& in, const gate::Writes& writes,
                                                                 bool check_one_row);
std::expected<bool, std::string> left_catalog_blocking(Inner& in);

// ---- the session's operations, each one blocking job ----

asio::awaitable<std::expected<OdbcSession, DbError>> connect(config::ConnectionConfig c);
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(OdbcSession s, gate::Text script,
                                                                 std::size_t fetch_limit);
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(OdbcSession s,
                                                                            gate::Texts stmts,
                                                                            std::size_t fetch_limit);
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(OdbcSession s, gate::Writes writes,
                                                                         bool check_one_row);
asio::awaitable<std::expected<bool, std::string>> left_catalog(OdbcSession s);

}  // namespace db::odbc
