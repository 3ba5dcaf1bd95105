// Copying a table to another connection: column types and names translated
// between engines, defaults carried over, cells turned into the target's
// literals, the plan of one copy, the SELECT of each page and every statement
// the copy runs, the MongoDB side (rows and documents, indexes), and the job
// with its page reader. Everything but the job and the reader is pure code.
// The data compare reads and writes values through read_class, read_expr and
// literal_typed too.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "db/catalog.h"
#include "db/load_rows.h"
#include "db/pool.h"
#include "db/result.h"
#include "db/session.h"
#include "ddl.h"
#include "dialect.h"
#include "mock_data.h"
#include "mql/bson.h"
#include "table_designer.h"

namespace copy_table {

using mock_data::Class;

// ---- Type translation ----

// Lower-cased text before the first "(", trimmed.
std::string base(std::string_view type);

struct IntSize {
    std::uint8_t size = 2;  // 0 small, 1 32-bit, 2 64-bit, 3 wider
    std::uint32_t digits = 20;
    bool operator==(const IntSize&) const = default;
};
IntSize int_size(std::string_view type, Dialect source);
bool is_float(std::string_view type);
bool is_single(std::string_view type);
bool has_tz(std::string_view type);
std::string decimal_type(Dialect target, std::optional<std::uint32_t> precision, std::optional<std::uint32_t> scale);
// "int identity" -> "int"; "identity" alone stays.
std::string strip_identity(std::string_view type);
// The column's type in the copy. `keyed`: the column is in a key or index,
// so long text needs a bounded type.
std::string translate_type(std::string_view type, Dialect source, Dialect target, bool keyed);
// Names folded between engines that fold unquoted names differently.
std::string fold_name(std::string_view name, Dialect source, Dialect target);
// A PostgreSQL type for the sampled type(s) of a MongoDB field ("int|long").
std::string pg_type_of_field(std::string_view sampled);

// ---- Reading values and writing literals ----

// The width of a MySQL or MariaDB BIT(n) column; none for other types.
std::optional<std::uint32_t> bit_width(Dialect d, std::string_view type);

// The class a value of the type arrives in when read with read_expr.
Class read_class(Dialect source, std::string_view type);
// The SELECT expression of the column: binary columns as hexadecimal text.
std::string read_expr(Dialect source, std::string_view name, std::string_view type);

using Literal = std::expected<std::string, std::string>;
// A value read as `source_class` written for a target column.
Literal literal_typed(Dialect target, Class target_class, std::string_view target_type, std::string_view value,
                      Class source_class);
// The cell an engine's bulk path reads from the literal literal_typed
// writes, made without the literal, for targets whose string literal is the
// text in single quotes; nothing when that literal is more than a value
// (binary data into a binary column). The cell views `value` or a constant.
std::expected<std::optional<db::Cell>, std::string> cell_typed(Dialect target, Class target_class,
                                                               std::string_view target_type, std::string_view value,
                                                               Class source_class);
// Why a plain number can't go into a column of the target type without the
// engine rounding it (or, on SQLite, turning it into a double that loses
// digits); nothing when it fits or the type holds any number.
std::optional<std::string> inexact_number(Dialect target, std::string_view target_type, std::string_view number);
// A string literal; Oracle texts over 1000 characters as TO_CLOB pieces.
std::string text_literal(Dialect d, std::string_view text);

struct Split {
    std::string date, time;
    std::optional<std::string> zone;  // "+05:30"
    bool operator==(const Split&) const = default;
};
// A date or timestamp text in its pieces; only strictly shaped pieces count,
// since they are written into SQL without quoting.
std::optional<Split> split_timestamp(std::string_view value);
// The split's date and time moved to UTC by its zone, the fraction of a
// second kept as it was; none without a zone or when the time isn't
// "hh:mm[:ss]".
std::optional<Split> in_utc(const Split& s);
// The engines whose plain timestamp types get a zoned time as the same
// instant in UTC (they would drop the zone, or refuse the value).
bool zones_to_utc(Dialect target);
// A zoned date and time for a column of a type that keeps no zone, on
// those engines: its instant in UTC ("2024-01-05 06:45:45"); else none.
std::optional<std::string> utc_text(Dialect target, Class target_class, std::string_view target_type,
                                    std::string_view value);
// The whole text is one finite number, safe to write bare.
bool plain_number(std::string_view text);
// The source default as the copy's default, or nothing when it can't carry over.
std::optional<std::string> translate_default(std::string_view def, Dialect source, Dialect target, Class cls);

// ---- The plan ----

inline constexpr std::uint64_t kPageRows = 5000;

struct CopyColumn {
    std::string source_name;
    std::string source_type;
    std::string target_name;
    std::string target_type;
    std::string default_;
    std::string comment;
    bool not_null = false;
    bool primary_key = false;
    bool auto_number = false;
    bool generated = false;  // SQL Server fills it: created, never written

