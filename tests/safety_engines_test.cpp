// The engines judge the concerns: each statement runs in a transaction that
// is rolled back, and what it did there must be what its concern says.
// PostgreSQL and MariaDB are the test peers (MariaDB's tables are made
// before the transaction, since its DDL commits); DuckDB runs in memory.
#include <duckdb.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config.h"
#include "safety.h"
#include "sql_effects.h"
#include "sql_lex.h"
#include "support/peers.h"

using config::Driver;

namespace {

// An engine as the cases use it: run a statement, read one value.
struct Engine {
    std::function<void(const std::string&)> exec;
    std::function<std::string(const std::string&)> value;
};

struct Case {
    const char* name;
    std::vector<std::string> setup;  // before the transaction
    std::vector<std::string> run;    // the statements judged, in the transaction
    std::string check;               // a query giving one value after them
    std::string want;                // that value
    std::vector<std::string> concerns;
};

std::vector<std::string> lines(const std::vector<std::string>& run, Driver d,
                               const std::optional<sql_lex::MySqlSession>& session) {
    std::string script;
    for (const auto& s : run) script += s + ";\n";
    std::vector<std::string> out;
    for (const auto& c : safety::concerns(script, d, session)) out.push_back(safety::describe(c));
    return out;
}

// session: the server as the reader knows it (MariaDB's version).
void judge(Engine& e, Driver d, const std::vector<Case>& cases, const std::string& begin,
           const std::optional<sql_lex::MySqlSession>& session = std::nullopt) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.run, d, session), c.concerns);
        for (const auto& s : c.setup) e.exec(s);
        e.exec(begin);
        for (const auto& s : c.run) e.exec(s);
        EXPECT_EQ(e.value(c.check), c.want);
        e.exec("ROLLBACK");
    }
}

const std::string kAll = "DELETE with no WHERE: it changes every row in gt";
const std::string kUnread = ": runs code the guard can't read";

