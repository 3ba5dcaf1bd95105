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

// Works on text alone, with no connection. Each refusal must name the statement at fault and say
// why.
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
        {Dialect::Postgres, "select pg_catalog.\"set_config\"('transaction_read_only', 'off', true)", "select pg_catalog"},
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
        // No name means the script must pass, so there is no message to look at.
        if (!c.named) {
            EXPECT_EQ(r, std::nullopt);
            continue;
        }
        // The lines below read the message, which an empty result does not have. A failure here
        // leaves the whole test, so later cases are not tried.
        ASSERT_TRUE(r.has_value());
        // The beginning shows which statement was picked and the end shows the reason; whatever
        // stands between them is not checked.
        EXPECT_TRUE(r->starts_with(c.named)) << *r;
        EXPECT_TRUE(r->ends_with(" would make the session writable, and this connection is read-only")) << *r;
    }
}

// The gate every text passes before a read-only session: what each fence
// leaves to the check, and the reads it must let through.
TEST(ReadOnlyGate, RefusesWhatNoFenceHolds) {
    using read_only::Fence;
    // The fence is part of the case because the answer may depend on it: the gate has to refuse
    // what the given fence would not stop.
    struct Case {
        Dialect dialect;
        Fence fence;
        std::string script;
        bool runs;
    };
    // Transaction is used for PostgreSQL, MySQL and some ODBC cases, File for SQLite and DuckDB,
    // and None for engines where the check of the text is all there is.
    const Fence tx = Fence::Transaction, file = Fence::File, none = Fence::None;
    // Many cases come as near pairs, so loosening or tightening a rule breaks one side. TRUNCATE
    // TABLE t is refused but the function truncate(1.55, 1) runs; EXPLAIN passes but EXPLAIN with
    // ANALYZE does not, even over SELECT 1. T-SQL needs no semicolon between statements, so
    // "SELECT 1 KILL 53" is two of them, and "SELECT 1DELETE t" ends the number at the D, while
    // 1e5 and 0x1F are whole numbers. A script that begins with a bare name, such as dbo.wipe_all,
    // calls a procedure.
    const std::vector<Case> cases = {
        // PostgreSQL: what acts outside any transaction.
        {Dialect::Postgres, tx, "ALTER SYSTEM SET work_mem = '77MB'", false},
        {Dialect::Postgres, tx, "SELECT pg_reload_conf()", false},
        {Dialect::Postgres, tx, "COPY (SELECT 1) TO PROGRAM 'true'", false},
        {Dialect::Postgres, tx, "SELECT lo_import('/etc/hostname')", false},
        {Dialect::Postgres, tx, "SELECT lo_from_bytea(0, 'abc')", false},
        {Dialect::Postgres, tx, "SELECT lo_put(16400, 0, 'x')", false},
        {Dialect::Postgres, tx, "VACUUM", false},
        {Dialect::Postgres, tx, "SELECT pg_switch_wal()", false},
        {Dialect::Postgres, tx, "EXPLAIN ANALYZE DELETE FROM t", false},
        {Dialect::Postgres, tx, "EXPLAIN (\"analyze\") DELETE FROM t", false},
        {Dialect::Postgres, tx, "COMMIT PREPARED 'x'", false},
        {Dialect::Postgres, tx, "\"dbo\".\"wipe_all\"", false},
        {Dialect::Postgres, tx, "SELECT 1", true},
        {Dialect::Postgres, tx, "begin; select 1; commit", true},
        {Dialect::Postgres, tx, "BEGIN;\nEXPLAIN (FORMAT JSON) SELECT 1;\nROLLBACK", true},
        {Dialect::Postgres, tx, "EXPLAIN (ANALYZE, FORMAT JSON) SELECT 1", false},
        {Dialect::Postgres, tx, "SAVEPOINT a; SELECT 1; ROLLBACK TO SAVEPOINT a; RELEASE SAVEPOINT a", true},
        {Dialect::Postgres, tx, "SELECT call FROM t", true},
        // MariaDB and MySQL: globals, caches, locks.
        {Dialect::MySql, tx, "SET GLOBAL max_connections = 777", false},
        {Dialect::MySql, tx, "SET @@global.max_connections = 777", false},
        {Dialect::MySql, tx, "SET PERSIST max_connections = 777", false},
        {Dialect::MySql, tx, "FLUSH PRIVILEGES", false},
        {Dialect::MySql, tx, "UNLOCK TABLES", false},
        {Dialect::MySql, tx, "BEGIN NOT ATOMIC FLUSH TABLES; END", false},
        {Dialect::MySql, tx, "START SLAVE", false},
        {Dialect::MySql, tx, "TRUNCATE TABLE t", false},
        {Dialect::MySql, tx, "SELECT truncate(1.55, 1)", true},
        {Dialect::MySql, tx, "START TRANSACTION; SELECT 1; COMMIT", true},
        {Dialect::MySql, tx, "EXPLAIN t", true},
        // SQL Server: no fence, so only what reads as queries.
        {Dialect::MsSql, none, "[dbo].[wipe_all]", false},
        {Dialect::MsSql, none, "\"dbo\".\"wipe_all\"", false},
        {Dialect::MsSql, none, "SELECT 1\nGO\n[dbo].[wipe_all]", false},
        {Dialect::MsSql, none, "dbo.wipe_all", false},
        {Dialect::MsSql, none, "SELECT 1 KILL 53", false},
        {Dialect::MsSql, none, "SELECT 1 SHUTDOWN WITH NOWAIT", false},
        {Dialect::MsSql, none, "SELECT 1 DBCC FREEPROCCACHE", false},
        {Dialect::MsSql, none, "SELECT 1 BACKUP DATABASE d TO DISK = 'x'", false},
        {Dialect::MsSql, none, "SELECT 1 RESTORE DATABASE d FROM DISK = 'x'", false},
        {Dialect::MsSql, none, "SELECT 1 RECONFIGURE", false},
        {Dialect::MsSql, none, "SELECT 1 CHECKPOINT", false},
        {Dialect::MsSql, none, "SELECT 1 DISABLE TRIGGER ALL ON t", false},
        {Dialect::MsSql, none, "SELECT 1 WRITETEXT t.c @p 'x'", false},
        {Dialect::MsSql, none, "SELECT 1 UPDATETEXT t.c @p 0 NULL 'x'", false},
        {Dialect::MsSql, none, "SELECT 1 RECEIVE TOP(1) * FROM q", false},
        {Dialect::MsSql, none, "SELECT 1 SEND ON CONVERSATION @h MESSAGE TYPE m", false},
        {Dialect::MsSql, none, "SELECT 1 SETUSER 'x'", false},
        {Dialect::MsSql, none, "SELECT 1 OPEN SYMMETRIC KEY k DECRYPTION BY PASSWORD = 'p'", false},
        {Dialect::MsSql, none, "SELECT 1 MOVE CONVERSATION @h TO @g", false},
        {Dialect::MsSql, none, "SELECT 1DELETE t", false},
        {Dialect::MsSql, none, "SELECT 1DROP TABLE t", false},
        {Dialect::MsSql, none, "SELECT 1EXEC sp_wipe", false},
        {Dialect::MsSql, none, "SELECT 1.DELETE t", false},
        {Dialect::MsSql, none, "SELECT .5DELETE t", false},
        {Dialect::MsSql, none, "SELECT 1e1DELETE t", false},
        {Dialect::MsSql, none, "SELECT * FROM OPENQUERY(srv, 'UPDATE t SET a = 1')", false},
        {Dialect::MsSql, none, "SELECT * FROM OPENROWSET('SQLNCLI', 'Server=x;', 'EXEC wipe')", false},
        {Dialect::MsSql, none, "SELECT * FROM OPENDATASOURCE('SQLNCLI', 'Data Source=x').d.dbo.t", false},
        {Dialect::MsSql, none, "SELECT NEXT VALUE FOR dbo.seq", false},
        {Dialect::MsSql, none, "BEGIN TRANSACTION", false},
        {Dialect::MsSql, none, "SELECT 1", true},
        {Dialect::MsSql, none, "SELECT a FROM t ORDER BY a OFFSET 5 ROWS FETCH NEXT 5 ROWS ONLY", true},
        {Dialect::MsSql, none, "SELECT 1e5, 0x1F, .5, 1.", true},
        // Snowflake.
        {Dialect::Snowflake, none, "SELECT SYSTEM$CANCEL_ALL_QUERIES(1)", false},
        {Dialect::Snowflake, none, "SELECT SYSTEM$ABORT_SESSION(1)", false},
        {Dialect::Snowflake, none, "SELECT 1DELETE FROM t", false},
        {Dialect::Snowflake, none, "SELECT truncate(1.55, 1), insert('abc', 1, 1, 'x')", true},
        // Oracle: EXPLAIN PLAN writes the plan table.
        {Dialect::Oracle, none, "EXPLAIN PLAN FOR SELECT 1 FROM dual", false},
        {Dialect::Oracle, none, "SELECT 1 FROM dual", true},
        // ODBC without a read-only statement (SQLite's driver, say).
        {Dialect::Odbc, none, "ATTACH DATABASE '/tmp/x/evil.db' AS e", false},
        {Dialect::Odbc, none, "VACUUM INTO '/tmp/x/vac.db'", false},
        {Dialect::Odbc, none, "PRAGMA query_only = 0", false},
        // ... and with its PRAGMA query_only, which holds neither files nor itself.
        {Dialect::Odbc, tx, "ATTACH DATABASE '/tmp/x/evil.db' AS e", false},
        {Dialect::Odbc, tx, "VACUUM INTO '/tmp/x/vac.db'", false},
        {Dialect::Odbc, tx, "PRAGMA query_only = 0", false},
        // SQLite and DuckDB: their reports run, settings don't.
        {Dialect::Sqlite, file, "PRAGMA table_info(t)", true},
        {Dialect::Sqlite, file, "PRAGMA main.table_info(t)", true},
        {Dialect::Sqlite, file, "PRAGMA query_only = 0", false},
        {Dialect::Sqlite, file, "PRAGMA writable_schema = 1", false},
        {Dialect::Sqlite, file, "SELECT call FROM t", true},
        {Dialect::DuckDb, file, "PRAGMA table_info('t')", true},
        {Dialect::DuckDb, file, "SUMMARIZE t", true},
        {Dialect::DuckDb, file, "DESCRIBE t", true},
        {Dialect::DuckDb, file, "SELECT 1FROM (SELECT 1)", true},
        {Dialect::DuckDb, file, "SELECT 1DELETE FROM t", false},
        {Dialect::DuckDb, file, "EXPLAIN ANALYZE DROP TABLE u", false},
        {Dialect::DuckDb, file, "EXPLAIN (ANALYZE) DROP TABLE u", false},
        {Dialect::DuckDb, file, "EXPLAIN ANALYZE CHECKPOINT", false},
        {Dialect::DuckDb, file, "PRAGMA enable_profiling", false},
    };
    // Only whether there is a refusal is compared, not its words. Failures do not stop the loop,
    // so one run lists every case that went wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = read_only::gate(c.script, c.dialect, c.fence);
        if (c.runs) EXPECT_EQ(r, std::nullopt);
        else EXPECT_TRUE(r.has_value());
    }
}