    bool operator==(const CopyColumn&) const = default;
};

struct Paging {
    std::uint8_t mode = 0;  // 0 whole, 1 key ranges, 2 offset pages
    std::size_t key = 0;    // position of the key among the inserted columns (mode 1)
    bool operator==(const Paging&) const = default;
};

struct Steps {
    std::vector<std::string> create;
    std::vector<std::string> after;
    std::string drop;
    std::optional<std::pair<std::string, std::string>> identity_insert;  // on, off
};

struct Notes {
    std::vector<std::string> computed;          // server-filled columns written as plain ones
    std::vector<std::string> dropped_defaults;  // defaults left out
    std::vector<std::string> zone_dropped;      // times with a zone into a type without one
    bool operator==(const Notes&) const = default;
};

// An index of a collection made from a table.
struct MongoIndex {
    std::string name;
    std::vector<std::string> fields;  // ascending, in order
    bool unique = false;
    bool operator==(const MongoIndex&) const = default;
};

// The literal rules of a plan's inserted columns, worked out once so that
// a page of rows costs only the literals themselves.
struct LiteralRules {
    struct Column {
        std::string source_name;
        std::string target_type;
        Class source_class = Class::Text;  // as the column is read
        Class target_class = Class::Text;
    };
    Dialect target;
    std::vector<Column> columns;

    // One row of the inserted columns as literals; "column: why" on failure.
    std::expected<std::vector<std::string>, std::string> row(const std::vector<std::optional<std::string>>& row) const;
    std::expected<std::vector<std::string>, std::string> row(const db::Rows& rows, std::size_t at) const;

    // Whether the target's bulk path can take the rows' cells as they are
    // (cell_typed), standing for the same values as the literals: rows as
    // wide as the columns into an engine whose literals are plain values.
    bool cells_fit(std::size_t width) const;
    // One row as those cells, added to `out`; only when cells_fit. The cells
    // view the rows' text, or `held` for the values written otherwise.
    std::expected<void, std::string> cells(const db::Rows& rows, std::size_t at, std::vector<db::Cell>& out,
                                           std::deque<std::string>& held) const;
};

struct CopyPlan {
    std::string source_schema;
    std::string source_table;
    std::string target_schema;
    std::string target_table;
    std::vector<CopyColumn> columns;
    std::string comment;
    db::RelationDetails details;
    bool same_place = true;
    bool copy_rows = true;
    bool copy_indexes = true;
    bool copy_foreign_keys = true;
    bool copy_checks = true;
    Dialect source_dialect;
    Dialect target_dialect;

    // A plan for copying the table onto the same connection as "{}_copy".
    static CopyPlan make(Dialect source, std::string schema, std::string table, std::string comment,
                         db::RelationDetails details);

    std::vector<CopyColumn> translated_columns() const;
    table_designer::Design design() const;
    std::optional<std::string> problem() const;
    std::string object_name(std::string_view name) const;
    std::optional<std::vector<std::string>> mapped_all(const std::vector<std::string>& names) const;
    Notes notes() const;

    Paging paging() const;
    std::string page_sql(std::optional<std::string_view> key, std::uint64_t offset) const;
    std::string table_sql() const;
    // The target table's name as the database holds it (unquoted).
    std::string target_trimmed() const;

    std::vector<ddl::IndexSpec> index_specs() const;
    std::vector<ddl::KeySpec> foreign_keys_specs() const;
    std::expected<Steps, std::string> steps() const;
    std::expected<std::string, std::string> script() const;
    std::string insert_select() const;
    std::vector<std::string> insert_columns() const;
    std::expected<std::vector<std::string>, std::string> row_literals(
        const std::vector<std::optional<std::string>>& row) const;
    LiteralRules literal_rules() const;
    std::optional<std::string> oracle_blob_check() const;

