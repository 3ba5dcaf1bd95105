// Multi-row INSERT batches: the exact layout per dialect, and the scripts run
// on the engines here, which must then hold exactly the rows written.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mock_data.h"
#include "support/peers.h"
#include "support/sql_engines.h"

using namespace mock_data;
using Cells = std::vector<std::optional<std::string>>;

namespace {

// sample_rows fills its cells in this order and check_engine selects in the same order, so the
// three have to change together.
const std::vector<std::string> kColumns = {"id", "name", "order"};

// 250 rows of id, a name with quotes, backslashes and non-ASCII text, and a
// column named with a reserved word that is NULL in every seventh row.
std::vector<Cells> sample_rows() {
    // Rows 3, 6, 9 and so on get O'Brien with a backslash and the letter n, two characters and not
    // a line break. The others get doubled and trailing quotes around the number. Row 21 is
    // divisible by both 3 and 7, so it pairs the O'Brien name with a NULL.
    std::vector<Cells> rows;
    for (int i = 1; i <= 250; ++i) {
        std::string name = i % 3 == 0 ? "O'Brien \\n " + std::to_string(i) : "Zoë ''" + std::to_string(i) + "'";
        std::optional<std::string> note;
        if (i % 7) note = "n" + std::to_string(i);
        rows.push_back({std::to_string(i), name, note});
    }
    return rows;
}

// Turns cells into SQL literals, with the escaping left to the dialect given, so the result fits
// only statements built for that same dialect. The id and the name are dereferenced without a test
// and must be set; only the third cell may be empty.
std::vector<std::vector<std::string>> literals(const std::vector<Cells>& rows, Dialect d) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows) {
        // An empty optional has to become Null here, because Text would need a string to hold.
        Value note = r[2] ? Value{Value::Text{*r[2]}} : Value{Value::Null{}};
        out.push_back({Value{Value::Number{*r[0]}}.sql(d), Value{Value::Text{*r[1]}}.sql(d), note.sql(d)});
    }
    return out;
}

// These values are SQL literals already, quotes included, so insert_batches takes them as they
// stand.
std::vector<std::vector<std::string>> small_rows() { return {{"1", "'Ann'"}, {"2", "'Ben'"}}; }

TEST(MockBatches, Layout) {
    const std::vector<std::string> cols = {"id", "name"};
    // The table name goes in unquoted as passed, both rows share one statement, and no semicolon
    // ends it.
    EXPECT_EQ(insert_batches(Dialect::Postgres, "public.t", cols, small_rows()),
              std::vector<std::string>{"INSERT INTO public.t (id, name) VALUES\n    (1, 'Ann'),\n    (2, 'Ben')"});
    const std::vector<std::string> upper = {"ID", "NAME"};
    // For Oracle each row repeats the table and column list, and the closing SELECT supplies the
    // one source row that INSERT ALL requires.
    EXPECT_EQ(insert_batches(Dialect::Oracle, "T", upper, small_rows()),
              std::vector<std::string>{"INSERT ALL\n    INTO T (ID, NAME) VALUES (1, 'Ann')\n"
                                       "    INTO T (ID, NAME) VALUES (2, 'Ben')\nSELECT 1 FROM dual"});
    // A single row keeps the INSERT ALL form instead of falling back to a plain INSERT.
    EXPECT_EQ(insert_batches(Dialect::Oracle, "T", upper, {{"1", "'Ann'"}}),
              std::vector<std::string>{"INSERT ALL\n    INTO T (ID, NAME) VALUES (1, 'Ann')\nSELECT 1 FROM dual"});
    // Upper-case names are quoted for ODBC although the Oracle statements above leave the same
    // names bare.
    EXPECT_EQ(insert_batches(Dialect::Odbc, "t", upper, small_rows()),
              (std::vector<std::string>{"INSERT INTO t (\"ID\", \"NAME\") VALUES (1, 'Ann')",
                                        "INSERT INTO t (\"ID\", \"NAME\") VALUES (2, 'Ben')"}));
    // No rows must give no statements, not one with an empty VALUES list.
    EXPECT_TRUE(insert_batches(Dialect::Postgres, "t", cols, {}).empty());
    // A reserved word is quoted the dialect's way; on MySQL every name is,
    // since its servers' reserved words differ by version (dec, rows, read).
    const std::vector<std::string> reserved = {"order"};
    EXPECT_EQ(insert_batches(Dialect::MySql, "t", reserved, {{"1"}}),
              std::vector<std::string>{"INSERT INTO t (`order`) VALUES\n    (1)"});
    // A backtick inside a name is doubled, so a`b becomes `a``b` and cannot end the quoting early.
    EXPECT_EQ(insert_batches(Dialect::MySql, "t", std::vector<std::string>{"dec", "id", "a`b"}, {{"1", "2", "3"}}),
              std::vector<std::string>{"INSERT INTO t (`dec`, `id`, `a``b`) VALUES\n    (1, 2, 3)"});
    EXPECT_EQ(insert_batches(Dialect::MsSql, "t", reserved, {{"1"}}),
              std::vector<std::string>{"INSERT INTO t ([order]) VALUES\n    (1)"});
}

