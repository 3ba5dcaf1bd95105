// The application's side on the PostgreSQL peer: the designer opened from
// the explorer's actions, built from the details read live, its statements
// run and read back; the DDL dialog's reopen rules, its run, its failure in
// the footer, and the production guard declined.
#include <gtest/gtest.h>

#include "app/action.h"
#include "console/console_testing.h"
#include "db/catalog.h"

namespace {

using namespace std::chrono_literals;

struct Program : console_test::Program {
    std::size_t c = 0;
    std::string schema = "designer_" + std::to_string(::getpid());
    std::vector<std::string> asked;
    Program(config::Environment env = config::Environment::None) {
        add("postgres", config::Driver::Postgres, "pg", env);
        a().dialogs.set_answerer([this](const platform::MessageDialog& d) -> std::optional<int> {
            asked.push_back(d.title + ": " + d.text);
            return 0;
        });
        c = console("pg");
        run(c, "drop schema if exists " + schema + " cascade");
        run(c, "create schema " + schema);
        run(c, "create table " + schema + ".orders (id bigint primary key, code text not null, qty int)");
    }
    ~Program() { run(c, "drop schema if exists " + schema + " cascade"); }
    std::string db() { return a().find_host("pg")->config.database; }
    db::DbObject orders() { return db::DbObject{.schema = schema, .name = "orders"}; }
    // The first cell of a query's answer.
    std::string ask(const std::string& sql) {
        run(c, sql);
        return first_cell(c);
    }
    void apply(app::Action x) { a().apply(std::move(x)); }
};

TEST(DesignerApp, ExistingTableFromLiveDetailsIsChangedAndClosed) {
    Program p;
    // The explorer's object, as the catalog lists it, with its id.
    p.a().load_objects("pg", p.db(), p.schema);
    ASSERT_TRUE(p.pump([&] {
        auto it = p.a().objects.find({"pg", p.db(), p.schema});
        return it != p.a().objects.end() &&
               std::holds_alternative<std::shared_ptr<std::vector<db::ObjectGroup>>>(it->second);
    }));
    db::DbObject orders;
    for (auto& g : *std::get<std::shared_ptr<std::vector<db::ObjectGroup>>>(p.a().objects.at({"pg", p.db(), p.schema})))
        for (auto& o : g.objects)
            if (o.name == "orders") orders = o;
    ASSERT_EQ(orders.name, "orders");

    p.apply(app::Action{app::action::ModifyTable{"pg", p.db(), p.schema, orders}});
    ASSERT_TRUE(p.a().designer);
    EXPECT_FALSE(p.a().designer->design);
    // The first frame lays the window out unseen; the second shows it,
    // loading unless the details were quicker.
    p.frame();
    p.frame();
    if (!p.a().designer->design) EXPECT_TRUE(ui_test::find_text("Loading the table"));
    ASSERT_TRUE(p.pump([&] { return p.a().designer->design.has_value(); }));
    p.frame();
    EXPECT_TRUE(ui_test::find_text("No changes yet"));
    EXPECT_EQ(p.a().designer->design->column_names(), (std::vector<std::string>{"id", "code", "qty"}));

    // Asking again for the same table keeps the edits.
    p.a().designer->design->columns[2].name = "amount";
    p.apply(app::Action{app::action::ModifyTable{"pg", p.db(), p.schema, orders}});
    EXPECT_EQ(p.a().designer->design->columns[2].name, "amount");
    p.a().designer->design->columns[1].not_null = false;

    auto statements = p.a().designer->design->statements();
    ASSERT_TRUE(statements && !statements->empty());
    p.a().execute_design(*statements);
    EXPECT_TRUE(p.a().designer->busy);
    ASSERT_TRUE(p.pump([&] { return !p.a().designer; }));
    EXPECT_EQ(p.a().status, "Saved changes to orders");
    EXPECT_EQ(p.ask("select string_agg(column_name || ':' || is_nullable, ',' order by ordinal_position) from "
                    "information_schema.columns where table_schema = '" + p.schema + "' and table_name = 'orders'"),
              "id:NO,code:YES,amount:YES");

    // A failing change stays in the window, in red, ready to try again; the
    // first statement's change is rolled back with it.
    p.apply(app::Action{app::action::ModifyTable{"pg", p.db(), p.schema, orders}});
    ASSERT_TRUE(p.pump([&] { return p.a().designer && p.a().designer->design.has_value(); }));
    auto& d = *p.a().designer->design;
    d.columns[1].name = "label";
    d.columns[2].data_type = "int not a type";
    statements = d.statements();
    ASSERT_TRUE(statements);
    p.a().execute_design(*statements);
    ASSERT_TRUE(p.pump([&] { return p.a().designer && !p.a().designer->busy; }));
    EXPECT_EQ(p.a().status, "Changing the table failed");
    ASSERT_TRUE(p.a().designer->error);
    EXPECT_EQ(p.a().designer->design->columns[1].name, "label");
    EXPECT_EQ(p.ask("select count(*) from information_schema.columns where table_schema = '" + p.schema +
                    "' and column_name = 'label'"),
              "0");
}

TEST(DesignerApp, NewTableOpensForTheSchemaAndCreatesIt) {
    Program p;
    p.apply(app::Action{app::action::NewTable{"pg", p.db(), p.schema}});
    ASSERT_TRUE(p.a().designer);
    EXPECT_FALSE(p.a().designer->target);
    p.a().designer->design->name = "made_here";
    // The same schema again keeps it; another schema replaces it.
    p.apply(app::Action{app::action::NewTable{"pg", p.db(), p.schema}});
    EXPECT_EQ(p.a().designer->design->name, "made_here");
    p.apply(app::Action{app::action::NewTable{"pg", p.db(), "public"}});
    EXPECT_EQ(p.a().designer->design->name, "");
    p.apply(app::Action{app::action::NewTable{"pg", p.db(), p.schema}});
    p.a().designer->design->name = "made_here";

    // "Create Table" clicked in the window runs it.
    p.frame();
    p.frame();
    auto button = ui_test::find_text("Create Table", "New Table");
    ASSERT_TRUE(button);
    p.ui.click(*button, [&] { p.a().ui(); });
    ASSERT_TRUE(p.pump([&] { return !p.a().designer; }));
    EXPECT_EQ(p.a().status, "Created table made_here");
    EXPECT_EQ(p.ask("select count(*) from information_schema.tables where table_schema = '" + p.schema +
                    "' and table_name = 'made_here'"),
              "1");

    // Open in Console: the window closes, the script waits in a new console.
    p.apply(app::Action{app::action::NewTable{"pg", p.db(), p.schema}});
    p.a().designer->design->name = "later";
    const auto script = p.a().designer->design->script(*p.a().designer->design->statements());
    const std::size_t tabs = p.a().tabs.size();
    p.frame();
    p.frame();
    button = ui_test::find_text("Open in Console", "New Table");
    ASSERT_TRUE(button);
    p.ui.click(*button, [&] { p.a().ui(); });
    p.frame();
    EXPECT_FALSE(p.a().designer);
    ASSERT_EQ(p.a().tabs.size(), tabs + 1);
    EXPECT_EQ(p.a().tabs.back().editor, script);
}

TEST(DesignerApp, DdlDialogReopensRunsAndFails) {
    Program p;
    const db::DbObject orders = p.orders();
    using app::DdlKind;
    p.apply(app::Action{app::action::OpenDdlDialog{DdlKind::Index, "pg", p.db(), p.schema, orders}});
    ASSERT_TRUE(p.a().ddl_dialog);
    p.a().ddl_dialog->index.name = "kept";
    p.apply(app::Action{app::action::OpenDdlDialog{DdlKind::Index, "pg", p.db(), p.schema, orders}});
    EXPECT_EQ(p.a().ddl_dialog->index.name, "kept");
    p.apply(app::Action{app::action::OpenDdlDialog{DdlKind::Column, "pg", p.db(), p.schema, orders}});
    EXPECT_EQ(p.a().ddl_dialog->kind, ddl::DdlKind::Column);
    EXPECT_EQ(p.a().ddl_dialog->index.name, "");

    // A column that exists already: the failure in the footer, the form kept.
    // (Filled before any frame: the name field takes the keyboard once drawn.)
    auto& x = *p.a().ddl_dialog;
    x.column_name = "qty";
    x.column_type = "int";
    ASSERT_TRUE(p.pump([&] {
        auto it = p.a().details.find({"pg", p.db(), orders.id().to_string()});
        return it != p.a().details.end() && !std::holds_alternative<app::Loading>(it->second);
    }));
    auto click = [&](std::string_view label) {
        p.frame();
        p.frame();
        auto b = ui_test::find_text(label, "New Column");
        ASSERT_TRUE(b) << label;
        p.ui.click(*b, [&] { p.a().ui(); });
    };
    click("Execute");
    ASSERT_TRUE(p.a().ddl_dialog);
    ASSERT_TRUE(p.pump([&] { return !p.a().ddl_dialog->busy; }));
    ASSERT_TRUE(p.a().ddl_dialog->error);
    EXPECT_NE(p.a().ddl_dialog->error->find("qty"), std::string::npos) << *p.a().ddl_dialog->error;
    EXPECT_EQ(p.a().status, "Schema change failed");
    EXPECT_TRUE(p.asked.empty());

    p.a().ddl_dialog->column_name = "note";
    p.a().ddl_dialog->column_type = "text";
    p.a().ddl_dialog->column_default = "'none'";
    click("Execute");
    ASSERT_TRUE(p.pump([&] { return !p.a().ddl_dialog; }));
    EXPECT_EQ(p.ask("select count(*) from information_schema.columns where table_schema = '" + p.schema +
                    "' and column_name = 'note' and column_default like '''none''%'"),
              "1");
}

TEST(DesignerApp, ProductionGuardDeclinedLeavesTheDialogEditable) {
    Program p(config::Environment::Production);
    const db::DbObject orders = p.orders();
    p.apply(app::Action{app::action::OpenDdlDialog{app::DdlKind::Column, "pg", p.db(), p.schema, orders}});
    auto& x = *p.a().ddl_dialog;
    x.column_name = "guarded";
    x.column_type = "int";
    p.frame();
    p.frame();
    auto b = ui_test::find_text("Execute", "New Column");
    ASSERT_TRUE(b);
    p.ui.click(*b, [&] { p.a().ui(); });
    ASSERT_TRUE(p.a().guard);
    EXPECT_TRUE(p.a().ddl_dialog->busy);
    p.a().answer_guard(app::GuardAnswer::Cancel);
    EXPECT_FALSE(p.a().ddl_dialog->busy);
    EXPECT_EQ(p.a().status, "Not run");

    // A design on this connection runs only once the typed confirmation matches.
    p.apply(app::Action{app::action::NewTable{"pg", p.db(), p.schema}});
    p.a().designer->design->name = "guarded_table";
    p.a().execute_design(*p.a().designer->design->statements());
    ASSERT_TRUE(p.a().guard);
    EXPECT_TRUE(p.a().designer->busy);
    p.a().guard->typed = *p.a().guard->expected;
    p.a().answer_guard(app::GuardAnswer::Confirm);
    EXPECT_TRUE(p.pump([&] {
        return p.ask("select count(*) from information_schema.tables where table_name = 'guarded_table' and "
                     "table_schema = '" + p.schema + "'") == "1";
    }));
}

}  // namespace

