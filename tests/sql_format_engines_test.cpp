// The real engines judge the formatter: every script is run as written and
// as formatted under every setting, and each statement must succeed or fail
// the same way in both. PostgreSQL and MariaDB are the test peers (a
// transaction that is rolled back; MariaDB also a database of its own,
// since its DDL commits); SQLite and DuckDB run in memory.
#include <duckdb.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/files.h"
#include "safety.h"
#include "sql_format.h"
#include "sql_lex.h"
#include "support/peers.h"

namespace fs = std::filesystem;
using namespace sql_format;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// What an engine made of one statement: empty when it ran, else the class
// of its error (SQLSTATE, error number, error type or message).
struct Outcome {
    std::string statement;
    std::string error;
};

// Statements left out of every run: transaction control would end the
// run's transaction, and files and network are no business of this test.
bool runnable(std::string_view stmt, Dialect d) {
    auto st = safety::read_statement(stmt, d);
    if (!st) return false;
    static const std::set<std::string> skipped = {"BEGIN",  "COMMIT", "ROLLBACK", "START",  "END",    "ABORT",
                                                  "ATTACH", "DETACH", "INSTALL",  "LOAD",   "COPY",   "EXPORT",
                                                  "IMPORT", "SAVEPOINT", "RELEASE"};
    return !skipped.contains(st->verb);
}

class Postgres {
public:
    Postgres() {
        auto pg = peers::get("postgres");
        std::string conninfo = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] +
                               " password=" + pg["password"] + " dbname=" + pg["database"];
        conn_ = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    }
    ~Postgres() { PQfinish(conn_); }

    std::vector<Outcome> run(const std::vector<std::string>& statements) {
        exec("BEGIN");
        exec("CREATE SCHEMA fmt_run");
        exec("SET LOCAL search_path = fmt_run");
        std::vector<Outcome> out;
        for (const auto& s : statements) {
            exec("SAVEPOINT s");
            std::string err = exec(s);
            exec(err.empty() ? "RELEASE SAVEPOINT s" : "ROLLBACK TO SAVEPOINT s");
            out.push_back({s, err});
        }
        exec("ROLLBACK");
        return out;
    }

private:
    std::string exec(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        std::string err;
        auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
            const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            err = state ? state : "?";
        }
        PQclear(r);
        return err;
    }
    PGconn* conn_ = nullptr;
};

class MariaDb {
public:
    std::vector<Outcome> run(const std::vector<std::string>& statements) {
        auto peer = peers::get("mariadb");
        MYSQL* m = mysql_init(nullptr);
        if (!mysql_real_connect(m, peer["host"].c_str(), peer["user"].c_str(), peer["password"].c_str(), nullptr,
                                static_cast<unsigned>(peer.port()), nullptr, CLIENT_MULTI_RESULTS))
            throw std::runtime_error(mysql_error(m));
        std::string db = "fmt_run_" + std::to_string(getpid());
        exec(m, "DROP DATABASE IF EXISTS " + db);
        exec(m, "CREATE DATABASE " + db);
        exec(m, "USE " + db);
        exec(m, "START TRANSACTION");
        std::vector<Outcome> out;
        for (const auto& s : statements) out.push_back({s, exec(m, s)});
        exec(m, "ROLLBACK");
        exec(m, "DROP DATABASE " + db);
        mysql_close(m);
        return out;
    }

private:
    static std::string exec(MYSQL* m, const std::string& sql) {
        if (mysql_real_query(m, sql.data(), sql.size()) != 0) return std::to_string(mysql_errno(m));
        // Drain every result, so the next statement can run.
        do {
            if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
        } while (mysql_next_result(m) == 0);
        return {};
    }
};

