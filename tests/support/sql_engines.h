#pragma once
// Running SQL text on the engines here and reading rows back as texts, for
// tests that check what a generated script leaves behind. Header-only: a test
// including it links libpq, MariaDB Connector/C, SQLite and DuckDB itself.
//
//   auto e = sql_engines::sqlite(db);
//   ASSERT_EQ(e.run(script), "");
//   EXPECT_EQ(e.rows("SELECT ..."), want);
#include <duckdb.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sql_engines {

using Texts = std::vector<std::optional<std::string>>;

struct Engine {
    // Runs every statement of the text; the error text, empty on success.
    std::function<std::string(const std::string&)> run;
    // The rows of one query, each cell as text (NULL absent).
    std::function<std::vector<Texts>(const std::string&)> rows;
};

inline Engine postgres(PGconn* c) {
    return {[c](const std::string& sql) {
                PGresult* r = PQexec(c, sql.c_str());
                auto st = PQresultStatus(r);
                std::string err = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY
                                      ? "" : PQresultErrorMessage(r);
                PQclear(r);
                return err;
            },
            [c](const std::string& sql) {
                std::vector<Texts> out;
                PGresult* r = PQexec(c, sql.c_str());
                for (int i = 0; i < PQntuples(r); ++i) {
                    Texts row;
                    for (int j = 0; j < PQnfields(r); ++j)
                        row.push_back(PQgetisnull(r, i, j) ? std::nullopt : Texts::value_type(PQgetvalue(r, i, j)));
                    out.push_back(std::move(row));
                }
                PQclear(r);
                return out;
            }};
}

// Connect with CLIENT_MULTI_STATEMENTS to run scripts of several statements.
inline Engine mariadb(MYSQL* m) {
    return {[m](const std::string& sql) -> std::string {
                if (mysql_real_query(m, sql.data(), sql.size())) return mysql_error(m);
                do {
                    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
                    else if (mysql_errno(m)) return mysql_error(m);
                } while (mysql_next_result(m) == 0);
                return mysql_errno(m) ? mysql_error(m) : "";
            },
            [m](const std::string& sql) {
                std::vector<Texts> out;
                if (mysql_real_query(m, sql.data(), sql.size())) return out;
                MYSQL_RES* r = mysql_store_result(m);
                unsigned n = mysql_num_fields(r);
                while (MYSQL_ROW row = mysql_fetch_row(r)) {
                    unsigned long* len = mysql_fetch_lengths(r);
                    Texts cells;
                    for (unsigned j = 0; j < n; ++j)
                        cells.push_back(row[j] ? Texts::value_type(std::string(row[j], len[j])) : std::nullopt);
                    out.push_back(std::move(cells));
                }
                mysql_free_result(r);
                return out;
            }};
}

inline Engine sqlite(sqlite3* db) {
    return {[db](const std::string& sql) -> std::string {
                char* err = nullptr;
                if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return "";
                std::string s = err ? err : "?";
                sqlite3_free(err);
                return s;
            },
            [db](const std::string& sql) {
                std::vector<Texts> out;
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
                while (sqlite3_step(st) == SQLITE_ROW) {
                    Texts row;
                    for (int j = 0; j < sqlite3_column_count(st); ++j) {
                        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, j));
                        row.push_back(t ? Texts::value_type(t) : std::nullopt);
                    }
                    out.push_back(std::move(row));
                }
                sqlite3_finalize(st);
                return out;
            }};
}

inline Engine duckdb(duckdb_connection con) {
    return {[con](const std::string& sql) -> std::string {
                duckdb_result res;
                std::string err;
                if (duckdb_query(con, sql.c_str(), &res) != DuckDBSuccess) err = duckdb_result_error(&res);
                duckdb_destroy_result(&res);
                return err;
            },
            [con](const std::string& sql) {
                std::vector<Texts> out;
                duckdb_result res;
                if (duckdb_query(con, sql.c_str(), &res) == DuckDBSuccess) {
                    for (idx_t i = 0; i < duckdb_row_count(&res); ++i) {
                        Texts row;
                        for (idx_t j = 0; j < duckdb_column_count(&res); ++j) {
                            if (duckdb_value_is_null(&res, j, i)) {
                                row.push_back(std::nullopt);
                                continue;
                            }
                            char* v = duckdb_value_varchar(&res, j, i);
                            row.push_back(std::string(v));
                            duckdb_free(v);
                        }
                        out.push_back(std::move(row));
                    }
                }
                duckdb_destroy_result(&res);
                return out;
            }};
}

}  // namespace sql_engines