    // ---- MongoDB ----
    // A row of the inserted columns as a document; "column: why" on failure.
    std::expected<mql::bson::Doc, std::string> row_document(const std::vector<std::optional<std::string>>& row) const;
    // A document as a row of the inserted columns (a missing field is NULL).
    std::vector<std::optional<std::string>> document_row(const mql::bson::Doc& document) const;
    std::vector<MongoIndex> mongo_indexes() const;
    std::string mongo_script() const;

private:
    std::vector<const CopyColumn*> inserted() const;
    ddl::Target target() const;
};

// ---- MongoDB values ----

// A cell as the BSON value of a field of that type name; `cls` is the class
// of the source column the cell was read from.
std::expected<mql::bson::Value, std::string> bson_value(std::string_view type, std::string_view text, Class cls);
// A field's value as a cell (nothing for null and undefined).
std::optional<std::string> field_text(const bson_value_t& value);

// ---- The job ----

// Shared by the job (counters, stage) and the copy window (stop); every
// start of a copy makes a fresh one.
struct Progress {
    std::atomic<std::uint64_t> rows_done{0};
    std::atomic<std::uint64_t> rows_total{0};
    std::atomic<bool> stop{false};
    // Called on the job's thread each time rows_done moves inside a page
    // (the window reads the counter on its own; tests hold the job here).
    std::function<void()> moved;

    void stage(std::string_view text);
    std::string stage() const;

private:
    mutable std::mutex m_;
    std::string stage_;
};

namespace failure {
struct NotMade {  // nothing of the copy is left
    std::string message;
};
struct LeftBehind {  // removing the unfinished copy failed too
    std::string message;
};
}  // namespace failure
using CopyFailure = std::variant<failure::NotMade, failure::LeftBehind>;
const std::string& message(const CopyFailure& f);
using CopyResult = std::expected<std::uint64_t, CopyFailure>;

inline constexpr std::string_view kStopped = "The copy was stopped";

using Cells = std::vector<std::optional<std::string>>;
// One page of the inserted columns, as the source's result holds it.
using Page = db::Rows;

// Reads the source a page at a time, looking at the stop request before
// each page. A failed call leaves it as it was.
struct Reader {
    std::uint8_t mode = 0;
    std::size_t key_index = 0;
    std::optional<std::string> last_key;
    std::optional<mql::bson::Value> last_id;
    std::uint64_t rows_read = 0;
    bool finished = false;

    explicit Reader(const CopyPlan& plan);
    // The next page of rows; nothing once the source is exhausted.
    asio::awaitable<std::expected<std::optional<Page>, std::string>> next(db::SessionHandle source, const CopyPlan& plan,
                                                                        const Progress& progress);
    // The next page of a collection's documents, unchanged.
    asio::awaitable<std::expected<std::optional<std::vector<mql::bson::Doc>>, std::string>> next_documents(
        db::SessionHandle source, const CopyPlan& plan, const Progress& progress);
};

// Carries out the plan between two open sessions (the same one twice when
// source and target are one connection and database).
asio::awaitable<CopyResult> run(db::SessionHandle source, db::SessionHandle target, CopyPlan plan,
                                std::shared_ptr<Progress> progress);
asio::awaitable<CopyResult> run_mongo(db::SessionHandle source, db::SessionHandle target, CopyPlan plan,
                                      std::shared_ptr<Progress> progress);
// run on sessions of the pool under `scope`; one session serves both sides
// when `one_session` is set. A session that can't be opened is NotMade.
asio::awaitable<CopyResult> run_pooled(db::Pool pool, config::ConnectionConfig source, std::string source_db,
                                       config::ConnectionConfig target, std::string target_db, CopyPlan plan,
                                       std::shared_ptr<Progress> progress, bool one_session,
                                       std::string scope = "copy");

// The plan with its foreign-key columns typed like the columns they refer to
// in the target.
asio::awaitable<CopyPlan> match_references(db::SessionHandle target, CopyPlan plan);
asio::awaitable<std::optional<std::string>> oracle_blobs_fit(db::SessionHandle source, const CopyPlan& plan);
asio::awaitable<void> count_rows(db::SessionHandle session, const CopyPlan& plan, Progress& progress);
asio::awaitable<std::expected<std::uint64_t, std::string>> copy_rows(db::SessionHandle source, db::SessionHandle target,
                                                                     const CopyPlan& plan, const Steps& steps,
                                                                     Progress& progress);

// What a copy in one place reports: the INSERT's own count of rows when the
// engine gives one, else the count taken before it.
std::optional<std::uint64_t> affected_rows(const db::QueryOutcome& outcome);

}  // namespace copy_table
