// MySQL and MariaDB sessions over MariaDB Connector/C. Every library call
// runs on the blocking pool while the session's async mutex is held, so the
// two async workers never wait on the server and one statement runs at a
// time; a cancel goes through a second, short-lived connection.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "complete.h"
#include "db/catalog.h"
#include "db/error.h"
#include "db/gate_text.h"
#include "db/open_transaction.h"
#include "db/result.h"
#include "sql_lex.h"

namespace config {
struct ConnectionConfig;
}

struct st_mysql;  // the library's MYSQL

namespace db::mysql {

struct TlsOpts {
    bool verify_chain = false;
    bool verify_host = false;
    std::string root_cert;  // extra trusted CA file; empty for none
    bool operator==(const TlsOpts&) const = default;
};

// What one connect attempt asks the library for. The password is wiped
// when the options go.
struct Opts {
    std::string host;
    std::uint16_t port = 3306;
    std::string user;
    std::string password;
    std::optional<std::string> database;
    std::optional<std::string> init_sql;
    std::optional<TlsOpts> tls;

    Opts() = default;
    Opts(const Opts&) = default;
    Opts& operator=(const Opts&) = default;
    ~Opts();
};

std::optional<TlsOpts> ssl_opts(const config::ConnectionConfig& c);
Opts opts(const config::ConnectionConfig& c, std::string_view database, std::optional<TlsOpts> tls);
bool is_tls_unsupported(std::string_view error_text);
// The whole connect's limit: connect_timeout_secs, at least one second.
std::uint64_t connect_limit_secs(const config::ConnectionConfig& c);

struct Conn;  // the library's connection behind the session's async mutex

struct MySession {
    std::string database;
    std::shared_ptr<const Opts> options;
    std::shared_ptr<Conn> conn;
    std::uint32_t connection_id = 0;
};

struct MyCancel {
    std::shared_ptr<const Opts> options;
    std::uint32_t connection_id = 0;
};
MyCancel cancel_data(const MySession& s);

struct SetResult {
    std::vector<std::string> names;
    std::vector<ValueKind> kinds;
    std::vector<ColumnOrigin> origins;  // the field metadata's db, org_table, org_name
    Rows rows;
    std::uint64_t count = 0;
    bool has_columns = false;
    bool stopped = false;  // the server stopped the script here, past the limit
};

// Column type codes of the protocol's column definition.
ValueKind value_kind(unsigned type, unsigned charset);
bool is_binary_column(unsigned type, unsigned charset);

// The library's typed value forms, for display.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t micros = 0;
};
struct Time {
    bool negative = false;
    std::uint32_t days = 0, hours = 0, minutes = 0, seconds = 0, micros = 0;
};
std::optional<std::string> display_bytes(std::optional<std::string_view> bytes, bool binary);
std::string display(std::int64_t v);
std::string display(std::uint64_t v);
std::string display(double v);
std::string display(float v);
std::string display(const DateTime& v);
std::string display(const Time& v);

// A failure of the client library, as read from the connection.
struct LibError {
    unsigned code = 0;  // server errors below 2000, client errors 2000 and up
    std::string message;
    std::string sqlstate;
};
DbError err(const LibError& e);

// The session's operations.
asio::awaitable<std::expected<MySession, DbError>> open(config::ConnectionConfig c, std::string database);
asio::awaitable<std::expected<std::vector<SetResult>, DbError>> run(const MySession& s, std::string sql,
                                                                     std::uint64_t limit);
using TextRows = std::vector<std::vector<std::optional<std::string>>>;
asio::awaitable<std::expected<TextRows, DbError>> rows(const MySession& s, std::string sql);
// Unless `around` is Kept, a result past the limit has the rest of the
// script stopped on the server (KILL QUERY, as a cancel) instead of read to
// its end: a statement's own LIMIT passes the session's cap, and a server
// may send without end. Kept reads on, as the user's script goes on after.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(const MySession& s, gate::Text sql,
                                                                 std::uint64_t limit,
                                                                 OpenTransaction around = OpenTransaction::Kept);
// Each statement inside a transaction that is always rolled back: the
// outcomes, the first failing statement, and how the transaction ended (a
// statement that ended it stops the run). The error is the begin's.
struct DryRun {
    std::vector<QueryOutcome> outcomes;
    bool rolled_back = false;
    bool transaction_open = true;
    std::optional<DbError> failed;
    std::optional<DbError> rollback_error;
};
asio::awaitable<std::expected<DryRun, DbError>> dry_run(const MySession& s, gate::Texts stmts,
                                                        std::uint64_t limit);
// One transaction; with one_row, each statement must match exactly one row.
// stop, when raised, rolls back before the next statement (the caller has
// gone and was told the work failed).
asio::awaitable<std::expected<std::uint64_t, DbError>> apply_edits(const MySession& s, gate::Writes writes,
                                                                    bool one_row,
                                                                    std::shared_ptr<const std::atomic<bool>> stop = {});
asio::awaitable<std::expected<void, std::string>> cancel(MyCancel c);

// Work that speaks the library's own API (prepared statements), run on the
// blocking pool with the connection held as for a statement; it goes on to
// its end even when the caller stops waiting.
using ConnectionJob = std::move_only_function<std::expected<void, std::string>(st_mysql*)>;
asio::awaitable<std::expected<void, std::string>> with_connection(const MySession& s, ConnectionJob job);
// One text statement on a held connection, every result drained.
std::expected<void, DbError> exec(st_mysql* m, std::string_view sql);

// Catalog.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(
    const MySession& s, const config::ConnectionConfig& c);
std::vector<std::string> list_schemas(const MySession& s);
asio::awaitable<std::expected<SchemaObjects, std::string>> objects(const MySession& s, std::string schema);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(const MySession& s, bool show_system);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(const MySession& s, std::string schema,
                                                                             std::string table);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(const MySession& s, std::string schema,
                                                                   DbObject object);
asio::awaitable<std::expected<std::string, std::string>> server_version(const MySession& s);

// How the session reads text now: the lexer flags of its sql_mode and the
// server's version. Asked each time, since a script may change the mode.
asio::awaitable<std::expected<sql_lex::MySqlSession, DbError>> text_reading(const MySession& s);

// Whether a sql_mode value (comma-separated names, combinations such as
// ANSI already spelled out by the server) turns on a mode.
bool has_mode(std::string_view modes, std::string_view wanted);
// The reading from @@SESSION.sql_mode and VERSION().
sql_lex::MySqlSession text_reading(std::string_view sql_mode, std::string_view version);

// Pure steps of the catalog, for tests.
std::string version_label(std::string_view version);
bool is_system_database(std::string_view name);
std::vector<KeyInfo> build_keys(const TextRows& key_rows);
std::vector<IndexInfo> build_indexes(const TextRows& index_rows, std::string_view schema, std::string_view table);

}  // namespace db::mysql