// On an ODBC source whose server is MariaDB, the DDL dialog and the designer
// write names as that server reads them, not in the ODBC dialect's double
// quotes (strings there).
TEST(DesignerApp, OdbcOnMariaDbWritesMySqlNames) {
    console_test::Program p;
    app::Host h;
    h.config.id = "om";
    h.config.driver = config::Driver::Odbc;
    h.server_version = "MariaDB 10.11.6";
    p.a().hosts.push_back(std::move(h));
    const db::DbObject t{.schema = "shop", .name = "odd name"};
    p.a().apply(app::Action{app::action::OpenDdlDialog{app::DdlKind::Column, "om", "shop", "shop", t}});
    ASSERT_TRUE(p.a().ddl_dialog);
    EXPECT_EQ(p.a().ddl_dialog->target.dialect.quote_ident("odd name"), "`odd name`");
    p.a().apply(app::Action{app::action::NewTable{"om", "shop", "shop"}});
    ASSERT_TRUE(p.a().designer);
    EXPECT_EQ(p.a().designer->dialect.quote_ident("odd name"), "`odd name`");
    p.a().designer.reset();
    p.a().apply(app::Action{app::action::ModifyTable{"om", "shop", "shop", t}});
    ASSERT_TRUE(p.a().designer);
    EXPECT_EQ(p.a().designer->dialect.quote_ident("odd name"), "`odd name`");
}
