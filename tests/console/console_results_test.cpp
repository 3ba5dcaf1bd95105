// The results pane over real results: the JSON view of MongoDB results as a
// user steps through them (each view shows its own result's documents), and
// a paste into an added row that leaves the table's UNIQUE columns out.
#include <gtest/gtest.h>

#include "app/workspace.h"
#include "console_testing.h"
#include "grid/json_view.h"

namespace {

using config::Driver;
using console_test::Program;

void add_mongo(Program& p, std::string id, std::string database) {
    peers::Peer mg = peers::get("mongo");
    config::ConnectionConfig c;
    c.id = std::move(id);
    c.driver = Driver::MongoDb;
    c.host = mg["host"];
    c.port = static_cast<std::uint16_t>(mg.port());
    c.ssl_mode = config::SslMode::Disable;
    c.auth = config::AuthSource::NoPassword;
    c.database = std::move(database);
    p.a().hosts.push_back(app::Host{std::move(c)});
}

TEST(ConsoleResults, JsonViewShowsEachResultsOwnDocuments) {
    Program p;
    add_mongo(p, "mg", "qj_results");
    std::size_t i = p.console("mg");
    auto draw = [&] { p.a().ui(); };
    p.run(i, "db.coll2.drop()");

    // The text after two frames of the JSON view; it must hold every column
    // of the result now on show.
    auto shown = [&](const char* step) {
        SCOPED_TRACE(step);
        p.ui.frames(2, draw);
        auto& t = p.tab(i);
        EXPECT_TRUE(t.grid.json_view);
        EXPECT_TRUE(t.outcome && t.outcome->result) << t.message.value_or("");
        if (!t.outcome || !t.outcome->result) return std::string();
        const std::string& text = t.json_doc.doc_text;
        EXPECT_EQ(text.find("{}"), std::string::npos) << text;
        for (auto& column : t.outcome->result->columns)
            EXPECT_NE(text.find(column), std::string::npos) << column << " in " << text;
        return text;
    };

    p.run(i, R"(db.coll2.insertMany([{name:"a",n:1,tags:["x","y"]},{name:"b",n:2,nested:{k:true}},{name:"c",n:3}]))");
    shown("insertMany");
    p.run(i, "db.coll2.find()");
    std::string all = shown("find");
    for (const char* name : {"\"a\"", "\"b\"", "\"c\"", "nested", "tags"})
        EXPECT_NE(all.find(name), std::string::npos) << name;

    // Table, JSON and Beautify, then a query whose documents have fewer fields.
    p.tab(i).grid.json_view = false;
    p.ui.frames(2, draw);
    EXPECT_EQ(p.tab(i).grid.visible_columns.size(), p.tab(i).outcome->result->columns.size());
    p.tab(i).grid.json_view = true;
    p.ui.frames(2, draw);
    grid::json::relayout(p.tab(i).json_doc, true, true);
    p.ui.frames(1, draw);
    p.run(i, "db.coll2.find({n: {$gt: 1}})");
    std::string some = shown("find with a filter");
    EXPECT_EQ(some.find("\"a\""), std::string::npos) << some;
    EXPECT_NE(some.find("\"c\""), std::string::npos) << some;
}

TEST(ConsoleResults, PasteIntoAnAddedRowLeavesUniqueColumnsOut) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    std::size_t i = p.console("pg");
    auto draw = [&] { p.a().ui(); };
    p.fresh_table(i, "paste_uq", "id int primary key, code text unique, note text", "(1, 'A1', 'x')");
    const std::string database = p.tab(i).database;
    // The explorer lists the table, so its details can be asked for.
    p.a().load_objects("pg", database, "public");
    ASSERT_TRUE(p.pump([&] {
        auto it = p.a().objects.find({"pg", database, "public"});
        return it != p.a().objects.end() && !std::holds_alternative<app::Loading>(it->second);
    }));

    p.run(i, "select id, code, note from paste_uq");
    p.ui.frames(2, draw);
    auto pane = [&](grid::GridAction a) {
        app::workspace::PaneClicks c;
        c.grid = std::move(a);
        p.a().results_after(i, c);
    };
    pane(grid::GridAction{grid::GridAction::AddRow{}});
    auto unique_loaded = [&] {
        for (auto& [key, entry] : p.a().details)
            if (std::get<0>(key) == "pg" && std::get<2>(key).starts_with("public.paste_uq:"))
                return !std::holds_alternative<app::Loading>(entry);
        return false;
    };
    ASSERT_TRUE(p.pump(unique_loaded));
    ASSERT_EQ(p.a().unique_columns(i), std::optional(std::vector<std::size_t>{1}));

    auto& g = p.tab(i).grid;
    const std::size_t row = g.row_order.back();
    g.anchor = g.cursor = grid::Position{g.row_order.size() - 1, 0};
    pane(grid::GridAction{grid::GridAction::Paste{"9\tB9\tnew"}});
    EXPECT_EQ(g.notice, "Pasted 1 value; left out id, code in the new row (a key: fill it in, or leave it to the "
                        "database).");
    EXPECT_EQ(g.current_value(*p.tab(i).outcome->result, row, 2), "new");
    EXPECT_FALSE(g.edits.contains({row, 1}));
}

}  // namespace
