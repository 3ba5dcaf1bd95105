// DuckDB sessions through DuckDB's C API: one shared database instance per
// file, one connection per session, scripts fetched chunk by chunk into the
// common result model, transactions and checked edits.
//
// Everything named *_blocking, and every closure given to DuckSession::with,
// runs on a blocking thread while the session's connection is locked.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
struct Session;
struct DryRunSteps;
}

// DuckDB's opaque handles, declared as its header declares them, so that
// this header stays free of the C API.
typedef struct _duckdb_database* duckdb_database;
typedef struct _duckdb_connection* duckdb_connection;
typedef struct _duckdb_vector* duckdb_vector;

namespace db::duckdb {

// One open DuckDB database, shared by every session of its file (or of one
// connection's in-memory database).
struct Instance {
    std::string key;
    bool read_only = false;
    // The Local database: its file and write-ahead log are kept 0600.
    bool private_files = false;
    std::mutex mutex;  // held only while a new connection is made
    duckdb_database db = nullptr;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();
};

// The interrupt handle of one connection. It never owns the connection:
// closing the connection takes the same lock and clears it, so a cancel that
// comes after the session is gone does nothing instead of touching freed
// memory.
class Interrupt {
public:
    explicit Interrupt(duckdb_connection c) : conn_(c) {}
    void interrupt();

private:
    friend struct Conn;
    std::mutex mutex_;
    duckdb_connection conn_ = nullptr;
};

// One connection behind its mutex. `unusable` is set, under the mutex, when
// a closure ended abnormally; it is never cleared.
struct Conn {
    std::mutex mutex;
    bool unusable = false;
    duckdb_connection handle = nullptr;
    std::shared_ptr<Interrupt> interrupt;
    std::shared_ptr<Instance> instance;  // the database outlives its connections

    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn();
};

inline constexpr std::string_view kUnusable = "DuckDB connection is unusable";

// DuckDB makes its write-ahead log anew after every checkpoint, with the
// usual file mode; a private database's log is set back to 0600.
void keep_private(const Instance& inst);

// Runs f(handle) with the connection locked. f returns std::expected<T, E>
// with E std::string or DbError. A connection marked unusable refuses; an
// exception escaping f marks it and becomes the failure text.
template <class F>
auto locked(Conn& c, F&& f) -> decltype(f(c.handle)) {
    return embedded::locked(c, kUnusable, [&](duckdb_connection h) {
        auto r = f(h);
        if (c.instance && c.instance->private_files) keep_private(*c.instance);
        return r;
    });
}

struct DuckSession {
    std::shared_ptr<Conn> conn;
    std::shared_ptr<Interrupt> interrupt;
    std::shared_ptr<Instance> instance;
    std::string init_sql;  // the connection's, for connections made beside this one

