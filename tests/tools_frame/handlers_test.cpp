// What the application does with the tool windows' answers: the status
// line, which window closes or shows the failure, and which explorer
// caches are read again or dropped. Each answer goes through the message
// queue as a finished task's would.
#include <gtest/gtest.h>

#include <functional>

#include "app/action.h"
#include "copy_table.h"
#include "mock_data.h"
#include "tools_open/tools_testing.h"

namespace {

namespace act = app::action;
using Window = std::function<bool(app::QuilvaneApp&)>;

// Extends the shared test program with what these cases need: messages delivered at once, and the
// explorer caches marked beforehand so a test can tell afterwards what a handler did to each. pgdb
// is filled after the base is built, since db() belongs to it, and it is part of every cache key
// below.
struct Program : tools_test::Program {
    std::string pgdb = db("pg");
    Program() {
        for (auto& h : a().hosts) h.password_looked_up = true;
        answer = 0;
    }
    // Queues the message and drains the queue in the same call, so the handler has run when this
    // returns and the checks can follow directly. No frame is drawn in between. Keep it so: once a
    // reload's own answer replaced Loading, caches() would report "kept" instead of "reloaded".
    void send(app::Msg m) {
        a().sender().send(std::move(m));
        a().process_messages();
    }
    // Markers in the caches: a reload turns them into Loading, a drop removes them.
    const std::tuple<std::string, std::string, std::string> details_key(const db::DbObject& o) {
        // The details cache is keyed by object, while the other two are keyed by schema and by
        // database. A renamed table therefore has a different details key but shares the objects
        // entry.
        return {"pg", pgdb, o.id().to_string()};
    }
    void mark(const db::DbObject& o) {
        // Failed serves as the marker because it is neither Loading nor a missing entry, so an
        // entry nobody touched still reads as "kept". The marks must be set after a window is
        // opened and before the answer is sent, so that they show the answer's effect alone.
        a().details[details_key(o)] = app::Failed{"before"};
        a().objects[{"pg", pgdb, schema}] = app::Failed{"before"};
        a().catalogs[{"pg", pgdb}] = app::Failed{"before"};
    }
    // "details objects catalog": reloaded, dropped or kept.
    std::string caches(const db::DbObject& o) {
        // Generic because the three maps differ in key and value types; all it needs is that the
        // value is a variant with app::Loading among its alternatives.
        auto state = [](const auto& map, const auto& key) -> std::string {
            // find() rather than operator[], which would insert an entry and so hide that it had
            // been dropped.
            auto it = map.find(key);
            if (it == map.end()) return "dropped";
            return std::holds_alternative<app::Loading>(it->second) ? "reloaded" : "kept";
        };
        return state(a().details, details_key(o)) + " " + state(a().objects, std::tuple{std::string("pg"), pgdb, schema}) +
               " " + state(a().catalogs, std::pair{std::string("pg"), pgdb});
    }
};

// Sets the schema and name only; the other members keep their defaults. That is enough here, since
// the answers are made by hand and not by a server.
db::DbObject object(const std::string& schema, const char* name) { return db::DbObject{.schema = schema, .name = name}; }

TEST(ToolsFrame, SchemaChangeAnswers) {
    using Res = app::Res<void>;
    const Res ok{}, failed = std::unexpected(std::string("column \"x\" already exists"));
    struct Case {
        const char* what;
        const char* dialog_for;  // the open DDL dialog's table; none: no dialog
        std::string sql;
        Res result;
        const char* status;
        bool dialog_open;
        // Null where the open dialog must have no error, either because the change succeeded or
        // because the dialog is for another table.
        const char* dialog_error;
        const char* asked;  // the message dialog, if one was shown
        const char* caches;
    };
    // In the first case the SQL breaks with \r\n after "orders", and the expected status ends
    // exactly there, so neither the \r nor the later lines may reach it. On success the table's
    // details and the schema's list are read again and the catalog is dropped; a failure leaves
    // all three as marked.
    const Case cases[] = {
        {"several lines, first one shown", "orders", "ALTER TABLE orders\r\n  ADD COLUMN x int;\nCOMMENT", ok,
         "Done: ALTER TABLE orders", false, nullptr, nullptr, "reloaded reloaded dropped"},
        {"one line, another table's dialog stays", "other", "ALTER TABLE orders ADD x int", ok,
         "Done: ALTER TABLE orders ADD x int", true, nullptr, nullptr, "reloaded reloaded dropped"},
        {"failure into its dialog", "orders", "ALTER TABLE orders ADD x int", failed, "Schema change failed", true,
         "column \"x\" already exists", nullptr, "kept kept kept"},
        {"failure beside another table's dialog, which keeps its state", "other", "ALTER TABLE orders ADD x int",
         failed, "Schema change failed", true, nullptr,
         "Schema change failed: ALTER TABLE orders ADD x int\n\ncolumn \"x\" already exists", "kept kept kept"},
        {"failure without a dialog", nullptr, "ALTER TABLE orders ADD x int", failed, "Schema change failed", false,
         nullptr, "Schema change failed: ALTER TABLE orders ADD x int\n\ncolumn \"x\" already exists",
         "kept kept kept"},
    };
    // One program serves all the cases, so the dialog and the messages asked are cleared at the
    // top of each round. Otherwise a dialog left open by one case would receive the next one's
    // answer.
    Program p;
    for (const Case& c : cases) {
        auto& a = p.a();
        a.ddl_dialog.reset();
        p.asked.clear();
        if (c.dialog_for) {
            p.apply(app::Action{act::OpenDdlDialog{app::DdlKind::Column, "pg", p.pgdb, p.schema, object(p.schema, c.dialog_for)}});
            // Set by hand, as no statement really runs. It also tells the dialogs apart
            // afterwards: the one the answer belongs to has busy cleared, another table's still
            // has it set.
            a.ddl_dialog->busy = true;
        }
        const db::DbObject orders = object(p.schema, "orders");
        p.mark(orders);
        // The answer is for orders in every case; only the table of the open dialog varies.
        p.send(app::msg::DdlApplied{"pg", p.pgdb, p.schema, std::make_shared<db::DbObject>(orders), c.sql, c.result});
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.ddl_dialog.has_value(), c.dialog_open) << c.what;
        if (c.dialog_error && a.ddl_dialog) {
            EXPECT_EQ(a.ddl_dialog->error, c.dialog_error) << c.what;
            EXPECT_FALSE(a.ddl_dialog->busy) << c.what;
        } else if (a.ddl_dialog) {
            EXPECT_FALSE(a.ddl_dialog->error) << c.what;
            EXPECT_TRUE(a.ddl_dialog->busy) << c.what;
        }
        // back() on an empty list is undefined, and so is comparing a string with a null pointer,
        // so both sides are guarded before they are compared.
        EXPECT_EQ(p.asked.empty() ? std::string() : p.asked.back(), c.asked ? c.asked : "") << c.what;
        EXPECT_EQ(p.caches(orders), c.caches) << c.what;
    }
}

