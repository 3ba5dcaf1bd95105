// Text reaches an engine's runner only as a gate::Text, and nothing outside
// the gate makes one from a string: checked where it is decided, when this
// file compiles. A string overload of a runner, or a public way to make a
// Text or an Admitted, stops the build here.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/duckdb.h"
#include "db/gate.h"
#include "db/mongo.h"
#include "db/mssql.h"
#include "db/mysql.h"
#include "db/odbc.h"
#include "db/oracle.h"
#include "db/postgres.h"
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

}  // namespace