TEST(SafetyEngines, Postgres) {
    auto pg = peers::get("postgres");
    std::string conninfo = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] +
                           " password=" + pg["password"] + " dbname=" + pg["database"];
    PGconn* conn = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    auto run = [&](const std::string& sql) {
        PGresult* r = PQexec(conn, sql.c_str());
        auto st = PQresultStatus(r);
        std::string value = st == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        if (st == PGRES_COPY_OUT) {  // COPY ... TO STDOUT: read the rows away
            char* row = nullptr;
            while (PQgetCopyData(conn, &row, 0) > 0) PQfreemem(row);
            PQclear(r);
            while ((r = PQgetResult(conn)) != nullptr && PQresultStatus(r) == PGRES_COMMAND_OK) PQclear(r);
        } else {
            EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
        }
        PQclear(r);
        return value;
    };
    Engine e{[&](const std::string& s) { run(s); }, run};
    const std::vector<std::string> table = {"DROP TABLE IF EXISTS gt", "CREATE TABLE gt (a int)",
                                            "INSERT INTO gt VALUES (1), (2)"};
    const std::string rows = "SELECT count(*) FROM gt";
    auto exists = [](std::string name) { return "SELECT count(*) FROM pg_class WHERE relname = '" + name + "'"; };
    const std::vector<Case> cases = {
        {"do block", table, {"DO $$ BEGIN DELETE FROM gt; END $$"}, rows, "0", {kAll}},
        {"copy of a delete", table, {"COPY (DELETE FROM gt RETURNING *) TO STDOUT"}, rows, "0", {kAll}},
        {"prepared delete", table, {"PREPARE gp AS DELETE FROM gt", "EXECUTE gp"}, rows, "0",
         {kAll, "EXECUTE" + kUnread}},
        {"procedure", {"DROP TABLE IF EXISTS gt", "CREATE TABLE gt (a int)", "INSERT INTO gt VALUES (1)",
                       "CREATE OR REPLACE PROCEDURE gproc() LANGUAGE sql AS $$ DELETE FROM gt $$"},
         {"CALL gproc()"}, rows, "0", {"CALL" + kUnread}},
        {"explain analyze create", {}, {"EXPLAIN ANALYZE CREATE TABLE gt2 AS SELECT 1"}, exists("gt2"), "1",
         {"CREATE: a schema change"}},
        {"select into", {}, {"SELECT 1 AS a INTO gt3"}, exists("gt3"), "1", {"SELECT INTO: a schema change"}},
        {"update only", table, {"UPDATE ONLY gt SET a = 7"}, "SELECT count(*) FROM gt WHERE a = 7", "2",
         {"UPDATE with no WHERE: it changes every row in gt"}},
        // The query of CREATE TABLE ... AS runs its WITH clause's changes.
        {"create table as", table, {"CREATE TABLE gt4 AS WITH d AS (DELETE FROM gt RETURNING *) SELECT * FROM d"},
         rows, "0", {kAll, "CREATE: a schema change"}},
        {"create temp table as", table,
         {"CREATE TEMP TABLE gt4 AS WITH d AS (UPDATE gt SET a = 7 RETURNING *) SELECT * FROM d"},
         "SELECT count(*) FROM gt WHERE a = 7", "2",
         {"UPDATE with no WHERE: it changes every row in gt", "CREATE: a schema change"}},
        {"explain analyze create table as", table,
         {"EXPLAIN ANALYZE CREATE TABLE gt4 AS WITH d AS (DELETE FROM gt RETURNING *) SELECT * FROM d"}, rows, "0",
         {kAll, "CREATE: a schema change"}},
        {"explain analyse", table, {"EXPLAIN ANALYSE DELETE FROM gt"}, rows, "0", {kAll}},
        {"copy from program", table, {"COPY gt FROM PROGRAM 'echo 5'"}, rows, "3",
         {"COPY FROM PROGRAM: it runs a command on the server"}},
        // A bare carriage return ends a line comment.
        {"comment ended by a carriage return", table, {"SELECT 1; -- x\rDELETE FROM gt"}, rows, "0", {kAll}},
        // Without standard_conforming_strings a backslash escapes the quote
        // in '...', so the DELETE stands outside the string.
        {"standard_conforming_strings off", table,
         {"SET LOCAL standard_conforming_strings = off", "SELECT 'a\\''; DELETE FROM gt; --'"}, rows, "0", {kAll}},
    };
    judge(e, Driver::Postgres, cases, "BEGIN");

    // A vertical tab is white space from PostgreSQL 16 on; the reader
    // takes both readings, and the server shows which one it has.
    EXPECT_EQ(lines({"\vDELETE FROM gt"}, Driver::Postgres, std::nullopt), std::vector<std::string>{kAll});
    for (const auto& s : table) run(s);
    {
        PGresult* r = PQexec(conn, "BEGIN; \vDELETE FROM gt");
        bool ran = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        run("ROLLBACK");
        EXPECT_EQ(ran, PQserverVersion(conn) >= 160000);
    }

    // Unicode-escape names: the server names the column, the reader must
    // name the same function, and the function check must see it.
    const std::vector<std::string> spellings = {
        R"(U&"pg\005fread\005ffile")",
        R"(u&"pg\+00005Fread\005Ffile")",
        R"(U&"pg!005fread!005ffile" UESCAPE '!')",
        R"(U&"pg#005fread#005ffile" /* c */ uescape '#')",
        R"(U&"pg_read_fil\0065")",
    };
    for (const std::string& name : spellings) {
        SCOPED_TRACE(name);
        PGresult* r = PQexec(conn, ("SELECT 1 AS " + name).c_str());
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        std::string server = PQfname(r, 0);
        PQclear(r);
        auto toks = sql_lex::tokens(name, Dialect::Postgres);
        ASSERT_EQ(toks.size(), 1u);
        EXPECT_EQ(sql_lex::unquote(toks[0].text(name)), server);
        EXPECT_EQ(sql_effects::escaping("SELECT " + name + "('PG_VERSION')", Dialect::Postgres),
                  "pg_read_file() reads the server's files");
        EXPECT_EQ(sql_effects::escaping("SELECT * FROM " + name + " ('PG_VERSION')", Dialect::Postgres),
                  "pg_read_file() reads the server's files");
    }
    run("DROP TABLE IF EXISTS gt");
    run("DROP PROCEDURE IF EXISTS gproc");
    PQfinish(conn);
}

