// SQL literals per dialect and kind, INSERT and UPDATE scripts, and the
// scripts run on the engines here, which must then hold exactly the rows.
#include <unistd.h>


#include <gtest/gtest.h>

#include "export.h"
#include "support/peers.h"
#include "support/sql_engines.h"

using namespace export_data;
using db::ValueKind;

namespace {

// Checks the SQL export at two levels: the exact text of literals and scripts, then the same
// writers' output executed on PostgreSQL, MariaDB, SQLite and DuckDB. The engine tests open a
// connection, pass it to check_engine with its dialect and float type, and clean up afterwards.
// check_engine creates a table, inserts, reads back, updates and reads back again. Expected and
// fetched rows are brought to one spelling first, since engines print floats and booleans
// differently.
TEST(ExportSql, Literals) {
    constexpr auto S = nullptr;  // written as the dialect's string literal
    // The boolean table: "true", "false", "t", "f", "1", "0".
    struct Bools {
        Dialect d;
        std::array<const char*, 6> want;
    };
    // The accepted spellings differ by dialect: "t" becomes TRUE on Postgres but stays a string on
    // MySQL, while "1" does the opposite.
    const Bools bools[] = {
        {Dialect::Postgres, {"TRUE", "FALSE", "TRUE", "FALSE", S, S}},
        {Dialect::Sqlite, {"1", "0", "1", "0", "1", "0"}},
        {Dialect::Snowflake, {"TRUE", "FALSE", S, S, S, S}},
        {Dialect::MySql, {"TRUE", "FALSE", S, S, "TRUE", "FALSE"}},
        {Dialect::Oracle, {"TRUE", "FALSE", S, S, S, S}},
        {Dialect::MsSql, {"1", "0", S, S, "1", "0"}},
        {Dialect::Odbc, {S, S, S, S, S, S}},
        {Dialect::DuckDb, {"TRUE", "FALSE", S, S, S, S}},
        {Dialect::Mongo, {S, S, S, S, S, S}},
    };
    const char* words[] = {"true", "false", "t", "f", "1", "0"};
    for (const auto& b : bools) {
        SCOPED_TRACE(to_string(b.d));
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(sql_literal(b.d, ValueKind::Boolean, words[i]), b.want[i] ? b.want[i] : b.d.string_literal(words[i]))
                << words[i];
        // Matching is by exact case, so "TRUE" stays a string even where "true" becomes a keyword.
        for (const char* other : {"TRUE", "FALSE", "yes", "T"})
            EXPECT_EQ(sql_literal(b.d, ValueKind::Boolean, other), b.d.string_literal(other)) << other;

        // Numbers bare only when the whole text is a finite number.
        for (auto kind : {ValueKind::Integer, ValueKind::Float}) {
            // The text is copied as it stands, not parsed and printed again, so "12.50" keeps its
            // zero and "+.5" its sign.
            for (const char* bare : {"42", "-7", "1e3", "12.50", "+.5", "-0"})
                EXPECT_EQ(sql_literal(b.d, kind, bare), bare);
            // A number at the front is not enough, as "12 kg" and "1; DROP TABLE t" show; a
            // leading blank or a hex prefix also forces quotes. "1e999" looks numeric but
            // overflows a double, so it is not finite.
            for (const char* quoted : {"1; DROP TABLE t", "inf", "-Infinity", "NaN", "1e999", "abc", "12 kg", "", " 1",
                                       "0x1F"})
                EXPECT_EQ(sql_literal(b.d, kind, quoted), b.d.string_literal(quoted)) << quoted;
        }
        // The column's kind decides, not the look of the value: "42" in a text column is still
        // quoted.
        for (auto kind : {ValueKind::Text, ValueKind::DateTime, ValueKind::Other})
            for (const char* t : {"42", "true", "O'Brien", "2024-01-02"})
                EXPECT_EQ(sql_literal(b.d, kind, t), b.d.string_literal(t));
        for (auto kind : {ValueKind::Text, ValueKind::Integer, ValueKind::Float, ValueKind::Boolean,
                          ValueKind::DateTime, ValueKind::Other})
            EXPECT_EQ(sql_literal(b.d, kind, std::nullopt), "NULL");
    }
    EXPECT_EQ(sql_literal(Dialect::Postgres, ValueKind::Text, "O'Brien"), "'O''Brien'");
    EXPECT_EQ(sql_literal(Dialect::MsSql, ValueKind::Text, "O'Brien"), "N'O''Brien'");
}

// The key lists positions in the columns, not names: {0} is id, and {2, 0} is n followed by id.
Preview keyed(std::vector<Row> rows, std::vector<std::size_t> key = {0}) {
    Preview p;
    p.columns = {"id", "name", "n"};
    p.kinds = {ValueKind::Integer, ValueKind::Text, ValueKind::Float};
    p.rows = std::move(rows);
    p.target = {"t", {"id", "name", "n"}, std::move(key), Dialect::Postgres};
    return p;
}

// Folds a refusal into the returned string, so scripts and errors can be compared the same way.
std::string updates(const Preview& p) {
    StringSink s;
    auto r = write_updates("t", p.target, p.kinds, p.rows, s);
    return r ? s.text() : "error: " + r.error();
}

TEST(ExportSql, Scripts) {
    // The second row has no key value. An insert can still write it, but an update has to skip it,
    // because a comparison with NULL matches no row.
    auto p = keyed({{"1", "a", "1.5"}, {std::nullopt, "b", "2"}, {"3", std::nullopt, std::nullopt}});
    StringSink ins;
    write_inserts("t", p.target, p.kinds, p.rows, ins);
    EXPECT_EQ(ins.text(),
              "INSERT INTO t (id, name, n) VALUES (1, 'a', 1.5);\n"
              "INSERT INTO t (id, name, n) VALUES (NULL, 'b', 2);\n"
              "INSERT INTO t (id, name, n) VALUES (3, NULL, NULL);\n");
    EXPECT_EQ(updates(p),
              "UPDATE t SET name = 'a', n = 1.5 WHERE id = 1;\n"
              "-- row 2: skipped, its primary key is NULL\n"
              "UPDATE t SET name = NULL, n = NULL WHERE id = 3;\n");
    // A two-column key, matched in the order the target lists it.
    EXPECT_EQ(updates(keyed({{"1", "a", "2"}}, {2, 0})), "UPDATE t SET name = 'a' WHERE n = 2 AND id = 1;\n");
    // Every column in the key: nothing to set.
    EXPECT_EQ(updates(keyed({{"1", "a", "2"}}, {0, 1, 2})), "");
    // An empty key list is an error, unlike a key that covers every column, which succeeds with an
    // empty script.
    EXPECT_EQ(updates(keyed({{"1", "a", "2"}}, {})),
              "error: The primary key of this result isn't known, so rows can't be matched for UPDATE statements. "
              "Export from a table (or a query on one table that includes its primary key), or use SQL Inserts.");
    StringSink none;
    write_inserts("t", p.target, p.kinds, {}, none);
    EXPECT_EQ(none.text(), "");
}

// ---- On the engines ----

using sql_engines::Texts;

struct Engine {
    Dialect dialect;
    std::string float_type;
    sql_engines::Engine sql;
};

// The CASE turns booleans into words because engines return them in different forms; a NULL meets
// neither branch and stays NULL. The order matters since rows are compared by position.
const char* kSelect = "SELECT id, name, price, CASE WHEN ok THEN 'yes' WHEN NOT ok THEN 'no' END, note FROM people ORDER BY id";

// The values test escaping by execution. The last note would close its literal and drop the table
// if its quote were not doubled, and the backslashes in the third row matter on MySQL, where a
// backslash is an escape character by default.
std::vector<Row> first_rows() {
    return {
        {"1", "O'Brien, \"Bob\"", "12.50", "true", "a|b <c> & d"},
        {"2", std::nullopt, "1e3", "false", std::nullopt},
        {"3", "line one\nline two\r\nthree", "-0.25", std::nullopt, "back\\slash \\' and \\n"},
        {"4", "Zoë 東京 ünïcödé", "7", "true", std::string(300, 'L')},
        {"5", "", "0", "false", "x'); DROP TABLE people; --"},
    };
}

// Booleans and floats as the select above reads them back.
std::vector<Texts> as_read(std::vector<Row> rows) {
    // Passing the price through a double gives one spelling: "1e3" and "12.50" become
    // "1000.000000" and "12.500000".
    for (auto& r : rows) {
        if (r[2]) r[2] = std::to_string(std::stod(*r[2]));
        if (r[3]) r[3] = *r[3] == "true" ? "yes" : "no";
    }
    return rows;
}

// Applies the same float spelling to what the engine returned. Differences beyond the sixth
// decimal are therefore not seen.
std::vector<Texts> normalised(std::vector<Texts> rows) {
    for (auto& r : rows)
        if (r[2]) r[2] = std::to_string(std::stod(*r[2]));
    return rows;
}

void check_engine(Engine& e) {
    SCOPED_TRACE(to_string(e.dialect));
    Preview p;
    p.columns = {"id", "name", "price", "ok", "note"};
    p.kinds = {ValueKind::Integer, ValueKind::Text, ValueKind::Float, ValueKind::Boolean, ValueKind::Text};
    // The writers place target names in the script as given, so they have to be quoted for the
    // dialect beforehand.
    for (const auto& c : p.columns) p.target.columns.push_back(e.dialect.quote_ident(c));
    p.target.table = e.dialect.quote_ident("people");
    p.target.key = {0};
    p.target.dialect = e.dialect;
    ASSERT_EQ(e.sql.run("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(300), price " + e.float_type +
                    ", ok BOOLEAN, note VARCHAR(400))"),
              "");
    p.rows = first_rows();
    StringSink ins;
    write_inserts(p.target.table, p.target, p.kinds, p.rows, ins);
    ASSERT_EQ(e.sql.run(ins.text()), "") << ins.text();
    EXPECT_EQ(normalised(e.sql.rows(kSelect)), as_read(first_rows()));

    // New values for every row but the third, whose key is NULL.
    auto changed = first_rows();
    for (auto& r : changed) {
        r[1] = r[1] ? std::optional<std::string>("it's " + *r[1] + " \\ again") : "now set";
        r[2] = "-1.5e2";
        // A NULL here is not equal to "true", so the third row's missing value would become
        // "true".
        r[3] = r[3] == "true" ? "false" : "true";
        r[4] = std::nullopt;
    }
    p.rows = changed;
    // Removing the key makes the writer skip this row. Index 2 is reported as row 3, since the
    // script's remark counts from one.
    p.rows[2][0] = std::nullopt;
    StringSink up;
    ASSERT_TRUE(write_updates(p.target.table, p.target, p.kinds, p.rows, up).has_value());
    EXPECT_NE(up.text().find("-- row 3: skipped, its primary key is NULL\n"), std::string::npos);
    ASSERT_EQ(e.sql.run(up.text()), "") << up.text();
    auto want = changed;
    // The skipped row must still hold what the insert wrote, so the expectation goes back to its
    // first values.
    want[2] = first_rows()[2];
    EXPECT_EQ(normalised(e.sql.rows(kSelect)), as_read(want));
}

TEST(ExportSql, PostgresRunsTheScripts) {
    auto pg = peers::get("postgres");
    std::string conninfo = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] +
                           " password=" + pg["password"] + " dbname=" + pg["database"];
    PGconn* c = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    Engine e{Dialect::Postgres, "DOUBLE PRECISION", sql_engines::postgres(c)};
    // All the work happens in one transaction that is rolled back, so the schema never outlives
    // the test, and SET LOCAL ends with it too. A failed ASSERT inside check_engine leaves only
    // that function, so the rollback is still reached.
    e.sql.run("BEGIN");
    e.sql.run("CREATE SCHEMA export_scripts");
    e.sql.run("SET LOCAL search_path = export_scripts");
    check_engine(e);
    e.sql.run("ROLLBACK");
    PQfinish(c);
}