class Sqlite {
public:
    std::vector<Outcome> run(const std::vector<std::string>& statements) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        std::vector<Outcome> out;
        for (const auto& s : statements) {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            std::string err;
            if (sqlite3_prepare_v2(db, s.c_str(), static_cast<int>(s.size()), &st, &tail) != SQLITE_OK) {
                err = "prepare: " + lower(sqlite3_errmsg(db));
            } else if (st) {
                int rc;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE) err = "step: " + lower(sqlite3_errmsg(db));
            }
            sqlite3_finalize(st);
            out.push_back({s, err});
        }
        sqlite3_close(db);
        return out;
    }
};

class DuckDb {
public:
    DuckDb() {
        duckdb_config cfg;
        duckdb_create_config(&cfg);
        duckdb_set_config(cfg, "autoinstall_known_extensions", "false");
        duckdb_set_config(cfg, "enable_external_access", "false");
        bool opened = duckdb_open_ext(nullptr, &db_, cfg, nullptr) == DuckDBSuccess;
        duckdb_destroy_config(&cfg);
        if (!opened) throw std::runtime_error("duckdb open");
    }
    ~DuckDb() { duckdb_close(&db_); }

    // One in-memory database; each run gets a connection and a schema of
    // its own, dropped afterwards.
    std::vector<Outcome> run(const std::vector<std::string>& statements) {
        duckdb_connection con;
        duckdb_connect(db_, &con);
        std::string schema = "fmt_run_" + std::to_string(++runs_);
        query(con, "CREATE SCHEMA " + schema);
        query(con, "USE memory." + schema);
        std::vector<Outcome> out;
        for (const auto& s : statements) out.push_back({s, query(con, s)});
        query(con, "USE memory.main");
        query(con, "DROP SCHEMA " + schema + " CASCADE");
        duckdb_disconnect(&con);
        return out;
    }

private:
    static std::string query(duckdb_connection con, const std::string& sql) {
        duckdb_result res;
        std::string err;
        if (duckdb_query(con, sql.c_str(), &res) != DuckDBSuccess)
            err = "type " + std::to_string(static_cast<int>(duckdb_result_error_type(&res)));
        duckdb_destroy_result(&res);
        return err;
    }
    duckdb_database db_ = nullptr;
    int runs_ = 0;
};

std::vector<std::string> runnable_statements(std::string_view text, Dialect d) {
    std::vector<std::string> out;
    for (auto s : sql_lex::statements(text, d))
        if (runnable(s, d)) out.emplace_back(s);
    return out;
}

// Each engine judges the files named name.<dialect>.sql; its run() takes
// statements to a fresh place and returns what each gave.
template <typename Engine>
void judge(Engine& engine, Dialect d, const std::string& suffix) {
    std::vector<fs::path> files;
    for (const char* dir : {"corpus", "engines"})
        for (const auto& e : fs::directory_iterator(format_files::dir() / dir))
            if (e.path().filename().string().ends_with(suffix)) files.push_back(e.path());
    ASSERT_FALSE(files.empty()) << suffix;
    for (const auto& path : files) {
        std::string text = format_files::read(path);
        auto original = runnable_statements(text, d);
        auto want = engine.run(original);
        // The cases written for this test are valid scripts: every statement
        // of them runs, which also shows they are split as the engine reads them.
        if (path.parent_path().filename() == "engines")
            for (const auto& o : want) EXPECT_EQ(o.error, "") << path.filename() << ": " << o.statement;
        std::set<std::string> seen;
        for (auto kc : {KeywordCase::Upper, KeywordCase::Lower, KeywordCase::AsTyped})
            for (auto ind : {Indent::Two, Indent::Four, Indent::Tab}) {
                auto formatted = format(text, d, FormatSettings{kc, ind});
                ASSERT_TRUE(formatted.has_value()) << path.filename() << ": " << formatted.error();
                if (!seen.insert(*formatted).second) continue;
                auto got = engine.run(runnable_statements(*formatted, d));
                ASSERT_EQ(got.size(), want.size()) << path.filename() << "\n" << *formatted;
                for (std::size_t i = 0; i < got.size(); ++i)
                    EXPECT_EQ(got[i].error, want[i].error)
                        << path.filename() << " case " << int(kc) << " indent " << int(ind) << "\nas written:\n"
                        << want[i].statement << "\nformatted:\n"
                        << got[i].statement;
            }
    }
}