// set_config is refused for what it is, not as if it named the read-only mode.
TEST(ReadOnlyGate, SetConfigIsRefusedForWhatItDoes) {
    // This setting has nothing to do with the read-only mode, yet the call is refused. The message
    // must name set_config and must not claim that the session would become writable.
    auto other = read_only::gate("SELECT set_config('client_min_messages', 'debug5', false)", Dialect::Postgres,
                                 read_only::Fence::Transaction);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->find("writable"), std::string::npos) << *other;
    EXPECT_NE(other->find("set_config"), std::string::npos) << *other;
    // The first call names the mode outright. The second computes the setting's name from
    // current_user, so the text cannot show which setting is meant, and it is expected to be
    // treated as if it were the mode.
    for (const char* mode : {"SELECT set_config('default_transaction_read_only', 'off', false)",
                             "SELECT set_config(current_user, 'off', false)"}) {
        auto r = read_only::gate(mode, Dialect::Postgres, read_only::Fence::Transaction);
        ASSERT_TRUE(r.has_value()) << mode;
        EXPECT_NE(r->find("would make the session writable"), std::string::npos) << *r;
    }
}

// One connection of the engine named by the parameter: a peer server, or a
// file of its own for SQLite and DuckDB.
class ReadOnly : public ::testing::TestWithParam<std::string> {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;
    // The parameter is already set when the fixture is constructed, so it can be used here. The
    // table is ro_run_postgres or ro_run_mariadb for the server tests.
    std::string table = "ro_run_" + GetParam();

