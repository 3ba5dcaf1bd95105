// Literals and plans run for real on PostgreSQL 15, MariaDB, SQLite and
// DuckDB: values (hostile dates, quotes, backslashes, non-ASCII, big
// numbers, NULL) read back exactly, and tables copied between engines from
// the details the catalog reads, page by page, then read back.
#include <random>

#include <gtest/gtest.h>

#include "copy_table.h"
#include <algorithm>

#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "strutil.h"
#include "support/peers.h"
#include "support/records.h"

using namespace copy_table;

namespace {

// The number is below 1000000 and random, so schemas from different runs on one server rarely
// share a name. A clash isn't retried: CREATE SCHEMA fails and run() throws.
std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

using Cells = std::vector<std::optional<std::string>>;

// One engine here, with a fresh schema (or file) of its own.
struct Engine {
    // One of "postgres", "mariadb", "sqlite" or "duckdb". make() and the destructor branch on this
    // exact lower-case text.
    std::string name;
    config::ConnectionConfig conf;
    // The database is what session() connects to; the schema is what qualifies table names and
    // what the catalog is asked about. On MariaDB make() ends with both set to the same name.
    std::string database, schema;
    Dialect dialect;
};

class Engines {
public:
    rt::Runtime runtime;
    db::Pool pool;
    peers::TempDir tmp;
    std::vector<Engine> made;

    // Runs before the members are destroyed, so the drops can still use the pool and the runtime.
    // SQL errors are discarded, since a failed drop shouldn't hide the test's own result. SQLite
    // and DuckDB need no statement: their files lie under tmp.
    ~Engines() {
        for (auto& e : made) {
            if (e.name == "postgres") (void)try_run(e, "DROP SCHEMA IF EXISTS " + e.schema + " CASCADE");
            if (e.name == "mariadb") (void)try_run(e, "DROP DATABASE IF EXISTS " + e.schema);
        }
        pool.release("test");
    }

    // Server engines are put in made before their schema is created, so the destructor covers them
    // even when the CREATE throws; IF EXISTS there allows for that. The caller gets a copy, so
    // later changes to it don't reach made.
    Engine make(const std::string& name, const std::string& tag) {
        Engine e{.name = name};
        if (name == "postgres") {
            e.conf = peers::record(peers::get("postgres"), config::Driver::Postgres, "cp-pg-" + tag);
            e.database = e.conf.database;
            e.schema = "cp_" + tag + "_" + suffix();
            e.dialect = Dialect::Postgres;
            made.push_back(e);
            run(e, "CREATE SCHEMA " + e.schema);
        } else if (name == "mariadb") {
            e.conf = peers::record(peers::get("mariadb"), config::Driver::MariaDb, "cp-my-" + tag);
            e.dialect = Dialect::MySql;
            e.database = e.conf.database;
            e.schema = "cp_" + tag + "_" + suffix();
            made.push_back(e);
            run(e, "CREATE DATABASE " + e.schema + " CHARACTER SET utf8mb4");
            // CREATE DATABASE had to run on a connection to a database that already exists. From
            // here on sessions open in the new one, and the entry in made is overwritten to agree
            // with the returned copy.
            e.database = e.schema;
            made.back() = e;
        } else {
            const bool lite = name == "sqlite";
            e.conf.id = name + "-" + tag;
            e.conf.driver = lite ? config::Driver::Sqlite : config::Driver::DuckDb;
            // Name and tag together keep the files apart within one tmp: "sqlite" with "lit" gives
            // sqlitelit.db.
            e.conf.path = (tmp / (name + tag + ".db")).string();
            e.conf.create_if_missing = true;
            e.database = e.conf.default_database();
            e.dialect = lite ? Dialect::Sqlite : Dialect::DuckDb;
            // Both engines call their default schema main, so there is nothing to create.
            e.schema = "main";
            made.push_back(e);
        }
        return e;
    }