TEST(SafetyEngines, MariaDb) {
    auto peer = peers::get("mariadb");
    MYSQL* m = mysql_init(nullptr);
    unsigned local_infile = 1;  // for LOAD DATA LOCAL
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    ASSERT_TRUE(mysql_real_connect(m, peer["host"].c_str(), peer["user"].c_str(), peer["password"].c_str(),
                                   peer["database"].c_str(), static_cast<unsigned>(peer.port()), nullptr,
                                   CLIENT_MULTI_RESULTS))
        << mysql_error(m);
    auto run = [&](const std::string& sql) {
        std::string value;
        EXPECT_EQ(mysql_real_query(m, sql.data(), sql.size()), 0) << sql << ": " << mysql_error(m);
        do {
            if (MYSQL_RES* res = mysql_store_result(m)) {
                if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0] && value.empty()) value = row[0];
                mysql_free_result(res);
            }
        } while (mysql_next_result(m) == 0);
        return value;
    };
    Engine e{[&](const std::string& s) { run(s); }, run};
    const std::vector<std::string> table = {"DROP TABLE IF EXISTS gt", "CREATE TABLE gt (a INT) ENGINE=InnoDB",
                                            "INSERT INTO gt VALUES (1), (2)"};
    const std::string rows = "SELECT count(*) FROM gt";
    const std::vector<Case> cases = {
        {"block", table, {"BEGIN NOT ATOMIC DELETE FROM gt; END"}, rows, "0", {kAll}},
        {"prepared", table, {"PREPARE gs FROM 'DELETE FROM gt'", "EXECUTE gs"}, rows, "0",
         {kAll, "EXECUTE" + kUnread}},
        {"execute immediate", table, {"EXECUTE IMMEDIATE 'DELETE FROM gt'"}, rows, "0", {kAll}},
        // A versioned comment the server's version doesn't reach is skipped,
        // the WHERE in it too.
        {"skipped versioned comment", table, {"DELETE FROM gt /*M!999999 WHERE a = 1 */"}, rows, "0", {kAll}},
        {"skipped mysql versioned comment", table, {"DELETE FROM gt /*!999999 WHERE a = 1 */"}, rows, "0", {kAll}},
        {"mysql 5.7 versioned comment", table, {"DELETE FROM gt /*!99999 WHERE a = 1 */"}, rows, "0", {kAll}},
        {"versioned comment that runs", table, {"DELETE FROM gt /*!50000 WHERE a = 1 */"}, rows, "1", {}},
        // A vertical tab and a form feed are white space; dashes and any
        // control character start a comment.
        {"vertical tab", table, {"\vDELETE FROM gt"}, rows, "0", {kAll}},
        {"form feed", table, {"\fDELETE\fFROM gt"}, rows, "0", {kAll}},
        {"dashes and a control character", table, {"DELETE FROM gt --\x01WHERE a = 1"}, rows, "0", {kAll}},
        {"dashes and delete", table, {"DELETE FROM gt --\x7FWHERE a = 1"}, rows, "0", {kAll}},
        {"dashes and a letter", table, {"DELETE FROM gt WHERE a = 2 --1"}, rows, "2", {}},
        // SET STATEMENT ... FOR runs the statement after FOR.
        {"set statement for delete", table, {"SET STATEMENT max_statement_time = 100 FOR DELETE FROM gt"}, rows, "0",
         {kAll}},
        {"set statement for update", table,
         {"SET STATEMENT max_statement_time = 100, sql_mode = 'ANSI' FOR UPDATE gt SET a = 5"},
         "SELECT count(*) FROM gt WHERE a = 5", "2", {"UPDATE with no WHERE: it changes every row in gt"}},
        {"set statement for truncate", table, {"SET STATEMENT max_statement_time = 100 FOR TRUNCATE gt"}, rows, "0",
         {"TRUNCATE: a schema change"}},
        {"set statement for drop", {"DROP TABLE IF EXISTS gu", "CREATE TABLE gu (a INT)"},
         {"SET STATEMENT max_statement_time = 100 FOR DROP TABLE gu"},
         "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = 'gu'", "0",
         {"DROP: a schema change"}},
        {"set statement for a filtered delete", table,
         {"SET STATEMENT max_statement_time = 100 FOR DELETE FROM gt WHERE a = 1"}, rows, "1", {}},
    };
    const sql_lex::MySqlSession server{.mariadb = true, .version = static_cast<std::uint32_t>(mysql_get_server_version(m))};
    judge(e, Driver::MariaDb, cases, "START TRANSACTION", server);
    // Without the session the reader takes the worst case: a WHERE in a
    // versioned comment never vouches for the statement.
    EXPECT_EQ(lines({"DELETE FROM gt /*!99999 WHERE a = 1 */"}, Driver::MariaDb, std::nullopt),
              std::vector<std::string>{kAll});
    // LOAD DATA inserts the file's rows into its table: a write, never
    // "other".
    {
        char file_template[] = "/tmp/quilvane-load-XXXXXX";
        int fd = mkstemp(file_template);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string file = file_template;
        std::ofstream(file) << "5\n6\n";
        for (const std::string& load :
             {"LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE gt",
              "LOAD DATA LOW_PRIORITY LOCAL INFILE '" + file + "' REPLACE INTO TABLE gt (a)"}) {
            SCOPED_TRACE(load);
            for (const auto& s : table) run(s);
            auto st = safety::read_statement(load, Dialect::MySql);
            ASSERT_TRUE(st);
            EXPECT_EQ(st->kind, safety::Kind::Insert);
            EXPECT_EQ(st->target, "gt");
            run(load);
            EXPECT_EQ(run(rows), "4");
        }
        std::filesystem::remove(file);
    }
    run("DROP TABLE IF EXISTS gt");
    run("DROP TABLE IF EXISTS gu");

    // A script written for the mysql client: the DELIMITER lines are not
    // sent, and the procedure goes whole, its DELETE with it, unrun.
    const std::string script =
        "DELIMITER $$\n"
        "CREATE PROCEDURE gdp() BEGIN SELECT 1; DELETE FROM gt; END$$\n"
        "DELIMITER ;\n"
        "SELECT count(*) FROM gt;\n";
    EXPECT_EQ(safety::concerns(script, Driver::MariaDb),
              (std::vector<safety::Concern>{safety::SchemaChange{"CREATE"}}));
    for (const auto& s : table) run(s);
    run("DROP PROCEDURE IF EXISTS gdp");
    std::vector<std::string_view> sent = sql_lex::statements(script, Dialect::MySql);
    ASSERT_EQ(sent.size(), 2u);
    for (std::string_view st : sent) run(std::string(st));
    EXPECT_EQ(run(rows), "2");
    run("CALL gdp()");
    EXPECT_EQ(run(rows), "0");
    run("DROP PROCEDURE IF EXISTS gdp");
    run("DROP TABLE IF EXISTS gt");
    mysql_close(m);
}

