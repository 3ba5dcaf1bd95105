// SQLite sessions through the system SQLite library: opening database files,
// running scripts into the common result model with per-column edit targets,
// transactions and checked edits, the catalog and one relation's details.
//
// Everything named *_blocking, and every closure given to sqlite::with,
// runs on a blocking thread while the session's connection is locked.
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
#include "db/embedded.h"
#include "db/error.h"
#include "db/gate_text.h"
#include "db/result.h"

namespace config {
struct ConnectionConfig;
}
namespace db {
struct DryRunSteps;
}

// SQLite's opaque handles, declared as its header declares them, so that
// this header stays free of the C API.
typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;
typedef struct sqlite3_value sqlite3_value;

namespace db::sqlite {

// The interrupt handle of one connection. It never owns the connection:
// closing the connection takes the same lock and clears it, so a cancel that
// comes after the session is gone does nothing instead of touching freed
// memory.
struct Interrupt {
    explicit Interrupt(sqlite3* c) : conn(c) {}
    void interrupt();

    std::mutex mutex;
    sqlite3* conn = nullptr;
};

// One connection behind its mutex. `unusable` is set, under the mutex, when
// a closure ended abnormally; it is never cleared.
struct Conn {
    std::mutex mutex;
    bool unusable = false;
    sqlite3* handle = nullptr;
    std::shared_ptr<Interrupt> interrupt;

    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn();
};

inline constexpr std::string_view kUnusable = "SQLite connection is unusable";

template <class F>
auto locked(Conn& c, F&& f) -> decltype(f(c.handle)) {
    return embedded::locked(c, kUnusable, std::forward<F>(f));
}

struct LiteSession {
    std::shared_ptr<Conn> conn;
    std::shared_ptr<Interrupt> interrupt;

