// Explain Plan and Explain Analyze from a console against the engines that
// run here: the plan as each engine answers it, read into the plan model, and
// the console's session left as the user had it.
#include <gtest/gtest.h>

#include "console/console_testing.h"
#include "explain.h"

namespace {

using config::Driver;
using console_test::Program;

struct Explained {
    const explain::Plan* plan = nullptr;  // or
    std::string error;
    std::string status;
};

// Explains the editor's text on console i and waits for the answer.
Explained explain_text(Program& p, std::size_t i, std::string text, bool analyze) {
    p.tab(i).editor = std::move(text);
    std::uint64_t before = p.tab(i).run;
    p.a().explain_tab(i, analyze);
    Explained out;
    if (p.tab(i).run == before) {  // refused before anything ran
        out.error = out.status = p.a().status;
        return out;
    }
    EXPECT_TRUE(p.pump([&] { return !p.tab(i).running; })) << "no answer";
    out.status = p.a().status;
    if (!p.tab(i).plan) out.error = "<no plan>";
    else if (!*p.tab(i).plan) out.error = p.tab(i).plan->error();
    else out.plan = p.tab(i).plan->value().get();
    return out;
}

// A console on the peer, with a fresh table made there.
std::size_t console_on(Program& p, const char* peer, Driver driver, const std::string& table, const std::string& columns,
                       const std::string& rows) {
    p.add(peer, driver, peer);
    std::size_t i = p.console(peer);
    p.fresh_table(i, table, columns, rows);
    return i;
}

// Runs the text on the console; the first cell of its answer.
std::string value_of(Program& p, std::size_t i, std::string text) {
    p.run(i, std::move(text));
    return p.first_cell(i);
}

const explain::PlanNode* find(const explain::Plan& plan, std::string_view label) {
    for (auto* n : plan.all())
        if (n->label == label) return n;
    return nullptr;
}

std::string labels(const explain::Plan& plan) {
    std::string out;
    for (auto* n : plan.all()) out += n->label + "; ";
    return out;
}

std::size_t embedded(Program& p, Driver driver, const char* id, const char* file) {
    config::ConnectionConfig c;
    c.id = id;
    c.driver = driver;
    c.path = (p.dir / file).string();
    c.create_if_missing = true;
    c.database.clear();
    p.a().hosts.push_back(app::Host{c});
    return p.console(id);
}

TEST(ExplainPostgres, PlanAndAnalyzeRead) {
    Program p;
    std::size_t i = console_on(p, "postgres", Driver::Postgres, "explain_pg", "id int primary key, v int",
                               "(1, 2), (2, 3), (3, 4), (4, 5), (5, 1)");
    p.run(i, "analyze explain_pg");
    // A nested loop runs its inner index scan once per outer row.
    p.run(i, "set enable_hashjoin = off; set enable_mergejoin = off; set enable_material = off; set enable_seqscan = off");
    const std::string join = "select * from explain_pg a join explain_pg b on b.id = a.v where a.v > 0;";

    auto plan = explain_text(p, i, join, false);
    ASSERT_TRUE(plan.plan) << plan.error;
    EXPECT_EQ(plan.status, "Explain Plan finished");
    EXPECT_FALSE(plan.plan->analyzed);
    EXPECT_FALSE(plan.plan->execution_ms);
    const auto* loop = find(*plan.plan, "Nested Loop Inner");
    ASSERT_TRUE(loop) << labels(*plan.plan);
    EXPECT_TRUE(loop->cost && *loop->cost > 0);
    EXPECT_FALSE(loop->actual_rows);
    EXPECT_NE(plan.plan->raw.find("\n  {"), std::string::npos);

    auto measured = explain_text(p, i, join, true);
    ASSERT_TRUE(measured.plan) << measured.error;
    EXPECT_EQ(measured.status, "Explain Analyze finished");
    const explain::Plan& m = *measured.plan;
    EXPECT_TRUE(m.analyzed);
    EXPECT_TRUE(m.planning_ms && m.execution_ms) << m.raw;
    loop = find(m, "Nested Loop Inner");
    ASSERT_TRUE(loop) << labels(m);
    EXPECT_EQ(loop->actual_rows, 5);
    ASSERT_EQ(loop->children.size(), 2u) << labels(m);
    const explain::PlanNode* outer = &loop->children[0];
    const explain::PlanNode* inner = &loop->children[1];
    EXPECT_EQ(inner->detail, "explain_pg b using explain_pg_pkey");
    EXPECT_EQ(inner->loops, 5);        // once per outer row...
    EXPECT_EQ(inner->actual_rows, 5);  // ...one row each, kept as the total
    ASSERT_FALSE(inner->props.empty());
    EXPECT_EQ(inner->props[0].first, "Index Cond");
    ASSERT_FALSE(outer->props.empty());
    EXPECT_EQ(outer->props[0].first, "Filter");
    for (const auto& [key, value] : outer->props) EXPECT_NE(key, "Shared Hit Blocks");
}

// A failing analyze leaves no aborted transaction; inside the user's own
// transaction it leaves that transaction, and its uncommitted rows, alone.
TEST(ExplainPostgres, AnalyzeLeavesTheSessionAsItWas) {
    Program p;
    std::size_t i = console_on(p, "postgres", Driver::Postgres, "explain_tx_pg", "v int", "(5)");

    auto failed = explain_text(p, i, "select 1 / (v - 5) from explain_tx_pg", true);
    EXPECT_EQ(failed.status, "Explain failed");
    EXPECT_NE(failed.error.find("division by zero"), std::string::npos) << failed.error;
    EXPECT_EQ(value_of(p, i, "select 42"), "42") << p.a().status;

    p.run(i, "begin; insert into explain_tx_pg values (7)");
    auto deleted = explain_text(p, i, "delete from explain_tx_pg", true);
    ASSERT_TRUE(deleted.plan) << deleted.error;
    EXPECT_EQ(deleted.plan->roots.at(0).label, "Delete");
    auto broken = explain_text(p, i, "delete from explain_tx_pg where 1 / (v - 7) > 0", true);
    EXPECT_NE(broken.error.find("division by zero"), std::string::npos) << broken.error;
    EXPECT_EQ(value_of(p, i, "select string_agg(v::text, ',' order by v) from explain_tx_pg"), "5,7") << p.a().status;
    // Still the user's transaction: rolling it back takes the insert away.
    p.run(i, "rollback");
    EXPECT_EQ(value_of(p, i, "select string_agg(v::text, ',' order by v) from explain_tx_pg"), "5");
}

TEST(ExplainMariaDb, ClassicTableAndAnalyze) {
    Program p;
    std::size_t i =
        console_on(p, "mariadb", Driver::MariaDb, "explain_my", "id int primary key, v int", "(1, 2), (2, 3), (3, 4)");

    // FORMAT=TREE is MySQL's: MariaDB refuses it and answers the plain form.
    auto plan = explain_text(p, i, "select * from explain_my where v > 2", false);
    ASSERT_TRUE(plan.plan) << plan.error;
    EXPECT_FALSE(plan.plan->analyzed);
    ASSERT_EQ(plan.plan->roots.size(), 1u);
    EXPECT_EQ(plan.plan->roots[0].label, "Full table scan");
    EXPECT_EQ(plan.plan->roots[0].detail, "explain_my");
    EXPECT_EQ(plan.plan->roots[0].est_rows, 3);
    EXPECT_TRUE(plan.plan->raw.starts_with("id | select_type | table | ")) << plan.plan->raw;

    auto measured = explain_text(p, i, "select * from explain_my where v > 2", true);
    ASSERT_TRUE(measured.plan) << measured.error;
    EXPECT_TRUE(measured.plan->analyzed);
    EXPECT_EQ(measured.plan->roots.at(0).actual_rows, 3);
    EXPECT_NE(measured.plan->raw.find("r_rows"), std::string::npos);

    auto write = explain_text(p, i, "delete from explain_my", true);
    EXPECT_EQ(write.error, "MySQL can only analyze SELECT statements");
    EXPECT_EQ(value_of(p, i, "select count(*) from explain_my"), "3");
}

TEST(ExplainEmbedded, SqliteAndDuckDbPlans) {
    Program p;
    std::size_t lite = embedded(p, Driver::Sqlite, "lite", "plans.sqlite");
    p.fresh_table(lite, "t", "id integer primary key, v int", "(1, 2), (2, 3)");
    p.run(lite, "create index t_v on t(v)");
    auto l = explain_text(p, lite, "select * from t where v = 2 order by id desc", false);
    ASSERT_TRUE(l.plan) << l.error;
    ASSERT_FALSE(l.plan->roots.empty());
    EXPECT_EQ(l.plan->roots[0].label, "SEARCH");
    EXPECT_EQ(l.plan->roots[0].detail, "t");
    ASSERT_FALSE(l.plan->roots[0].props.empty());
    EXPECT_EQ(l.plan->roots[0].props[0].first, "");
    EXPECT_TRUE(l.plan->raw.starts_with("id | parent | notused | detail\n")) << l.plan->raw;
    // The Plan view draws the tree: the operator, and its line of the plan.
    p.frame();
    EXPECT_TRUE(ui_test::find_text("Explain Plan (estimated)"));
    EXPECT_FALSE(ui_test::find_text("id | parent | notused | detail"));
    EXPECT_TRUE(ui_test::find_text("SEARCH t USING"));
    EXPECT_EQ(explain_text(p, lite, "select 1", true).error,
              "Explain Analyze isn't available for this database; use Explain Plan");

    std::size_t duck = embedded(p, Driver::DuckDb, "duck", "plans.duckdb");
    p.fresh_table(duck, "d", "id int, v int", "(1, 2), (2, 3), (3, 4)");
    auto d = explain_text(p, duck, "select v, count(*) from d where id > 1 group by v", false);
    ASSERT_TRUE(d.plan) << d.error;
    EXPECT_FALSE(d.plan->analyzed);
    ASSERT_FALSE(d.plan->roots.empty());
    bool scans_d = false;
    for (auto* n : d.plan->all()) scans_d |= n->detail == "d";
    EXPECT_TRUE(scans_d) << d.plan->raw;

    auto a = explain_text(p, duck, "select v, count(*) from d where id > 1 group by v", true);
    ASSERT_TRUE(a.plan) << a.error;
    EXPECT_TRUE(a.plan->analyzed);
    EXPECT_TRUE(a.plan->execution_ms) << a.plan->raw;
    double most = 0;
    for (auto* n : a.plan->all()) most = std::max(most, n->actual_rows.value_or(0));
    EXPECT_EQ(most, 2) << a.plan->raw;  // the two rows with id > 1, read once

    // A failed analyze doesn't leave the script's transaction aborted.
    auto failed = explain_text(p, duck, "select * from no_such_table", true);
    EXPECT_EQ(failed.status, "Explain failed");
    EXPECT_EQ(value_of(p, duck, "select 42"), "42") << p.a().status;

    // Inside the user's transaction DuckDB can't undo only the explained
    // statement: it refuses, and the transaction still commits its rows.
    p.run(duck, "begin; insert into d values (9, 9)");
    auto refused = explain_text(p, duck, "delete from d", true);
    EXPECT_EQ(refused.error, "Explain Analyze can't run inside an open transaction on DuckDB");
    auto plain = explain_text(p, duck, "delete from d", false);
    EXPECT_TRUE(plain.plan) << plain.error;
    EXPECT_EQ(p.run(duck, "commit").find("rror"), std::string::npos) << p.a().status;
    EXPECT_EQ(value_of(p, duck, "select count(*) from d"), "4");
}

}  // namespace
