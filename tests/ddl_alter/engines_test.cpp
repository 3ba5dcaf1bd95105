// Existing tables changed on the engines that run here: each change is made
// on a design read from the catalog, its statements run as the designer runs
// them, and the table read back must equal the edited design.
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

enum Engines : unsigned { kPg = 1, kMy = 2, kLite = 4, kDuck = 8, kAll = 15 };

// The entry whose name starts with `prefix`; a key by its kind, since
// SQLite's catalog makes key names up.
template <class T>
Item<T>& named(std::vector<Item<T>>& items, std::string_view prefix) {
    auto it = std::ranges::find_if(items, [&](const Item<T>& i) { return i.def.name.starts_with(prefix); });
    if (it == items.end()) throw std::runtime_error("nothing named " + std::string(prefix));
    return *it;
}
Item<KeyDef>& key(Design& d, KeyKind kind) {
    auto it = std::ranges::find_if(d.keys, [&](const Item<KeyDef>& k) { return k.def.kind == kind; });
    if (it == d.keys.end()) throw std::runtime_error("no such key");
    return *it;
}

class DdlAlterEngines : public DdlEngines {
protected:
    unsigned engine() const {
        switch (dialect) {
        case Dialect::Postgres: return kPg;
        case Dialect::MySql: return kMy;
        case Dialect::Sqlite: return kLite;
        default: return kDuck;
        }
    }

    // The pair of tables, and everything in them, under names of their own,
    // the child with a plain column more; made, and the child read back from
    // the catalog. DuckDB alters no table that has keys or indexes, nor the
    // type of a column that a check names.
    Design made(const std::string& tag) {
        auto [parent, child] = pair_of_tables();
        parent.name = "p" + tag + " " + kOdd;
        child.name = "c" + tag + " " + kOdd;
        for (auto& k : child.keys) {
            k.def.name += tag;
            if (k.def.ref_table) k.def.ref_table->second = parent.name;
        }
        for (auto& i : child.indexes) i.def.name += tag;
        for (auto& c : child.checks) c.def.name += tag;
        if (dialect == Dialect::DuckDb) {
            child.keys.clear();
            child.indexes.clear();
            child.checks.clear();
        }
        child.columns.push_back(column("note", spelling().text));
        if (dialect == Dialect::MySql) child.columns.back().default_ = "NULL";
        run_all(parent);
        run_all(child);
        return read(child.name);
    }

    // As the designer runs a change: SQLite in one transaction (a rebuild
    // through its own operation), the others as one script.
    std::expected<void, std::string> apply(const Design& d) {
        auto list = d.statements();
        if (!list) return std::unexpected(list.error());
        if (dialect != Dialect::Sqlite) return try_run(std::string(strutil::trim(d.script(*list))));
        auto s = session();
        if (!d.sqlite_needs_rebuild()) return wait(db::run_in_transaction_progress(s, *list, nullptr));
        auto& lite = *std::get<db::Session::Sqlite>(s->engine).s;
        return wait(db::sqlite::run_rebuild(lite, schema, std::string(strutil::trim(d.name)), ungated_writes(*list)));
    }
};