TEST(ExportSql, MariaDbRunsTheScripts) {
    auto peer = peers::get("mariadb");
    MYSQL* m = mysql_init(nullptr);
    // The multi-statement flag is needed because a whole script is sent in one run.
    ASSERT_TRUE(mysql_real_connect(m, peer["host"].c_str(), peer["user"].c_str(), peer["password"].c_str(), nullptr,
                                   static_cast<unsigned>(peer.port()), nullptr, CLIENT_MULTI_STATEMENTS))
        << mysql_error(m);
    // Without this the Japanese and accented names might not survive the trip to the server and
    // back.
    mysql_set_character_set(m, "utf8mb4");
    Engine e{Dialect::MySql, "DOUBLE", sql_engines::mariadb(m)};
    // The process id keeps parallel runs apart. MariaDB commits implicitly on CREATE TABLE, so a
    // rollback could not clean up; the database is dropped instead, and once beforehand in case an
    // earlier run with this id left one.
    std::string db = "export_scripts_" + std::to_string(getpid());
    e.sql.run("DROP DATABASE IF EXISTS " + db);
    ASSERT_EQ(e.sql.run("CREATE DATABASE " + db + " CHARACTER SET utf8mb4"), "");
    e.sql.run("USE " + db);
    check_engine(e);
    e.sql.run("DROP DATABASE " + db);
    mysql_close(m);
}

TEST(ExportSql, SqliteRunsTheScripts) {
    sqlite3* db = nullptr;
    // The database lives in memory and disappears when closed, so nothing needs dropping.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    Engine e{Dialect::Sqlite, "REAL", sql_engines::sqlite(db)};
    check_engine(e);
    sqlite3_close(db);
}

TEST(ExportSql, DuckDbRunsTheScripts) {
    duckdb_database db = nullptr;
    duckdb_connection con = nullptr;
    // A null path opens an in-memory database.
    ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
    duckdb_connect(db, &con);
    Engine e{Dialect::DuckDb, "DOUBLE", sql_engines::duckdb(con)};
    check_engine(e);
    // The connection belongs to the database, so it is released first.
    duckdb_disconnect(&con);
    duckdb_close(&db);
}

}  // namespace
