// The design model: reading relation details, the quote-aware parenthesis
// strip, and the checks in their order.
#include <gtest/gtest.h>

#include <functional>

#include "table_designer.h"

using namespace table_designer;
using db::KeyKind;

namespace {

TEST(DdlModel, StripParens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  ((a > 0))  ", "a > 0"},
        {"(a > 0) AND (b > 0)", "(a > 0) AND (b > 0)"},
        {"((a > 0) AND (b > 0))", "(a > 0) AND (b > 0)"},
        {"(s <> ')(')", "s <> ')('"},
        {"(s IN ('(', ')'))", "s IN ('(', ')')"},
        {"( )", ""},
        {"a", "a"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(strip_parens(in), want) << in;
}

TEST(DdlModel, FromTableReadsActionsAndLeavesBackingIndexesOut) {
    db::RelationDetails d;
    d.columns = {{.name = "a", .data_type = "int", .not_null = true},
                 {.name = "b", .data_type = "text", .default_ = "'x'", .comment = "bee"},
                 {.name = "c", .data_type = "int", .generated = true}};
    d.keys = {{.name = "pk1", .kind = KeyKind::Primary, .columns = {"a"}},
              {.name = "pk2", .kind = KeyKind::Primary, .columns = {"b"}},
              {.name = "fk_del",
               .kind = KeyKind::Foreign,
               .columns = {"c"},
               .target = db::FkTarget{"s", "p", {"id"}},
               .definition = "foreign key (c) references s.p(id) on delete cascade"},
              {.name = "fk_both",
               .kind = KeyKind::Foreign,
               .columns = {"c"},
               .target = db::FkTarget{"s", "p", {"id"}},
               .definition = "FOREIGN KEY (c) REFERENCES p ON UPDATE SET NULL ON DELETE SET DEFAULT"},
              {.name = "fk_odd", .kind = KeyKind::Foreign, .columns = {"c"}, .definition = "ON DELETE NOTHING"},
              {.name = "uq", .kind = KeyKind::Unique, .columns = {"b"}}};
    d.indexes = {{.name = "pk1", .primary = true},
                 {.name = "uq", .columns = {"b"}, .unique = true},
                 {.name = "sqlite_autoindex_t_1", .columns = {"b"}},
                 {.name = "by_c", .definition = "CREATE INDEX by_c ON t (c)", .columns = {"c"}},
                 {.name = "no_text", .columns = {"c"}}};
    d.checks = {{"check_1", "CHECK ((c > 0))"}, {"named", " check (c < 9)"}, {"odd", "c > 0"}};
    d.triggers = {{"tr", "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END"}};

    const Design x = Design::from_table(Dialect::Postgres, "s", "t", "about t", d);
    ASSERT_EQ(x.columns.size(), 3u);
    EXPECT_EQ(x.pk_columns(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(x.columns[1].default_, "'x'");
    EXPECT_EQ(x.columns[1].comment, "bee");
    EXPECT_TRUE(x.columns[2].generated);
    EXPECT_FALSE(x.columns[0].auto_number);
    for (const auto& c : x.columns) EXPECT_EQ(c.stored, std::optional<ColumnDef>(c)) << c.name;

    ASSERT_EQ(x.keys.size(), 4u);
    auto actions = [&](std::size_t i) { return std::pair(x.keys[i].def.on_delete, x.keys[i].def.on_update); };
    EXPECT_EQ(actions(0), std::pair(std::string_view("CASCADE"), ddl::no_action));
    EXPECT_EQ(actions(1), std::pair(std::string_view("SET DEFAULT"), std::string_view("SET NULL")));
    EXPECT_EQ(actions(2), std::pair(ddl::no_action, ddl::no_action));
    EXPECT_EQ(x.keys[0].def.ref_table, (std::pair<std::string, std::string>{"s", "p"}));
    EXPECT_EQ(x.keys[0].def.ref_columns, std::vector<std::string>{"id"});
    EXPECT_FALSE(x.keys[3].def.ref_table);
    EXPECT_EQ(x.keys[3].stored, std::optional<KeyDef>(x.keys[3].def));

    std::vector<std::string> indexes;
    for (const auto& i : x.indexes) indexes.push_back(i.def.name);
    EXPECT_EQ(indexes, (std::vector<std::string>{"by_c", "no_text"}));
    EXPECT_EQ(x.indexes[0].def.definition, "CREATE INDEX by_c ON t (c)");
    EXPECT_FALSE(x.indexes[1].def.definition);

    // Only clauses that begin with CHECK are checks; "check_" names stay
    // outside SQLite.
    ASSERT_EQ(x.checks.size(), 2u);
    EXPECT_EQ(x.checks[0].def, (CheckDef{"check_1", "c > 0"}));
    EXPECT_EQ(x.checks[1].def, (CheckDef{"named", "c < 9"}));

    EXPECT_EQ(x.stored_name, "t");
    EXPECT_EQ(x.stored_pk_name, "pk1");
    EXPECT_EQ(std::pair(x.comment, x.stored_comment), std::pair(std::string("about t"), std::string("about t")));
    EXPECT_EQ(x.triggers, d.triggers);

    // SQLite: invented check names blanked, indexes without a CREATE text left out.
    const Design lite = Design::from_table(Dialect::Sqlite, "main", "t", std::nullopt, d);
    EXPECT_EQ(lite.checks[0].def.name, "");
    EXPECT_EQ(lite.checks[1].def.name, "named");
    ASSERT_EQ(lite.indexes.size(), 1u);
    EXPECT_EQ(lite.indexes[0].def.name, "by_c");
    EXPECT_EQ(lite.comment, "");

    d.keys.erase(d.keys.begin(), d.keys.begin() + 2);
    EXPECT_FALSE(Design::from_table(Dialect::Postgres, "s", "t", std::nullopt, d).stored_pk_name);
}

Col column(std::string name, std::string type) {
    Col c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    return c;
}

// A valid new table: id (auto-numbered primary key) and two plain columns.
Design valid(Dialect d = Dialect::Postgres) {
    Design x = Design::new_table(d, "s");
    x.name = "t";
    if (d == Dialect::Sqlite) x.columns[0].data_type = "Integer";
    x.columns.push_back(column("a", "int"));
    x.columns.push_back(column("b", "text"));
    return x;
}

KeyDef foreign(std::vector<std::string> ref_columns) {
    return KeyDef{.name = "fk",
                  .kind = KeyKind::Foreign,
                  .columns = {"a", "b"},
                  .ref_table = std::pair{"s", "p"},
                  .ref_columns = std::move(ref_columns)};
}

// An existing SQLite table with a trigger, as the catalog gave it.
Design lite_with_trigger(std::string trigger_sql) {
    db::RelationDetails d;
    d.columns = {{.name = "id", .data_type = "INTEGER", .primary_key = true},
                 {.name = "Qty", .data_type = "int"},
                 {.name = "note", .data_type = "text"}};
    d.keys = {{.name = "pk", .kind = KeyKind::Primary, .columns = {"id"}}};
    d.triggers = {{"keep", "CREATE TRIGGER keep AFTER INSERT ON t BEGIN SELECT 1; END"},
                  {"tr", std::move(trigger_sql)}};
    return Design::from_table(Dialect::Sqlite, "main", "t", std::nullopt, d);
}

TEST(DdlModel, ProblemsInOrder) {
    using Change = std::function<void(Design&)>;
    struct Case {
        Dialect dialect;
        Change change;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {Dialect::Postgres, [](Design&) {}, std::nullopt},
        // The name is looked at before anything else.
        {Dialect::Postgres,
         [](Design& x) {
             x.name = "   ";
             x.columns[1].name = "";
         },
         "Enter a table name"},
        {Dialect::Postgres, [](Design& x) { for (auto& c : x.columns) c.removed = true; },
         "A table needs at least one column"},
        {Dialect::Postgres,
         [](Design& x) {
             x.columns[1].data_type = " ";
             x.columns[2].name = " ";
         },
         "a: choose a data type"},
        {Dialect::Postgres, [](Design& x) { x.columns[2].name = " "; }, "Every column needs a name"},
        {Dialect::Postgres, [](Design& x) { x.columns[2].name = " A "; }, "There are two columns named A"},
        // A removed column takes no part.
        {Dialect::Postgres,
         [](Design& x) {
             x.columns[1].removed = true;
             x.columns[2].name = "A";
         },
         std::nullopt},
        {Dialect::Postgres, [](Design& x) { x.columns[1].auto_number = true; },
         "Only one column can be numbered automatically"},
        {Dialect::Sqlite, [](Design&) {}, std::nullopt},
        {Dialect::Sqlite, [](Design& x) { x.columns[0].data_type = "INT"; },
         "SQLite numbers rows automatically only for an INTEGER column that is the whole primary key"},
        {Dialect::Sqlite, [](Design& x) { x.columns[1].primary_key = true; },
         "SQLite numbers rows automatically only for an INTEGER column that is the whole primary key"},
        {Dialect::Sqlite, [](Design& x) { x.columns[0].primary_key = false; },
         "SQLite numbers rows automatically only for an INTEGER column that is the whole primary key"},
        // Keys.
        {Dialect::Postgres, [](Design& x) { x.keys.push_back({KeyDef{.name = "uq"}}); }, "Unique key uq: choose its columns"},
        {Dialect::Postgres, [](Design& x) { x.keys.push_back({KeyDef{.name = "uq", .columns = {"a", "z"}}}); },
         "Unique key uq: there's no column z"},
        {Dialect::Postgres, [](Design& x) { x.keys.push_back({KeyDef{.name = "uq", .columns = {" a"}}}); },
         "Unique key uq: there's no column  a"},
        {Dialect::Postgres,
         [](Design& x) {
             KeyDef k = foreign({"x", "y"});
             k.ref_table.reset();
             x.keys.push_back({k});
         },
         "Foreign key fk: choose the table it refers to"},
        {Dialect::Postgres, [](Design& x) { x.keys.push_back({foreign({"x"})}); },
         "Foreign key fk: choose 2 referenced column(s)"},
        {Dialect::MySql, [](Design& x) { x.keys.push_back({foreign({})}); }, "Foreign key fk: choose 2 referenced column(s)"},
        {Dialect::Sqlite, [](Design& x) { x.keys.push_back({foreign({"x"})}); },
         "Foreign key fk: choose 2 referenced column(s)"},
        {Dialect::Sqlite, [](Design& x) { x.keys.push_back({foreign({})}); }, std::nullopt},
        {Dialect::Postgres, [](Design& x) { x.keys.push_back({foreign({"x", "y"})}); }, std::nullopt},
        // Unchanged keys from the catalog, and removed ones, are not checked.
        {Dialect::Postgres, [](Design& x) { x.keys.push_back(Item<KeyDef>::existing({.name = "old", .columns = {"gone"}})); },
         std::nullopt},
        {Dialect::Postgres, [](Design& x) { x.keys.push_back({KeyDef{.name = "uq"}, std::nullopt, true}); }, std::nullopt},
        // Indexes added here, then checks.
        {Dialect::Postgres, [](Design& x) { x.indexes.push_back({IndexDef{.name = " ", .columns = {"a"}}}); },
         "Every index needs a name"},
        {Dialect::Postgres, [](Design& x) { x.indexes.push_back({IndexDef{.name = "ix"}}); }, "Index ix: choose its columns"},
        {Dialect::Postgres, [](Design& x) { x.indexes.push_back(Item<IndexDef>::existing({.name = " "})); }, std::nullopt},
        {Dialect::Postgres, [](Design& x) { x.checks.push_back({CheckDef{"", "  "}}); }, "Check : enter a condition"},
        {Dialect::Postgres,
         [](Design& x) {
             x.checks.push_back({CheckDef{"c1", " "}});
             x.indexes.push_back({IndexDef{.name = "ix"}});
         },
         "Index ix: choose its columns"},
        {Dialect::Postgres, [](Design& x) { x.checks.push_back({CheckDef{"c1", ""}, std::nullopt, true}); }, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Design x = valid(cases[i].dialect);
        cases[i].change(x);
        EXPECT_EQ(x.problem(), cases[i].want) << "case " << i;
        if (cases[i].want) {
            EXPECT_EQ(x.statements(), Statements(std::unexpected(*cases[i].want))) << "case " << i;
        }
    }
}

TEST(DdlModel, TriggersThatARebuildWouldBreak) {
    const std::string uses_qty = "CREATE TRIGGER tr AFTER UPDATE ON t BEGIN UPDATE t SET note = 'x' WHERE \"qty\" > 0; END";
    using Change = std::function<void(Design&)>;
    struct Case {
        std::string trigger;
        Change change;
        std::optional<std::string> want;
    };
    const auto retype_note = [](Design& x) { x.columns[2].data_type = "varchar(9)"; };
    const std::vector<Case> cases = {
        // Nothing that needs a rebuild: even an unreadable trigger is fine.
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 'open; END", [](Design& x) { x.name = "t2"; }, std::nullopt},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 'open; END", retype_note,
         "Trigger tr couldn't be read, and these changes rebuild the table. Drop the trigger, or make the changes "
         "another way."},
        {uses_qty, [](Design& x) { x.columns[1].removed = true; x.checks.push_back({CheckDef{"", "id > 0"}}); },
         "Trigger tr uses column Qty, which is removed. Change or drop the trigger first."},
        {uses_qty,
         [&](Design& x) {
             x.columns[1].name = "amount";
             retype_note(x);
         },
         "Trigger tr uses column Qty, which is renamed, and these changes rebuild the table. Save the rename on its "
         "own first, or drop the trigger."},
        // A rename alone needs no rebuild.
        {uses_qty, [](Design& x) { x.columns[1].name = "amount"; }, std::nullopt},
        // Inside a string it still counts.
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 'qty'; END",
         [](Design& x) { x.columns[1].removed = true; x.columns[0].primary_key = false; },
         "Trigger tr uses column Qty, which is removed. Change or drop the trigger first."},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT qty_total; END",
         [](Design& x) { x.columns[1].removed = true; x.columns[0].primary_key = false; }, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Design x = lite_with_trigger(cases[i].trigger);
        cases[i].change(x);
        EXPECT_EQ(x.problem(), cases[i].want) << "case " << i;
    }
}

TEST(DdlModel, SqliteChangesThatNeedARebuild) {
    using Change = std::function<void(Design&)>;
    const auto added = [](bool not_null, std::string def) {
        return [=](Design& x) {
            Col c = column("extra", "int");
            c.not_null = not_null;
            c.default_ = def;
            x.columns.push_back(c);
        };
    };
    const std::vector<std::pair<Change, bool>> cases = {
        {[](Design&) {}, false},
        {[](Design& x) { x.name = "t2"; }, false},
        {[](Design& x) { x.columns[2].name = "remark"; }, false},
        {[](Design& x) { x.columns[2].comment = "why"; }, false},
        {[](Design& x) { x.columns[2].removed = true; }, false},
        {[](Design& x) { x.indexes.push_back({IndexDef{.name = "ix", .columns = {"note"}}}); }, false},
        {added(true, " "), true},
        {added(true, "0"), false},
        {added(false, ""), false},
        {[](Design& x) { x.columns[2].data_type = "varchar(9)"; }, true},
        {[](Design& x) { x.columns[2].not_null = true; }, true},
        {[](Design& x) { x.columns[1].primary_key = true; }, true},
        // A renamed key column still is the primary key.
        {[](Design& x) { x.columns[0].name = "key"; }, false},
        {[](Design& x) { x.checks.push_back({CheckDef{"", "Qty > 0"}}); }, true},
        {[](Design& x) { x.keys.push_back({KeyDef{.name = "uq", .columns = {"note"}}}); }, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Design x = lite_with_trigger("CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END");
        cases[i].first(x);
        EXPECT_EQ(x.sqlite_needs_rebuild(), cases[i].second) << "case " << i;
    }
    // Removing a column that a catalog check mentions, or that is indexed, rebuilds.
    db::RelationDetails d;
    d.columns = {{.name = "id", .data_type = "INTEGER"}, {.name = "qty", .data_type = "int"}, {.name = "n", .data_type = "int"}};
    d.checks = {{"check_1", "CHECK (QTY > 0)"}};
    d.indexes = {{.name = "by_n", .definition = "CREATE INDEX by_n ON t (n)", .columns = {"n"}}};
    for (std::size_t col : {1u, 2u}) {
        Design x = Design::from_table(Dialect::Sqlite, "main", "t", std::nullopt, d);
        x.columns[col].removed = true;
        EXPECT_TRUE(x.sqlite_needs_rebuild()) << x.columns[col].name;
    }
    Design pg = Design::from_table(Dialect::Postgres, "s", "t", std::nullopt, d);
    pg.columns[1].removed = true;
    EXPECT_FALSE(pg.sqlite_needs_rebuild());
}

}  // namespace