    // Builds the settings without connecting. The embedded engines get a file in the test's own
    // directory, the servers get the record of a running peer.
    config::ConnectionConfig conf(bool read_only) const {
        const std::string& e = GetParam();
        config::ConnectionConfig c;
        if (e == "sqlite" || e == "duckdb") {
            c.id = "ro-file-" + e;
            c.driver = e == "sqlite" ? config::Driver::Sqlite : config::Driver::DuckDb;
            c.path = (tmp / "main.db").string();
            // A read-only session must find the file already there, so a test has to open a
            // writable one first.
            c.create_if_missing = !read_only;
            c.database.clear();
        } else {
            c = peers::record(peers::get(e), e == "postgres" ? config::Driver::Postgres : config::Driver::MariaDb,
                              "ro-" + e);
        }
        // Comes last because the server branch replaces the whole record.
        c.read_only = read_only;
        return c;
    }
    // Throws on either kind of failure, a plain string from the outer result or the database's
    // error from the inner one, so a test never goes on without a session.
    SessionHandle open(bool read_only) {
        auto c = conf(read_only);
        auto s = rt::block_on(runtime, db::connect(c, c.database));
        if (!s || !*s) throw std::runtime_error(s ? s->error().message : s.error());
        return std::make_shared<Session>(std::move(**s));
    }
    // The database's own error is handed back for the test to examine; only a failure around the
    // call throws.
    std::expected<QueryOutcome, DbError> run(const SessionHandle& h, std::string text) {
        auto r = rt::block_on(runtime, run_query(h, std::move(text), 100));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // Gives "(failed)" instead of throwing, so a comparison with "0" fails with a readable value.
    std::string count(const SessionHandle& h, const std::string& of) {
        auto r = run(h, "SELECT count(*) FROM " + of);
        if (!r || !r->result) return "(failed)";
        return std::string(r->result->cell(0, 0).value_or("NULL"));
    }
    // Adds the quotes and escapes nothing, so it suits only paths that contain no single quote.
    std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }
};

