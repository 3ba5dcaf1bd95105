// A corpus of valid queries over one fixture schema, run on PostgreSQL,
// MariaDB, SQLite and DuckDB: each runs, and the analysis with that
// engine's loaded catalog reports nothing; with one name misspelt it
// reports exactly one problem, at that name. On PostgreSQL, expanded stars
// return the same column names in the same order as the original, and
// renamed aliases and CTEs still run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

#include "config.h"
#include "db/catalog.h"
#include "db/connect.h"
#include "db/run.h"
#include "inspect/inspect.h"
#include "rt/asio.h"
#include "sql_format.h"
#include "support/peers.h"
#include "support/records.h"

using namespace db;

namespace {

// Six statements in one string, sent in a single call. Customer ids stop at 2 and order ids at 3,
// so the corpus insert of id + 100 adds orders 101 and 102 without a key clash.
const char* kSchema =
    "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40), email VARCHAR(80));"
    "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, total INT, placed DATE);"
    "CREATE TABLE items (order_id INT, sku VARCHAR(20), qty INT);"
    "INSERT INTO customers VALUES (1, 'ann', 'a@x'), (2, 'bob', 'b@x');"
    "INSERT INTO orders VALUES (1, 1, 10, NULL), (2, 1, 20, NULL), (3, 2, 5, NULL);"
    "INSERT INTO items VALUES (1, 'k1', 2), (3, 'k2', 0)";

// A valid query and the name to misspell in its copy (its first whole-word use).
struct Query {
    const char* sql;
    // Goes into a regular expression unescaped, so it must be a plain word, and it must occur in
    // sql or misspelt() throws.
    const char* misspell;
};

// Misspelling the first use must cause one problem and no followers. In the query over big, the
// first total is in the CTE's select list and the outer query reads only id, so nothing else
// breaks. Misspelling customers leaves c.name and c.id over an unknown table, and these must not
// be reported as well.
const std::vector<Query> kCorpus = {
    {"SELECT id, name FROM customers WHERE email LIKE 'a%'", "email"},
    {"SELECT c.name, o.total FROM customers c JOIN orders o ON o.customer_id = c.id WHERE o.total > 1", "customers"},
    {"SELECT c.name, o.total FROM customers c JOIN orders o ON o.customer_id = c.id WHERE o.total > 1", "customer_id"},
    {"SELECT customer_id, count(*) AS n FROM orders GROUP BY customer_id HAVING count(*) > 1 ORDER BY n", "orders"},
    {"WITH big AS (SELECT id, total FROM orders WHERE total > 5) SELECT id FROM big", "total"},
    {"SELECT name FROM customers WHERE id IN (SELECT customer_id FROM orders)", "customer_id"},
    {"SELECT s.sku FROM (SELECT sku, qty FROM items) s WHERE s.qty > 1", "sku"},
    {"SELECT o.id, i.sku FROM orders o LEFT JOIN items i ON i.order_id = o.id", "sku"},
    {"SELECT id FROM orders UNION SELECT order_id FROM items", "items"},
    {"SELECT c.id, (SELECT max(total) FROM orders o WHERE o.customer_id = c.id) AS top FROM customers c", "total"},
    {"SELECT CASE WHEN total > 5 THEN 'big' ELSE 'small' END AS size FROM orders ORDER BY size", "total"},
    {"SELECT id FROM orders WHERE EXISTS (SELECT 1 FROM items WHERE items.order_id = orders.id)", "order_id"},
    {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r JOIN orders o ON "
     "o.id = r.n",
     "orders"},
    {"SELECT name FROM customers ORDER BY name LIMIT 2", "customers"},
    {"SELECT upper(name) AS u, coalesce(email, 'none') AS e FROM customers WHERE id BETWEEN 1 AND 2", "email"},
    {"INSERT INTO items (order_id, sku, qty) VALUES (2, 'k3', 1)", "sku"},
    {"INSERT INTO orders (id, customer_id, total) SELECT id + 100, id, 0 FROM customers", "customers"},
    {"UPDATE orders SET total = total + 1 WHERE customer_id = 1", "total"},
    {"UPDATE orders SET total = 0 WHERE customer_id IN (SELECT id FROM customers WHERE name = 'bob')", "name"},
    {"DELETE FROM items WHERE qty = 0", "items"},
    {"DELETE FROM items WHERE order_id NOT IN (SELECT id FROM orders)", "order_id"},
};

// The copy with the first whole-word use of `name` misspelt, and where it is.
std::pair<std::string, std::size_t> misspelt(const std::string& sql, const std::string& name) {
    std::smatch m;
    // An underscore counts as a word character, so a search for id passes over customer_id.
    std::regex re("\\b" + name + "\\b");
    if (!std::regex_search(sql, m, re)) throw std::runtime_error("no " + name + " in " + sql);
    auto at = static_cast<std::size_t>(m.position(0));
    // The suffix goes after the name, so the misspelt word starts where the original did. In the
    // first query email starts at offset 37, and so does emailzq.
    return {sql.substr(0, at) + name + "zq" + sql.substr(at + name.size()), at};
}

// A number below 1000000 that keeps runs sharing a server apart. Should two runs draw the same
// one, the CREATE fails and exec() throws.
std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

class Corpus : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    // Runs a coroutine to its end on the fixture's runtime. Only a failure of the run itself
    // throws here; a T that is itself an expected, as from connect or run_query, comes back with
    // its own error for the caller to check.
    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    SessionHandle open(const config::ConnectionConfig& c, std::string database) {
        auto s = block(db::connect(c, std::move(database)));
        if (!s) throw std::runtime_error(s.error().message);
        return std::make_shared<Session>(std::move(*s));
    }
    // Hands a failed query back as a value, so that check() can report it beside the query and go
    // on with the next one.
    std::expected<QueryOutcome, DbError> run(const SessionHandle& s, std::string sql) {
        return block(db::run_query(s, std::move(sql), 100));
    }
    void exec(const SessionHandle& s, std::string sql) {
        // Passes a copy, because the message below still needs the text.
        auto r = run(s, sql);
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
    }
    // A session on the PostgreSQL peer whose search path is a fresh schema.
    SessionHandle pg_schema(const std::string& schema) {
        // Two sessions are needed: the first creates the schema, and the second starts with it as
        // search path, so the unqualified names in kSchema and the corpus land there. The options
        // must change only after the first open.
        auto c = peers::record(peers::get("postgres"), config::Driver::Postgres, "pg");
        exec(open(c, c.database), "CREATE SCHEMA " + schema);
        c.options = "-c search_path=" + schema;
        return open(c, c.database);
    }
    complete::Catalog catalog(const SessionHandle& s) {
        auto c = block(load_catalog(s, false));
        if (!c) throw std::runtime_error(c.error());
        return std::move(*c);
    }

