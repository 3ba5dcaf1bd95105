// The catalog operations through the session variant, against the test
// PostgreSQL and MariaDB servers and SQLite and DuckDB files: objects per
// group, relation details, versions, the completion catalog, and DDL that
// runs again in a fresh schema and reads back the same details. Names carry
// ' " ` ] and \ so that every literal and quoted name is exercised.
#include "db/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "config.h"
#include "db/connect.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

using namespace db;

namespace {

// The awkward part of every name below.
const std::string kOdd = "q'd\"b`k]s\\";

// Gives a number from 0 to 999999 without padding, so that runs sharing one server are unlikely to
// pick the same schema or database name. It makes a clash rare, not impossible.
std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

// Flattens the listing to one line per group, with a detail in parentheses only where there is
// one: a group "tables" holding events with detail "partitioned" and parent with none becomes
// "tables: events(partitioned) parent". Groups and objects keep their order, so a comparison with
// this text also pins the sorting. A group without objects still prints its label and colon.
std::string groups_text(const SchemaObjects& groups) {
    std::string out;
    for (const auto& g : groups) {
        out += g.label + ":";
        for (const auto& o : g.objects) out += " " + o.name + (o.detail.empty() ? "" : "(" + o.detail + ")");
        out += "\n";
    }
    return out;
}

// The result refers into `groups`, so the listing must outlive every use of it. Groups are
// searched in order and the first match wins, whichever kind it is. A missing name throws, which
// fails the test with that name in the message.
const DbObject& find(const SchemaObjects& groups, std::string_view name) {
    for (const auto& g : groups)
        for (const auto& o : g.objects)
            if (o.name == name) return o;
    throw std::runtime_error("no object " + std::string(name));
}

config::ConnectionConfig server_record(const peers::Peer& peer, config::Driver driver) {
    return peers::record(peer, driver, "catalog");
}

// Shared fixture that lets plain test code run the coroutine API: each helper waits for its result
// and turns an error into an exception, which GoogleTest reports as a failure of the running test.
class EngineCatalog : public ::testing::Test {
protected:
    // As a base class member it is built before the members of the derived fixtures and destroyed
    // after them, and it also outlives the session handles local to a test body.
    rt::Runtime runtime;

    // Removes only the outer layer, an error from running the coroutine at all. What the coroutine
    // itself returned comes back untouched and may be another expected that the caller still has
    // to check.
    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // For operations that report errors as a string. With list_schemas, `block` yields an expected
    // holding the names, and the second check here unwraps that to the plain vector.
    template <class T>
    T ok(asio::awaitable<std::expected<T, std::string>> t) {
        auto r = block(std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // Connecting fails with an error object rather than a string, so `ok` doesn't fit and the
    // message is taken out here. The session is then moved into shared ownership, the form the
    // catalog calls take.
    SessionHandle open(const config::ConnectionConfig& c, std::string database) {
        auto s = block(db::connect(c, std::move(database)));
        if (!s) throw std::runtime_error(s.error().message);
        return std::make_shared<Session>(std::move(*s));
    }
    // Runs a script of one or more statements for its effect and drops the result. `sql` is not
    // moved into the call because the failure message quotes it.
    void exec(const SessionHandle& s, std::string sql) {
        auto r = block(db::run_query(s, sql, 100));
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
    }

    // Reads every relation's details and DDL, hands over to `fresh` (which
    // empties the schema), runs the DDL in order and reads the details again.
    void ddl_round_trip(const SessionHandle& s, const std::string& schema, const std::vector<std::string>& names,
                        const std::function<SessionHandle()>& fresh) {
        // `o` below refers into this listing, which therefore has to stay alive through the whole
        // first loop.
        auto objects = ok(list_objects(s, schema, false));
        std::vector<RelationDetails> before;
        std::vector<std::string> ddl;
        // Pushes one entry per name to both vectors, so index i means the same object in `names`,
        // `before` and `ddl`. The DDL later runs in this order, so callers must name a referenced
        // table before the tables and views that depend on it.
        for (const auto& n : names) {
            const auto& o = find(objects, n);
            before.push_back(ok(relation_details(s, schema, o)));
            ddl.push_back(ok(object_ddl(s, schema, o)));
        }
        // Must come after all the reading above, since the originals may be gone once it returns.
        // The handle may be the same session or one on another database, so everything from here
        // on goes through `again` and not `s`.
        auto again = fresh();
        for (std::size_t i = 0; i < ddl.size(); ++i) {
            auto r = block(db::run_query(again, ddl[i], 100));
            // A fatal failure returns from this helper only, not from the test that called it. The
            // comparison below is then skipped, as it would merely report missing objects.
            ASSERT_TRUE(r) << ddl[i] << "\n-> " << r.error().message;
        }
        // The objects are listed afresh because the first listing describes the relations from
        // before the rebuild.
        auto after_objects = ok(list_objects(again, schema, false));
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto after = ok(relation_details(again, schema, find(after_objects, names[i])));
            EXPECT_EQ(after, before[i]) << names[i] << "\n" << ddl[i];
        }
    }
};

// ---- PostgreSQL ----

class PgCatalog : public EngineCatalog {
protected:
    peers::Peer peer = peers::get("postgres");
    std::string schema = "cat" + kOdd + suffix();
    // A foreign server belongs to the database and not to a schema, so it needs its own random
    // name and its own drop. Plain lower-case letters and digits let it go into SQL unquoted.
    std::string server = "srv_" + suffix();
    // Built from `schema`, so it has to be declared after it: members are initialised in
    // declaration order. SQL text uses `q`, while catalog calls and comparisons use the raw
    // `schema`.
    std::string q = Dialect(Dialect::Postgres).quote_ident(schema);

