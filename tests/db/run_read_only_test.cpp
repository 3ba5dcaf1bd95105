// Read-only connections stay read-only whatever the script does: statements
// that would make the session writable are refused, the mode is set again
// before each run, and the embedded engines reach no file but their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "config.h"
#include "db/connect.h"
#include "db/duckdb.h"
#include "db/run.h"
#include "db/session.h"
#include "read_only.h"
#include "rt/asio.h"
#include "strutil.h"
#include "support/peers.h"
#include "support/wait.h"
#include "support/records.h"

using namespace db;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(ReadOnlyText, RefusesWhatMakesTheSessionWritable) {
    struct Case {
        Dialect dialect;
        const char* script;
        const char* named;  // the statement the refusal names; nullptr: allowed
    };
    const Case cases[] = {
        {Dialect::Postgres, "begin read write; insert into t values (1); commit", "begin read write"},
        {Dialect::Postgres, "BEGIN ISOLATION LEVEL SERIALIZABLE, READ /* x */ WRITE", "BEGIN ISOLATION LEVEL"},
        {Dialect::Postgres, "select 1;\nset default_transaction_read_only = off", "set default_transaction_read_only = off"},
        {Dialect::Postgres, "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE", "SET SESSION CHARACTERISTICS"},
        {Dialect::Postgres, "reset default_transaction_read_only", "reset default_transaction_read_only"},
        {Dialect::Postgres, "set \"transaction_read_only\" to off", "set \"transaction_read_only\""},
        {Dialect::Postgres, "select set_config('default_transaction_read_only', 'off', false)", "select set_config("},
        {Dialect::Postgres, "select pg_catalog.\"set_config\"('x', 'y', true)", "select pg_catalog"},
        {Dialect::Postgres, "do $b$ begin execute 'set default_transaction_read_only = off'; end $b$", "do $b$"},
        {Dialect::MySql, "SET SESSION TRANSACTION READ WRITE", "SET SESSION TRANSACTION READ WRITE"},
        {Dialect::MySql, "start transaction read write", "start transaction read write"},
        {Dialect::MySql, "SET @@session.transaction_read_only = 0", "SET @@session.transaction_read_only"},
        {Dialect::MySql, "set tx_read_only=0", "set tx_read_only=0"},
        {Dialect::MySql, "SET STATEMENT transaction_read_only=0 FOR INSERT INTO t VALUES (1)", "SET STATEMENT"},
        {Dialect::MySql, "PREPARE s FROM 'SET SESSION TRANSACTION READ WRITE'", "PREPARE s FROM"},
        // Asking for the setting, or naming the words as data, changes nothing.
        {Dialect::Postgres, "show default_transaction_read_only", nullptr},
        {Dialect::Postgres, "select current_setting('transaction_read_only')", nullptr},
        {Dialect::Postgres, "select * from pg_settings where name = 'default_transaction_read_only'", nullptr},
        {Dialect::Postgres, "begin read only; select 1; commit", nullptr},
        {Dialect::Postgres, "-- read write\nselect 'read write'", nullptr},
        {Dialect::MySql, "SELECT @@transaction_read_only, @@tx_read_only", nullptr},
        {Dialect::MySql, "SET SESSION TRANSACTION READ ONLY", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = read_only::refusal(c.script, c.dialect);
        if (!c.named) {
            EXPECT_EQ(r, std::nullopt);
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->starts_with(c.named)) << *r;
        EXPECT_TRUE(r->ends_with(" would make the session writable, and this connection is read-only")) << *r;
    }
}

// One connection of the engine named by the parameter: a peer server, or a
// file of its own for SQLite and DuckDB.
class ReadOnly : public ::testing::TestWithParam<std::string> {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;
    std::string table = "ro_run_" + GetParam();

    config::ConnectionConfig conf(bool read_only) const {
        const std::string& e = GetParam();
        config::ConnectionConfig c;
        if (e == "sqlite" || e == "duckdb") {
            c.id = "ro-file-" + e;
            c.driver = e == "sqlite" ? config::Driver::Sqlite : config::Driver::DuckDb;
            c.path = (tmp / "main.db").string();
            c.create_if_missing = !read_only;
            c.database.clear();
        } else {
            c = peers::record(peers::get(e), e == "postgres" ? config::Driver::Postgres : config::Driver::MariaDb,
                              "ro-" + e);
        }
        c.read_only = read_only;
        return c;
    }
    SessionHandle open(bool read_only) {
        auto c = conf(read_only);
        auto s = rt::block_on(runtime, db::connect(c, c.database));
        if (!s || !*s) throw std::runtime_error(s ? s->error().message : s.error());
        return std::make_shared<Session>(std::move(**s));
    }
    std::expected<QueryOutcome, DbError> run(const SessionHandle& h, std::string text) {
        auto r = rt::block_on(runtime, run_query(h, std::move(text), 100));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    std::string count(const SessionHandle& h, const std::string& of) {
        auto r = run(h, "SELECT count(*) FROM " + of);
        if (!r || !r->result) return "(failed)";
        return std::string(r->result->cell(0, 0).value_or("NULL"));
    }
    std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }
};

class ReadOnlyRun : public ReadOnly {};
class ReadOnlyFile : public ReadOnly {};

TEST_P(ReadOnlyRun, ScriptsCannotMakeTheSessionWritable) {
    auto rw = open(false);
    ASSERT_TRUE(run(rw, "DROP TABLE IF EXISTS " + table));
    ASSERT_TRUE(run(rw, "CREATE TABLE " + table + " (id INT)"));
    auto ro = open(true);
    const bool pg = GetParam() == "postgres";
    const std::string insert = "INSERT INTO " + table + " VALUES (1)";

    // The forms that undo the mode are refused before anything runs.
    std::vector<std::string> undo =
        pg ? std::vector<std::string>{"begin read write; " + insert + "; commit",
                                      "set default_transaction_read_only = off; " + insert,
                                      "select set_config('default_transaction_read_only', 'off', false); " + insert}
           : std::vector<std::string>{"SET SESSION TRANSACTION READ WRITE; " + insert,
                                      "SET SESSION transaction_read_only = 0; " + insert};
    for (const auto& script : undo) {
        SCOPED_TRACE(script);
        auto r = run(ro, script);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find("this connection is read-only"), std::string::npos) << r.error().message;
        EXPECT_EQ(count(rw, table), "0");
    }

    // A change the text check can't read is undone before the next run.
    std::string hidden = pg ? "do $$ begin execute 'set default_transaction_' || 'read_only = off'; end $$"
                            : "SET @m = CONCAT('SET SESSION TRANSACTION READ', ' ', 'WR', 'ITE'); PREPARE s FROM @m; "
                              "EXECUTE s; DEALLOCATE PREPARE s";
    ASSERT_TRUE(run(ro, hidden)) << hidden;
    auto r = run(ro, insert);
    ASSERT_FALSE(r);
    std::string said = strutil::ascii_lower(r.error().message);
    EXPECT_NE(said.find("read"), std::string::npos) << said;
    EXPECT_EQ(count(rw, table), "0");

    // Dry runs go through the same check.
    std::vector<std::string> dry_list{pg ? "set transaction read write" : "SET SESSION TRANSACTION READ WRITE"};
    auto dry = rt::block_on(runtime, dry_run(ro, dry_list, 10));
    ASSERT_TRUE(dry);
    ASSERT_FALSE(*dry);
    EXPECT_NE(dry->error().message.find("this connection is read-only"), std::string::npos);

    // Reads still run, and so does an explicit transaction that stays read-only.
    EXPECT_TRUE(run(ro, pg ? "begin; select 1; commit" : "START TRANSACTION; SELECT 1; COMMIT"));
    EXPECT_TRUE(run(ro, pg ? "show default_transaction_read_only" : "SELECT @@tx_read_only"));
    ASSERT_TRUE(run(rw, "DROP TABLE " + table));
}

