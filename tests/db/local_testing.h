// A DuckDB session on a database file in a temporary folder, for the Local
// database's tests: pins, file views and the catalog.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config.h"
#include "db/duckdb.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/ungated.h"

namespace local_testing {

namespace fs = std::filesystem;

class LocalDb : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;
    db::duckdb::DuckSession duck;
    db::SessionHandle session;

    void SetUp() override {
        config::ConnectionConfig c;
        c.id = "t";
        c.driver = config::Driver::DuckDb;
        c.path = (tmp / "local.duckdb").string();
        c.create_if_missing = true;
        auto s = run(db::duckdb::connect(c, ""));
        ASSERT_TRUE(s) << s.error();
        duck = *s;
        session = std::make_shared<db::Session>(db::Session::Engine{db::Session::DuckDb{std::make_shared<db::duckdb::DuckSession>(duck)}});
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }

    // Runs a script; fails the test on an error.
    db::QueryOutcome sql(std::string script) {
        auto out = run(db::duckdb::run_query(duck, ungated(std::move(script)), 1000));
        EXPECT_TRUE(out) << out.error().message;
        return out ? std::move(*out) : db::QueryOutcome{};
    }

    // Every row of a query, NULL as "NULL", cells joined by "|".
    std::vector<std::string> lines(std::string query) {
        auto out = sql(std::move(query));
        std::vector<std::string> v;
        if (!out.result) return v;
        for (std::size_t r = 0; r < out.result->row_count(); ++r) {
            std::string line;
            for (std::size_t c = 0; c < out.result->columns.size(); ++c) {
                if (c) line += "|";
                auto cell = out.result->cell(r, c);
                line += cell ? std::string(*cell) : "NULL";
            }
            v.push_back(line);
        }
        return v;
    }

    std::string one(std::string query) {
        auto v = lines(std::move(query));
        return v.empty() ? "<no row>" : v.front();
    }

    // A result as a console holds it.
    static db::ResultSet result(std::vector<std::string> columns, std::vector<db::ValueKind> kinds,
                                std::vector<std::vector<std::optional<std::string>>> rows) {
        db::ResultSet rs;
        rs.dialect = Dialect::DuckDb;
        rs.columns = std::move(columns);
        rs.kinds = std::move(kinds);
        rs.rows.set_width(rs.columns.size());
        for (auto& r : rows) rs.rows.push_row(r);
        return rs;
    }
};

}  // namespace local_testing