// 250 rows: 100, 100 and 50 to a statement, byte for byte; ODBC one a row.
TEST(MockBatches, TwoHundredFiftyRows) {
    auto rows = sample_rows();
    auto pg = insert_batches(Dialect::Postgres, "public.t", kColumns, literals(rows, Dialect::Postgres));
    ASSERT_EQ(pg.size(), 3u);
    auto lits = literals(rows, Dialect::Postgres);
    // Batch b covers rows b * 100 up to b * 100 + 99. For b = 2 the upper end would be 300, so the
    // minimum cuts it to 250 and the last statement holds rows 200 to 249.
    for (std::size_t b = 0; b < 3; ++b) {
        std::string want = "INSERT INTO public.t (id, name, \"order\") VALUES\n    ";
        for (std::size_t i = b * 100; i < std::min<std::size_t>(250, b * 100 + 100); ++i) {
            // The separator goes before each row but the first of its batch, which leaves no
            // trailing comma.
            if (i > b * 100) want += ",\n    ";
            want += "(" + lits[i][0] + ", " + lits[i][1] + ", " + lits[i][2] + ")";
        }
        EXPECT_EQ(pg[b], want) << "batch " << b;
    }
    EXPECT_EQ(insert_batches(Dialect::MsSql, "t", kColumns, literals(rows, Dialect::MsSql)).size(), 3u);
    auto ora = insert_batches(Dialect::Oracle, "t", kColumns, literals(rows, Dialect::Oracle));
    ASSERT_EQ(ora.size(), 3u);
    // One line break follows INSERT ALL and one follows each of the 50 rows, which makes 51. The
    // backslash and n in the names are ordinary characters and add none.
    EXPECT_EQ(std::count(ora[2].begin(), ora[2].end(), '\n'), 51);
    EXPECT_EQ(insert_batches(Dialect::Odbc, "t", kColumns, literals(rows, Dialect::Odbc)).size(), 250u);
}

// Each engine: make the table, run the statements, read the rows back by id.
using sql_engines::Engine;

// A failed ASSERT returns from this function only, so the calling test still goes on to its
// rollback, drop or close. An empty string from run means success. The id_text argument is the
// engine's own cast of id to text, needed because the expected cells are strings.
void check_engine(Engine& e, Dialect d, const std::string& create, const std::string& id_text) {
    ASSERT_EQ(e.run(create), "");
    auto rows = sample_rows();
    std::string table = d.quote_ident("mock_t");
    for (const auto& s : insert_batches(d, table, kColumns, literals(rows, d))) ASSERT_EQ(e.run(s), "") << s;
    std::string order = d.quote_ident("order");
    // The qualified mock_t.id sorts by the integer column. In PostgreSQL the output of id::text is
    // itself named id, so a bare ORDER BY id would sort as text and put 10 before 2.
    EXPECT_EQ(e.rows("SELECT " + id_text + ", name, " + order + " FROM mock_t ORDER BY mock_t.id"), rows);
}

// Left open on purpose: each test appends the order column, quoted its engine's way, and the
// closing parenthesis. That column has to stay nullable for the NULL rows.
const char* kCreate = "CREATE TABLE mock_t (id INT PRIMARY KEY, name VARCHAR(100) NOT NULL, ";

TEST(MockBatches, PostgresHoldsTheRows) {
    auto pg = peers::get("postgres");
    std::string conninfo = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] +
                           " password=" + pg["password"] + " dbname=" + pg["database"];
    PGconn* c = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    Engine e = sql_engines::postgres(c);
    auto run = e.run;
    // PostgreSQL can roll back schema changes, so the schema, the table and the rows all vanish at
    // the ROLLBACK. SET LOCAL also lasts only inside a transaction, and it is what sends the
    // unqualified mock_t to the new schema.
    run("BEGIN");
    run("CREATE SCHEMA mock_batches");
    run("SET LOCAL search_path = mock_batches");
    check_engine(e, Dialect::Postgres, std::string(kCreate) + "\"order\" VARCHAR(20))", "id::text");
    run("ROLLBACK");
    PQfinish(c);
}

TEST(MockBatches, MariaDbHoldsTheRows) {
    auto peer = peers::get("mariadb");
    MYSQL* m = mysql_init(nullptr);
    // No database is named at connect time, since the test creates its own below.
    ASSERT_TRUE(mysql_real_connect(m, peer["host"].c_str(), peer["user"].c_str(), peer["password"].c_str(), nullptr,
                                   static_cast<unsigned>(peer.port()), nullptr, 0))
        << mysql_error(m);
    // The connection must use the same character set as the database, or the ë in the names would
    // not come back as written.
    mysql_set_character_set(m, "utf8mb4");
    Engine e = sql_engines::mariadb(m);
    auto run = e.run;
    // The process id keeps test processes running at once on one server out of each other's
    // database, and the DROP first clears one left under the same name.
    std::string db = "mock_batches_" + std::to_string(getpid());
    run("DROP DATABASE IF EXISTS " + db);
    ASSERT_EQ(run("CREATE DATABASE " + db + " CHARACTER SET utf8mb4"), "");
    run("USE " + db);
    check_engine(e, Dialect::MySql, std::string(kCreate) + "`order` VARCHAR(20))", "CAST(id AS CHAR)");
    // MariaDB commits implicitly on CREATE TABLE, so the cleanup is a DROP and not a rollback.
    run("DROP DATABASE " + db);
    mysql_close(m);
}

TEST(MockBatches, SqliteHoldsTheRows) {
    // The in-memory database lives only as long as this connection, so closing it is all the
    // cleanup needed.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    Engine e = sql_engines::sqlite(db);
    check_engine(e, Dialect::Sqlite, std::string(kCreate) + "\"order\" VARCHAR(20))", "CAST(id AS TEXT)");
    sqlite3_close(db);
}

TEST(MockBatches, DuckDbHoldsTheRows) {
    duckdb_database db = nullptr;
    duckdb_connection con = nullptr;
    // A null path opens an in-memory database. The connection has to be closed before the database
    // it belongs to.
    ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
    duckdb_connect(db, &con);
    Engine e = sql_engines::duckdb(con);
    check_engine(e, Dialect::DuckDb, std::string(kCreate) + "\"order\" VARCHAR(20))", "CAST(id AS VARCHAR)");
    duckdb_disconnect(&con);
    duckdb_close(&db);
}

}  // namespace
