// Completion over a catalog loaded from the PostgreSQL peer: the columns of
// a join, an alias's columns, and an accepted name that runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "complete_context.h"
#include "config.h"
#include "db/postgres.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/ungated.h"

using namespace db;
namespace pg = db::postgres;

namespace {

class CompletePg : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::Peer peer = peers::get("postgres");
    const std::string schema = "t_complete";

    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        if constexpr (!std::is_void_v<T>) return std::move(*r);
    }
    pg::PgSession open() {
        auto c = peers::record(peer, config::Driver::Postgres, "pg");
        c.options = "-c search_path=" + schema + ",public";
        auto s = wait(pg::connect(c, c.database));
        if (!s) throw std::runtime_error(s.error().message);
        return std::move(*s);
    }
    void exec(const pg::PgSession& s, std::string sql) {
        auto r = wait(pg::run_query(s, ungated(sql), 100));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
    }
};

std::vector<std::string> column_labels(const complete::Result& r) {
    std::vector<std::string> out;
    for (const auto& s : r.list)
        if (s.kind == complete::Kind::Column) out.push_back(s.label);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(CompletePg, JoinColumnsAliasAndARunnableStatement) {
    auto s = open();
    exec(s, "drop schema if exists " + schema + " cascade; create schema " + schema + "; set search_path = " +
                schema + ", public; "
                "create table customers (cid int primary key, email text); "
                "create table orders (oid int primary key, cid int references customers, \"Total Sum\" numeric); "
                "insert into customers values (1, 'a@b'); insert into orders values (7, 1, 2.5)");
    auto cat = wait(pg::load_catalog(s, false));
    ASSERT_TRUE(cat) << cat.error();

    const std::string tail = " FROM orders o JOIN customers c ON o.cid = c.cid";
    std::string sql = "SELECT " + tail;
    auto both = complete::sql_complete(sql, 7, &*cat, Dialect::Postgres, true);
    EXPECT_EQ(column_labels(both), (std::vector<std::string>{"Total Sum", "cid", "email", "oid"}));

    sql = "SELECT o." + tail;
    auto only = complete::sql_complete(sql, 9, &*cat, Dialect::Postgres, false);
    EXPECT_EQ(column_labels(only), (std::vector<std::string>{"Total Sum", "cid", "oid"}));
    auto total = std::find_if(only.list.begin(), only.list.end(), [](auto& x) { return x.label == "Total Sum"; });
    ASSERT_NE(total, only.list.end());
    sql.replace(only.replace_start, only.replace_end - only.replace_start, total->insert);
    EXPECT_EQ(sql, "SELECT o.\"Total Sum\"" + tail);
    EXPECT_NO_THROW(exec(s, sql));
    exec(s, "drop schema " + schema + " cascade");
}

}  // namespace
