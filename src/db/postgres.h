// PostgreSQL sessions over libpq: connecting without blocking a worker,
// scripts streamed row by row into the common result model, cancel, the
// transaction forms, catalog queries and where result columns come from.
//
// libpq stays out of this header: its handles are only named here.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/between.h"
#include "db/catalog.h"
#include "db/error.h"
#include "db/gate_text.h"
#include "db/open_transaction.h"
#include "db/result.h"

namespace config {
struct ConnectionConfig;
}

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace db::postgres {

using Oid = std::uint32_t;

// Server notices in arrival order. The mutex is held only to append, take
// or copy.
class Notices {
public:
    void push(std::string line);
    std::vector<std::string> take();
    std::vector<std::string> copy() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Conn;  // the libpq connection and the lock that serialises its requests

// What a cancel needs: libpq's cancel token (server address, backend id and
// key). Usable from any task while, and after, its session lives.
struct PgCancel {
    std::shared_ptr<pg_cancel> token;
    asio::awaitable<std::expected<void, std::string>> cancel() const;
};

struct PgSession {
    std::shared_ptr<Conn> conn;
    std::shared_ptr<Notices> notices;
    std::shared_ptr<const PgCancel> cancel;

    std::vector<std::string> take_notices() const { return notices->take(); }
    std::vector<std::string> notice_lines() const { return notices->copy(); }
    // True once the connection has ended; never waits (an idle session's
    // pending input is read without blocking to notice a server that left).
    bool is_closed() const;
};

// ---- configuration ----

// libpq keyword/value pairs.
using Params = std::vector<std::pair<std::string, std::string>>;

// Never fails; TLS settings come from build_tls.
Params build_config(const config::ConnectionConfig& c, std::string_view database);
// sslmode and the certificate files, or the text of a file that can't be
// used. Direct TLS needs libpq 17 and is refused by older ones.
std::expected<Params, std::string> build_tls(const config::ConnectionConfig& c);
// The whole file ("~/" = home), or "Cannot read {label} '{path}': {reason}".
std::expected<std::string, std::string> read_file(std::string_view label, std::string_view path);
// libpq's version as "15.18".
std::string libpq_version();

asio::awaitable<std::expected<PgSession, DbError>> connect(config::ConnectionConfig c, std::string database);

// ---- errors ----

// "{severity}: {message} [{sqlstate}]" plus DETAIL, HINT and POSITION lines
// for a server error; libpq's own text for a client-side one.
std::string fmt_err(const pg_conn* conn, const pg_result* res);
DbError err(const pg_conn* conn, const pg_result* res);
// A failed connect: libpq's message (SQLSTATE taken out when the server
// gave one) and the kind.
DbError connect_err(std::string_view libpq_message);

// ---- value kinds ----

// The kind of a built-in type; nullopt for types only the catalog can tell
// (domains, enums, extension types).
std::optional<ValueKind> builtin_kind(Oid type);

// ---- running SQL ----
// Every operation takes the session by value (a few shared handles), so a
// task never outlives what it runs on.

// Past the fetch limit a streamed script is cancelled when no transaction
// was open, or when the caller gives up what is open (RolledBack, OnlyReads);
// otherwise its rows are read to their end.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(PgSession s, gate::Text script,
                                                                std::size_t fetch_limit,
                                                                OpenTransaction around = OpenTransaction::Kept);
// Grid edits: every statement must change exactly one row; the count.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(PgSession s, gate::Writes writes);
asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    PgSession s, gate::Writes writes, std::shared_ptr<std::atomic<std::uint64_t>> progress,
    Between between = {});
// Runs each statement in a transaction that is always rolled back.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(PgSession s,
                                                                           gate::Texts stmts,
                                                                           std::size_t fetch_limit);
// Sets the read-only mode again (the open transaction's too); an aborted
// transaction is left as it is.
asio::awaitable<std::expected<void, DbError>> keep_read_only(PgSession s);
// Whether a transaction is open (or aborted) on the session.
asio::awaitable<std::expected<bool, DbError>> transaction_open(PgSession s);
// nullopt resets the zone. The zone travels as a bound parameter.
asio::awaitable<std::expected<void, std::string>> set_time_zone(PgSession s, std::optional<std::string> zone);

// Rows of a query with text parameters (extended protocol), cells as text.
using Table = std::vector<std::vector<std::optional<std::string>>>;
asio::awaitable<std::expected<Table, std::string>> query(PgSession s, std::string sql,
                                                         std::vector<std::optional<std::string>> params);

// ---- where result columns come from ----

// One result column as the row description gave it.
struct ColumnSource {
    Oid type = 0;
    Oid table = 0;       // 0: not a table column
    int column = 0;      // attribute number in that table
};

struct ColumnMeta {
    std::vector<ValueKind> kinds;
    std::vector<std::optional<std::uint32_t>> key_positions;
    std::vector<EditEntry> edit;
};

// Never fails: what can't be read stays empty.
asio::awaitable<ColumnMeta> column_meta(PgSession s, std::string statement,
                                        std::vector<ColumnSource> columns);

// ---- catalog ----

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(PgSession s,
                                                                                   bool show_system);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(PgSession s,
                                                                                     bool show_all,
                                                                                     bool show_templates);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(PgSession s, std::string schema);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(PgSession s, Oid relation);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(PgSession s, DbObject object);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(PgSession s, bool show_system);
asio::awaitable<std::expected<std::string, std::string>> server_version(PgSession s);

// The elements of a one-dimensional array in PostgreSQL's text form
// ("{a,\"b c\",NULL}"); NULL elements become empty texts.
std::vector<std::string> parse_array(std::string_view text);

}  // namespace db::postgres
