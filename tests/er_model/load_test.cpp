// Loading a schema's tables for the diagram on the engines here: the three
// scopes, foreign keys into another schema followed one level, failures of
// the schema's tables and of the other schema's, and the load token.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "config.h"
#include "db/pool.h"
#include "db/run.h"
#include "er.h"
#include "rt/asio.h"
#include "support/engine_session.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

using er::Scope;

// A random number from 0 to 999999 in decimal. It ends the schema names on PostgreSQL and MariaDB,
// so that runs sharing one server are unlikely to meet each other's tables.
std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

// The diagram as lines: boxes (other schemas with theirs), then relations.
std::string describe(const er::Diagram& d) {
    std::string out;
    for (const auto& t : d.tables) {
        out += "table " + (t.other_schema ? t.schema + "." : "") + t.name + ":";
        // A star marks a primary key column and a caret a foreign key column. A column in both
        // keys gets both marks, in this order: the order_id of lines prints as "order_id*^".
        for (const auto& c : t.columns) out += " " + c.name + (c.pk ? "*" : "") + (c.fk ? "^" : "");
        out += "\n";
    }
    for (const auto& r : d.relations) {
        // Box names are looked up by the relation's table indexes, without a schema. Column names
        // are joined with nothing between them, which reads well only while keys have one column,
        // as the foreign keys made here do.
        out += d.tables[r.from].name + "(";
        for (const auto& c : r.from_columns) out += c;
        out += ") -> " + d.tables[r.to].name + "(";
        for (const auto& c : r.to_columns) out += c;
        out += ")\n";
    }
    return out;
}

// Turns success and failure alike into text, so one EXPECT_EQ can check either, and a failed count
// can print which tables came back.
std::string names(const er::LoadResult& r) {
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto& l : r.value()) out += (out.empty() ? "" : " ") + l.schema + "." + l.name;
    return out;
}

// A session on one engine with a schema of the test's own and, where the
// engine has them, a second schema that the first one's keys reach into.
class ErLoad : public ::testing::TestWithParam<std::string>, protected EngineSession {
protected:
    // `other` is filled only on PostgreSQL and MariaDB. The helpers and tests below ask
    // other.empty() to decide whether a second schema takes part.
    std::string schema, other;

    ErLoad() : EngineSession("er") {}

    // The session has to be open before the first run(), which executes its SQL on it.
    void SetUp() override {
        const std::string& engine = GetParam();
        const std::string n = suffix();
        open_engine(engine, "er");
        if (engine == "postgres") {
            schema = "er_main_" + n;
            other = "er_other_" + n;
            run("CREATE SCHEMA " + schema);
            run("CREATE SCHEMA " + other);
        } else if (engine == "mariadb") {
            // A schema is a database in MariaDB, so both are made with CREATE DATABASE, and the
            // first one also becomes the fixture's database.
            schema = "er_main_" + n;
            other = "er_other_" + n;
            run("CREATE DATABASE " + schema);
            run("CREATE DATABASE " + other);
            database = schema;
        } else {
            // SQLite has no CREATE SCHEMA; its tables go into the built-in schema "main". DuckDB
            // gets a schema with a fixed name.
            const bool lite = engine == "sqlite";
            schema = lite ? "main" : "er_main";
            if (!lite) run("CREATE SCHEMA " + schema);
        }
    }
    // Drops the main schema before the other one: its orders table holds a foreign key into the
    // other, and MariaDB refuses to drop a table that is still referenced from another database.
    // The pool entry is released last, as the drops still need the session.
    void TearDown() override {
        if (GetParam() == "postgres") {
            run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
            run("DROP SCHEMA IF EXISTS " + other + " CASCADE");
        }
        if (GetParam() == "mariadb") {
            run("DROP DATABASE IF EXISTS " + schema);
            run("DROP DATABASE IF EXISTS " + other);
        }
        pool.release("er");
    }

