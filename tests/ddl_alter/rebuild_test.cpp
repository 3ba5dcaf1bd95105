// SQLite tables rebuilt on real files with foreign keys enforced: the rows
// of the table and of the tables that refer to it stay as they were, a
// change that breaks a reference is rolled back, and triggers, views and
// other tables' keys and triggers that name the table keep working.
#include <functional>

#include "db/session.h"
#include "db/sqlite.h"
#include "ddl/engines.h"
#include "ddl_alter/edit.h"
#include "strutil.h"
#include "support/ungated.h"

using namespace ddl_engines;
using ddl_edit::col;
using ddl_edit::rename;

namespace {

// Each test takes the rows as text, changes a Design read from the live table, runs it through
// rebuild() and compares the text again. The inherited schema member steers table_rows() and
// rebuild() alike, so a test that changes it moves both.
class DdlRebuildSqlite : public DdlEngines {
protected:
    void SetUp() override {
        DdlEngines::SetUp();
        // SQLite keeps foreign key enforcement and attached databases per connection, and
        // enforcement is normally off at first, so both go into the connection's init SQL.
        conf.init_sql = "PRAGMA foreign_keys = ON; ATTACH DATABASE '" + (tmp / "aux.db").string() + "' AS aux";
    }

    // Every row of a query, cells joined: equal texts, equal rows.
    std::string rows(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 100000));
        // A failed query throws with its SQL, so an error can't pass for an empty answer in a
        // comparison.
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
        std::string out;
        // No result set gives the same empty text as no rows.
        if (!r->result) return out;
        const auto& set = *r->result;
        for (std::size_t i = 0; i < set.row_count(); ++i) {
            // A row (2, NULL) becomes "2|NULL|" and a line break.
            for (std::size_t c = 0; c < set.columns.size(); ++c) out += std::string(set.cell(i, c).value_or("NULL")) + "|";
            out += "\n";
        }
        return out;
    }
    // Sorting by the first column, the id in the tables compared here, makes the text independent
    // of the order in which a rebuild stores the rows.
    std::string table_rows(const std::string& table) {
        return rows("SELECT * FROM " + Dialect(Dialect::Sqlite).qualified(schema, table) + " ORDER BY 1");
    }
    std::string settings() { return rows("SELECT * FROM pragma_foreign_keys, pragma_legacy_alter_table"); }

    // Returns the error of building the statements or of running them. A design that needs no
    // rebuild fails the test but still runs.
    std::expected<void, std::string> rebuild(const Design& d) {
        EXPECT_TRUE(d.sqlite_needs_rebuild());
        auto list = d.statements();
        if (!list) return std::unexpected(list.error());
        auto s = session();
        // lite refers into the session, so s is held until the wait below is over.
        auto& lite = *std::get<db::Session::Sqlite>(s->engine).s;
        // d.name is the name after the change: "t2" when a test renames t.
        return wait(db::sqlite::run_rebuild(lite, schema, std::string(strutil::trim(d.name)), ungated_writes(*list)));
    }
};

// With foreign keys enforced, SQLite's DROP TABLE first deletes the table's rows. Dropping the old
// p that way would empty cascade_child and set every pid in null_child to NULL, so the children
// are compared along with p.
TEST_P(DdlRebuildSqlite, ParentRebuildKeepsEveryChildRow) {
    run("CREATE TABLE p (id INTEGER PRIMARY KEY, v TEXT);"
        "CREATE TABLE cascade_child (id INTEGER PRIMARY KEY, pid INT REFERENCES p (id) ON DELETE CASCADE);"
        "CREATE TABLE null_child (id INTEGER PRIMARY KEY, pid INT REFERENCES p (id) ON DELETE SET NULL);"
        "INSERT INTO p VALUES (1, 'a'), (2, NULL), (3, 'it''s');"
        "INSERT INTO cascade_child VALUES (1, 1), (2, 2), (3, 3);"
        "INSERT INTO null_child VALUES (1, 1), (2, 3);");
    const std::vector<std::string> tables = {"p", "cascade_child", "null_child"};
    std::string before;
    for (const auto& t : tables) before += table_rows(t);
    // Were enforcement off, no cascade could fire and the comparison below would prove little.
    ASSERT_EQ(settings(), "1|0|\n");

    Design d = read("p");
    // SQLite's ALTER TABLE can't change a column's type, so this edit forces a rebuild.
    col(d, "v").data_type = "varchar(9)";
    auto r = rebuild(d);
    ASSERT_TRUE(r) << r.error();

    std::string after;
    for (const auto& t : tables) after += table_rows(t);
    EXPECT_EQ(after, before);
    EXPECT_EQ(settings(), "1|0|\n");
    // Equal rows alone would also result if nothing had run; the new type shows that the rebuild
    // took place.
    EXPECT_EQ(read("p").columns[1].data_type, "varchar(9)");
}

