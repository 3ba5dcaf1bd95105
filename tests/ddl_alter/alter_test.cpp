// ALTER scripts of an existing table for every dialect, and the SQLite
// rebuild, as text: the order of the steps, each dialect's column changes
// and the changes a dialect refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ddl_alter/edit.h"
#include "table_designer.h"

using namespace table_designer;
using db::KeyKind;
using ddl_edit::col;
using ddl_edit::rename;

namespace {

using Change = std::function<void(Design&)>;

// With only a name and a type the column is nullable and has no default. `def` is SQL text, so a
// string default brings its own quotes, as in "'x'".
Col column(std::string name, std::string type, bool not_null = false, std::string def = "") {
    Col c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.not_null = not_null;
    c.default_ = std::move(def);
    return c;
}

// `d` as the catalog would report it: every part stored as it stands.
Design existing(Design d) {
    // The cast copies just the ColumnDef part of the column into `stored`. Later edits change the
    // column itself and leave this snapshot alone, and the script comes from the difference
    // between the two.
    for (auto& c : d.columns) c.stored = static_cast<const ColumnDef&>(c);
    for (auto& k : d.keys) k.stored = k.def;
    for (auto& i : d.indexes) i.stored = i.def;
    for (auto& c : d.checks) c.stored = c.def;
    // A later change of `d.name` leaves this one as it was, which is how a script can still
    // address the table by its old name before the rename.
    d.stored_name = d.name;
    d.stored_comment = d.comment;
    // A design without a key gets no stored key name. The name differs from the default
    // orders_pkey, so a script shows which of the two it used: the drop must take the stored name,
    // the add the default one.
    if (!d.pk_columns().empty()) d.stored_pk_name = "orders_pk_stored";
    return d;
}

// orders (id key, qty, note, code, cust) with a unique and a foreign key,
// an index and a check.
Design orders(Dialect dialect, std::string schema = "s") {
    Design d{.dialect = dialect, .schema = std::move(schema), .name = "orders"};
    // The cases depend on these starting values: qty is the one column with a default, id and qty
    // are NOT NULL, and the other three are nullable.
    d.columns = {column("id", "bigint", true), column("qty", "int", true, "0"), column("note", "text"),
                 column("code", "varchar(9)"), column("cust", "bigint")};
    // Has to be set before existing() runs, since that call asks pk_columns() whether there is a
    // key name to store.
    d.columns[0].primary_key = true;
    // The cases pick keys by position: keys[0] is the unique key and keys[1] the foreign key. A
    // new key added in front would change what they edit.
    d.keys = {Item<KeyDef>{KeyDef{.name = "uq_code", .kind = KeyKind::Unique, .columns = {"code"}}},
              Item<KeyDef>{KeyDef{.name = "fk_cust",
                                  .kind = KeyKind::Foreign,
                                  .columns = {"cust"},
                                  .ref_table = std::pair{"s", "customers"},
                                  .ref_columns = {"id"},
                                  .on_delete = "CASCADE"}}};
    // The definition is only a stub. No script expected for this fixture repeats it; a changed
    // index is written from its name, columns and uniqueness. lite() puts full texts in its place.
    d.indexes = {Item<IndexDef>{IndexDef{.name = "ix_qty", .columns = {"qty"}, .definition = "CREATE INDEX ix_qty"}}};
    d.checks = {Item<CheckDef>{CheckDef{"ck_qty", "qty > 0"}}};
    // This must stay the last step. Whatever is set before it counts as already in the database,
    // and whatever a case sets afterwards counts as a change.
    return existing(std::move(d));
}

// Takes the design by value, so a change never leaks into another case. The result is either the
// list of statements or the sentence of a refusal.
Statements after(Design d, const Change& change) {
    change(d);
    return d.statements();
}
// A refusal compares equal only to a refusal with the same sentence, so a case that expects one
// fails when a script comes back, and the other way round.
Statements no(std::string why) { return std::unexpected(std::move(why)); }
Statements are(std::vector<std::string> list) { return list; }

TEST(DdlAlter, EveryKindOfChangeInOrder) {
    // Listed in the opposite order of the script, so that the order is the
    // script's own.
    const Change all = [](Design& d) {
        d.comment = "fresh";
        d.indexes[0].def.unique = true;
        // A check is free text that rename() doesn't touch, so the new column name is written out
        // here. It is valid because the check is added again after the column has been renamed.
        d.checks[0].def.expr = "amount >= 0";
        d.keys[1].def.on_delete = "SET NULL";
        // Still says qty, as the rename comes further down. rename() then replaces the entry in
        // the key, which gives UNIQUE (code, amount) in the script.
        d.keys[0].def.columns = {"code", "qty"};
        Col added = column("added", "varchar(5)", false, "'x'");
        // Postgres takes no comment inside ADD COLUMN, so this one becomes a COMMENT ON COLUMN of
        // its own right after the column is added.
        added.comment = "new";
        d.columns.push_back(added);
        // The key grows from (id) to (id, code). It can't be extended in place: the stored key is
        // dropped early, and the new one is added once the columns have their final shape.
        col(d, "code").primary_key = true;
        // From here on the column has to be looked up as "amount"; col(d, "qty") would throw.
        rename(d, "qty", "amount");
        col(d, "amount").data_type = "bigint";
        col(d, "amount").not_null = false;
        col(d, "amount").default_ = "1";
        col(d, "amount").comment = "how many";
        // A removed column is only flagged and stays in `d.columns`, so the statements can still
        // name it in a DROP COLUMN.
        col(d, "note").removed = true;
        d.name = "orders2";
    };
    // The whole list is compared, so a missing, extra or misplaced statement fails the test.
    // Constraints and the index go before the columns they use, and come back only after every
    // column change is done.
    EXPECT_EQ(after(orders(Dialect::Postgres), all),
              are({
                  // Foreign keys are dropped before unique keys.
                  "ALTER TABLE s.orders DROP CONSTRAINT fk_cust",
                  "ALTER TABLE s.orders DROP CONSTRAINT uq_code",
                  "ALTER TABLE s.orders DROP CONSTRAINT ck_qty",
                  "DROP INDEX s.ix_qty",
                  "ALTER TABLE s.orders DROP CONSTRAINT orders_pk_stored",
                  "ALTER TABLE s.orders DROP COLUMN note",
                  "ALTER TABLE s.orders RENAME TO orders2",
                  // From here on the table has its new name.
                  "ALTER TABLE s.orders2 RENAME COLUMN qty TO amount",
                  "ALTER TABLE s.orders2 ALTER COLUMN amount TYPE bigint USING amount::bigint",
                  "ALTER TABLE s.orders2 ALTER COLUMN amount DROP NOT NULL",
                  "ALTER TABLE s.orders2 ALTER COLUMN amount SET DEFAULT 1",
                  "COMMENT ON COLUMN s.orders2.amount IS 'how many'",
                  "ALTER TABLE s.orders2 ADD COLUMN added varchar(5) DEFAULT 'x'",
                  "COMMENT ON COLUMN s.orders2.added IS 'new'",
                  "ALTER TABLE s.orders2 ADD CONSTRAINT orders2_pkey PRIMARY KEY (id, code)",
                  // Unique keys are added before foreign keys; the changed
                  // key follows the rename of its column.
                  "ALTER TABLE s.orders2 ADD CONSTRAINT uq_code UNIQUE (code, amount)",
                  "ALTER TABLE s.orders2 ADD CONSTRAINT fk_cust FOREIGN KEY (cust) REFERENCES s.customers (id) ON "
                  "DELETE SET NULL",
                  "ALTER TABLE s.orders2 ADD CONSTRAINT ck_qty CHECK (amount >= 0)",
                  "CREATE UNIQUE INDEX ix_qty ON s.orders2 (amount)",
                  "COMMENT ON TABLE s.orders2 IS 'fresh'",
              }));
}

// Column changes, one dialect after another: each writes its own
// statements for a rename, type, nullability, default and comment.
TEST(DdlAlter, ColumnChangesByDialect) {
    // The index and the check on qty are affected as well, but the databases carry them along with
    // the column. The expected scripts are therefore a single rename, with no drop and no create.
    const Change rename_qty = [](Design& d) { rename(d, "qty", "amount"); };
    // Sets the nullability before the type, while the expected scripts change the type first: the
    // order comes from statements(), not from the order of the edits.
    const Change retype_and_null = [](Design& d) {
        col(d, "note").not_null = true;
        col(d, "note").data_type = "varchar(40)";
    };
    const Change null_only = [](Design& d) { col(d, "note").not_null = true; };
    // A default of blanks counts as none. The stored default is 0, so this is a removal and yields
    // DROP DEFAULT, not SET DEFAULT with an empty expression.
    const Change clear_default = [](Design& d) { col(d, "qty").default_ = " "; };
    // The quotes belong to the value, because a default is an SQL expression that goes into the
    // script unchanged.
    const Change set_default = [](Design& d) { col(d, "note").default_ = "'n/a'"; };
    // Unlike a default, a comment is plain text: the script adds the quotes and doubles the
    // apostrophe, so it's becomes 'it''s a note'.
    const Change comment = [](Design& d) { col(d, "note").comment = "it's a note"; };
    // SQL Server keeps a default as a constraint whose name may be generated, so it is looked up
    // when the script runs. With no constraint @df is NULL and nothing is executed, which is the
    // case for note. The lines form one list entry because the variables last only for one batch.
    const std::string mssql_default =
        "DECLARE @df sysname = (SELECT dc.name FROM sys.default_constraints dc JOIN sys.columns c ON "
        "c.default_object_id = dc.object_id WHERE c.object_id = OBJECT_ID(N's.orders') AND c.name = N'note');\n"
        "DECLARE @sql nvarchar(max) = N'ALTER TABLE s.orders DROP CONSTRAINT ' + QUOTENAME(@df);\n"
        "IF @df IS NOT NULL EXEC (@sql)";
    struct Case {
        Dialect dialect;
        Change change;
        Statements want;
    };
    const std::vector<Case> cases = {
        // A unique key on the renamed column reads the new name and stays.
        {Dialect::Postgres, [&](Design& d) { rename(d, "code", "ref"); },
         are({"ALTER TABLE s.orders RENAME COLUMN code TO ref"})},
        {Dialect::Postgres, retype_and_null,
         are({"ALTER TABLE s.orders ALTER COLUMN note TYPE varchar(40) USING note::varchar(40)",
              "ALTER TABLE s.orders ALTER COLUMN note SET NOT NULL"})},
        {Dialect::Postgres, clear_default, are({"ALTER TABLE s.orders ALTER COLUMN qty DROP DEFAULT"})},
        {Dialect::DuckDb, retype_and_null,
         are({"ALTER TABLE s.orders ALTER COLUMN note TYPE varchar(40) USING note::varchar(40)",
              "ALTER TABLE s.orders ALTER COLUMN note SET NOT NULL"})},
        {Dialect::DuckDb, comment, are({"COMMENT ON COLUMN s.orders.note IS 'it''s a note'"})},
        {Dialect::Snowflake, retype_and_null,
         are({"ALTER TABLE \"s\".\"orders\" ALTER COLUMN \"note\" SET DATA TYPE varchar(40)",
              "ALTER TABLE \"s\".\"orders\" ALTER COLUMN \"note\" SET NOT NULL"})},
        {Dialect::Snowflake, clear_default, are({"ALTER TABLE \"s\".\"orders\" ALTER COLUMN \"qty\" DROP DEFAULT"})},
        {Dialect::Snowflake, set_default, no("Snowflake can't give an existing column (note) a new default")},
        {Dialect::Snowflake, rename_qty,
         are({"ALTER TABLE \"s\".\"orders\" RENAME COLUMN \"qty\" TO \"amount\""})},
        // Oracle: type, then default, then nullability.
        {Dialect::Oracle,
         [&](Design& d) {
             // Three edits of one column give three MODIFY statements, not one combined.
             retype_and_null(d);
             set_default(d);
         },
         are({"ALTER TABLE \"s\".\"orders\" MODIFY (\"note\" varchar(40))",
              "ALTER TABLE \"s\".\"orders\" MODIFY (\"note\" DEFAULT 'n/a')",
              "ALTER TABLE \"s\".\"orders\" MODIFY (\"note\" NOT NULL)"})},
        {Dialect::Oracle, clear_default, are({"ALTER TABLE \"s\".\"orders\" MODIFY (\"qty\" DEFAULT NULL)"})},
        {Dialect::Oracle, comment, are({"COMMENT ON COLUMN \"s\".\"orders\".\"note\" IS 'it''s a note'"})},
        // SQL Server restates the type with the nullability, and swaps a
        // default constraint for another.
        {Dialect::MsSql, null_only, are({"ALTER TABLE s.orders ALTER COLUMN note text NOT NULL"})},
        {Dialect::MsSql, set_default, are({mssql_default, "ALTER TABLE s.orders ADD DEFAULT 'n/a' FOR note"})},
        {Dialect::MsSql, rename_qty, are({"EXEC sp_rename N's.orders.qty', N'amount', 'COLUMN'"})},
        {Dialect::MsSql, comment, no("SQL Server columns have no comments")},
        // MySQL restates the whole column, key flag aside, in one statement.
        {Dialect::MySql,
         [&](Design& d) {
             // The edits touch two columns, so there are two statements, in column order. CHANGE
             // COLUMN loses any attribute it doesn't repeat, which is why qty brings DEFAULT 0 NOT
             // NULL along although only its name changed.
             rename_qty(d);
             comment(d);
         },
         are({"ALTER TABLE s.orders CHANGE COLUMN qty amount int DEFAULT 0 NOT NULL",
              "ALTER TABLE s.orders CHANGE COLUMN note note text COMMENT 'it''s a note'"})},
        {Dialect::MySql, [](Design& d) { col(d, "id").name = "key_id"; },
         are({"ALTER TABLE s.orders CHANGE COLUMN id key_id bigint NOT NULL"})},
        {Dialect::Odbc, null_only, no("Changing a column's type, nullability or default isn't supported over ODBC")},
        {Dialect::Odbc, rename_qty, are({"ALTER TABLE \"s\".\"orders\" RENAME COLUMN \"qty\" TO \"amount\""})},
        {Dialect::Sqlite, comment, no("SQLite columns have no comments")},
        {Dialect::Sqlite, rename_qty, are({"ALTER TABLE s.orders RENAME COLUMN qty TO amount"})},
    };
    // Each case starts from a new table in its own dialect. The number in the failure message
    // counts from zero, so case 0 is the rename of code to ref.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(after(orders(cases[i].dialect), cases[i].change), cases[i].want)
            << "case " << i << " " << cases[i].dialect.name();
}

// Table renames, added columns, primary keys and table comments by dialect.
TEST(DdlAlter, TableChangesByDialect) {
    // Two edits in one go show that the table is renamed first: the added column is expected on
    // orders2 in each dialect.
    const Change rename_and_add = [](Design& d) {
        d.name = "orders2";
        d.columns.push_back(column("extra", "int"));
    };
    // The key loses a column: dropped under its stored name, made again
    // under the default name for the new table name.
    const Change key_loses_id = [](Design& d) {
        // code joins the key and id leaves the table. A removed column no longer counts as part of
        // the key, so the new key is (code) and not (id, code).
        col(d, "code").primary_key = true;
        col(d, "id").removed = true;
    };
    // The apostrophe checks the quoting of table comments, which is separate from that of column
    // comments.
    const Change comment = [](Design& d) { d.comment = "it's fresh"; };
    struct Case {
        Dialect dialect;
        Change change;
        Statements want;
    };
    const std::vector<Case> cases = {
        {Dialect::Postgres, rename_and_add,
         are({"ALTER TABLE s.orders RENAME TO orders2", "ALTER TABLE s.orders2 ADD COLUMN extra int"})},
        {Dialect::MySql, rename_and_add,
         are({"RENAME TABLE s.orders TO s.orders2", "ALTER TABLE s.orders2 ADD COLUMN extra int"})},
        {Dialect::MsSql, rename_and_add,
         are({"EXEC sp_rename N's.orders', N'orders2'", "ALTER TABLE s.orders2 ADD extra int"})},
        {Dialect::Oracle, rename_and_add,
         are({"ALTER TABLE \"s\".\"orders\" RENAME TO \"orders2\"",
              "ALTER TABLE \"s\".\"orders2\" ADD \"extra\" int"})},
        {Dialect::Sqlite, rename_and_add,
         are({"ALTER TABLE s.orders RENAME TO orders2", "ALTER TABLE s.orders2 ADD COLUMN extra int"})},
        {Dialect::Postgres, key_loses_id,
         are({"ALTER TABLE s.orders DROP CONSTRAINT orders_pk_stored", "ALTER TABLE s.orders DROP COLUMN id",
              "ALTER TABLE s.orders ADD CONSTRAINT orders_pkey PRIMARY KEY (code)"})},
        {Dialect::MySql, key_loses_id,
         are({"ALTER TABLE s.orders DROP PRIMARY KEY", "ALTER TABLE s.orders DROP COLUMN id",
              "ALTER TABLE s.orders ADD CONSTRAINT `PRIMARY` PRIMARY KEY (code)"})},
        {Dialect::Oracle,
         [&](Design& d) {
             // Together with the rename this shows both names in one script: the old key and the
             // id column are dropped on orders, and the new key is added on orders2 as ORDERS2_PK,
             // made from the new table name.
             key_loses_id(d);
             d.name = "orders2";
         },
         are({"ALTER TABLE \"s\".\"orders\" DROP CONSTRAINT \"orders_pk_stored\"",
              "ALTER TABLE \"s\".\"orders\" DROP COLUMN \"id\"", "ALTER TABLE \"s\".\"orders\" RENAME TO \"orders2\"",
              "ALTER TABLE \"s\".\"orders2\" ADD CONSTRAINT ORDERS2_PK PRIMARY KEY (\"code\")"})},
        {Dialect::Postgres, comment, are({"COMMENT ON TABLE s.orders IS 'it''s fresh'"})},
        {Dialect::Snowflake, [](Design& d) { d.comment = " "; d.stored_comment = "old"; },
         are({"COMMENT ON TABLE \"s\".\"orders\" IS ''"})},
        {Dialect::MySql, comment, are({"ALTER TABLE s.orders COMMENT = 'it''s fresh'"})},
        {Dialect::MsSql, comment, no("SQL Server tables have no comments")},
        {Dialect::Odbc, comment, no("ODBC tables have no comments")},
    };
    // The dialect's name in the message helps because the same change appears several times in the
    // list.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(after(orders(cases[i].dialect), cases[i].change), cases[i].want)
            << "case " << i << " " << cases[i].dialect.name();
}

// Keys, checks and indexes: changed ones are dropped and made again, ones
// that only follow a column rename are left alone, and what a dialect can't
// do is refused with its sentence.
TEST(DdlAlter, KeysChecksIndexesAndRefusals) {
    // Returns a change that holds `name` as a view, not a copy of the characters. The callers pass
    // a literal, which outlives the call; a temporary string would be gone by the time the change
    // runs.
    const auto generated = [](std::string_view name) {
        return [=](Design& d) {
            col(d, "qty").generated = true;
            col(d, "qty").comment = "counted";
            // Comes last, since the two lookups above still use the name qty.
            rename(d, "qty", std::string(name));
        };
    };
    struct Case {
        Dialect dialect;
        Change change;
        Statements want;
    };
    const std::vector<Case> cases = {
        // Listed after the unique key, the foreign key still comes first.
        {Dialect::Postgres,
         [](Design& d) {
             // Whole items change places, their stored part included, so keys[0] is now fk_cust
             // and keys[1] is uq_code.
             std::swap(d.keys[0], d.keys[1]);
             d.keys[0].removed = true;
             d.keys[1].removed = true;
         },
         are({"ALTER TABLE s.orders DROP CONSTRAINT fk_cust", "ALTER TABLE s.orders DROP CONSTRAINT uq_code"})},
        {Dialect::Postgres,
         [](Design& d) {
             // Has no stored part and is therefore a new key. It stands first in the list, yet its
             // statement comes last: the script adds unique keys before foreign keys, whatever
             // their order in the design.
             d.keys.insert(d.keys.begin(), Item<KeyDef>{KeyDef{.name = "fk_self",
                                                               .kind = KeyKind::Foreign,
                                                               .columns = {"code"},
                                                               .ref_table = std::pair{"s", "orders"},
                                                               .ref_columns = {"code"}}});
             // The list is now fk_self, uq_code, fk_cust, uq_note. The two in the middle are
             // unchanged and give no statement.
             d.keys.push_back({KeyDef{.name = "uq_note", .kind = KeyKind::Unique, .columns = {"note"}}});
         },
         are({"ALTER TABLE s.orders ADD CONSTRAINT uq_note UNIQUE (note)",
              "ALTER TABLE s.orders ADD CONSTRAINT fk_self FOREIGN KEY (code) REFERENCES s.orders (code)"})},
        // Renamed columns: the keys and the index follow without a change.
        {Dialect::Postgres,
         [](Design& d) {
             // cust is renamed before qty here, but the script goes through the columns in table
             // order and renames qty first.
             rename(d, "cust", "customer");
             rename(d, "qty", "amount");
         },
         are({"ALTER TABLE s.orders RENAME COLUMN qty TO amount",
              "ALTER TABLE s.orders RENAME COLUMN cust TO customer"})},
        // An index of an expression is kept while its name and uniqueness are.
        {Dialect::Postgres,
         [](Design& d) {
             // Edited and stored columns are set to the same expression, so the index counts as
             // unchanged. rename() replaces only entries that equal "note" as a whole and leaves
             // lower(note) alone on both sides.
             d.indexes[0].def.columns = {"lower(note)"};
             d.indexes[0].stored->columns = d.indexes[0].def.columns;
             rename(d, "note", "remark");
         },
         are({"ALTER TABLE s.orders RENAME COLUMN note TO remark"})},
        {Dialect::Postgres, [](Design& d) { d.checks.push_back({CheckDef{"", "qty < 9"}}); },
         are({"ALTER TABLE s.orders ADD CHECK (qty < 9)"})},
        {Dialect::Postgres, [](Design& d) { d.checks[0].def.name = "ck_amount"; },
         are({"ALTER TABLE s.orders DROP CONSTRAINT ck_qty",
              "ALTER TABLE s.orders ADD CONSTRAINT ck_amount CHECK (qty > 0)"})},
        {Dialect::MySql, [](Design& d) { d.indexes[0].removed = true; }, are({"DROP INDEX ix_qty ON s.orders"})},
        {Dialect::MySql, [](Design& d) { d.keys[1].removed = true; },
         are({"ALTER TABLE s.orders DROP FOREIGN KEY fk_cust"})},
        // The refusals.
        {Dialect::Postgres,
         [](Design& d) {
             // Without a stored name there is nothing a DROP CONSTRAINT could refer to. Changing a
             // check means dropping it first, so the change is refused just as the removal in the
             // next case is.
             d.checks[0].stored->name.clear();
             d.checks[0].def = {"", "qty > 1"};
         },
         no("An unnamed check can't be changed on this database")},
        {Dialect::Postgres, [](Design& d) { d.checks[0].stored->name.clear(), d.checks[0].removed = true; },
         no("An unnamed check can't be changed on this database")},
        {Dialect::Postgres,
         [](Design& d) {
             // The flag alone does no harm, as the case with generated("n") shows. It is the new
             // default that leads to the refusal.
             col(d, "qty").generated = true;
             col(d, "qty").default_ = "2";
         },
         no("qty is filled in by the database; only its name and comment can change")},
        // A generated column may change its name and comment, but MySQL
        // would have to restate its definition.
        {Dialect::Postgres, generated("n"),
         are({"ALTER TABLE s.orders RENAME COLUMN qty TO n", "COMMENT ON COLUMN s.orders.n IS 'counted'"})},
        {Dialect::MySql, generated("n"),
         no("n is auto-increment or generated; change it in a console with its full definition")},
        {Dialect::Oracle, [](Design& d) { d.keys[1].def.on_update = "CASCADE"; },
         no("Oracle foreign keys have no ON UPDATE action")},
        {Dialect::Snowflake, [](Design& d) { d.indexes.push_back({IndexDef{.name = "ix", .columns = {"note"}}}); },
         no("Snowflake tables have no indexes.")},
        {Dialect::Mongo, [](Design& d) { d.name = "other"; },
         no("A MongoDB collection has no table definition to change")},
    };
    // A refused case yields no partial script: its whole result is the sentence.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(after(orders(cases[i].dialect), cases[i].change), cases[i].want)
            << "case " << i << " " << cases[i].dialect.name();
}

// ---- the SQLite rebuild ----

Design lite(std::string schema = "main") {
    // Starts from the common table, but in the schema main, which is SQLite's own name for the
    // opened database.
    Design d = orders(Dialect::Sqlite, std::move(schema));
    // With keys and checks gone, the expected CREATE TABLE has only the columns and the primary
    // key, and no constraint hides a difference in the steps of the rebuild.
    d.keys.clear();
    d.checks.clear();
    // orders() has already taken its snapshot, so the new indexes must be marked as existing here
    // or they would count as added. One is on a plain column and the other on an expression,
    // because a renamed table treats the two differently.
    d.indexes = {Item<IndexDef>::existing(
                     IndexDef{.name = "ix_qty", .columns = {"qty"}, .definition = "CREATE INDEX ix_qty ON orders (qty)"}),
                 Item<IndexDef>::existing(IndexDef{.name = "ix_low",
                                                   .columns = {"lower(note)"},
                                                   .definition = "CREATE INDEX ix_low ON orders (lower(note))"})};
    d.triggers = {{"tr", "CREATE TRIGGER tr AFTER INSERT ON orders BEGIN SELECT 1; END"}};
    return d;
}

// SQLite's ALTER TABLE can't change a column's type, so the table is made anew, filled from the
// old one and put in its place. A mere column rename doesn't take this route.
TEST(DdlRebuild, Statements) {
    const Change retype = [](Design& d) { col(d, "code").data_type = "text"; };
    // Dropping the table also drops its triggers and indexes, so their texts are run again at the
    // end. The deferred foreign keys are checked at commit, when the table is back. The legacy
    // setting keeps the rename from rewriting references elsewhere and is switched off right after
    // it. Later checks use positions in this list: [2] is the copy, [7] the trigger.
    const std::vector<std::string> head = {
        "PRAGMA defer_foreign_keys = ON",
        "CREATE TABLE main.orders_new (\n    id bigint NOT NULL,\n    qty int DEFAULT 0 NOT NULL,\n    note text,\n"
        "    code text,\n    cust bigint,\n    PRIMARY KEY (id)\n)",
        "INSERT INTO main.orders_new (id, qty, note, code, cust) SELECT id, qty, note, code, cust FROM main.orders",
        "DROP TABLE main.orders",
        "PRAGMA legacy_alter_table = ON",
        "ALTER TABLE main.orders_new RENAME TO orders",
        "PRAGMA legacy_alter_table = OFF",
        "CREATE TRIGGER tr AFTER INSERT ON orders BEGIN SELECT 1; END",
    };
    const std::vector<std::string> indexes = {"CREATE INDEX ix_qty ON orders (qty)",
                                              "CREATE INDEX ix_low ON orders (lower(note))"};
    // The first list is taken by value, so `head` itself stays as it is.
    auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    EXPECT_EQ(after(lite(), retype), are(concat(head, indexes)));

    // Renamed as well: rebuilt under the old name, triggers replayed, then
    // renamed; the index texts name the old table, so the plain one is made
    // again and only the expression keeps its text.
    auto renamed = after(lite(), [&](Design& d) {
        retype(d);
        d.name = "orders2";
    });
    // Stops the test here on a refusal; the lines below dereference the result, which is only
    // valid when there is a list.
    ASSERT_TRUE(renamed) << renamed.error();
    // The 32 characters run up to and including the line break after the bracket. The interim
    // table is named after the new name, orders2, and not after orders.
    EXPECT_EQ((*renamed)[1].substr(0, 32), "CREATE TABLE main.orders2_new (\n");
    EXPECT_EQ((*renamed)[5], "ALTER TABLE main.orders2_new RENAME TO orders");
    // Skips the seven steps that end with switching the legacy setting off. The trigger text says
    // ON orders, so it must run while the table still has that name; the later rename then takes
    // the trigger along.
    EXPECT_EQ(std::vector(renamed->begin() + 7, renamed->end()),
              (std::vector<std::string>{"CREATE TRIGGER tr AFTER INSERT ON orders BEGIN SELECT 1; END",
                                        "ALTER TABLE main.orders RENAME TO orders2",
                                        "CREATE INDEX main.ix_qty ON orders2 (qty)",
                                        "CREATE INDEX ix_low ON orders (lower(note))"}));

    // A new column gets its default and a removed one is left behind: both
    // stay out of the copy. A renamed column is copied from its old name.
    auto columns = after(lite(), [](Design& d) {
        col(d, "note").removed = true;
        // Sets the name directly instead of calling rename(), which makes no difference here:
        // lite() has no keys, and no index lists code.
        col(d, "code").name = "ref";
        // Missing from the copy's column list, so each copied row gets the default 5.
        d.columns.push_back(column("added", "int", true, "5"));
        d.columns.push_back(column("key2", "int", true));
        // `back()` is key2, pushed on the line above. A changed primary key is another reason for
        // a rebuild.
        d.columns.back().primary_key = true;
        // ix_low is built on lower(note) and note is removed above, so the index is removed along
        // with it. That leaves ix_qty as the last statement.
        d.indexes[1].removed = true;
    });
    ASSERT_TRUE(columns) << columns.error();
    // The two lists match by position: the new ref is filled from the old code. note, added and
    // key2 appear in neither.
    EXPECT_EQ((*columns)[2],
              "INSERT INTO main.orders_new (id, qty, ref, cust) SELECT id, qty, code, cust FROM main.orders");
    EXPECT_EQ(columns->back(), "CREATE INDEX ix_qty ON orders (qty)");
}

// A stored trigger text doesn't name its schema, and run as it stands it wouldn't be tied to the
// attached database. The schema is put in front of the trigger's name; the table after ON stays
// bare, as SQLite looks for it in the trigger's own schema.
TEST(DdlRebuild, TriggersOfAnotherSchemaNameIt) {
    // Pairs of the stored text and the text expected in the script. Letter case, leading blanks
    // and the quoting of the name are kept; where the name follows TRIGGER directly, as in
    // TRIGGER[tr], a space is put in.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CREATE TRIGGER IF NOT EXISTS tr AFTER INSERT ON orders BEGIN SELECT 1; END",
         "CREATE TRIGGER IF NOT EXISTS aux.tr AFTER INSERT ON orders BEGIN SELECT 1; END"},
        {"  create temp trigger \"t r\" after insert on orders begin select 1; end",
         "  create temp trigger aux.\"t r\" after insert on orders begin select 1; end"},
        {"CREATE TRIGGER[tr] AFTER INSERT ON orders BEGIN SELECT 1; END",
         "CREATE TRIGGER aux.[tr] AFTER INSERT ON orders BEGIN SELECT 1; END"},
        // A trigger named like a keyword is not taken for one.
        {"CREATE TRIGGER exists_tr AFTER INSERT ON orders BEGIN SELECT 1; END",
         "CREATE TRIGGER aux.exists_tr AFTER INSERT ON orders BEGIN SELECT 1; END"},
    };
    for (const auto& [text, want] : cases) {
        Design d = lite("aux");
        // The first field stays "tr" for every text, even for exists_tr, so the place for the
        // schema has to be found in the text itself.
        d.triggers = {{"tr", text}};
        // Any change that needs a rebuild would do; without one the trigger isn't replayed at all.
        col(d, "code").data_type = "text";
        auto list = d.statements();
        ASSERT_TRUE(list) << list.error();
        EXPECT_EQ((*list)[7], want);
    }
    // A schema name with a space has to be quoted wherever it is written, in the trigger text as
    // well as in the statements built for the table.
    Design quoted = lite("my aux");
    // A change of nullability leads to the rebuild just as a change of type does.
    col(quoted, "code").not_null = true;
    auto list = quoted.statements();
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ((*list)[7], "CREATE TRIGGER \"my aux\".tr AFTER INSERT ON orders BEGIN SELECT 1; END");
    // Only the part that needs quotes gets them: orders stays plain beside the quoted schema.
    EXPECT_EQ((*list)[3], "DROP TABLE \"my aux\".orders");
}

}  // namespace