    // Two layers of failure meet here. An error from block_on itself is thrown, while the awaited
    // value, which may be an expected of its own, goes back to the caller to check.
    template <class T>
    T wait(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // Taken from the pool under the label "test", the one the destructor releases. Callers ask
    // again for each statement instead of keeping a handle.
    db::SessionHandle session(const Engine& e) {
        auto s = wait(pool.get(e.conf, e.database, "test"));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }
    // An SQL error comes back as a value, so a test can expect a statement to fail; trouble
    // getting a session still throws. A statement without a result set gives an empty vector, the
    // same as a query that finds no rows.
    std::expected<std::vector<Cells>, std::string> try_run(const Engine& e, const std::string& sql,
                                                           std::size_t max_rows = 100000) {
        auto r = wait(db::run_query(session(e), sql, max_rows));
        if (!r) return std::unexpected(r.error().message);
        std::vector<Cells> rows;
        if (r->result)
            for (std::size_t i = 0; i < r->result->row_count(); ++i) {
                Cells row;
                for (std::size_t c = 0; c < r->result->columns.size(); ++c) {
                    auto cell = r->result->cell(i, c);
                    // The text is copied out because the result dies with this call. NULL becomes
                    // nullopt and stays distinct from an empty string, which the comparisons in
                    // the tests rely on.
                    row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
                }
                rows.push_back(std::move(row));
            }
        return rows;
    }
    // For statements that must succeed. The SQL goes into the exception text, so a failing test
    // shows which statement broke.
    std::vector<Cells> run(const Engine& e, const std::string& sql) {
        auto r = try_run(e, sql);
        if (!r) throw std::runtime_error(sql + ": " + r.error());
        return *r;
    }
    // relation_details needs the catalog's own object entry, so the table is first looked up by
    // exact, case-sensitive name among the schema's objects.
    db::RelationDetails details(const Engine& e, const std::string& table) {
        auto groups = wait(db::list_objects(session(e), e.schema, false));
        if (!groups) throw std::runtime_error(groups.error());
        for (const auto& g : *groups)
            for (const auto& o : g.objects)
                if (o.name == table) {
                    auto d = wait(db::relation_details(session(e), e.schema, o));
                    if (!d) throw std::runtime_error(d.error());
                    return *d;
                }
        throw std::runtime_error("no table " + table + " in " + e.schema);
    }
};

// Values whose text must come back unchanged, with the class they are
// written in; none of them may become SQL of its own.
struct Sample {
    std::string value;
    // The class and type the literal is written for may disagree with source_class: "12,5" is text
    // headed for a numeric column. That mismatch is what sends a value down the less usual paths
    // of literal_typed.
    Class target_class;
    std::string_view target_type;
    Class source_class;
};

// A sample's position is also its key k in the test's table, so the rows read back in key order
// line up with this list.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> s = {
        {"2024-03-01 10:00', (SELECT 1)) -- ", Class::DateTime, "timestamp", Class::DateTime},
        {"2024-03-01 10:00:00+05:3'0", Class::DateTime, "timestamp with time zone", Class::DateTime},
        {"2024-03-01 10'00:00", Class::Date, "date", Class::DateTime},
        {"2024-03-01 10:00:00+0'30", Class::DateTime, "datetimeoffset", Class::DateTime},
        {"2024-03-01T10:00:00\\' Z", Class::DateTime, "datetime", Class::DateTime},
        {"O'Brien \"q\" \\ back\\slash \\'", Class::Text, "text", Class::Text},
        {"Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", Class::Text, "text", Class::Text},
        {"12,5", Class::OtherNumber, "numeric", Class::Text},
        {"1); DROP TABLE x; --", Class::Integer, "integer", Class::Text},
        {"", Class::Text, "text", Class::Text},
    };
    return s;
}

class Literals : public ::testing::TestWithParam<std::string> {};