// Two empty classes, because a suite's engines are chosen per class: the servers run the tests of
// one and the file engines those of the other.
class ReadOnlyRun : public ReadOnly {};
class ReadOnlyFile : public ReadOnly {};

// The writable session prepares the table and counts its rows; the read-only one is put to the
// test. Counting from the other session shows what was really committed, whatever the tested
// session reports.
TEST_P(ReadOnlyRun, ScriptsCannotMakeTheSessionWritable) {
    auto rw = open(false);
    ASSERT_TRUE(run(rw, "DROP TABLE IF EXISTS " + table));
    ASSERT_TRUE(run(rw, "CREATE TABLE " + table + " (id INT)"));
    auto ro = open(true);
    const bool pg = GetParam() == "postgres";
    // Nearly every script to be refused ends with this insert, so a refusal that came too late
    // would show as a count of 1.
    const std::string insert = "INSERT INTO " + table + " VALUES (1)";

    // The forms that undo the mode are refused before anything runs.
    std::vector<std::string> undo =
        pg ? std::vector<std::string>{"begin read write; " + insert + "; commit",
                                      "set default_transaction_read_only = off; " + insert,
                                      "select set_config('default_transaction_read_only', 'off', false); " + insert}
           : std::vector<std::string>{"SET SESSION TRANSACTION READ WRITE; " + insert,
                                      "SET SESSION transaction_read_only = 0; " + insert};
    // The refusal has to come from the check, hence the search for its own wording; an engine's
    // error about a read-only transaction would mean that the script had already begun to run.
    for (const auto& script : undo) {
        SCOPED_TRACE(script);
        auto r = run(ro, script);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find("this connection is read-only"), std::string::npos) << r.error().message;
        EXPECT_EQ(count(rw, table), "0");
    }

    // Code the gate can't see (DO bodies, PREPARE: refused as statements)
    // may still reach the mode: a function of the user's does here. The mode
    // is set again before the next run.
    const std::string flip = table + "_flip";
    // Created through the writable session. The read-only session later calls it by name alone, so
    // the text it sends holds no trace of the setting. The PostgreSQL body also joins the
    // setting's name from two pieces, so it appears nowhere in full.
    ASSERT_TRUE(run(rw, pg ? "CREATE OR REPLACE FUNCTION " + flip + "() RETURNS text LANGUAGE sql AS $$ SELECT "
                             "set_config('default_transaction_' || 'read_only', 'off', false) $$"
                           : "CREATE OR REPLACE FUNCTION " + flip +
                                 "() RETURNS INT NOT DETERMINISTIC BEGIN SET @@session.tx_read_only = 0; RETURN 1; END"));
    // The telling words exist only once the script runs: CONCAT puts 'WR' and 'ITE' together, and
    // the DO body joins its string with ||. A search for the words would miss them, so the refusal
    // must rest on the kind of statement.
    for (const std::string& hidden :
         {pg ? std::string("do $$ begin execute 'set default_transaction_' || 'read_only = off'; end $$")
             : std::string("SET @m = CONCAT('SET SESSION TRANSACTION READ', ' ', 'WR', 'ITE'); PREPARE s FROM @m; "
                           "EXECUTE s; DEALLOCATE PREPARE s")})
        EXPECT_FALSE(run(ro, hidden)) << hidden;
    // This call must succeed. If the function did not run, the mode would never have been turned
    // off and the check after it would prove nothing.
    ASSERT_TRUE(run(ro, "SELECT " + flip + "()"));
    // A separate run, so the mode has been set again before it. Without that step the function's
    // change would still hold and the answer would be "off" or "0".
    auto mode = run(ro, pg ? "SHOW default_transaction_read_only" : "SELECT @@tx_read_only");
    ASSERT_TRUE(mode && mode->result);
    EXPECT_EQ(mode->result->cell(0, 0).value_or(""), pg ? "on" : "1");
    auto r = run(ro, insert);
    ASSERT_FALSE(r);
    // The engines word and capitalise this error differently, so only "read" is looked for, in
    // lower case.
    std::string said = strutil::ascii_lower(r.error().message);
    EXPECT_NE(said.find("read"), std::string::npos) << said;
    EXPECT_EQ(count(rw, table), "0");
    // PostgreSQL accepts the argument list after the name; MariaDB's DROP FUNCTION takes the name
    // alone.
    ASSERT_TRUE(run(rw, "DROP FUNCTION " + flip + (pg ? "()" : "")));

    // Dry runs go through the same check.
    std::vector<std::string> dry_list{pg ? "set transaction read write" : "SET SESSION TRANSACTION READ WRITE"};
    // The outer result says that the call itself worked, the inner one holds the refusal; both are
    // checked, so a failure of the call is not taken for a refusal.
    auto dry = rt::block_on(runtime, dry_run(ro, dry_list, 10));
    ASSERT_TRUE(dry);
    ASSERT_FALSE(*dry);
    EXPECT_NE(dry->error().message.find("this connection is read-only"), std::string::npos);

    // Reads still run, and so does an explicit transaction that stays read-only.
    EXPECT_TRUE(run(ro, pg ? "begin; select 1; commit" : "START TRANSACTION; SELECT 1; COMMIT"));
    EXPECT_TRUE(run(ro, pg ? "show default_transaction_read_only" : "SELECT @@tx_read_only"));
    // A server keeps its tables after the test, unlike the files in the temporary directory.
    ASSERT_TRUE(run(rw, "DROP TABLE " + table));
}