INSTANTIATE_TEST_SUITE_P(Servers, ReadOnlyRun, ::testing::Values("postgres", "mariadb"),
                         [](const auto& info) { return info.param; });

// The embedded engines open a read-only file that reaches no other file.
TEST_P(ReadOnlyFile, ReachesNoOtherFile) {
    {
        auto rw = open(false);
        ASSERT_TRUE(run(rw, "CREATE TABLE t (id INT)"));
        ASSERT_TRUE(run(rw, "INSERT INTO t VALUES (1)"));
        // A second file of the user's that the read-only session must not reach.
        if (GetParam() == "sqlite") {
            ASSERT_TRUE(run(rw, "ATTACH " + quoted(tmp / "other.db") +
                                    " AS o; CREATE TABLE o.x (a); INSERT INTO o.x VALUES (7)"));
        }
    }
    std::ofstream(tmp / "secret.csv") << "a,b\n1,2\n";
    // The read-write database closes once the pool thread drops its last job.
    test_wait::within_a_minute([] { return duckdb::live_instances() == 0; });
    auto ro = open(true);

    const bool duck = GetParam() == "duckdb";
    // Each: the statement, and the file it must not create.
    std::vector<std::pair<std::string, fs::path>> refused;
    if (duck) {
        refused = {{"COPY (SELECT * FROM t) TO " + quoted(tmp / "out.csv"), tmp / "out.csv"},
                   {"SELECT * FROM read_csv(" + quoted(tmp / "secret.csv") + ")", {}},
                   {"ATTACH " + quoted(tmp / "other.duckdb") + " AS other (READ_WRITE); "
                    "CREATE TABLE other.x AS SELECT 1 AS a",
                    tmp / "other.duckdb"},
                   {"SET enable_external_access = true", {}}};
    } else {
        refused = {{"VACUUM INTO " + quoted(tmp / "copy.db"), tmp / "copy.db"},
                   {"ATTACH " + quoted(tmp / "other.db") + " AS o; SELECT a FROM o.x", {}}};
    }
    for (const auto& [sql, file] : refused) {
        SCOPED_TRACE(sql);
        auto r = run(ro, sql);
        EXPECT_FALSE(r);
        if (!file.empty()) {
            EXPECT_FALSE(fs::exists(file));
        }
    }
    EXPECT_EQ(count(ro, "t"), "1");
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFile, ::testing::Values("sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
