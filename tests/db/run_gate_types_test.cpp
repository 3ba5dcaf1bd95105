// Text reaches an engine's runner only as a gate::Text, and statements its
// write functions only as gate::Writes (or under a gate::Writer), and
// nothing outside the gate makes either from a string: checked where it is
// decided, when this file compiles. A string overload of a runner or a
// write function, or a public way to make a Text, an Admitted, a Writes or
// a Writer, stops the build here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/duckdb.h"
#include "db/gate.h"
#include "db/mongo.h"
#include "db/mssql.h"
#include "db/mysql.h"
#include "db/mysql_load.h"
#include "db/odbc.h"
#include "db/oracle.h"
#include "db/postgres.h"
#include "db/run_batches.h"
#include "db/snowflake.h"
#include "db/sqlite.h"

namespace {

using db::gate::Admitted;
using db::gate::Text;

static_assert(!std::is_constructible_v<Text, std::string>);
static_assert(!std::is_constructible_v<Text, const char*>);
static_assert(!std::is_constructible_v<Admitted, const db::Session&, std::vector<std::string>>);

// Found by argument-dependent lookup in each engine's namespace; each
// engine's runners take a Text, so the first check of each line holds for
// the right reason.
template <class S, class T>
concept Runs = requires(S& s, T t, std::size_t n) { run_query(s, t, n); };
template <class S, class L>
concept DryRuns = requires(S& s, L list, std::size_t n) { dry_run(s, list, n); };

template <class S>
constexpr bool only_texts = Runs<S, Text> && !Runs<S, std::string> && !Runs<S, const char*> &&
                            DryRuns<S, db::gate::Texts> && !DryRuns<S, std::vector<std::string>>;

static_assert(only_texts<db::postgres::PgSession>);
static_assert(only_texts<db::mysql::MySession>);
static_assert(only_texts<db::sqlite::LiteSession>);
static_assert(only_texts<db::duckdb::DuckSession>);
static_assert(only_texts<db::odbc::OdbcSession>);
static_assert(only_texts<db::snowflake::SfSession>);
static_assert(only_texts<db::mssql::MsSession>);
static_assert(Runs<db::mongo::MongoSession, Text> && !Runs<db::mongo::MongoSession, std::string>);

template <class T>
concept OracleRuns = requires(db::oracle::OraSession& s, T t) {
    db::oracle::run_script(s, t, std::size_t{1}, true);
    db::oracle::run_script_read_only(s, t, std::size_t{1});
};
static_assert(OracleRuns<Text> && !OracleRuns<std::string>);
static_assert(DryRuns<db::oracle::OraSession, db::gate::Texts> &&
              !DryRuns<db::oracle::OraSession, std::vector<std::string>>);

template <class T>
concept SqliteRuns = requires(sqlite3* db, T t) { db::sqlite::run_script_blocking(db, t, std::size_t{1}); };
static_assert(SqliteRuns<Text> && !SqliteRuns<std::string> && !SqliteRuns<std::string_view>);

// The write side: only the gate makes the right to write.
using db::gate::Writer;
using db::gate::Writes;
using Strings = std::vector<std::string>;

static_assert(std::is_same_v<decltype(db::gate::admit_writes(std::declval<const db::Session&>(), Strings{})),
                             std::expected<Writes, std::string>>);
static_assert(std::is_same_v<decltype(db::gate::admit_writer(std::declval<const db::Session&>())),
                             std::expected<Writer, std::string>>);
static_assert(std::is_move_constructible_v<Writes> && !std::is_constructible_v<Writes, Strings>);
static_assert(!std::is_constructible_v<Writes, std::initializer_list<std::string>>);
static_assert(!std::is_default_constructible_v<Writes>);
static_assert(std::is_move_constructible_v<Writer> && !std::is_default_constructible_v<Writer>);

using Progress = std::shared_ptr<std::atomic<std::uint64_t>>;

// Each engine's write functions, called with W where the statements go:
// true for Writes, false for a string list.
template <class W>
concept PgWrites = requires(db::postgres::PgSession s, W w, Progress p) {
    db::postgres::apply_updates(s, std::move(w));
    db::postgres::run_in_transaction(s, std::move(w), p);
};
static_assert(PgWrites<Writes> && !PgWrites<Strings>);
// Nor a list written in place.
template <class S>
concept PgTakesList = requires(S s) {
    db::postgres::apply_updates(s, {std::string("DELETE FROM t")});
};
static_assert(!PgTakesList<db::postgres::PgSession>);

template <class W>
concept SqliteWrites = requires(db::sqlite::LiteSession s, sqlite3* db, W w, Progress p, std::string n) {
    db::sqlite::apply_updates(s, std::move(w));
    db::sqlite::run_in_transaction(s, std::move(w), p);
    db::sqlite::run_rebuild(s, n, n, std::move(w));
    db::sqlite::apply_updates_blocking(db, w);
    db::sqlite::run_in_transaction_blocking(db, w, p.get());
    db::sqlite::run_rebuild_blocking(db, n, n, w);
};
static_assert(SqliteWrites<Writes> && !SqliteWrites<Strings>);

template <class W>
concept DuckWrites = requires(db::duckdb::DuckSession s, duckdb_connection c, W w, Progress p) {
    db::duckdb::apply_updates(s, std::move(w));
    db::duckdb::run_in_transaction(s, std::move(w), p);
    db::duckdb::apply_updates_blocking(c, w);
    db::duckdb::run_in_transaction_blocking(c, w, p.get());
};
static_assert(DuckWrites<Writes> && !DuckWrites<Strings>);

template <class W>
concept MySqlWrites = requires(db::mysql::MySession s, W w, db::RowLoad rows, db::RowStream stream, Progress p) {
    db::mysql::apply_edits(s, std::move(w), true);
    db::mysql::load(s, std::move(w), rows, p, db::Between{});
    db::mysql::load(s, std::move(w), stream, p, db::Between{});
};
static_assert(MySqlWrites<Writes> && !MySqlWrites<Strings>);

template <class W>
concept OdbcWrites = requires(db::odbc::OdbcSession s, db::odbc::Inner& in, W w) {
    db::odbc::apply_updates(s, std::move(w), true);
    db::odbc::apply_updates_blocking(in, w, true);
};
static_assert(OdbcWrites<Writes> && !OdbcWrites<Strings>);

template <class W>
concept OthersWrite = requires(db::mssql::MsSession& ms, db::oracle::OraSession& ora, db::snowflake::SfSession& sf,
                               db::mongo::MongoSession& mongo, W w) {
    db::mssql::apply_updates(ms, std::move(w), true);
    db::oracle::apply_updates(ora, std::move(w), true);
    db::snowflake::apply_updates(sf, std::move(w), true);
    db::mongo::apply_updates(mongo, std::move(w));
};
static_assert(OthersWrite<Writes> && !OthersWrite<Strings>);

// The batch paths make their statements as they run: they take the
// gate's Writer beside the maker, and nothing runs them without one.
template <class... Right>
concept RunsBatches = requires(db::odbc::OdbcSession odbc, db::mssql::MsSession& ms, db::oracle::OraSession& ora,
                               db::snowflake::SfSession& sf, Right... right, db::NextBatch next, db::NextBatchInto into,
                               db::BatchTarget target) {
    db::odbc::apply_batches(odbc, std::move(right)..., next, db::Between{});
    db::mssql::apply_batches(ms, std::move(right)..., next, db::Between{});
    db::oracle::apply_batches(ora, std::move(right)..., next, db::Between{});
    db::snowflake::apply_batches(sf, std::move(right)..., target, into, db::Between{});
};
static_assert(RunsBatches<Writer> && !RunsBatches<>);

}  // namespace