    // Throws instead of using an ASSERT, which would only return from this function and let the
    // test go on without its tables. The message carries the statement along with the engine's
    // error.
    void run(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 10));
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
    }
    // Reads through the fixture's session and reports into the caller's progress, which the test
    // can inspect afterwards.
    er::LoadResult load(const Scope& scope, const std::shared_ptr<er::Progress>& progress) {
        return wait(er::load(session(), schema, scope, progress));
    }
    // Reads through a given catalog, so a test can make chosen reads fail. Nobody looks at the
    // progress here, so a fresh one is passed.
    er::LoadResult load(er::Catalog catalog, const Scope& scope) {
        return wait(er::load(std::move(catalog), schema, scope, std::make_shared<er::Progress>()));
    }
    static std::string q(const std::string& s) { return s + "."; }

    // customers <- orders <- lines; employees refer to themselves; a view;
    // orders also reference regions of the other schema when there is one.
    void make_tables() {
        const std::string s = q(schema);
        run("CREATE TABLE " + s + "customers (id integer PRIMARY KEY, name varchar(40))");
        if (!other.empty()) {
            run("CREATE TABLE " + other + ".regions (id integer PRIMARY KEY, label varchar(20))");
            run("CREATE TABLE " + other + ".unrelated (id integer PRIMARY KEY)");
        }
        // SQLite accepts no schema name after REFERENCES, as a key there can't leave its own
        // database. The prefix is therefore left out for it here and in the two tables below.
        std::string orders = "CREATE TABLE " + s +
                             "orders (id integer PRIMARY KEY, customer_id integer, region_id integer, "
                             "CONSTRAINT fk_customer FOREIGN KEY (customer_id) REFERENCES " +
                             (GetParam() == "sqlite" ? "" : s) + "customers (id)";
        if (!other.empty())
            orders += ", CONSTRAINT fk_region FOREIGN KEY (region_id) REFERENCES " + other + ".regions (id)";
        run(orders + ")");
        // order_id is part of the primary key and also a foreign key, the one case here of a
        // column with both marks.
        run("CREATE TABLE " + s + "lines (order_id integer, n integer, PRIMARY KEY (order_id, n), "
            "CONSTRAINT fk_order FOREIGN KEY (order_id) REFERENCES " + (GetParam() == "sqlite" ? "" : s) + "orders (id))");
        run("CREATE TABLE " + s + "employees (id integer PRIMARY KEY, boss integer, "
            "CONSTRAINT fk_boss FOREIGN KEY (boss) REFERENCES " + (GetParam() == "sqlite" ? "" : s) + "employees (id))");
        run("CREATE VIEW " + s + "v_orders AS SELECT id FROM " + s + "orders");
    }
    std::string region_box() const { return other.empty() ? "" : "table " + other + ".regions: id* label\n"; }
    std::string region_link() const { return other.empty() ? "" : "orders(region_id) -> regions(id)\n"; }
};