TEST_P(DdlAlterEngines, ChangesReadBackAsEdited) {
    using Edit = std::function<void(Design&, const Spelling&)>;
    struct Case {
        std::string what;
        unsigned engines;
        Edit edit;
    };
    const std::string fk_col = "parent " + kOdd;
    const std::vector<Case> cases = {
        {"rename table", kAll, [](Design& d, const Spelling&) { d.name = "renamed " + kOdd; }},
        {"rename column", kAll, [](Design& d, const Spelling&) { rename(d, "note", "remark " + kOdd); }},
        {"rename a key's column", kPg | kMy | kLite,
         [&](Design& d, const Spelling&) { rename(d, fk_col, "parent_id"); }},
        {"type", kAll, [](Design& d, const Spelling& s) { col(d, "qty").data_type = s.bigint; }},
        {"not null", kAll, [](Design& d, const Spelling&) { col(d, "qty").not_null = true; }},
        {"null", kAll,
         [](Design& d, const Spelling&) {
             col(d, "name").not_null = false;
             if (d.dialect == Dialect::MySql) col(d, "name").default_ = "NULL";
         }},
        {"default", kAll, [](Design& d, const Spelling&) { col(d, "qty").default_ = "8"; }},
        // MariaDB reports a nullable column without a default as NULL.
        {"no default", kAll,
         [](Design& d, const Spelling&) { col(d, "qty").default_ = d.dialect == Dialect::MySql ? "NULL" : ""; }},
        {"add column", kAll,
         [](Design& d, const Spelling& s) {
             Col c = column("added " + kOdd, s.integer);
             // DuckDB adds no column with a constraint.
             c.not_null = d.dialect != Dialect::DuckDb;
             c.default_ = "3";
             d.columns.push_back(c);
         }},
        {"drop column", kAll, [](Design& d, const Spelling&) { col(d, "note").removed = true; }},
        {"add unique key", kPg | kMy | kLite,
         [](Design& d, const Spelling&) {
             d.keys.push_back({KeyDef{.name = "uq qty " + kOdd, .kind = KeyKind::Unique, .columns = {"qty", "note"}}});
         }},
        {"drop unique key", kPg | kMy | kLite, [](Design& d, const Spelling&) { key(d, KeyKind::Unique).removed = true; }},
        {"foreign key action", kPg | kMy | kLite,
         [](Design& d, const Spelling&) { key(d, KeyKind::Foreign).def.on_delete = "SET NULL"; }},
        {"drop foreign key", kPg | kMy | kLite,
         [&](Design& d, const Spelling&) {
             auto& fk = key(d, KeyKind::Foreign);
             fk.removed = true;
             // MariaDB keeps the index the key had.
             if (d.dialect == Dialect::MySql) d.indexes.push_back({IndexDef{.name = fk.def.name, .columns = {fk_col}}});
         }},
        {"primary key", kPg | kLite,
         [](Design& d, const Spelling&) {
             col(d, "qty").not_null = true;
             col(d, "qty").primary_key = true;
             // SQLite's AUTOINCREMENT key can't share the key with another column.
             d.columns[0].auto_number = false;
         }},
        {"add index", kAll,
         [](Design& d, const Spelling&) {
             d.indexes.push_back({IndexDef{.name = "ix note " + kOdd, .columns = {"note", "qty"}}});
         }},
        {"drop index", kPg | kMy | kLite, [](Design& d, const Spelling&) { named(d.indexes, "by qty").removed = true; }},
        {"add check", kPg | kMy | kLite,
         [](Design& d, const Spelling&) {
             d.checks.push_back({CheckDef{"ck2 " + kOdd, d.dialect == Dialect::MySql ? "`qty` < 1000" : "qty < 1000"}});
         }},
        {"drop check", kPg | kMy | kLite, [](Design& d, const Spelling&) { named(d.checks, "ck ").removed = true; }},
        {"comments", kPg | kMy | kDuck,
         [](Design& d, const Spelling&) {
             d.comment = "changed: it's";
             col(d, "name").comment = "";
             col(d, "note").comment = "a note's text";
         }},
        // Several at once: renames first, what refers to them after.
        {"all at once", kPg | kMy | kLite,
         [](Design& d, const Spelling& s) {
             d.name = "all " + kOdd;
             rename(d, "note", "remark");
             col(d, "qty").data_type = s.bigint;
             col(d, "name").removed = true;
             key(d, KeyKind::Unique).removed = true;
             d.keys.push_back({KeyDef{.name = "uq remark", .kind = KeyKind::Unique, .columns = {"remark"}}});
             named(d.indexes, "by qty").removed = true;
             d.indexes.push_back({IndexDef{.name = "by remark", .columns = {"remark", "qty"}}});
             named(d.checks, "ck ").removed = true;
             if (s.comments) d.comment = "all";
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (!(c.engines & engine())) continue;
        SCOPED_TRACE(c.what);
        Design d = made(std::to_string(i));
        c.edit(d, spelling());
        auto ran = apply(d);
        ASSERT_TRUE(ran) << ran.error() << "\n" << d.script(d.statements().value_or(std::vector<std::string>{}));
        EXPECT_EQ(describe(read(d.name)), describe(d));
    }
}

// Dropping a column takes along the keys, indexes and checks that use it
// alone, and keeps the rows; a check that also uses a column that stays
// refuses, naming the check. (SQLite's rebuild once kept UNIQUE (name) and
// failed with "no such column".)
TEST_P(DdlAlterEngines, DroppedColumnTakesWhatUsesIt) {
    if (dialect != Dialect::Postgres && dialect != Dialect::Sqlite) GTEST_SKIP() << "PostgreSQL and SQLite";
    Design d = made("dep");
    d.checks.push_back({CheckDef{"ck1 " + kOdd, "length(name) < 50"}});
    ASSERT_TRUE(apply(d));
    d = read(d.name);
    const std::string table = dialect.qualified(schema, d.name);
    run("INSERT INTO " + table + " (name, qty) VALUES ('a', 1), ('b', 2)");
    // The check on name and qty is the user's to drop; the rest goes with name.
    Design kept = d;
    named(d.checks, "ck ").removed = true;
    col(d, "name").removed = true;
    auto ran = apply(d);
    ASSERT_TRUE(ran) << ran.error() << "\n" << d.script(d.statements().value_or(std::vector<std::string>{}));
    const Design after = read(d.name);
    EXPECT_EQ(describe(after), describe(*d.without_dependents()));
    EXPECT_FALSE(std::ranges::any_of(after.keys, [](const auto& k) { return k.def.kind == KeyKind::Unique; }));
    EXPECT_TRUE(after.indexes.empty());
    EXPECT_FALSE(std::ranges::any_of(after.checks, [](const auto& c) { return c.def.expr.find("name") != std::string::npos; }));
    EXPECT_EQ(wait(db::run_query(session(), "SELECT COUNT(*) FROM " + table, 1))->result->cell(0, 0), "2");

    // Left in place, that check refuses the drop and is named.
    col(kept, "name").removed = true;
    auto refused = kept.statements();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Check " + named(kept.checks, "ck ").def.name + " uses name and qty"))
        << refused.error();
}

// MariaDB reads a backslash in a comment by the session's sql_mode: the
// designer writes the literal for the mode the statements run under.
TEST_P(DdlAlterEngines, CommentsWithBackslashesUnderEitherSqlMode) {
    if (dialect != Dialect::MySql) GTEST_SKIP() << "sql_mode is MySQL's";
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "NO_BACKSLASH_ESCAPES" : "the default mode");
        run(plain ? "SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'NO_BACKSLASH_ESCAPES')"
                  : "SET SESSION sql_mode = DEFAULT");
        Design d = made(plain ? "p" : "d");
        d.no_backslash_escapes = plain;
        d.comment = R"(C:	emp
ew it's \ "x")";
        col(d, "note").comment = R"(ends in \)";
        auto ran = apply(d);
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_EQ(describe(read(d.name)), describe(d));
    }
    run("SET SESSION sql_mode = DEFAULT");
}

INSTANTIATE_TEST_SUITE_P(Engines, DdlAlterEngines, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