TEST_P(DdlRebuildSqlite, BrokenReferencesRollBack) {
    // Row 2 of c can be inserted because pid has no key yet, and its NULL pcode is exempt from the
    // key on code. The 99 matters only once the first case adds a key on pid.
    run("CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE);"
        "CREATE TABLE c (id INTEGER PRIMARY KEY, pid INT, pcode TEXT REFERENCES p (code));"
        "INSERT INTO p VALUES (1, 'a');"
        "INSERT INTO c VALUES (1, 1, 'a'), (2, 99, NULL);");
    struct Case {
        std::string table;
        std::function<void(Design&)> edit;
        std::string error;
    };
    // The cases share the tables, so the second relies on the first having been rolled back
    // completely.
    const std::vector<Case> cases = {
        // The rebuilt table's own new key: row 2 refers to no row of p.
        {"c",
         [](Design& d) {
             d.keys.push_back({KeyDef{.name = "fk_p",
                                      .kind = KeyKind::Foreign,
                                      .columns = {"pid"},
                                      .ref_table = std::pair{"main", "p"},
                                      .ref_columns = {"id"}}});
         },
         "This change breaks a foreign key: row 2 of c refers to p through (pid), and p has no such row. Nothing was "
         "changed."},
        // The column c refers to goes away with the rebuild of p.
        {"p",
         [](Design& d) {
             // Key 0 is the UNIQUE on code, since an INTEGER PRIMARY KEY is not listed among the
             // keys. It goes together with its column.
             d.keys.at(0).removed = true;
             col(d, "code").removed = true;
         },
         "foreign key mismatch - \"c\" referencing \"p\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Holds the definition as well as the rows, so a leftover change to columns or keys shows
        // up too.
        const std::string before = table_rows("p") + table_rows("c") + describe(read(c.table));
        Design d = read(c.table);
        c.edit(d);
        auto r = rebuild(d);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(table_rows("p") + table_rows("c") + describe(read(c.table)), before);
        // The settings must be back after a failed rebuild as well.
        EXPECT_EQ(settings(), "1|0|\n");
    }
}

// In "main" and in an attached schema, kept and renamed: triggers are made
// again and fire, and the rows stay.
TEST_P(DdlRebuildSqlite, TriggersReplayed) {
    struct Case {
        std::string schema, name;
    };
    for (const Case& c : std::vector<Case>{{"main", "t"}, {"main", "t2"}, {"aux", "t"}, {"aux", "t2"}}) {
        SCOPED_TRACE(c.schema + "." + c.name);
        schema = c.schema;
        const std::string s = c.schema + ".";
        // The drops clear what the previous case left, under either name. Filling t fires t_ins,
        // so log is emptied last and holds only what fires later.
        run("DROP TABLE IF EXISTS " + s + "t; DROP TABLE IF EXISTS " + s + "t2; DROP TABLE IF EXISTS " + s + "log;" +
            "CREATE TABLE " + s + "t (id INTEGER PRIMARY KEY, qty INT, note TEXT);" + "CREATE TABLE " + s +
            "log (msg TEXT);" + "CREATE TRIGGER " + s + "t_ins AFTER INSERT ON t BEGIN INSERT INTO log VALUES " +
            "('ins ' || new.qty); END;" + "CREATE TRIGGER IF NOT EXISTS " + s +
            "\"t upd\" AFTER UPDATE OF qty ON t BEGIN INSERT INTO log VALUES ('upd'); END;" + "INSERT INTO " + s +
            "t VALUES (1, 5, 'x'), (2, NULL, 'y'); DELETE FROM " + s + "log;");
        const std::string before = table_rows("t");

        Design d = read("t");
        ASSERT_EQ(d.triggers.size(), 2u);
        col(d, "qty").data_type = "bigint";
        d.name = c.name;
        auto r = rebuild(d);
        ASSERT_TRUE(r) << r.error();

        EXPECT_EQ(table_rows(c.name), before);
        // A space sorts before an underscore, so "t upd" comes ahead of "t_ins".
        EXPECT_EQ(rows("SELECT name, tbl_name FROM " + s + "sqlite_schema WHERE type = 'trigger' ORDER BY name"),
                  "t upd|" + c.name + "|\nt_ins|" + c.name + "|\n");
        run("INSERT INTO " + s + c.name + " VALUES (3, 7, 'z'); UPDATE " + s + c.name + " SET qty = 8 WHERE id = 3");
        // Exactly one line per statement above: had copying the rows fired t_ins, its entries
        // would stand here too.
        EXPECT_EQ(rows("SELECT msg FROM " + s + "log"), "ins 7|\nupd|\n");
    }
}

// Views, another table's trigger and another table's key name the table;
// the rebuild, renamed or not, leaves all of them working on it.
TEST_P(DdlRebuildSqlite, WhatNamesTheTableKeepsWorking) {
    for (const std::string name : {"t", "t2"}) {
        SCOPED_TRACE(name);
        // child is dropped before t, so that dropping t has no references left to act on; feeder
        // takes its trigger feed with it.
        run("DROP VIEW IF EXISTS doubled; DROP VIEW IF EXISTS over_view; DROP TABLE IF EXISTS child;"
            "DROP TABLE IF EXISTS feeder; DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS t2;"
            "CREATE TABLE t (id INTEGER PRIMARY KEY, qty INT);"
            "CREATE VIEW doubled AS SELECT id, qty * 2 AS twice FROM t;"
            "CREATE VIEW over_view AS SELECT count(*) AS n FROM doubled JOIN t USING (id);"
            "CREATE TABLE feeder (x INT);"
            "CREATE TRIGGER feed AFTER INSERT ON feeder BEGIN INSERT INTO t (qty) VALUES (new.x); END;"
            "CREATE TABLE child (id INTEGER PRIMARY KEY, tid INT REFERENCES t (id) ON DELETE CASCADE);"
            "INSERT INTO t VALUES (1, 10), (2, 20); INSERT INTO child VALUES (1, 1), (2, 2);");
        const std::string views = rows("SELECT * FROM doubled ORDER BY id") + rows("SELECT * FROM over_view");
        const std::string children = table_rows("child");

        Design d = read("t");
        // The existing quantities 10 and 20 hold no NULL, so the rows still fit the stricter
        // column.
        col(d, "qty").not_null = true;
        col(d, "qty").default_ = "0";
        d.name = name;
        auto r = rebuild(d);
        ASSERT_TRUE(r) << r.error();

        EXPECT_EQ(rows("SELECT * FROM doubled ORDER BY id") + rows("SELECT * FROM over_view"), views);
        EXPECT_EQ(table_rows("child"), children);
        run("INSERT INTO feeder VALUES (30)");
        // The trigger gives no id, so SQLite takes the highest plus one: 3 after 1 and 2.
        EXPECT_EQ(rows("SELECT qty FROM " + Dialect(Dialect::Sqlite).quote_ident(name) + " WHERE id = 3"), "30|\n");
        const Design child = read("child");
        ASSERT_EQ(child.keys.size(), 1u);
        // The second part of ref_table is the table name, which must follow the rename to t2.
        EXPECT_EQ(child.keys[0].def.ref_table->second, name);
        // The check returns one row per broken reference, so empty text means none.
        EXPECT_EQ(rows("SELECT * FROM pragma_foreign_key_check"), "");
    }
}

// An AUTOINCREMENT key is read as numbered by the database and made again
// so by the rebuild.
TEST_P(DdlRebuildSqlite, AutoincrementKept) {
    run("CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
        "CREATE TABLE plain (id INTEGER PRIMARY KEY, v TEXT);"
        "INSERT INTO counted (v) VALUES ('a'), ('b')");
    // SQLite numbers a plain INTEGER PRIMARY KEY too, but only the AUTOINCREMENT keyword sets
    // auto_number.
    EXPECT_FALSE(read("plain").columns[0].auto_number);
    Design d = read("counted");
    ASSERT_TRUE(d.columns[0].auto_number);
    EXPECT_TRUE(d.columns[0].generated);
    col(d, "v").data_type = "VARCHAR(20)";
    auto r = rebuild(d);
    ASSERT_TRUE(r) << r.error();
    // Looks in the stored CREATE TABLE text; LIKE yields 1 on a match.
    EXPECT_EQ(rows("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_schema WHERE name = 'counted'"), "1|\n");
    run("INSERT INTO counted (v) VALUES ('c')");
    EXPECT_EQ(table_rows("counted"), "1|a|\n2|b|\n3|c|\n");
}

// The parameter doubles as the test name's suffix, as in AutoincrementKept/sqlite.
INSTANTIATE_TEST_SUITE_P(Sqlite, DdlRebuildSqlite, ::testing::Values("sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