    config::ConnectionConfig record() { return server_record(peer, config::Driver::Postgres); }
    // Kept apart from the tables because it runs twice: at setup, and again when the round trip
    // rebuilds the schema. The types aren't among the objects whose DDL is replayed, yet parent's
    // columns need mood and posint to exist. The text ends in a semicolon so that more statements
    // can follow.
    std::string types() {
        return "create schema " + q + "; create type " + q + ".mood as enum ('sad', 'ok'); create type " + q +
               ".pair as (a int, b text); create domain " + q + ".posint as int check (value > 0);";
    }
    // Also runs after a failed test, hence the "if exists" on both drops. It opens a session of
    // its own, as the one in the test body has gone by now. Dropping the schema would leave the
    // server behind, so that is dropped separately.
    void TearDown() override {
        auto s = open(record(), peer["database"]);
        exec(s, "drop schema if exists " + q + " cascade; drop server if exists " + server + " cascade");
    }
};

TEST_F(PgCatalog, EveryObjectKind) {
    auto s = open(record(), peer["database"]);
    // `odd` is the quoted form for SQL, and `name` further down is the same text unquoted, as the
    // catalog should report it.
    const std::string odd = Dialect(Dialect::Postgres).quote_ident("it's" + kOdd);
    // Statement order matters: parent comes before the table that references its two-column
    // primary key and before the views that read it, and the server comes before the foreign table
    // that uses it.
    exec(s, types() + "create table " + q + ".parent (a int, b text, qty " + q + ".posint, mood " + q +
                ".mood, primary key (a, b), constraint qty_max check (qty < 1000));"
                "comment on table " + q + ".parent is 'it''s the parent';"
                "create table " + q + "." + odd + " (\"col \"\"q\"\"\" int generated always as identity primary key, "
                "note text not null default 'x''y', a int, b text, foreign key (a, b) references " + q +
                ".parent (a, b) on delete cascade, unique (note));"
                "create index lower_note on " + q + "." + odd + " (lower(note));"
                "create index partial_a on " + q + "." + odd + " (a) where a > 0;"
                "create table " + q + ".events (id int, at date not null) partition by range (at);"
                "create table " + q + ".events_2024 partition of " + q +
                ".events for values from ('2024-01-01') to ('2025-01-01');"
                "create index events_at on " + q + ".events (at);"
                "create view " + q + ".v as select a, b from " + q + ".parent;"
                "create materialized view " + q + ".mv as select a from " + q + ".parent;"
                "create sequence " + q + ".seq;"
                "create function " + q + ".add1(x int) returns int language sql as 'select x + 1';"
                "create procedure " + q + ".noop(x int) language sql as 'select 1';"
                "create server " + server + " foreign data wrapper postgres_fdw options (dbname 'd');"
                "create foreign table " + q + ".remote (a int options (column_name 'x'), b text) server " + server +
                " options (table_name 'r''t')");

    auto objects = ok(list_objects(s, schema, false));
    const std::string name = "it's" + kOdd;
    // Two entries follow from the setup indirectly. The identity column brings its own sequence,
    // named after table and column, and the partition events_2024 is absent because only its
    // partitioned parent is listed.
    EXPECT_EQ(groups_text(objects),
              "tables: events(partitioned) " + name + " parent\nviews: v\nmaterialized views: mv\n"
              "foreign tables: remote\nsequences: " + name + "_col \"q\"_seq seq\n"
              "functions: add1((x integer) → integer)\nprocedures: noop((IN x integer))\n"
              "types: mood(enum) pair(composite) posint(domain)\n");

    auto schemas = ok(list_schemas(s, false));
    // Other schemas may exist on the server, so only presence is checked, not the whole list.
    EXPECT_NE(std::ranges::find(schemas, schema), schemas.end());
    auto c = record();
    // With the flag off, the list is just the connected database. With it on, the others appear
    // too, but template1 stays out.
    c.show_all_databases = false;
    EXPECT_EQ(ok(list_databases(s, c)), std::vector<std::string>{peer["database"]});
    c.show_all_databases = true;
    auto all = ok(list_databases(s, c));
    EXPECT_EQ(std::ranges::count(all, "template1"), 0);
    EXPECT_TRUE(ok(server_version(s)).starts_with("PostgreSQL 15"));

    auto cat = ok(load_catalog(s, false));
    EXPECT_EQ(cat.dialect, Dialect::Postgres);
    // Each relation becomes name, kind letter and column count: events, partitioned with columns
    // id and at, gives "events=p2". The filter on schema is needed because the catalog covers more
    // than this test's schema.
    std::string kinds;
    for (const auto& t : cat.tables)
        if (t.schema == schema) kinds += t.name + "=" + t.kind + std::to_string(t.columns.size()) + " ";
    EXPECT_EQ(kinds, "events=p2 " + name + "=r4 mv=m1 parent=r4 remote=f2 v=v2 ");

    auto odd_details = ok(relation_details(s, schema, find(objects, name)));
    // Fatal, because the checks below index keys[2]. The three are the primary key, the unique
    // constraint on note and the two-column foreign key, which comes last.
    ASSERT_EQ(odd_details.keys.size(), 3u);
    EXPECT_EQ(odd_details.keys[2].kind, KeyKind::Foreign);
    EXPECT_EQ(odd_details.keys[2].columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(odd_details.keys[2].target, (FkTarget{schema, "parent", {"a", "b"}}));
    auto partial = std::ranges::find_if(odd_details.indexes, [](auto& i) { return i.name == "partial_a"; });
    // Has to stop the test when the index is missing, since the next line dereferences the
    // iterator.
    ASSERT_NE(partial, odd_details.indexes.end());
    EXPECT_EQ(partial->filter, "a > 0");
    auto lower = std::ranges::find_if(odd_details.indexes, [](auto& i) { return i.name == "lower_note"; });
    ASSERT_NE(lower, odd_details.indexes.end());
    // An index on an expression reports the expression's text where a column name would stand.
    EXPECT_EQ(lower->columns, std::vector<std::string>{"lower(note)"});

    // Partitioned and foreign tables keep what makes them so.
    auto events_ddl = ok(object_ddl(s, schema, find(objects, "events")));
    EXPECT_NE(events_ddl.find(") PARTITION BY RANGE (at);"), std::string::npos) << events_ddl;
    auto remote_ddl = ok(object_ddl(s, schema, find(objects, "remote")));
    EXPECT_TRUE(remote_ddl.starts_with("CREATE FOREIGN TABLE " + q + ".remote (")) << remote_ddl;
    EXPECT_NE(remote_ddl.find("\nSERVER " + server + "\nOPTIONS (table_name 'r''t');"), std::string::npos) << remote_ddl;
    auto seq = ok(object_ddl(s, schema, find(objects, "seq")));
    // For a sequence the text is a query and not a CREATE statement, which is why seq is left out
    // of the round trip below. Running it shows that the awkward schema name survives as a string
    // literal: exactly one row matches.
    EXPECT_EQ(seq, "SELECT * FROM pg_sequences WHERE schemaname = " + quote_literal(schema) +
                       " AND sequencename = 'seq';");
    auto seq_rows = block(db::run_query(s, seq, 10));
    ASSERT_TRUE(seq_rows) << seq_rows.error().message;
    EXPECT_EQ(seq_rows->result->row_count(), 1u);

    // parent leads because the odd table, v and mv depend on it. The callback drops the schema and
    // recreates it with its types on the same session. The foreign server survives that drop, so
    // the DDL of remote can still refer to it.
    ddl_round_trip(s, schema, {"parent", name, "events", "remote", "v", "mv", "add1", "noop"}, [&] {
        exec(s, "drop schema " + q + " cascade;" + types());
        return s;
    });
}

// ---- MariaDB ----

class MyCatalog : public EngineCatalog {
protected:
    peers::Peer peer = peers::get("mariadb");
    // Here the database takes the place of a schema: its raw name is passed wherever the catalog
    // calls expect one.
    std::string database = "cat" + kOdd + suffix();
    std::string q = Dialect(Dialect::MySql).quote_ident(database);

    config::ConnectionConfig record() { return server_record(peer, config::Driver::MariaDb); }
    void TearDown() override {
        // Connects to the peer's own database, since the test's database may never have been
        // created.
        auto s = open(record(), peer["database"]);
        exec(s, "DROP DATABASE IF EXISTS " + q);
    }
};

TEST_F(MyCatalog, TablesViewsKeysAndDdl) {
    // A short-lived session creates the database, because the next one connects straight into it.
    // That connection takes the raw name, while the SQL takes the quoted one.
    exec(open(record(), peer["database"]), "CREATE DATABASE " + q);
    auto s = open(record(), database);
    const std::string name = "it's" + kOdd;
    const std::string odd = Dialect(Dialect::MySql).quote_ident(name);
    // The unique key and the foreign key are both named `same` on purpose, and parent's primary
    // key is (b, a) although its columns are declared a, b. Both choices are checked further down.
    exec(s, "CREATE TABLE parent (a INT, b VARCHAR(20), qty INT DEFAULT 1 COMMENT 'how''s many', PRIMARY KEY (b, a), "
            "CONSTRAINT qty_pos CHECK (qty > 0)) COMMENT 'it''s the parent';"
            "CREATE TABLE " + odd + " (`col ``q``` INT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(40) NOT NULL DEFAULT "
            "'x''y', a INT, b VARCHAR(20), UNIQUE KEY same (note), KEY by_ba (b, a), "
            "CONSTRAINT same FOREIGN KEY (b, a) REFERENCES parent (b, a));"
            "CREATE VIEW v AS SELECT a, b FROM parent");

    auto objects = ok(list_objects(s, database, false));
    EXPECT_EQ(groups_text(objects), "tables: " + name + "(~0) parent(~0)\nviews: v\n");
    EXPECT_EQ(find(objects, "parent").comment, "it's the parent");
    EXPECT_EQ(ok(list_schemas(s, false)), std::vector<std::string>{database});
    auto c = record();
    auto all = ok(list_databases(s, c));
    // The new database is listed exactly once, and the system database mysql is left out.
    EXPECT_EQ(std::ranges::count(all, database), 1);
    EXPECT_EQ(std::ranges::count(all, "mysql"), 0);
    EXPECT_TRUE(ok(server_version(s)).starts_with("MariaDB 10.")) << ok(server_version(s));

    auto cat = ok(load_catalog(s, false));
    EXPECT_EQ(cat.dialect, Dialect::MySql);
    EXPECT_EQ(cat.search_path, std::vector<std::string>{database});
    std::string kinds;
    for (const auto& t : cat.tables)
        if (t.schema == database) kinds += t.name + "=" + t.kind + std::to_string(t.columns.size()) + " ";
    EXPECT_EQ(kinds, name + "=r4 parent=r3 v=v2 ");

    // Keys of one name but two kinds stay two keys, each with its own columns.
    auto d = ok(relation_details(s, database, find(objects, name)));
    ASSERT_EQ(d.keys.size(), 3u);
    EXPECT_EQ(d.keys[0].definition, "PRIMARY KEY (`col ``q```)");
    EXPECT_EQ(d.keys[1].definition, "UNIQUE (note)");
    // The definition is SQL and quotes the database name, whereas `references` on the next line is
    // display text and keeps it raw.
    EXPECT_EQ(d.keys[2].definition, "FOREIGN KEY (b, a) REFERENCES " + q + ".parent (b, a)");
    EXPECT_EQ(d.keys[2].references, database + ".parent (b, a)");
    EXPECT_TRUE(d.columns[0].primary_key && d.columns[0].generated);
    // The default stays an SQL literal, with its outer quotes and doubled inner quote, rather than
    // the bare value x'y.
    EXPECT_EQ(d.columns[1].default_, "'x''y'");
    auto p = ok(relation_details(s, database, find(objects, "parent")));
    // Key order, not table order: sorting by column position would give a, b and change what the
    // foreign key matches.
    EXPECT_EQ(p.keys.at(0).columns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(p.checks, (std::vector<std::pair<std::string, std::string>>{{"qty_pos", "CHECK (`qty` > 0)"}}));
    EXPECT_EQ(p.columns[2].comment, "how's many");

    auto view_ddl = ok(object_ddl(s, database, find(objects, "v")));
    EXPECT_TRUE(view_ddl.ends_with(";"));
    EXPECT_NE(view_ddl.find("VIEW `v`"), std::string::npos) << view_ddl;

    ddl_round_trip(s, database, {"parent", name, "v"}, [&] {
        // Dropping the current database leaves the session with none selected, so USE is needed
        // before DDL with unqualified names, such as that of the view, can run.
        exec(s, "DROP DATABASE " + q + "; CREATE DATABASE " + q + "; USE " + q);
        return s;
    });
}

// ---- SQLite ----

class LiteCatalog : public EngineCatalog {
protected:
    // Holds the database files. Sessions are local to the test bodies and so are released before
    // the fixture and this directory are destroyed; no TearDown is needed.
    peers::TempDir tmp;

    // Opens the named file in the temporary directory, creating it on first use. "main" is
    // SQLite's own name for the primary database of a connection.
    SessionHandle file(const std::string& name) {
        config::ConnectionConfig c;
        c.id = name;
        c.driver = config::Driver::Sqlite;
        c.path = (tmp / name).string();
        c.create_if_missing = true;
        return open(c, "main");
    }
};

TEST_F(LiteCatalog, TablesIndexesTriggersAndDdl) {
    auto s = file("a.db");
    const std::string name = "it's" + kOdd;
    const std::string odd = Dialect(Dialect::Sqlite).quote_ident(name);
    // The trigger body has a semicolon of its own between begin and end, so the script can't
    // simply be cut at each semicolon. "without rowid" requires the primary key that parent
    // declares.
    exec(s, "create table parent (a int, b text, qty int constraint qty_pos check (qty > 0), primary key (b, a)) "
            "without rowid;"
            "create table " + odd + " (\"col \"\"q\"\"\" integer primary key, note text not null default 'x''y', "
            "a int, b text, foreign key (b, a) references parent (b, a), unique (note));"
            "create index lower_note on " + odd + " (lower(note));"
            "create index partial_a on " + odd + " (a) where a > 0;"
            "create view v as select a, b from parent;"
            "create trigger trg after insert on parent begin select 1; end");

    auto objects = ok(list_objects(s, "main", false));
    // Indexes and triggers form groups of their own, with their table as the detail. The index
    // SQLite creates by itself for unique (note) does not appear.
    EXPECT_EQ(groups_text(objects), "tables: " + name + " parent(without rowid)\nviews: v\n"
                                    "indexes: lower_note(on " + name + ") partial_a(on " + name + ")\n"
                                    "triggers: trg(on parent)\n");
    EXPECT_EQ(ok(list_databases(s, config::ConnectionConfig{})), std::vector<std::string>{"main"});
    EXPECT_EQ(ok(list_schemas(s, false)), std::vector<std::string>{"main"});
    EXPECT_TRUE(ok(server_version(s)).starts_with("SQLite 3."));
    auto cat = ok(load_catalog(s, false));
    EXPECT_EQ(cat.dialect, Dialect::Sqlite);
    // temp stands before main because SQLite looks up unqualified names in that order.
    EXPECT_EQ(cat.search_path, (std::vector<std::string>{"temp", "main"}));
    // Guards the access to tables[2]; the view comes after the two tables.
    ASSERT_EQ(cat.tables.size(), 3u);
    EXPECT_EQ(cat.tables[2].kind, 'v');

    auto d = ok(relation_details(s, "main", find(objects, name)));
    EXPECT_EQ(d.keys.back().kind, KeyKind::Foreign);
    EXPECT_EQ(d.keys.back().columns, (std::vector<std::string>{"b", "a"}));
    auto partial = std::ranges::find_if(d.indexes, [](auto& i) { return i.name == "partial_a"; });
    ASSERT_NE(partial, d.indexes.end());
    EXPECT_EQ(partial->filter, "a > 0");
    auto p = ok(relation_details(s, "main", find(objects, "parent")));
    EXPECT_EQ(p.triggers.size(), 1u);
    EXPECT_EQ(p.checks.size(), 1u);

    // An index alone gives its own statement.
    EXPECT_EQ(ok(object_ddl(s, "main", find(objects, "partial_a"))),
              "CREATE INDEX partial_a on " + odd + " (a) where a > 0;");
    // A second, empty file serves as the fresh schema, so nothing is dropped and `s` stays on
    // a.db. The indexes and the trigger aren't named, so they can only come back through the DDL
    // of their tables.
    ddl_round_trip(s, "main", {"parent", name, "v"}, [&] { return file("b.db"); });
}

// ---- DuckDB ----

TEST_F(LiteCatalog, DuckDbSchemaRoundTrip) {
    config::ConnectionConfig c;
    c.id = "duck";
    c.driver = config::Driver::DuckDb;
    c.path = (tmp / "c.duckdb").string();
    c.create_if_missing = true;
    // The fixture serves only for its temporary directory here, as its `file` helper is tied to
    // SQLite. The database is named after the file, so c.duckdb gives the "c" expected from
    // list_databases below.
    auto s = open(c, c.default_database());
    // DuckDB writes the schema of a foreign key's referenced table unquoted
    // in its own DDL, so only the table names are awkward here.
    const std::string schema = "s_cat";
    const Dialect duck(Dialect::DuckDb);
    const std::string q = duck.quote_ident(schema);
    const std::string name = "it's" + kOdd;
    // Unlike in the tests above, `odd` already includes the schema.
    const std::string odd = q + "." + duck.quote_ident(name);
    auto make = [&] {
        exec(s, "create schema " + q + ";"
                "create table " + q + ".parent (a int, b varchar, qty int check (qty > 0), primary key (b, a));"
                "create table " + odd + " (id int primary key, note varchar not null default 'x''y', a int, "
                "b varchar, foreign key (b, a) references " + q + ".parent (b, a), unique (note));"
                "create index lower_note on " + odd + " ((lower(note)));"
                "create view " + q + ".v as select a, b from " + q + ".parent;"
                "create sequence " + q + ".seq;"
                "create macro " + q + ".twice(x) as x * 2");
    };
    make();

    auto objects = ok(list_objects(s, schema, false));
    EXPECT_EQ(groups_text(objects), "tables: " + name + "(0 rows) parent(0 rows)\nviews: v\nsequences: seq\n"
                                    "indexes: lower_note(on " + name + ")\nmacros: twice(macro)\n");
    EXPECT_EQ(ok(list_databases(s, c)), std::vector<std::string>{"c"});
    auto schemas = ok(list_schemas(s, false));
    EXPECT_EQ(schemas.front(), "main");
    EXPECT_NE(std::ranges::find(schemas, schema), schemas.end());
    EXPECT_TRUE(ok(server_version(s)).starts_with("DuckDB v"));
    auto cat = ok(load_catalog(s, false));
    EXPECT_EQ(cat.dialect, Dialect::DuckDb);
    EXPECT_EQ(cat.search_path, std::vector<std::string>{"main"});
    std::string kinds;
    // No filter on schema is needed: the file is new, so these three relations are the whole
    // catalog.
    for (const auto& t : cat.tables) kinds += t.schema + "." + t.name + "=" + t.kind + " ";
    EXPECT_EQ(kinds, schema + "." + name + "=r " + schema + ".parent=r " + schema + ".v=v ");

    auto d = ok(relation_details(s, schema, find(objects, name)));
    EXPECT_EQ(d.dialect, Dialect::DuckDb);
    EXPECT_EQ(d.keys.back().kind, KeyKind::Foreign);
    // A real CREATE statement, so seq can take part in the round trip here. The upper bound is the
    // largest signed 64-bit value.
    EXPECT_EQ(ok(object_ddl(s, schema, find(objects, "seq"))),
              "CREATE SEQUENCE s_cat.seq INCREMENT BY 1 MINVALUE 1 MAXVALUE 9223372036854775807 START 1 NO CYCLE;");
    auto twice = ok(object_ddl(s, schema, find(objects, "twice")));
    EXPECT_TRUE(twice.starts_with("CREATE MACRO " + q + ".twice(x)")) << twice;

    // The callback leaves the schema empty, so every object that should return has to be in this
    // list, the sequence and the macro included.
    ddl_round_trip(s, schema, {"parent", name, "v", "seq", "twice"}, [&] {
        exec(s, "drop schema " + q + " cascade; create schema " + q);
        return s;
    });
}

// ODBC and the engines whose adapters aren't built yet say so.
TEST(CatalogDispatch, NoSessionIsAnError) {
    rt::Runtime runtime;
    // Two layers are checked: running the coroutine succeeds, and the value it returns is the
    // error. A null session is thus reported as a result and not thrown.
    auto r = rt::block_on(runtime, list_schemas(nullptr, false));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
}

// ---- CREATE TABLE text ----

TEST(CreateTableText, ThreeForms) {
    // Details are filled in by hand and no server is involved, so the expected texts depend on the
    // formatting alone. The initialisers are positional and must follow the field order of the
    // structs.
    RelationDetails d;
    // The third column carries its whole expression in place of a type. It therefore gets no
    // nullability in any form, while name is given an explicit NULL for MsSql.
    d.columns = {{"id", "integer", true, std::nullopt, true, std::nullopt, false},
                 {"name", "text", false, "'x'", false, std::nullopt, false},
                 {"total", "AS (a + b)", false, std::nullopt, false, std::nullopt, false}};
    d.keys = {{"t_pkey", KeyKind::Primary, {"id"}, {}, {}, "PRIMARY KEY (id)"},
              {"", KeyKind::Unique, {"name"}, {}, {}, "UNIQUE (name)"},
              {"fk", KeyKind::Foreign, {"id"}, "s.o (id)", FkTarget{"s", "o", {"id"}}, "FOREIGN KEY (id) REFERENCES s.o (id)"}};
    // The first index shares its name with the primary key that creates it, so each form leaves it
    // out and prints only by_name.
    d.indexes = {{"t_pkey", "CREATE UNIQUE INDEX t_pkey ON s.t (id)", {"id"}, {}, true, true},
                 {"by_name", "CREATE INDEX by_name ON s.t (name)", {"name"}, {}, false, false}};
    d.checks = {{"c1", "CHECK (id > 0)"}};
    DbObject o{"s", "t", "", "it's", 0, ObjKind::Table};

    // The Postgres form keeps only columns and checks inside the table and adds every key
    // afterwards with ALTER TABLE, then the index and the comment, whose quote is doubled.
    EXPECT_EQ(create_table_text(Dialect::Postgres, "s", o, d),
              "CREATE TABLE s.t (\n    id integer NOT NULL,\n    name text DEFAULT 'x',\n    total AS (a + b),\n"
              "    CONSTRAINT c1 CHECK (id > 0)\n);\n"
              "\nALTER TABLE s.t ADD CONSTRAINT t_pkey PRIMARY KEY (id);"
              "\nALTER TABLE s.t ADD CONSTRAINT \"\" UNIQUE (name);"
              "\nALTER TABLE s.t ADD CONSTRAINT fk FOREIGN KEY (id) REFERENCES s.o (id);\n"
              "\nCREATE INDEX by_name ON s.t (name);"
              "\n\nCOMMENT ON TABLE s.t IS 'it''s';");
    // For MsSql the primary and unique keys move inside the table and only the foreign key is
    // added afterwards. The comment becomes a call to sp_addextendedproperty.
    EXPECT_EQ(create_table_text(Dialect::MsSql, "s", o, d),
              "CREATE TABLE s.t (\n    id integer NOT NULL,\n    name text NULL DEFAULT 'x',\n    total AS (a + b),\n"
              "    CONSTRAINT t_pkey PRIMARY KEY (id),\n    CONSTRAINT [] UNIQUE (name),\n"
              "    CONSTRAINT c1 CHECK (id > 0)\n);"
              "\nALTER TABLE s.t ADD CONSTRAINT fk FOREIGN KEY (id) REFERENCES s.o (id);"
              "\nCREATE INDEX by_name ON s.t (name);"
              "\nEXEC sp_addextendedproperty 'MS_Description', N'it''s', 'SCHEMA', N's', 'TABLE', N't';");
    // In the Odbc form "(default)" is not used as a qualifier, every name is quoted and all keys
    // stay inside the table. The check and the comment are left out, and the index statement is
    // copied as given, so it still says s.t.
    EXPECT_EQ(create_table_text(Dialect::Odbc, "(default)", o, d),
              "CREATE TABLE \"t\" (\n    \"id\" integer NOT NULL,\n    \"name\" text DEFAULT 'x',\n"
              "    \"total\" AS (a + b),\n    CONSTRAINT \"t_pkey\" PRIMARY KEY (id),\n    UNIQUE (name),\n"
              "    CONSTRAINT \"fk\" FOREIGN KEY (id) REFERENCES s.o (id)\n);"
              "\nCREATE INDEX by_name ON s.t (name);");

    // The smallest case: without keys, indexes or a comment nothing follows the table except the
    // line break that the Postgres form adds.
    RelationDetails bare;
    bare.columns = {{"a", "int", false, std::nullopt, false, std::nullopt, false}};
    EXPECT_EQ(create_table_text(Dialect::Postgres, "s", DbObject{"s", "t"}, bare), "CREATE TABLE s.t (\n    a int\n);\n");
    EXPECT_EQ(create_table_text(Dialect::MsSql, "s", DbObject{"s", "t"}, bare), "CREATE TABLE s.t (\n    a int NULL\n);");
}

}  // namespace