// Characters each engine reads its own way (a byte-order mark inside a
// word, a comment ended by a carriage return or started by dashes and a
// control character, Unicode spaces): the formatted text must do what the
// typed one does. The last statements fail unless exactly the rows the
// typed text leaves are there.
struct ReadCase {
    const char* name;
    std::string text;
};

template <typename Engine>
void judge_texts(Engine& engine, Dialect d, const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto formatted = format(c.text, d, FormatSettings{});
        ASSERT_TRUE(formatted.has_value()) << formatted.error();
        auto want = engine.run(runnable_statements(c.text, d));
        auto got = engine.run(runnable_statements(*formatted, d));
        ASSERT_EQ(got.size(), want.size()) << *formatted;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].error, want[i].error) << want[i].statement << "\nformatted:\n" << got[i].statement;
    }
}

// Fails unless t holds 2 and not 1.
const std::string kRowsLeft =
    "create table u (a int not null);\n"
    "insert into u values ((select a from t where a = 2));\n"
    "insert into u values ((select nullif(count(*), 1) from t where a = 1));\n";

}  // namespace

TEST(SqlFormatEngines, PostgresReadsTheSameCharacters) {
    Postgres pg;
    judge_texts(pg, Dialect::Postgres,
                {
                    {"byte-order mark inside a word", "create table t (a int);\ndrop table if \xEF\xBB\xBF" "exists t;\n"},
                    {"carriage return ends a comment",
                     "create table t (a int);\ninsert into t values (1), (2);\n"
                     "select 1; -- x\rdelete from t where a = 1;\n" + kRowsLeft},
                });
}

TEST(SqlFormatEngines, MariaDbReadsTheSameCharacters) {
    MariaDb m;
    judge_texts(m, Dialect::MySql,
                {
                    {"byte-order mark inside a word", "create table t (a int);\ndrop table if \xEF\xBB\xBF" "exists t;\n"},
                    {"dashes and a control character",
                     "create table t (a int);\ninsert into t values (1), (2);\n"
                     "delete from t --\x01\nwhere a = 1;\n" + kRowsLeft},
                    {"vertical tab", "create table t (a int);\ninsert into t values (1), (2);\n"
                                     "\vdelete\vfrom t where a = 1;\n" + kRowsLeft},
                });
}

TEST(SqlFormatEngines, DuckDbReadsTheSameCharacters) {
    DuckDb db;
    judge_texts(db, Dialect::DuckDb,
                {
                    {"no-break spaces", "create table t (a int);\ninsert into t values (1), (2);\n"
                                        "\xC2\xA0" "delete\xC2\xA0" "from t\xE3\x80\x80where a = 1;\n" + kRowsLeft},
                    {"carriage return ends a comment",
                     "create table t (a int);\ninsert into t values (1), (2);\n"
                     "select 1; -- x\rdelete from t where a = 1;\n" + kRowsLeft},
                });
}

TEST(SqlFormatEngines, PostgresJudgesTheSame) {
    Postgres pg;
    judge(pg, Dialect::Postgres, ".postgres.sql");
}

TEST(SqlFormatEngines, MariaDbJudgesTheSame) {
    MariaDb m;
    judge(m, Dialect::MySql, ".mysql.sql");
}

TEST(SqlFormatEngines, SqliteJudgesTheSame) {
    Sqlite s;
    judge(s, Dialect::Sqlite, ".sqlite.sql");
}

TEST(SqlFormatEngines, DuckDbJudgesTheSame) {
    DuckDb db;
    judge(db, Dialect::DuckDb, ".duckdb.sql");
}