TEST_P(Literals, StoredUnchanged) {
    Engines env;
    Engine e = env.make(GetParam(), "lit");
    const std::string table = e.dialect.qualified(e.schema, "vals");
    // The column is TEXT whatever class the literal was written for, so the engine doesn't
    // normalise the value and any change made by the quoting shows.
    env.run(e, "CREATE TABLE " + table + " (k INTEGER, v TEXT)");
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < samples().size(); ++i) {
        const auto& s = samples()[i];
        auto lit = literal_typed(e.dialect, s.target_class, s.target_type, s.value, s.source_class);
        ASSERT_TRUE(lit) << s.value;
        rows.push_back({std::to_string(i), *lit});
    }
    // The ten samples take keys 0 to 9, so 99 sorts last and the NULL row is back.back(), the
    // eleventh row.
    rows.push_back({"99", "NULL"});
    for (const auto& sql : mock_data::insert_batches(e.dialect, table, std::vector<std::string>{"k", "v"}, rows))
        env.run(e, sql);
    auto back = env.run(e, "SELECT v FROM " + table + " ORDER BY k");
    ASSERT_EQ(back.size(), samples().size() + 1);
    for (std::size_t i = 0; i < samples().size(); ++i) EXPECT_EQ(back[i][0], samples()[i].value) << i;
    EXPECT_EQ(back.back()[0], std::nullopt);

    // Numbers go in bare, dates as the engine's date literal, and come back
    // exactly. SQLite keeps no 38-digit number exactly, so it gets text there.
    const bool lite = e.dialect == Dialect::Sqlite;
    const std::string typed = e.dialect.qualified(e.schema, "typed");
    env.run(e, "CREATE TABLE " + typed + " (n " + (lite ? "TEXT" : "DECIMAL(38,0)") + ", f DECIMAL(12,4), d DATE)");
    // 38 digits, the full width of DECIMAL(38,0). A double holds about 17 significant digits, so a
    // detour through floating point would alter the text.
    const std::string big = "12345678901234567890123456789012345678";
    auto n = literal_typed(e.dialect, Class::Integer, "DECIMAL(38,0)", big, Class::Integer);
    // Written bare, SQLite would turn it into a double: refused there.
    if (lite) EXPECT_FALSE(n);
    else EXPECT_EQ(*n, big);
    // A timestamp at midnight headed for a date column. The MariaDB row below uses this literal
    // and must still read back as 2024-02-29; the other engines get one made from a plain date.
    auto d = literal_typed(e.dialect, Class::Date, "DATE", "2024-02-29 00:00:00", Class::DateTime);
    // n is dereferenced on the non-SQLite branch alone, because SQLite's holds no value. -0.0625
    // is -1/16, exact in binary and four decimals long, so it survives both SQLite's floating
    // point and DECIMAL(12,4).
    std::vector<std::vector<std::string>> typed_rows = {
        {lite ? e.dialect.string_literal(big) : *n, *literal_typed(e.dialect, Class::OtherNumber, "", "-0.0625", Class::Text),
         e.dialect == Dialect::MySql ? *d : *literal_typed(e.dialect, Class::Date, "DATE", "2024-02-29", Class::Date)}};
    for (const auto& sql :
         mock_data::insert_batches(e.dialect, typed, std::vector<std::string>{"n", "f", "d"}, typed_rows))
        env.run(e, sql);
    auto t = env.run(e, "SELECT n, f, d FROM " + typed);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0][0], big);
    EXPECT_EQ(t[0][1], "-0.0625");
    EXPECT_EQ(t[0][2], "2024-02-29");
}