    bool usable() const;
};

// ---- instances and connecting ----

// The registry key of a connection's database: its canonical path, or for an
// in-memory database "memory:" and the connection id after a NUL byte, which
// no path can hold.
struct InstanceKey {
    std::string key;    // registry key
    std::string shown;  // for messages: the canonical path, or "memory:{id}"
    bool memory = false;
};
InstanceKey instance_key(const config::ConnectionConfig& c);

std::expected<std::shared_ptr<Instance>, std::string> instance(const config::ConnectionConfig& c);
// From now on every database this process opens keeps DuckDB's access to
// other files off (no file reads, COPY TO, ATTACH or extension loads) and
// its configuration locked, read only or not. For the MCP server: there,
// changes allowed means changes to the database, never to the user's files.
void keep_files_out();
// Live instances in the registry (for tests and diagnostics).
std::size_t live_instances();

// The connect step, blocking.
std::expected<DuckSession, std::string> connect_blocking(const config::ConnectionConfig& c, const std::string& database);
// Another connection to the session's database, in the session's catalog
// and schema, for work that runs beside the session's own; the connection's
// init SQL runs on it first, so its settings match the session's.
std::expected<DuckSession, std::string> connect_beside_blocking(const DuckSession& s);

// ---- errors ----

// DuckDB's message to a DbError: "INTERRUPT" in it means cancelled.
DbError err(std::string_view duckdb_message);

// ---- running statements on a locked connection ----

// A text of one or more statements, results discarded; DuckDB's message
// (as err words it) on failure.
std::expected<void, std::string> exec_text(duckdb_connection c, const std::string& sql);
// The same, giving the number of rows the last statement changed.
std::expected<std::uint64_t, std::string> changed_rows(duckdb_connection c, const std::string& sql);

// ---- scripts ----

bool is_command(std::string_view verb);

// One statement of a script as the runner needs it (from the safety reader).
struct Statement {
    std::string text;
    std::string verb;  // leading keyword after any WITH clause, upper case
    bool has_returning = false;
};
std::vector<Statement> statements(std::string_view script);

// The kind a result column of this DuckDB type is shown with.
ValueKind kind_of(int duckdb_type_id);

std::expected<QueryOutcome, DbError> run_statements_blocking(duckdb_connection c, const std::vector<Statement>& stmts,
                                                              std::size_t row_limit);

// ---- transactions, edits, facts ----

// stop, when given and raised, rolls back before the next statement: the
// caller has gone and was told the work failed.
std::expected<void, std::string> run_in_transaction_blocking(duckdb_connection c, const gate::Writes& writes,
                                                             std::atomic<std::uint64_t>* progress,
                                                             const std::atomic<bool>* stop = nullptr,
                                                             const Between& between = {});
// With check_one_row every statement must change exactly one row and the
// result is the statement count; without, the rows changed in all.
std::expected<std::uint64_t, std::string> apply_updates_blocking(duckdb_connection c, const gate::Writes& writes,
                                                                 bool check_one_row = true,
                                                                 const std::atomic<bool>* stop = nullptr);
// Each statement inside one transaction that is always rolled back; the
// error is BEGIN's.
std::expected<DryRunSteps, DbError> dry_run_blocking(duckdb_connection c, const std::vector<std::string>& stmts,
                                                     std::size_t row_limit);
std::expected<std::vector<std::string>, std::string> list_schemas_blocking(duckdb_connection c, bool show_system);
std::expected<std::string, std::string> server_version_blocking(duckdb_connection c);

// First column of every row as text; parameters bound as text values.
std::expected<std::vector<std::string>, DbError> strings(duckdb_connection c, const std::string& sql,
                                                         const std::vector<std::string>& params);
// First column of every row read as a LIST of text values.
std::expected<std::vector<std::vector<std::string>>, DbError> name_lists(duckdb_connection c, const std::string& sql,
                                                                         const std::vector<std::string>& params);
// The elements of one LIST value of a list vector, as text (NULL elements
// as empty text).
std::vector<std::string> name_list(duckdb_vector list, std::uint64_t row);

// ---- the session's operations, each one blocking job under the lock ----

asio::awaitable<std::expected<DuckSession, std::string>> connect(config::ConnectionConfig c, std::string database);
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(DuckSession s, gate::Text script,
                                                                 std::size_t row_limit);
asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    DuckSession s, gate::Writes writes, std::shared_ptr<std::atomic<std::uint64_t>> progress,
    std::shared_ptr<const std::atomic<bool>> stop = {}, Between between = {});
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(DuckSession s, gate::Writes writes,
                                                                         bool check_one_row = true,
                                                                         std::shared_ptr<const std::atomic<bool>> stop = {});
// The whole dry run is one job under the connection's lock, so nothing else
// runs inside its transaction and a caller that goes cannot leave it open.
asio::awaitable<std::expected<DryRunSteps, DbError>> dry_run(DuckSession s, gate::Texts stmts,
                                                             std::size_t row_limit);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(DuckSession s, bool show_system);
asio::awaitable<std::expected<std::string, std::string>> server_version(DuckSession s);
// Whether the session is inside a transaction a script began. DuckDB has
// no savepoints, so work that would begin its own transaction checks first.
std::expected<bool, DbError> transaction_open_blocking(duckdb_connection c);
asio::awaitable<std::expected<bool, DbError>> transaction_open(DuckSession s);

