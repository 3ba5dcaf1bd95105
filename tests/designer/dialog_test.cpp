// The New Column, New Index and New Key dialog drawn headless: the column
// statement per dialect, the rows per kind and dialect, the proposed names
// until the user edits them, the referenced tables and the busy state.
#include "complete.h"
#include "designer/designer.h"

namespace {

using namespace ddl;
using designer_test::Dialog;
using designer_test::sym;
using K = DdlAction::Kind;

// Window names to search in. The same words can stand in the form and in the footer, so a check
// names the part it means: a failed run has to show up in the footer, a preview message in the
// form.
constexpr std::string_view kFooter = "w/ddl_footer";
constexpr std::string_view kForm = "w/ddl_scroll";

// The schema goes into both the Target, which the statements are built from, and the DbObject, so
// the two must agree. SQLite gets main, the name of its primary database; the other dialects get
// public.
DdlDialog dialog(DdlKind kind, Dialect d, std::string table = "orders") {
    const std::string schema = d == Dialect::Sqlite ? "main" : "public";
    return DdlDialog::make(kind, "c1", "shop", Target{schema, table, d}, db::DbObject{.schema = schema, .name = table});
}

TEST(DdlDialogWindow, ColumnStatementPerDialect) {
    // One set of inputs and what preview has to answer. {t} in want stands for the table as the
    // dialect writes it, so the cases don't repeat the quoting rules.
    struct Case {
        Dialect d;
        std::string name, type, def, comment;
        bool not_null;
        std::string want;  // the statement, or the message
    };
    // Name and type are trimmed, so a blank one counts as missing, and the name is checked first:
    // with both blank the message is about the name. Oracle wants DEFAULT before NOT NULL, the
    // reverse of the others here. Postgres takes the comment as a second statement; the MySQL case
    // leaves it out of the preview.
    const Case cases[] = {
        {Dialect::Postgres, "  qty ", "integer", "0", "", true,
         "ALTER TABLE {t} ADD COLUMN qty integer NOT NULL DEFAULT 0;"},
        {Dialect::Oracle, "QTY", "NUMBER(10)", "0", "", true, "ALTER TABLE {t} ADD QTY NUMBER(10) DEFAULT 0 NOT NULL;"},
        {Dialect::MsSql, "qty", "int", "0", "", true, "ALTER TABLE {t} ADD qty int NOT NULL DEFAULT 0;"},
        {Dialect::Sqlite, "qty", "INTEGER", "", "", true, "SQLite needs a default value to add a NOT NULL column"},
        {Dialect::Sqlite, "qty", "INTEGER", "1", "", true, "ALTER TABLE {t} ADD COLUMN qty INTEGER NOT NULL DEFAULT 1;"},
        {Dialect::Postgres, "note", "text", "", "it's", false,
         "ALTER TABLE {t} ADD COLUMN note text;\nCOMMENT ON COLUMN {t}.note IS 'it''s';"},
        {Dialect::MySql, "note", "TEXT", "", "it's", false, "ALTER TABLE {t} ADD COLUMN note TEXT;"},
        {Dialect::Postgres, " ", " ", "", "", false, "Enter a column name"},
        {Dialect::Postgres, "x", " ", "", "", false, "Choose a data type"},
    };
    for (const Case& c : cases) {
        DdlDialog x = dialog(DdlKind::Column, c.d);
        x.column_name = c.name;
        x.column_type = c.type;
        x.column_default = c.def;
        x.column_comment = c.comment;
        x.not_null = c.not_null;
        std::string want = c.want;
        // The search starts over from the front after each replacement, so the table's SQL must
        // not contain {t} itself. The Postgres comment case has two places to fill.
        for (auto at = want.find("{t}"); at != std::string::npos; at = want.find("{t}"))
            want.replace(at, 3, x.target.table_sql());
        const Sql sql = x.preview();
        // preview gives either the statement or the message, and want holds whichever one the case
        // expects.
        EXPECT_EQ(sql ? *sql : sql.error(), want) << int(c.d.value);
    }
}

// Walks one dialog from empty to runnable to busy. Fields are set directly on the dialog between
// frames, and the next draw has to pick them up without being told.
TEST(DdlDialogWindow, PreviewEachFrameDrivesTheButtons) {
    Dialog w;
    w.x = dialog(DdlKind::Column, Dialect::Sqlite);
    EXPECT_EQ(w.x.title(), "New Column \u2014 orders");
    EXPECT_TRUE(w.shows("Enter a column name", kForm));
    // The name field has the keyboard at once.
    w.ui.type("qty", w.draw);
    w.x.column_type = "INTEGER";
    w.x.not_null = true;
    EXPECT_TRUE(w.shows("SQLite needs a default value", kForm));
    // The preview is still an error here, so both run buttons are off and neither click may leave
    // an action in got.
    w.click("Execute", kFooter);
    w.click("Open in Console", kFooter);
    EXPECT_TRUE(w.got.empty());
    w.x.column_default = "0";
    EXPECT_TRUE(w.shows("ADD COLUMN qty INTEGER NOT NULL DEFAULT 0", kForm));
    w.click("Execute", kFooter);
    w.click("Open in Console", kFooter);
    w.click("Cancel", kFooter);
    const std::string sql = "ALTER TABLE " + w.x.target.table_sql() + " ADD COLUMN qty INTEGER NOT NULL DEFAULT 0;";
    // Actions arrive in click order. Execute neither closes the dialog nor blocks the next click
    // by itself, and Close carries an empty statement.
    EXPECT_EQ(w.got, (std::vector<DdlAction>{{K::Execute, sql}, {K::OpenInConsole, sql}, {K::Close, ""}}));

    // Busy: a spinner and "Running…", the run buttons off; a failure in the footer.
    w.got.clear();
    w.x.busy = true;
    EXPECT_TRUE(w.shows("Running", kFooter));
    // The column is still complete and its statement valid, so it is busy alone that stops this
    // click.
    w.click("Execute", kFooter);
    EXPECT_TRUE(w.got.empty());
    w.x.busy = false;
    w.x.error = "duplicate column name: qty";
    EXPECT_TRUE(w.shows("duplicate column name", kFooter));
}

TEST(DdlDialogWindow, RowsPerKindAndDialect) {
    // Labels the form must show and labels it must not. A label in neither list isn't checked,
    // such as Concurrently for DuckDb.
    struct Case {
        DdlKind kind;
        Dialect d;
        std::vector<std::string> shown, absent;
    };
    const Case cases[] = {
        {DdlKind::Index, Dialect::Postgres, {"Unique", "Method", "Concurrently", "If not exists", "Where"}, {}},
        {DdlKind::Index, Dialect::MySql, {"Unique", "Index name"}, {"Method", "Concurrently", "If not exists", "Where"}},
        {DdlKind::Index, Dialect::MsSql, {"Unique", "Where"}, {"Method", "If not exists"}},
        {DdlKind::Index, Dialect::Sqlite, {"Unique", "If not exists", "Where"}, {"Method", "Concurrently"}},
        {DdlKind::Index, Dialect::DuckDb, {"Unique", "If not exists"}, {"Method", "Where"}},
        {DdlKind::Column, Dialect::Postgres, {"Comment", "Common types"}, {}},
        {DdlKind::Column, Dialect::MySql, {"Not null", "Default"}, {"Comment"}},
        {DdlKind::Key, Dialect::Sqlite, {"SQLite can only add unique keys"}, {"References"}},
        {DdlKind::Key, Dialect::Postgres, {"Primary key", "Key name"}, {"SQLite can only", "References"}},
    };
    for (const Case& c : cases) {
        Dialog w;
        w.x = dialog(c.kind, c.d);
        // With no columns set the form would say that they are loading, so each case gets one.
        w.columns = std::vector<std::string>{"id"};
        for (const auto& s : c.shown) EXPECT_TRUE(w.shows(s, kForm)) << s << " " << int(c.d.value);
        for (const auto& s : c.absent) EXPECT_FALSE(w.shows(s, kForm)) << s << " " << int(c.d.value);
    }
    // A SQLite key starts unique and can't be made anything else.
    Dialog w;
    w.x = dialog(DdlKind::Key, Dialect::Sqlite);
    EXPECT_EQ(w.x.key.kind, db::KeyKind::Unique);
    // Both clicks must leave the kind as it was, whether or not the dialect draws these choices.
    w.click("Foreign key", kForm);
    w.click("Primary key", kForm);
    EXPECT_EQ(w.x.key.kind, db::KeyKind::Unique);
    EXPECT_EQ(dialog(DdlKind::Key, Dialect::Postgres).key.kind, db::KeyKind::Primary);
}

TEST(DdlDialogWindow, ProposedNamesUntilTheUserTypesOne) {
    const Target orders{"public", "Orders", Dialect::Postgres};
    // A plain index ends in _idx and a unique one in _key. The table's capital is folded to the
    // dialect's own case: lower for Postgres, upper for Oracle.
    IndexSpec ix{.columns = {"customer_id", "created_at"}};
    EXPECT_EQ(index_name(orders, ix), "orders_customer_id_created_at_idx");
    ix.unique = true;
    EXPECT_EQ(index_name(orders, ix), "orders_customer_id_created_at_key");
    EXPECT_EQ(index_name(Target{"s", "Orders", Dialect::Oracle}, ix), "ORDERS_CUSTOMER_ID_CREATED_AT_KEY");
    // A primary key's name leaves the columns out, so a and b give just orders_pkey; a foreign
    // key's name includes them.
    KeySpec k{.kind = db::KeyKind::Primary, .columns = {"a", "b"}};
    EXPECT_EQ(key_name(orders, k), "orders_pkey");
    k.kind = db::KeyKind::Foreign;
    k.columns = {"customer_id"};
    EXPECT_EQ(key_name(orders, k), "orders_customer_id_fkey");

    // Ticking columns: numbered in tick order, and the name follows until edited.
    Dialog w;
    w.x = dialog(DdlKind::Index, Dialect::Postgres);
    w.columns = std::vector<std::string>{"colour", "amount", "batch"};
    EXPECT_TRUE(w.shows("Tick columns in the order", kForm));
    // The table lists colour, amount, batch. Ticking in another order shows that the index follows
    // the clicks and not the table.
    for (const char* c : {"batch", "colour", "amount"}) w.click(c, kForm);
    EXPECT_EQ(w.x.index.columns, (std::vector<std::string>{"batch", "colour", "amount"}));
    EXPECT_TRUE(w.shows("3.amount", kForm));
    EXPECT_EQ(w.x.index.name, "orders_batch_colour_amount_idx");
    // Unticking the first column moves the others up: colour goes from 2 to 1 and amount from 3 to
    // 2, and the proposed name loses batch.
    w.click("batch", kForm);
    EXPECT_TRUE(w.shows("1.colour", kForm));
    EXPECT_EQ(w.x.index.name, "orders_colour_amount_idx");

    // Clicking the name puts the cursor in its field, and End moves it behind the text, so the x
    // is appended and idx becomes idxx.
    w.click("orders_colour_amount_idx", kForm);
    w.ui.key(ImGuiKey_End, w.draw);
    w.ui.type("x", w.draw);
    w.ui.frame(w.draw);
    EXPECT_TRUE(w.x.index.name_edited);
    // This would propose orders_amount_idx, but an edited name is no longer replaced.
    w.click("colour", kForm);
    EXPECT_EQ(w.x.index.name, "orders_colour_amount_idxx");
}

TEST(DdlDialogWindow, ReferencedTablesWaitForTheCatalogAndSkipViews) {
    complete::Catalog cat;
    cat.tables = {{"public", "customers", {{"cid", "int"}}, 'r'},
                  {"public", "open_orders", {{"id", "int"}}, 'v'},
                  {"public", "totals", {{"n", "int"}}, 'm'}};
    std::vector<std::string> names;
    for (auto& t : ref_tables(&cat)) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"customers", "totals"}));
    EXPECT_TRUE(ref_tables(nullptr).empty());

    Dialog w;
    w.x = dialog(DdlKind::Key, Dialect::Postgres);
    w.click("Foreign key", kForm);
    // Still loading: the columns and the tables wait.
    EXPECT_TRUE(w.shows("Loading columns", kForm));
    // Choose is what the box says while no table is picked. Its list opens in a popup window of
    // its own, which ImGui names with ##Combo.
    w.click("Choose", kForm);
    EXPECT_TRUE(w.shows("Loading tables", "##Combo"));
    // Closes the list, so that the clicks below reach the form again.
    w.ui.key(ImGuiKey_Escape, w.draw);

    w.columns = std::vector<std::string>{"customer_id"};
    w.catalog = &cat;
    w.click("customer_id", kForm);
    w.click("Choose", kForm);
    w.click("public.customers", "##Combo");
    w.click("cid", kForm);
    EXPECT_EQ(w.x.key.ref_columns, (std::vector<std::string>{"cid"}));
    // The box now shows the chosen table, so that name is what opens the list.
    w.click("public.customers", kForm);
    w.click("public.customers", "##Combo");  // the same one: kept
    EXPECT_EQ(w.x.key.ref_columns, (std::vector<std::string>{"cid"}));
    w.click("public.customers", kForm);
    // cid belongs to customers, so choosing another table has to empty the referenced columns. The
    // proposed name stays, as it is made from the dialog's own table and column.
    w.click("public.totals", "##Combo");
    EXPECT_TRUE(w.x.key.ref_columns.empty());
    EXPECT_EQ(w.x.key.name, "orders_customer_id_fkey");
    EXPECT_TRUE(w.shows("On update", kForm));
    EXPECT_EQ(offered_actions(Dialect::Oracle), (std::vector<std::string_view>{"NO ACTION", "CASCADE", "SET NULL"}));
}

}  // namespace
