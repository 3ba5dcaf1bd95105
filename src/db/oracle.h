// Oracle sessions over the Oracle wire client: opening and cancelling,
// running statements and scripts, and turning Oracle values, column types
// and errors into the common result model. Only Oracle code includes this.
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

#include "db/error.h"
#include "db/gate_text.h"
#include "db/result.h"
#include "oracle_net/error.h"
#include "oracle_net/row.h"
#include "oracle_net/statement.h"
#include "oracle_net/transport.h"
#include "rt/sync.h"

namespace config {
struct ConnectionConfig;
}

namespace db::oracle {

// Everything a later cancel needs, as copies: it may outlive its session.
struct OraCancel {
    std::string service;
    // The server's SID as text; empty when it couldn't be read.
    std::string session_id;
    // The whole connection record, transient password and tunnel port too.
    std::unique_ptr<config::ConnectionConfig> config;

    OraCancel();
    OraCancel(std::string service, std::string session_id, std::unique_ptr<config::ConnectionConfig> config);
    OraCancel(OraCancel&&) noexcept;
    OraCancel& operator=(OraCancel&&) noexcept;
    // Defined with the opening code, which owns what the record holds.
    ~OraCancel();
};

// The rows of a query as text cells, one column kind per column.
struct Selected {
    std::vector<std::string> names;
    std::vector<ValueKind> kinds;
    Rows rows;
    bool more = false;
};

using TextRows = std::vector<std::vector<std::optional<std::string>>>;

// One open Oracle session. `gate` is held for the whole of every exec and
// select, so one session runs one call at a time; the wire client takes
// its own connection lock inside.
struct OraSession {
    oracle_net::Connection conn;
    std::string service;
    OraCancel cancel;
    rt::Mutex gate;
    // Set (test-and-set) before the first DDL request sends the metadata
    // transform, so it goes once per session.
    std::atomic<bool> ddl_transform_sent{false};

    OraSession(oracle_net::Connection conn, std::string service, OraCancel cancel)
        : conn(std::move(conn)), service(std::move(service)), cancel(std::move(cancel)) {}

    // A statement that returns no rows: the affected-row count.
    asio::awaitable<std::expected<std::uint64_t, DbError>> exec(std::string sql);
    // The same, by a caller already holding `gate`.
    asio::awaitable<std::expected<std::uint64_t, DbError>> exec_held(std::string sql);
    // A query, keeping at most `limit` rows; `more` when rows were left.
    asio::awaitable<std::expected<Selected, DbError>> select(std::string sql, std::size_t limit);
    // All rows of a query, for catalog code; a failure is its message only.
    asio::awaitable<std::expected<TextRows, std::string>> rows(std::string sql);
    // Fresh copies of `cancel`.
    OraCancel cancel_handle() const;
    bool is_live() const { return !conn.is_closed(); }
};

// --- opening and cancelling (oracle_open.cpp) ---

// The override when not empty, else the trimmed `database`, else "FREEPDB1".
std::string service_name(const config::ConnectionConfig& c, const std::string& override_name);
// Builds the wire client's settings, connects and logs in.
asio::awaitable<std::expected<oracle_net::Connection, DbError>> open(const config::ConnectionConfig& c,
                                                                     std::string service);
// Cancels the session's running SQL from a second connection.
asio::awaitable<std::expected<void, std::string>> cancel(const OraCancel& c);
// The wire client's settings for `open`: alias or endpoint, time limit, TCPS.
asio::awaitable<std::expected<oracle_net::Config, DbError>> wire_config(const config::ConnectionConfig& c,
                                                                        std::string service);
// The session core's open: login, session id, date format, init_sql.
asio::awaitable<std::expected<std::shared_ptr<OraSession>, DbError>> connect(config::ConnectionConfig c,
                                                                             std::string database);
// Dry run (rolled back, DDL refused) and grid edits (oracle_session.cpp).
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(OraSession& s,
                                                                           gate::Texts statements,
                                                                           std::size_t limit);
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(OraSession& s, gate::Writes writes,
                                                                         bool check_one_row);

// --- statements and scripts (oracle_run.cpp) ---

// Statement texts as the Oracle splitter cuts them (semicolons, "/" lines,
// PL/SQL blocks whole), copied out unchanged.
std::vector<std::string> split_script(std::string_view script);
// The console's run of a whole script; `commit` sends COMMIT after each
// write (clear for dry runs).
asio::awaitable<std::expected<QueryOutcome, DbError>> run_script(OraSession& s, gate::Text script,
                                                                 std::size_t limit, bool commit);
// The same run inside a read-only transaction of its own (Oracle refuses
// writes and row locks there), ended after the script.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_script_read_only(OraSession& s, gate::Text script,
                                                                           std::size_t limit);

// How a statement is sent, by its first keyword (comments and brackets
// skipped).
enum class Route : std::uint8_t { Query, Plsql, Execute };
Route route(std::string_view sql);
// The first upper-cased keyword of a statement, "" when it has none.
std::string first_keyword(std::string_view sql);
// The first ":name" or ":1" bind placeholder outside strings, quoted names
// and comments; console SQL carries no bind values.
std::optional<std::string> placeholder(std::string_view sql);

// --- values, types and errors (oracle_values.cpp) ---

// The grid cell of a value; nullopt for NULL.
std::optional<std::string> display(const oracle_net::Value& v);
// x'…' of the first 64 bytes in upper-case hex, then "…" when longer.
std::string hex(std::string_view bytes);
std::string hex(const std::vector<std::uint8_t>& bytes);
// The column type shown for a table column.
std::string type_text(std::string_view data_type, const std::optional<std::string>& length,
                      const std::optional<std::string>& precision, const std::optional<std::string>& scale);
ValueKind kind_of(oracle_net::OracleType t);
std::vector<ValueKind> column_kinds(const std::vector<oracle_net::ColumnInfo>& columns);
DbError err(oracle_net::Error e);

}  // namespace db::oracle