// ---- catalog ----

// One value of a catalog row: its text, or for a LIST value its elements.
struct Cell {
    bool null = true;
    std::string text;
    std::vector<std::string> items;
};
using Row = std::vector<Cell>;

// Every row of a query, every column; parameters bound as text values.
std::expected<std::vector<Row>, DbError> rows(duckdb_connection c, const std::string& sql,
                                              const std::vector<std::string>& params);
// DuckDB's text form of a list of names: "[a, b]" gives a and b.
std::vector<std::string> name_list(std::string_view text);

std::expected<SchemaObjects, std::string> list_objects_blocking(duckdb_connection c, const std::string& schema);
// The tables and views of the given schemas with their columns.
std::expected<std::vector<complete::Table>, std::string> load_catalog_blocking(duckdb_connection c,
                                                                               const std::vector<std::string>& schemas);
std::expected<RelationDetails, std::string> relation_details_blocking(duckdb_connection c, const std::string& schema,
                                                                      const std::string& name);
std::expected<std::string, std::string> object_ddl_blocking(duckdb_connection c, const std::string& schema,
                                                            const DbObject& object);

asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(DuckSession s, std::string schema);
asio::awaitable<std::expected<std::vector<complete::Table>, std::string>> load_catalog(DuckSession s,
                                                                                       std::vector<std::string> schemas);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(DuckSession s, std::string schema,
                                                                              std::string name);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(DuckSession s, std::string schema, DbObject object);

// ---- pinned results ----

// Where a pinned table came from, so that it can be refreshed.
struct PinSource {
    std::string conn_id;
    std::string database;
    std::string sql;

    bool operator==(const PinSource&) const = default;
};

// What pin_result writes.
struct Pin {
    std::string table;
    ResultSet result;
    std::string comment;
    std::optional<PinSource> source;
    bool replace = false;
    // A refresh replaces the table only while it is still the pin its
    // metadata row describes, never a table the user made under that name.
    bool refresh = false;
};

// The column names a pinned table gets: blank names become "column", names
// equal (ASCII case ignored) to an earlier one get "_2", "_3" ...
std::vector<std::string> unique_columns(const std::vector<std::string>& names);

// The pins whose tables are still the pinned ones: lower-cased table name
// to (pinned_at_ms, rows). Never fails: a failure gives an empty map.
std::map<std::string, std::pair<std::int64_t, std::int64_t>> pins(duckdb_connection c);
// "Mar 5 14:07" this year, "Dec 30 2023 09:15" another; empty when the
// instant can't be shown.
std::string pinned_when(std::int64_t ms);

std::expected<std::uint64_t, std::string> pin_result_blocking(duckdb_connection c, const Pin& pin);
std::expected<PinSource, std::string> pin_source_blocking(duckdb_connection c, const std::string& table);

asio::awaitable<std::expected<std::uint64_t, std::string>> pin_result(DuckSession s, Pin pin);
asio::awaitable<std::expected<PinSource, std::string>> pin_source(const Session& s, std::string table);

// ---- file views ----

struct ViewEntry {
    std::string name;      // before clash handling
    std::string reader;    // read_csv, read_json or read_parquet
    std::string location;  // a file's path or a folder's glob pattern
    // What the reader is given: the location with the characters of the
    // path itself that DuckDB would read as a glob (* ? [) made literal,
    // so a.csv never stands in for a file named a[1].csv.
    std::string pattern;

    bool operator==(const ViewEntry&) const = default;
};

std::optional<std::string> reader_for(const std::filesystem::path& path);
// A view name: lower-case ASCII letters, digits and single underscores.
std::string table_name(std::string_view text);
// Reads the file system only; a folder is walked, each folder once.
std::expected<std::vector<ViewEntry>, std::string> file_views(const std::filesystem::path& path);
std::expected<std::vector<std::string>, std::string> register_views_blocking(duckdb_connection c,
                                                                            const std::vector<ViewEntry>& entries);
// The views' names in order.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> register_files(
    const Session& s, std::vector<std::filesystem::path> paths);

}  // namespace db::duckdb