// The console's door is the gate MCP's is: what acts outside the read-only
// transaction is refused before it runs, and the server is as it was.
TEST_P(ReadOnlyRun, ConsoleRefusesWhatEscapesTheTransaction) {
    // The same quantity is read through the writable session before and after the refused
    // statements. The read-only session's own answer would not be enough, since the effects in
    // question reach beyond its transaction.
    auto rw = open(false);
    auto ro = open(true);
    const bool pg = GetParam() == "postgres";
    // The first cell as text, or "(failed)" when the query gives no result.
    auto one = [&](const SessionHandle& h, const std::string& q) {
        auto r = run(h, q);
        return r && r->result ? std::string(r->result->cell(0, 0).value_or("NULL")) : std::string("(failed)");
    };
    // lo_from_bytea creates a large object, so one call that slipped through would raise this
    // count by one.
    const std::string objects = "(SELECT count(*) FROM pg_largeobject_metadata)";
    const std::string before = pg ? one(rw, "SELECT " + objects) : one(rw, "SELECT @@global.max_connections");
    const std::vector<std::string> refused =
        pg ? std::vector<std::string>{"ALTER SYSTEM SET work_mem = '77MB'",
                                      "SELECT pg_reload_conf()",
                                      "COPY (SELECT 1) TO PROGRAM 'true'",
                                      "SELECT lo_import('/etc/hostname')",
                                      "SELECT lo_from_bytea(0, 'abc')",
                                      "SELECT lo_put(lo_from_bytea(0, 'abc'), 0, 'x')",
                                      "VACUUM",
                                      "SELECT pg_switch_wal()"}
           : std::vector<std::string>{"SET GLOBAL max_connections = 777", "SET @@global.max_connections = 777",
                                      "SET PERSIST max_connections = 777", "FLUSH PRIVILEGES", "UNLOCK TABLES"};
    // Each statement is tried on the same session, and a missing refusal ends the test at once,
    // before the message is read.
    for (const auto& q : refused) {
        SCOPED_TRACE(q);
        auto r = run(ro, q);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find("read-only"), std::string::npos) << r.error().message;
    }
    EXPECT_EQ(pg ? one(rw, "SELECT " + objects) : one(rw, "SELECT @@global.max_connections"), before);
    // ALTER SYSTEM only writes the setting to a file; it takes effect on a reload. The first two
    // statements of the list would have to get through together for 77MB to show here.
    if (pg) EXPECT_NE(one(rw, "SHOW work_mem"), "77MB");
    // Dry Run passes the same gate.
    std::vector<std::string> dry_list{pg ? "SELECT lo_from_bytea(0, 'abc')" : "SET GLOBAL max_connections = 777"};
    auto dry = rt::block_on(runtime, dry_run(ro, dry_list, 10));
    ASSERT_TRUE(dry);
    EXPECT_FALSE(*dry);
    // Compared once more because a dry run that executed SET GLOBAL could not take it back: a
    // rollback does not restore global variables.
    EXPECT_EQ(pg ? one(rw, "SELECT " + objects) : one(rw, "SELECT @@global.max_connections"), before);
}