    void check(const SessionHandle& s) {
        exec(s, kSchema);
        // Loaded after the tables exist, as the analysis knows only what the catalog held at this
        // moment.
        auto cat = catalog(s);
        for (const auto& q : kCorpus) {
            // The queries share one session and really run, so the inserts, updates and deletes
            // add up from one query to the next; only success is checked, not the rows.
            auto r = run(s, q.sql);
            // The streamed part is evaluated only when the check fails, so error() isn't touched
            // on a success. The same holds for front() below.
            EXPECT_TRUE(r) << q.sql << "\n-> " << r.error().message;
            auto a = inspect::analyze(q.sql, cat);
            EXPECT_TRUE(a.problems.empty()) << q.sql << "\n-> " << a.problems.front().message;

            auto [bad, at] = misspelt(q.sql, q.misspell);
            // The misspelt copy is analysed but never sent to the engine.
            auto b = inspect::analyze(bad, cat);
            // Leaves check() only, skipping the remaining queries; the calling test carries on and
            // still drops its schema or database.
            ASSERT_EQ(b.problems.size(), 1u) << bad;
            // The problem must start at the bare name, not at its qualifier: for s.skuzq that is
            // the s of skuzq.
            EXPECT_EQ(b.problems[0].range.first, at) << bad << "\n-> " << b.problems[0].message;
        }
    }
};

TEST_F(Corpus, Postgres) {
    const std::string schema = "inspect_" + suffix();
    auto s = pg_schema(schema);
    check(s);
    // CASCADE is needed because the schema still holds the three tables.
    exec(s, "DROP SCHEMA " + schema + " CASCADE");
}

TEST_F(Corpus, MariaDb) {
    auto peer = peers::get("mariadb");
    auto c = peers::record(peer, config::Driver::MariaDb, "my");
    const std::string database = "inspect_" + suffix();
    // A database takes the place of the PostgreSQL schema here: one session creates it, and a
    // second opens it so that unqualified names resolve there.
    exec(open(c, c.database), "CREATE DATABASE " + database);
    auto s = open(c, database);
    check(s);
    exec(s, "DROP DATABASE " + database);
}

TEST_F(Corpus, Sqlite) {
    config::ConnectionConfig c;
    c.id = "lite";
    c.driver = config::Driver::Sqlite;
    c.path = (tmp / "corpus.db").string();
    c.create_if_missing = true;
    // main is the name SQLite itself gives to the database file a connection opens.
    check(open(c, "main"));
}