TEST(ToolsFrame, DesignAnswers) {
    using Res = app::Res<void>;
    struct Case {
        const char* what;
        bool existing;     // the designer edits orders; else a new table
        const char* name;  // the table's name in the answer
        Res result;
        const char* status;
        bool designer_open;
        const char* caches;
    };
    // The marked details entry is always the one for orders. With a new table "fresh" it is
    // unrelated and kept; a change saved as "orders" reloads it; with "orders2" the old key no
    // longer names a table, so its entry goes. The schema's list is read again after each success.
    const Case cases[] = {
        {"new table", false, "fresh", Res{}, "Created table fresh", false, "kept reloaded dropped"},
        {"changed table", true, "orders", Res{}, "Saved changes to orders", false, "reloaded reloaded dropped"},
        {"renamed table: its old entry goes", true, "orders2", Res{}, "Saved changes to orders2", false,
         "dropped reloaded dropped"},
        {"failure: nothing is read again", true, "orders", std::unexpected(std::string("no such type")),
         "Changing the table failed", true, "kept kept kept"},
    };
    Program p;
    for (const Case& c : cases) {
        auto& a = p.a();
        a.designer.reset();
        const db::DbObject orders = object(p.schema, "orders");
        if (c.existing) p.apply(app::Action{act::ModifyTable{"pg", p.pgdb, p.schema, orders}});
        else p.apply(app::Action{act::NewTable{"pg", p.pgdb, p.schema}});
        a.designer->busy = true;
        p.mark(orders);
        std::shared_ptr<db::DbObject> target;
        // Stays null for a new table, which has no earlier object to refer to.
        if (c.existing) target = std::make_shared<db::DbObject>(orders);
        p.send(app::msg::DesignApplied{"pg", p.pgdb, p.schema, c.name, target, c.result});
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.designer.has_value(), c.designer_open) << c.what;
        // Only the failing case leaves the designer open, which is why the error can be compared
        // with a fixed text here.
        if (a.designer) {
            EXPECT_FALSE(a.designer->busy) << c.what;
            EXPECT_EQ(a.designer->error, "no such type") << c.what;
        }
        EXPECT_EQ(p.caches(orders), c.caches) << c.what;
    }
}