INSTANTIATE_TEST_SUITE_P(Each, Literals, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"));

// ---- live plans ----

struct Pair {
    std::string source, target;
};

// The eight columns come in the same order for each engine, because the test later picks cells by
// position (3 price, 5 doc, 6 flag). Object names start with the table's name, which the plan
// swaps for the copy's. SQLite's table has no foreign key, and the test's expectation takes that
// into account. A DuckDB source would get SQLite's statement, but no pair below has one.
std::string source_ddl(const Engine& e, const std::string& table) {
    const std::string t = e.dialect.qualified(e.schema, table);
    if (e.dialect == Dialect::Postgres)
        return "CREATE TABLE " + t +
               " (id serial PRIMARY KEY, name varchar(40) NOT NULL DEFAULT 'n/a', note text, price numeric(12,4) "
               "DEFAULT 0, born date, doc bytea, flag boolean DEFAULT true, parent_id integer REFERENCES " +
               t + " (id), CONSTRAINT " + table + "_name_key UNIQUE (name), CONSTRAINT " + table +
               "_price_check CHECK (price >= 0))";
    if (e.dialect == Dialect::MySql)
        return "CREATE TABLE " + t +
               " (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL DEFAULT 'n/a', note TEXT, price "
               "DECIMAL(12,4) DEFAULT 0, born DATE, doc VARBINARY(64), flag BOOLEAN DEFAULT TRUE, parent_id INT, "
               "CONSTRAINT " + table + "_name_key UNIQUE (name), CONSTRAINT " + table +
               "_parent_fk FOREIGN KEY (parent_id) REFERENCES " + t + " (id), CONSTRAINT " + table +
               "_price_check CHECK (price >= 0))";
    // SQLite
    return "CREATE TABLE " + t +
           " (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL DEFAULT 'n/a', note TEXT, price NUMERIC(12,4) DEFAULT "
           "0, born DATE, doc BLOB, flag BOOLEAN DEFAULT 1, parent_id INTEGER, CONSTRAINT " + table +
           "_name_key UNIQUE (name), CONSTRAINT " + table + "_price_check CHECK (price >= 0))";
}

class LivePlans : public ::testing::TestWithParam<Pair> {};

// Follows the order a copy needs: create the table, insert the rows, then run the statements kept
// for afterwards. Afterwards both structure and values are read back from the target.
TEST_P(LivePlans, CopiedAndReadBack) {
    Engines env;
    const Pair pair = GetParam();
    Engine src = env.make(pair.source, "s");
    // For a copy within one engine, dst shares the connection and database of src and differs by
    // schema. It is then added to made by hand, so that the second schema is dropped as well.
    Engine dst = pair.target == pair.source ? src : env.make(pair.target, "t");
    if (pair.target == pair.source) {
        dst.schema = "cp_dst_" + suffix();
        env.made.push_back(dst);
        env.run(dst, "CREATE SCHEMA " + dst.schema);
    }
    env.run(src, source_ddl(src, "items"));
    const std::string st = src.dialect.qualified(src.schema, "items");
    // SQLite takes the schema on the index name and wants the table name bare; the other engines
    // take it on the table.
    env.run(src, src.dialect == Dialect::Sqlite ? "CREATE INDEX main.items_born_ix ON items (born)"
                                                : "CREATE INDEX items_born_ix ON " + st + " (born)");
    // Three bytes: a zero, one that is not valid UTF-8 and a control character. Handling the
    // column as text would truncate or spoil them.
    const std::string hex = src.dialect == Dialect::Postgres ? "decode('00ff10', 'hex')" : "X'00ff10'";
    const std::string tru = src.dialect == Dialect::Sqlite ? "1" : "TRUE";
    // 7003 rows: more than one page; the first ones carry the hard values.
    env.run(src, "INSERT INTO " + st + " (id, name, note, price, born, doc, flag, parent_id) VALUES (1, " +
                     src.dialect.string_literal("O'Brien \"q\" \\ Zo\xC3\xAB") + ", NULL, 12345678.1234, '2024-02-29', " +
                     hex + ", " + tru + ", NULL), (2, " + src.dialect.string_literal("\xE6\x97\xA5\xE6\x9C\xAC") +
                     ", " + src.dialect.string_literal("line\nbreak") + ", 0.5, NULL, NULL, NULL, 1)");
    std::string more;
    // Keys 3 to 7003 make 7001 short rows; with the two above that is 7003. The columns left out
    // take their defaults, or NULL where there is none.
    for (int i = 3; i <= 7003; ++i) more += (more.empty() ? "" : ", ") + ("(" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
    env.run(src, "INSERT INTO " + st + " (id, name) VALUES " + more);

    db::RelationDetails details = env.details(src, "items");
    CopyPlan plan = CopyPlan::make(src.dialect, src.schema, "items", "", details);
    plan.target_dialect = dst.dialect;
    plan.target_schema = dst.schema;
    plan.same_place = pair.source == pair.target;
    plan.target_table = "items_copy";
    // DuckDB can't add a foreign key to an existing table, and steps() would return an error
    // instead of statements.
    plan.copy_foreign_keys = dst.dialect != Dialect::DuckDb;
    // Checks travel in the source's own SQL: PostgreSQL's casts stay home.
    plan.copy_checks = src.dialect != Dialect::Postgres || dst.dialect == Dialect::Postgres;
    // Types, names and defaults depend on the target, so this has to follow the target settings
    // above and come before steps().
    plan.columns = plan.translated_columns();
    auto steps = plan.steps();
    ASSERT_TRUE(steps) << steps.error();
    for (const auto& sql : steps->create) env.run(dst, sql);

    // Page by page, as the copy reads its source.
    const Paging paging = plan.paging();
    // Mode 1 continues after the last key read. The loop below depends on it, since it takes the
    // key from the page's last row.
    ASSERT_EQ(paging.mode, 1);
    // Empty for the first page, which then has no WHERE condition on the key.
    std::optional<std::string> key;
    std::uint64_t read = 0, pages = 0;
    for (;;) {
        auto page = env.run(src, plan.page_sql(key, read));
        // Needed when the row count is an exact multiple of the page size: the last full page
        // doesn't reveal that it was the last.
        if (page.empty()) break;
        ++pages;
        std::vector<std::vector<std::string>> rows;
        for (const auto& cells : page) {
            auto lits = plan.row_literals(cells);
            ASSERT_TRUE(lits) << lits.error();
            rows.push_back(std::move(*lits));
        }
        for (const auto& sql : mock_data::insert_batches(dst.dialect, plan.table_sql(), plan.insert_columns(), rows))
            env.run(dst, sql);
        read += page.size();
        // Pages are ordered by the key, so the last row holds the highest one read. It is written
        // unquoted into the next statement, hence the check that it is a plain number.
        key = page.back()[paging.key];
        ASSERT_TRUE(key && plain_number(*key));
        if (page.size() < kPageRows) break;
    }
    // With 5000 rows to a page, 7003 rows split into 5000 and 2003; the short second page ends the
    // loop without a third query.
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(read, 7003u);
    // After the rows on purpose: a parent_id may point to a row not yet inserted, and the
    // numbering is set from the highest id present.
    for (const auto& sql : steps->after) env.run(dst, sql);

    // The structure, through the catalog.
    db::RelationDetails copy = env.details(dst, "items_copy");
    std::vector<std::string> names;
    for (const auto& c : copy.columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "note", "price", "born", "doc", "flag", "parent_id"}));
    EXPECT_EQ(copy.primary_key_columns(), std::vector<std::string>{"id"});
    // Matches the whole column list, so a key over several columns that merely includes this one
    // doesn't count.
    auto has_key = [&](db::KeyKind kind, std::string_view column) {
        return std::ranges::any_of(copy.keys, [&](const db::KeyInfo& k) {
            return k.kind == kind && k.columns == std::vector<std::string>{std::string(column)};
        });
    };
    EXPECT_TRUE(has_key(db::KeyKind::Unique, "name"));
    EXPECT_EQ(has_key(db::KeyKind::Foreign, "parent_id"), src.dialect != Dialect::Sqlite && plan.copy_foreign_keys);
    EXPECT_TRUE(std::ranges::any_of(copy.indexes, [](const db::IndexInfo& i) { return i.name == "items_copy_born_ix"; }));
    if (plan.copy_checks && dst.dialect != Dialect::DuckDb) EXPECT_FALSE(copy.checks.empty());

    // The rows, compared cell by cell in the same read form on both sides.
    auto read_all = [&](const Engine& e, std::string_view table, bool copy_side) {
        std::string list;
        for (const auto& c : plan.columns) {
            const std::string& name = copy_side ? c.target_name : c.source_name;
            const std::string& type = copy_side ? c.target_type : c.source_type;
            if (!list.empty()) list += ", ";
            list += read_expr(e.dialect, name, type);
        }
        return env.run(e, "SELECT " + list + " FROM " + e.dialect.qualified(e.schema, table) + " WHERE id <= 3 ORDER BY id");
    };
    auto a = read_all(src, "items", false);
    auto b = read_all(dst, "items_copy", true);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    // Evens out spelling that differs between engines, working on a copy of the rows. For price,
    // "0.5000" becomes "0.5" and "0.0000" becomes "0." and then "0"; without the check for a
    // point, "100" would shrink to "1".
    auto norm = [](std::vector<Cells> rows) {
        for (auto& r : rows) {
            if (r[5]) r[5] = strutil::ascii_lower(*r[5]);  // hex case
            if (r[6]) r[6] = *r[6] == "t" || *r[6] == "true" || *r[6] == "1" ? "1" : "0";
            if (r[3]) {
                std::string& p = *r[3];  // trailing zeros of a decimal
                if (p.contains('.')) {
                    while (p.ends_with('0')) p.pop_back();
                    if (p.ends_with('.')) p.pop_back();
                }
            }
        }
        return rows;
    };
    EXPECT_EQ(norm(a), norm(b));
    // Compared with fixed text too, because the comparison above would pass if both sides were
    // read wrongly in the same way.
    EXPECT_EQ(b[0][1], "O'Brien \"q\" \\ Zo\xC3\xAB");
    EXPECT_EQ(b[1][2], "line\nbreak");
    EXPECT_EQ(b[0][4], "2024-02-29");
    // NULL stays NULL, an empty value stays empty: binary cells included.
    EXPECT_EQ(env.run(dst, "SELECT count(*) FROM " + plan.table_sql() + " WHERE doc IS NULL")[0][0], "7002");
    EXPECT_EQ(env.run(dst, "SELECT count(*) FROM " + plan.table_sql() + " WHERE note IS NULL")[0][0], "7002");

    // Numbering of the copy goes on after the copied keys.
    if (dst.dialect != Dialect::DuckDb) {
        // The keys were copied as explicit values, which leaves a PostgreSQL sequence where it
        // was. Without the adjustment in steps->after this insert would collide with a copied id.
        env.run(dst, "INSERT INTO " + plan.table_sql() + " (name) VALUES ('after')");
        EXPECT_EQ(env.run(dst, "SELECT id FROM " + plan.table_sql() + " WHERE name = 'after'")[0][0], "7004");
    }
    // Removing an unfinished copy.
    env.run(dst, steps->drop);
    // try_run rather than run, because the error is the expected outcome: the table is gone.
    EXPECT_FALSE(env.try_run(dst, "SELECT 1 FROM " + plan.table_sql()));
}

INSTANTIATE_TEST_SUITE_P(Pairs, LivePlans,
                         ::testing::Values(Pair{"postgres", "mariadb"}, Pair{"mariadb", "sqlite"},
                                           Pair{"sqlite", "duckdb"}, Pair{"postgres", "postgres"}),
                         [](const auto& info) { return info.param.source + "_to_" + info.param.target; });

}  // namespace