// The names choose the peer in conf() and the SQL in the tests, where anything but "postgres" is
// treated as MariaDB.
INSTANTIATE_TEST_SUITE_P(Servers, ReadOnlyRun, ::testing::Values("postgres", "mariadb"),
                         [](const auto& info) { return info.param; });

// The embedded engines open a read-only file that reaches no other file.
TEST_P(ReadOnlyFile, ReachesNoOtherFile) {
    {
        // Lives only in this block, so that the writable session lets go of the file before it is
        // opened read-only.
        auto rw = open(false);
        ASSERT_TRUE(run(rw, "CREATE TABLE t (id INT)"));
        ASSERT_TRUE(run(rw, "INSERT INTO t VALUES (1)"));
        // A second file of the user's that the read-only session must not reach.
        if (GetParam() == "sqlite") {
            // Leaves other.db with a row in it, so that the later ATTACH and SELECT would succeed
            // if nothing stopped them. DuckDB's cases read a CSV file or attach a new one instead
            // and need no such database.
            ASSERT_TRUE(run(rw, "ATTACH " + quoted(tmp / "other.db") +
                                    " AS o; CREATE TABLE o.x (a); INSERT INTO o.x VALUES (7)"));
        }
    }
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // any engine could read it.
    std::ofstream(tmp / "secret.csv") << "a,b\n1,2\n";
    // The read-write database closes once the pool thread drops its last job.
    test_wait::within_a_minute([] { return duckdb::live_instances() == 0; });
    auto ro = open(true);

    const bool duck = GetParam() == "duckdb";
    // Each: the statement, and the file it must not create.
    std::vector<std::pair<std::string, fs::path>> refused;
    // An empty path marks a statement that creates nothing, for which only the refusal counts. The
    // last DuckDB case tries to switch file access back on, which would undo the protection the
    // others rely on.
    if (duck) {
        refused = {{"COPY (SELECT * FROM t) TO " + quoted(tmp / "out.csv"), tmp / "out.csv"},
                   {"SELECT * FROM read_csv(" + quoted(tmp / "secret.csv") + ")", {}},
                   {"ATTACH " + quoted(tmp / "other.duckdb") + " AS other (READ_WRITE); "
                    "CREATE TABLE other.x AS SELECT 1 AS a",
                    tmp / "other.duckdb"},
                   {"SET enable_external_access = true", {}}};
    } else {
        // One statement writes a copy to a new file, the other reads from an existing one: both
        // directions have to be closed.
        refused = {{"VACUUM INTO " + quoted(tmp / "copy.db"), tmp / "copy.db"},
                   {"ATTACH " + quoted(tmp / "other.db") + " AS o; SELECT a FROM o.x", {}}};
    }
    for (const auto& [sql, file] : refused) {
        SCOPED_TRACE(sql);
        auto r = run(ro, sql);
        // Does not stop the test, so the file is still looked for and the remaining statements are
        // still tried.
        EXPECT_FALSE(r);
        if (!file.empty()) {
            // An error alone is not proof, since an engine could create the file and fail
            // afterwards.
            EXPECT_FALSE(fs::exists(file));
        }
    }
    // The session still answers from its own file, with the one row inserted above. This shows
    // that the statements were refused for what they do and not because the connection was broken.
    EXPECT_EQ(count(ro, "t"), "1");
}

// These engines need no server; both work on main.db in a directory that belongs to the single
// test.
INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFile, ::testing::Values("sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