// The data tools' answers, grouped digits and all: the window the answer
// is for closes on success and keeps the failure; another is left alone.
TEST(ToolsFrame, DataToolAnswers) {
    Program p;
    auto& a = p.a();
    const db::DbObject orders = object(p.schema, "orders"), other = object(p.schema, "other");
    auto mock_for = [&](const db::DbObject& t) {
        // Closed first so that each step starts with a fresh window, without the error or prepared
        // values of the step before.
        a.mock_dialog.reset();
        p.apply(app::Action{act::GenerateData{"pg", p.pgdb, p.schema, t}});
        a.mock_dialog->running = true;
    };
    // Answers for orders whichever table's window is open, which lets the step with "other" check
    // that a foreign answer is ignored.
    auto rows_added = [&](app::Res<std::uint64_t> r) {
        p.send(app::msg::MockRowsAdded{"pg", p.pgdb, p.schema, std::make_shared<db::DbObject>(orders), std::move(r)});
    };

    mock_for(orders);
    p.mark(orders);
    rows_added(1234567);
    EXPECT_EQ(a.status, "Added 1,234,567 rows to orders");
    EXPECT_FALSE(a.mock_dialog);
    // Added rows change the table's details but neither the schema's list of objects nor the
    // catalog, so only the first is read again.
    EXPECT_EQ(p.caches(orders), "reloaded kept kept");
    mock_for(other);
    rows_added(1000);
    EXPECT_TRUE(a.mock_dialog) << "another table's window stays";
    // What the insert said beside its rows follows the count.
    mock_for(orders);
    p.send(app::msg::MockRowsAdded{"pg", p.pgdb, p.schema, std::make_shared<db::DbObject>(orders), 5,
                                   "The table s.T1 that gathered the rows could not be dropped: denied"});
    EXPECT_EQ(a.status, "Added 5 rows to orders. The table s.T1 that gathered the rows could not be dropped: denied");
    mock_for(orders);
    rows_added(std::unexpected(std::string("duplicate key")));
    EXPECT_EQ(a.status, "Adding rows failed");
    ASSERT_TRUE(a.mock_dialog);
    EXPECT_FALSE(a.mock_dialog->running);
    EXPECT_EQ(a.mock_dialog->error, "duplicate key");
    // Prepared values for another table are dropped.
    p.send(app::msg::MockPrepared{"pg", std::make_shared<db::ObjId>(other.id()), std::unexpected(std::string("x"))});
    EXPECT_FALSE(a.mock_dialog->prepared);
    p.send(app::msg::MockPrepared{"pg", std::make_shared<db::ObjId>(orders.id()), std::unexpected(std::string("gone"))});
    // prepared is an optional around a result: being set means an answer arrived, and that answer
    // may itself be an error, as it is here.
    ASSERT_TRUE(a.mock_dialog->prepared);
    EXPECT_EQ(a.mock_dialog->prepared->error(), "gone");

    // Without the table's structure the window shows why and prepares nothing.
    mock_for(other);
    // Put in after the window opened and before the next frame, so it is the frame's pass that
    // finds the failure in place of the table's structure.
    a.details[p.details_key(other)] = app::Failed{"no such table"};
    p.frame();
    ASSERT_TRUE(a.mock_dialog);
    // Looked up again after the frame, because the pass may have replaced the entry; the window
    // must show the message the cache holds now.
    auto* failed = std::get_if<app::Failed>(&a.details[p.details_key(other)]);
    ASSERT_TRUE(failed);
    EXPECT_EQ(a.mock_dialog->error, failed->message);
    EXPECT_FALSE(a.mock_dialog->plan || a.mock_dialog->preparing);

    // Import: a new table is listed afterwards; a failure stays in the window.
    struct Import {
        const char* what;
        app::msg::JobOutcome outcome;
        const char* status;
        bool window_open;
        const char* error;
        const char* caches;
        std::uint64_t rounded = 0;
    };
    // PartlyDone reloads the schema's list just as Done does, because the new table may exist by
    // then. NothingDone leaves every cache as it was.
    const Import imports[] = {
        {"done", app::msg::Done{10000}, "Imported 10,000 rows into fresh", false, nullptr, "kept reloaded dropped"},
        {"rounded", app::msg::Done{3}, "Imported 3 rows into fresh; 2 values rounded to the column's scale", false,
         nullptr, "kept reloaded dropped", 2},
        {"partly", app::msg::PartlyDone{"disk full"}, "Import failed; fresh may hold some of the rows", true,
         "Import failed: disk full", "kept reloaded dropped"},
        {"nothing", app::msg::NothingDone{"no such file"}, "Import failed; nothing was imported", true,
         "Nothing was imported: no such file", "kept kept kept"},
    };
    for (const Import& c : imports) {
        a.import_dialog.reset();
        p.apply(app::Action{act::ImportData{std::nullopt, "pg", p.pgdb, p.schema}});
        a.import_dialog->running = import::Running{};
        p.mark(orders);
        p.send(app::msg::ImportFinished{c.outcome, "pg", p.pgdb, p.schema, "fresh", nullptr, 0, c.rounded});
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.import_dialog.has_value(), c.window_open) << c.what;
        if (a.import_dialog) {
            EXPECT_FALSE(a.import_dialog->running) << c.what;
            // error is null only in the cases that close the window, and those never get here.
            EXPECT_EQ(a.import_dialog->error, c.error) << c.what;
        }
        EXPECT_EQ(p.caches(orders), c.caches) << c.what;
    }
    // An import that ends after its window was replaced by one for another
    // table: the new window is left alone, the status still reports it.
    a.import_dialog.reset();
    p.apply(app::Action{act::ImportData{std::nullopt, "pg", p.pgdb, p.schema}});
    p.apply(app::Action{act::ImportData{orders, "pg", p.pgdb, p.schema}});
    // A marker text: if the late answer for "fresh" reached this window, it would be overwritten.
    a.import_dialog->error = "mine";
    p.send(app::msg::ImportFinished{app::msg::NothingDone{"late"}, "pg", p.pgdb, p.schema, "fresh", nullptr});
    EXPECT_EQ(a.status, "Import failed; nothing was imported");
    ASSERT_TRUE(a.import_dialog);
    EXPECT_EQ(a.import_dialog->error, "mine");
    {
        // A new import window doesn't keep the last one's failure in sight.
        auto kept = std::move(a.import_dialog);
        // Moving from an optional leaves it holding a moved-from value, so it has to be reset
        // before a new window is opened.
        a.import_dialog.reset();
        p.apply(app::Action{act::ImportData{std::nullopt, "pg", p.pgdb, p.schema}});
        EXPECT_EQ(a.status, "");
        a.import_dialog = std::move(kept);
    }

    // Copy: the target schema is read again whatever happened.
    struct Copy {
        app::msg::JobOutcome outcome;
        const char* status;
        bool window_open;
        const char* message;
    };
    // The kind of outcome picks the status line's ending: "wasn't made" for NothingDone, "may hold
    // some of the rows" for PartlyDone. The outcome's text picks the beginning: one starting with
    // "The copy was stopped" gives "Copy stopped", others "Copy failed".
    const Copy copies[] = {
        {app::msg::Done{2500}, "Copied 2,500 rows into lite.copy", false, nullptr},
        {app::msg::PartlyDone{"lost"}, "Copy failed; lite.copy may hold some of the rows", true, "Copy failed: lost"},
        {app::msg::NothingDone{"denied"}, "Copy failed; lite.copy wasn't made", true, "Nothing was copied: denied"},
        // Stopped by the user: said so, not called a failure.
        {app::msg::NothingDone{"The copy was stopped"}, "Copy stopped; lite.copy wasn't made", true,
         "Nothing was copied: The copy was stopped"},
        {app::msg::PartlyDone{"The copy was stopped\n\nThe copy couldn't be removed again (gone), so it may hold some "
                              "of the rows."},
         "Copy stopped; lite.copy may hold some of the rows", true,
         "Copy stopped: The copy was stopped\n\nThe copy couldn't be removed again (gone), so it may hold some of the "
         "rows."},
    };
    for (const Copy& c : copies) {
        a.copy_dialog.reset();
        p.apply(app::Action{act::CopyTable{"pg", p.pgdb, p.schema, orders}});
        // Stands for a copy under way; the answer must clear it even when the window stays open to
        // show the message.
        a.copy_dialog->progress = std::make_shared<copy_table::Progress>();
        p.mark(orders);
        p.send(app::msg::CopyFinished{c.outcome, "pg", p.pgdb, p.schema, "lite.copy"});
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.copy_dialog.has_value(), c.window_open) << c.status;
        if (a.copy_dialog) {
            EXPECT_FALSE(a.copy_dialog->progress) << c.status;
            EXPECT_EQ(a.copy_dialog->message, c.message);
        }
        EXPECT_EQ(p.caches(orders), "kept reloaded dropped") << c.status;
    }
}

TEST(ToolsFrame, AStaleDiagramLoadIsIgnored) {
    Program p;
    auto& a = p.a();
    p.apply(app::Action{act::ShowDiagram{"pg", p.pgdb, p.schema, std::make_shared<er::Scope>()}});
    // Taken before the reload, which gives the window a new token. The answer carrying the old one
    // must then leave the state at Loading, while the same kind of answer with the current token
    // is accepted and turns it to Failed.
    const std::uint64_t old = a.er_window->token;
    a.er_window->reload();
    p.send(app::msg::ErLoaded{old, std::unexpected(std::string("old load"))});
    EXPECT_TRUE(std::holds_alternative<er::Loading>(a.er_window->state));
    p.send(app::msg::ErLoaded{a.er_window->token, std::unexpected(std::string("this load"))});
    ASSERT_TRUE(std::holds_alternative<er::Failed>(a.er_window->state));
}

}  // namespace