TEST_F(Corpus, DuckDb) {
    config::ConnectionConfig c;
    c.id = "duck";
    c.driver = config::Driver::DuckDb;
    c.path = (tmp / "corpus.duckdb").string();
    c.create_if_missing = true;
    check(open(c, c.default_database()));
}

// Stars over joins, aliases, `t.*`, USING and NATURAL: the expanded query
// returns the columns of the original, in its order.
TEST_F(Corpus, ExpandedStarsReturnTheSameColumnsOnPostgres) {
    const std::string schema = "inspect_" + suffix();
    auto s = pg_schema(schema);
    exec(s, kSchema);
    // Mixed Col and select can't be written bare, so the expansion has to quote them for the query
    // to run.
    exec(s, "CREATE TABLE \"Odd Table\" (\"Mixed Col\" INT, \"select\" INT, plain INT)");
    auto cat = catalog(s);
    const inspect::Formatter format = [](std::string_view sql) {
        return sql_format::format(sql, Dialect::Postgres, sql_format::FormatSettings{});
    };
    // In the RIGHT JOIN row the merged id must be written bare: for a customer without an order
    // o.id would be null, while id takes the customer's value.
    for (std::string sql : {
             "SELECT * FROM customers",
             "SELECT * FROM customers c JOIN orders o ON o.customer_id = c.id",
             "SELECT c.*, o.id FROM customers c JOIN orders o ON o.customer_id = c.id",
             "SELECT * FROM orders, items WHERE items.order_id = orders.id",
             "SELECT * FROM orders o JOIN customers c USING (id)",
             "SELECT * FROM orders NATURAL JOIN customers",
             "SELECT * FROM orders o LEFT JOIN items i ON i.order_id = o.id RIGHT JOIN customers c USING (id)",
             "SELECT * FROM (SELECT id AS k, name FROM customers) s",
             "WITH w AS (SELECT id, total FROM orders) SELECT * FROM w JOIN customers USING (id)",
             "SELECT * FROM \"Odd Table\"",
             "SELECT o.* FROM \"Odd Table\" o, customers",
         }) {
        auto a = inspect::analyze(sql, cat);
        ASSERT_FALSE(a.stars.empty()) << sql;
        auto expanded = inspect::expand_stars(sql, a.stars, format);
        ASSERT_TRUE(expanded) << sql;
        // Holds because none of these queries has another asterisk, such as count(*) or a product.
        // A new row must keep to that.
        EXPECT_EQ(expanded->find('*'), std::string::npos) << *expanded;
        auto before = run(s, sql);
        auto after = run(s, *expanded);
        ASSERT_TRUE(before && after) << *expanded << "\n-> " << (after ? "" : after.error().message);
        // Compares names and their order, not rows. For orders joined to customers USING (id) both
        // give id, customer_id, total, placed, name, email.
        EXPECT_EQ(after->result->columns, before->result->columns) << *expanded;
    }

    // Names that need quotes for the renamed alias and CTE; the statement still runs.
    const std::string two = "WITH w AS (SELECT id FROM orders) SELECT o.id FROM w JOIN orders o ON o.id = w.id; "
                            "SELECT o.id FROM orders o";
    auto a = inspect::analyze(two, cat);
    std::string text = two;
    for (const auto& [name, kind, to] : {std::tuple{"o", inspect::SymbolKind::Alias, "my o"},
                                         std::tuple{"w", inspect::SymbolKind::Cte, "With"}}) {
        // Analysed afresh in each round, because a rename moves what follows it: "my o" with its
        // quotes takes 6 characters where o took 1, so ranges from before would point at the wrong
        // places.
        auto again = inspect::analyze(text, cat);
        // Takes the first match. Both statements have an alias o, and the expected text below
        // shows that the first statement's is meant.
        auto sym = std::ranges::find_if(again.symbols, [&](auto& x) { return x.name == name && x.kind == kind; });
        ASSERT_NE(sym, again.symbols.end());
        text = inspect::rename(text, *sym, to, Dialect::Postgres);
    }
    // Both new names come out quoted at each use, one for its space and one as a mixed-case
    // keyword, and the second statement keeps its o.
    EXPECT_EQ(text, "WITH \"With\" AS (SELECT id FROM orders) SELECT \"my o\".id FROM \"With\" JOIN orders \"my o\" "
                    "ON \"my o\".id = \"With\".id; SELECT o.id FROM orders o");
    // Throws if either statement fails, so the renamed text is proven to run and not only to look
    // right.
    exec(s, text);
    exec(s, "DROP SCHEMA " + schema + " CASCADE");
}

}  // namespace