// SQLite runs a script statement by statement, as its adapter does.
TEST(SafetyEngines, Sqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    auto run = [&](const std::string& sql) {
        std::string value;
        const char* tail = sql.c_str();
        while (tail && *tail) {
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, tail, -1, &st, &tail), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
            if (!st) break;
            while (sqlite3_step(st) == SQLITE_ROW)
                if (value.empty() && sqlite3_column_text(st, 0))
                    value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        return value;
    };
    Engine e{[&](const std::string& s) { run(s); }, run};
    const std::vector<std::string> table = {"DROP TABLE IF EXISTS gt", "CREATE TABLE gt (a INT)",
                                            "INSERT INTO gt VALUES (1), (2)"};
    const std::vector<Case> cases = {
        // SQLite has no E'...': e is a name and the backslash an ordinary
        // character of the string after it.
        {"no escape strings", table, {"SELECT e'\\' FROM (SELECT 1 AS e); DELETE FROM gt; --'"},
         "SELECT count(*) FROM gt", "0", {kAll}},
    };
    judge(e, Driver::Sqlite, cases, "BEGIN");
    sqlite3_close(db);
}

TEST(SafetyEngines, DuckDb) {
    duckdb_database db;
    duckdb_connection con;
    ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
    ASSERT_EQ(duckdb_connect(db, &con), DuckDBSuccess);
    auto run = [&](const std::string& sql) {
        duckdb_result res;
        bool ok = duckdb_query(con, sql.c_str(), &res) == DuckDBSuccess;
        EXPECT_TRUE(ok) << sql << ": " << duckdb_result_error(&res);
        std::string value;
        if (ok && duckdb_row_count(&res) > 0) {
            char* v = duckdb_value_varchar(&res, 0, 0);
            value = v ? v : "";
            duckdb_free(v);
        }
        duckdb_destroy_result(&res);
        return value;
    };
    Engine e{[&](const std::string& s) { run(s); }, run};
    const std::vector<std::string> table = {"CREATE OR REPLACE TABLE gt (a INT)", "INSERT INTO gt VALUES (1), (2)"};
    const std::vector<Case> cases = {
        {"explain analyze create", {}, {"EXPLAIN ANALYZE CREATE TABLE gt2 AS SELECT 1"},
         "SELECT count(*) FROM information_schema.tables WHERE table_name = 'gt2'", "1",
         {"CREATE: a schema change"}},
        // A byte-order mark in front of a statement is skipped.
        {"byte-order mark", table, {"\xEF\xBB\xBF" "DELETE FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"byte-order mark after a statement", table, {"SELECT 1", "\xEF\xBB\xBF" "DELETE FROM gt"},
         "SELECT count(*) FROM gt", "0", {kAll}},
        {"zero-width space", table, {"\xE2\x80\x8B" "DELETE FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"word joiner", table, {"\xE2\x81\xA0" "DELETE FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        // The Unicode spaces DuckDB skips, in front of a statement and
        // inside it.
        {"no-break space", table, {"\xC2\xA0" "DELETE FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"no-break space after the verb", table, {"DELETE\xC2\xA0" "FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"no-break space before drop", table, {"\xC2\xA0" "DROP TABLE gt"},
         "SELECT count(*) FROM information_schema.tables WHERE table_name = 'gt'", "0", {"DROP: a schema change"}},
        {"en quad", table, {"DELETE\xE2\x80\x80" "FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"hair space", table, {"\xE2\x80\x8A" "DELETE FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"narrow no-break space", table, {"DELETE\xE2\x80\xAF" "FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"medium mathematical space", table, {"DELETE\xE2\x81\x9F" "FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"ideographic space", table, {"\xE3\x80\x80" "DELETE FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        {"byte-order mark inside", table, {"DELETE\xEF\xBB\xBF" "FROM gt"}, "SELECT count(*) FROM gt", "0", {kAll}},
        // A bare carriage return ends a line comment.
        {"comment ended by a carriage return", table, {"SELECT 1; -- x\rDELETE FROM gt"}, "SELECT count(*) FROM gt",
         "0", {kAll}},
    };
    judge(e, Driver::DuckDb, cases, "BEGIN");

    // IMPORT DATABASE runs the folder's schema.sql: a DELETE there empties
    // a table. Both spellings are schema changes, never reads.
    char dir_template[] = "/tmp/quilvane-import-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    {
        std::ofstream(dir + "/schema.sql") << "DELETE FROM gt;\n";
        std::ofstream(dir + "/load.sql") << "";
    }
    const std::vector<Case> imports = {
        {"import database", table, {"IMPORT DATABASE '" + dir + "'"}, "SELECT count(*) FROM gt", "0",
         {"IMPORT DATABASE: a schema change"}},
        {"pragma import_database", table, {"PRAGMA import_database('" + dir + "')"}, "SELECT count(*) FROM gt", "0",
         {"PRAGMA import_database: a schema change"}},
        // The engine looks a quoted pragma name up as the bare one.
        {"quoted pragma import_database", table, {"PRAGMA \"import_database\"('" + dir + "')"},
         "SELECT count(*) FROM gt", "0", {"PRAGMA import_database: a schema change"}},
    };
    for (const auto& c : imports) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.run, Driver::DuckDb, std::nullopt), c.concerns);
        auto st = safety::read_statement(c.run[0], Dialect::DuckDb);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->kind, safety::Kind::SchemaChange);
        for (const auto& s : c.setup) e.exec(s);
        for (const auto& s : c.run) e.exec(s);
        EXPECT_EQ(e.value(c.check), c.want);
    }
    std::filesystem::remove_all(dir);
    duckdb_disconnect(&con);
    duckdb_close(&db);
}

}  // namespace