    bool usable() const;
};

// ---- connecting and errors ----

// "~/x" under the home folder; anything else (and "~" or "~user/x") as written.
std::string expand(std::string_view path);

// SQLite's open flags for a configuration.
int open_flags(const config::ConnectionConfig& c);

// The connect step, blocking: opens the file, sets the busy time-out and
// runs init_sql. The text is the whole error message. A fenced session (and
// every read-only one) reaches no file but its own: no ATTACH or DETACH, no
// VACUUM, no load_extension() or fts3_tokenizer(), no pragma that lets the
// schema write or trust itself.
std::expected<LiteSession, std::string> open_blocking(const std::string& path, int flags, std::uint64_t busy_timeout_ms,
                                                      const std::string& init_sql, bool fence = false);

// A failure reported by SQLite with its (extended) result code and message.
DbError err(int code, std::string_view message);
// The connection's last failure, for the result code a call returned.
DbError err(sqlite3* db, int rc);

// ---- scripts ----

std::optional<std::string> cell(sqlite3_value* v);
// Appends the display text of a non-NULL value; false (nothing appended) for NULL.
bool append_cell(std::string& out, sqlite3_value* v);
std::optional<ValueKind> kind_of_decl(std::string_view declared);

std::expected<QueryOutcome, DbError> run_script_blocking(sqlite3* db, const gate::Text& script, std::size_t row_limit);

// ---- editable results ----

// Where a result column comes from: database, table and column, when SQLite
// knows all three.
struct Origin {
    std::string database;
    std::string table;
    std::string column;
};

// The tables a statement reads, views replaced by what they read.
std::vector<std::vector<std::string>> table_reads(sqlite3* db, std::string_view sql);
std::optional<std::string> view_sql(sqlite3* db, const std::vector<std::string>& parts);

struct SourceColumns {
    std::vector<std::optional<std::uint32_t>> keys;  // key order of primary-key columns
    std::vector<EditEntry> edit;
};
std::expected<SourceColumns, DbError> source_tables(sqlite3* db, const std::vector<std::optional<Origin>>& origins,
                                                    const std::vector<bool>& binary,
                                                    const std::vector<std::vector<std::string>>& reads);

// ---- transactions, edits, facts ----

// stop, when given and raised, rolls back before the next statement: the
// caller has gone and was told the work failed.
std::expected<void, std::string> run_in_transaction_blocking(sqlite3* db, const gate::Writes& writes,
                                                             std::atomic<std::uint64_t>* progress,
                                                             const std::atomic<bool>* stop = nullptr,
                                                             const Between& between = {});
// A table rebuilt by the designer's statements (`table` is its name
// afterwards), in one transaction with foreign keys off so that dropping the
// old table fires no ON DELETE action in the tables that refer to it. When
// the connection enforces foreign keys, the keys of the table and of the
// tables that refer to it are checked before COMMIT. The connection's
// foreign_keys and legacy_alter_table settings are as before afterwards,
// whatever the outcome.
std::expected<void, std::string> run_rebuild_blocking(sqlite3* db, const std::string& schema, const std::string& table,
                                                      const gate::Writes& writes,
                                                      const std::atomic<bool>* stop = nullptr);
// Every statement must change exactly one row; returns the statement count.
std::expected<std::uint64_t, std::string> apply_updates_blocking(sqlite3* db, const gate::Writes& writes,
                                                                 const std::atomic<bool>* stop = nullptr);
// Each statement inside one transaction that is always rolled back; the
// error is BEGIN's.
std::expected<DryRunSteps, DbError> dry_run_blocking(sqlite3* db, const std::vector<std::string>& stmts,
                                                     std::size_t row_limit);
std::expected<std::vector<std::string>, std::string> list_schemas_blocking(sqlite3* db);
std::expected<std::string, std::string> server_version_blocking(sqlite3* db);

// ---- catalog ----

std::expected<SchemaObjects, std::string> list_objects_blocking(sqlite3* db, const std::string& schema,
                                                                bool include_system);
// The tables and views of the given schemas with their columns.
std::expected<std::vector<complete::Table>, std::string> load_catalog_blocking(sqlite3* db,
                                                                               const std::vector<std::string>& schemas,
                                                                               bool show_system);
std::expected<std::string, std::string> object_ddl_blocking(sqlite3* db, const std::string& schema,
                                                            const std::string& name, bool with_dependants);

// ---- relation details ----

std::expected<RelationDetails, std::string> relation_details_blocking(sqlite3* db, const std::string& schema,
                                                                      const std::string& table);
// The condition of a partial index's CREATE text.
std::optional<std::string> index_filter(std::string_view definition);
// (name, clause) of every CHECK in a CREATE TABLE text.
std::vector<std::pair<std::string, std::string>> check_constraints(std::string_view create_table);

// ---- the session's operations, each one blocking job under the lock ----

asio::awaitable<std::expected<LiteSession, DbError>> connect(config::ConnectionConfig c);
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(LiteSession s, gate::Text script,
                                                                 std::size_t row_limit);
asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    LiteSession s, gate::Writes writes, std::shared_ptr<std::atomic<std::uint64_t>> progress,
    std::shared_ptr<const std::atomic<bool>> stop = {}, Between between = {});
asio::awaitable<std::expected<void, std::string>> run_rebuild(LiteSession s, std::string schema, std::string table,
                                                              gate::Writes writes,
                                                              std::shared_ptr<const std::atomic<bool>> stop = {});
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(LiteSession s, gate::Writes writes,
                                                                         std::shared_ptr<const std::atomic<bool>> stop = {});
// The whole dry run is one job under the connection's lock, so nothing else
// runs inside its transaction and a caller that goes cannot leave it open.
asio::awaitable<std::expected<DryRunSteps, DbError>> dry_run(LiteSession s, gate::Texts stmts,
                                                             std::size_t row_limit);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(LiteSession s);
asio::awaitable<std::expected<std::string, std::string>> server_version(LiteSession s);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(LiteSession s, std::string schema,
                                                                        bool include_system);
asio::awaitable<std::expected<std::vector<complete::Table>, std::string>> load_catalog(
    LiteSession s, std::vector<std::string> schemas, bool show_system);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(LiteSession s, std::string schema, std::string name,
                                                                    bool with_dependants);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(LiteSession s, std::string schema,
                                                                              std::string table);

}  // namespace db::sqlite