// Tables listed in the engine's order; checking by name keeps the test
// independent of it.
bool has_line(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST_P(ErLoad, WholeSchemaLoadsTablesAndFollowsKeysOneSchemaAway) {
    make_tables();
    auto progress = std::make_shared<er::Progress>();
    auto r = load(Scope{}, progress);
    ASSERT_TRUE(r) << r.error();
    // Where there is a second schema, one of the loaded tables is regions, reached through the key
    // of orders, so 5 loaded tables count as 4 of the schema's own. The table "unrelated" is
    // referenced by no key and must not add a sixth.
    const std::size_t own = other.empty() ? r->size() : r->size() - 1;
    EXPECT_EQ(own, 4u) << names(r);  // the view is left out
    if (!other.empty()) EXPECT_EQ(r->back().schema + "." + r->back().name, other + ".regions");
    // Both counters include the table followed into the other schema: 5 of 5 with it, 4 of 4
    // without.
    EXPECT_EQ(progress->done.load(), r->size());
    EXPECT_EQ(progress->total.load(), r->size());

    const std::string d = describe(er::Diagram::make(*r, schema));
    // The orders line stops before its end because region_id carries a caret only where the second
    // schema exists. The other box lines end in a newline, so a surplus column or mark would fail
    // them.
    for (const std::string& line :
         {std::string("table customers: id* name\n"), std::string("table orders: id* customer_id^ region_id"),
          std::string("table lines: order_id*^ n*\n"), std::string("table employees: id* boss^\n"),
          std::string("orders(customer_id) -> customers(id)\n"), std::string("lines(order_id) -> orders(id)\n"),
          std::string("employees(boss) -> employees(id)\n"), region_box(), region_link()})
        EXPECT_TRUE(has_line(d, line)) << line << "in\n" << d;
}

TEST_P(ErLoad, ScopesCutTheDiagram) {
    make_tables();
    struct Case {
        Scope scope;
        std::string want;  // boxes and relations, in diagram order
    };
    // The wanted names are sorted, boxes before the bar and relations after it. "ORDERS" finds
    // orders despite the case and leaves out employees, which has no key to or from it. "nothing"
    // matches no table, so the whole diagram stays.
    const std::vector<Case> cases = {
        // One table with its neighbours both ways, other schema included.
        {Scope{Scope::Linked{"ORDERS"}}, "customers lines orders " + (other.empty() ? std::string() : "regions ") +
                                             "| lines>orders orders>customers" +
                                             (other.empty() ? "" : " orders>regions")},
        {Scope{Scope::Linked{"nothing"}}, "customers employees lines orders " +
                                              (other.empty() ? std::string() : "regions ") +
                                              "| employees>employees lines>orders orders>customers" +
                                              (other.empty() ? "" : " orders>regions")},
        // Listed tables only; customers isn't loaded, so orders' key to it draws nothing.
        {Scope{Scope::Tables{{"Employees", "orders"}}},
         "employees orders " + (other.empty() ? std::string() : "regions ") + "| employees>employees" +
             (other.empty() ? "" : " orders>regions")},
    };
    for (const auto& c : cases) {
        er::Model m("c", database, schema, c.scope);
        // A new model waits for token 1; a result with another token would be ignored and leave it
        // loading. The scope is used twice, by the load and then by the model when it cuts the
        // diagram.
        m.loaded(1, load(c.scope, m.progress));
        auto* d = std::get_if<er::Diagram>(&m.state);
        ASSERT_TRUE(d);
        std::vector<std::string> boxes, links;
        for (const auto& t : d->tables) boxes.push_back(t.name);
        for (const auto& r : d->relations) links.push_back(d->tables[r.from].name + ">" + d->tables[r.to].name);
        // Engines list their tables in different orders, so both lists are sorted before they are
        // joined and compared.
        std::ranges::sort(boxes);
        std::ranges::sort(links);
        std::string got;
        for (const auto& b : boxes) got += b + " ";
        got += "|";
        for (const auto& l : links) got += " " + l;
        EXPECT_EQ(got, c.want);
    }
}

// The engine name becomes the end of the test's name, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ErLoad, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

// Failures, on PostgreSQL with a catalog that fails the reads it is told to.
class ErLoadFailures : public ErLoad {};

TEST_P(ErLoadFailures, ATableOfTheSchemaFailsTheLoadOthersAreSkipped) {
    make_tables();
    // Wraps the real catalog so that reading one table's details, or listing one schema, fails;
    // other calls pass through to it.
    auto failing = [&](std::string bad_schema, std::string bad_table, bool fail_listing) {
        er::Catalog real = er::Catalog::of(session());
        er::Catalog c = real;
        // The wrappers hold `real` and the names by copy, since they outlive this call. The
        // coroutines reach those copies through the closure, so the catalog holding it must live
        // until they finish.
        c.list = [real, bad_schema, fail_listing](std::string s)
            -> asio::awaitable<std::expected<db::SchemaObjects, std::string>> {
            if (fail_listing && s == bad_schema) co_return std::unexpected("no listing");
            co_return co_await real.list(std::move(s));
        };
        c.details = [real, bad_schema, bad_table](std::string s, db::DbObject o)
            -> asio::awaitable<std::expected<db::RelationDetails, std::string>> {
            if (s == bad_schema && o.name == bad_table) co_return std::unexpected("permission denied");
            co_return co_await real.details(std::move(s), std::move(o));
        };
        return c;
    };
    // A failed table read is reported with the table's name in front, a failed listing with the
    // bare message.
    EXPECT_EQ(names(load(failing(schema, "lines", false), Scope{})), "error: lines: permission denied");
    EXPECT_EQ(names(load(failing(schema, "", true), Scope{})), "error: no listing");
    // The other schema's failures leave its table out, quietly.
    for (bool listing : {false, true}) {
        // First the details of regions can't be read, then the other schema can't even be listed.
        // Both times the load succeeds with the schema's own 4 tables, and neither a box nor a
        // relation mentions regions.
        auto r = load(failing(other, "regions", listing), Scope{});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->size(), 4u) << names(r);
        const std::string d = describe(er::Diagram::make(*r, schema));
        EXPECT_FALSE(has_line(d, "regions")) << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Postgres, ErLoadFailures, ::testing::Values("postgres"),
                         [](const auto& info) { return info.param; });

// The window's model: a result for an older load changes nothing; the
// current one replaces whatever is shown.
TEST(ErModel, LoadTokenAndScopeIdentity) {
    // The listed tables are compared in order and the schema by exact case, so {"b", "a"} and
    // "Public" each ask for a different diagram.
    er::Model m("c1", "db", "public", Scope{Scope::Tables{{"a", "b"}}});
    EXPECT_TRUE(m.is_for("c1", "db", "public", Scope{Scope::Tables{{"a", "b"}}}));
    EXPECT_FALSE(m.is_for("c1", "db", "public", Scope{Scope::Tables{{"b", "a"}}}));
    EXPECT_FALSE(m.is_for("c1", "db", "public", Scope{Scope::Linked{"a"}}));
    EXPECT_FALSE(m.is_for("c1", "db", "Public", Scope{Scope::Tables{{"a", "b"}}}));

    // Keeps the first load's progress to show that reload() makes a new object rather than
    // resetting this one: a load still running can go on counting in the old one without
    // disturbing the new count.
    auto old_progress = m.progress;
    old_progress->done = 3;
    m.load_started = true;
    m.reload();
    EXPECT_EQ(m.token, 2u);
    EXPECT_FALSE(m.load_started);
    EXPECT_EQ(m.progress->done.load(), 0u);
    EXPECT_NE(m.progress, old_progress);

    // Sets the values a result would change, so the checks below can tell an ignored result from
    // an accepted one. Index 0 counts as a selection; only an empty optional means none.
    m.needs_layout = false;
    m.selected = 0;
    m.loaded(1, std::vector<er::Loaded>{{"public", "a", {}}});
    EXPECT_TRUE(std::holds_alternative<er::Loading>(m.state));
    EXPECT_FALSE(m.needs_layout);

    // Token 2 is the current one since reload(). Accepting the result cuts it to the listed
    // tables, asks for layout and fit again, and clears the selection.
    m.loaded(2, std::vector<er::Loaded>{{"public", "a", {}}, {"public", "c", {}}});
    ASSERT_TRUE(std::holds_alternative<er::Diagram>(m.state));
    EXPECT_EQ(std::get<er::Diagram>(m.state).tables.size(), 1u);  // c isn't listed
    EXPECT_TRUE(m.needs_layout && m.needs_fit);
    EXPECT_FALSE(m.selected);

    // The token stays valid after a result, so a second one with the same token is accepted too,
    // and a failure replaces the diagram shown.
    m.loaded(2, std::unexpected(std::string("gone")));
    ASSERT_TRUE(std::holds_alternative<er::Failed>(m.state));
    EXPECT_EQ(std::get<er::Failed>(m.state).message, "gone");
}

}  // namespace
