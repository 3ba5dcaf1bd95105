// The tool windows' background runs started directly on the peers and the
// file engines: the designer's statements, mock data, an import, and what
// a fault inside a run becomes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <imgui.h>

#include "app/explorer.h"
#include "app/tasks.h"
#include "compare.h"
#include "copy_table_ui.h"
#include "rt/asio.h"
#include "tools_testing.h"

namespace {

using tools_test::Program;
namespace act = app::action;

// Runs the statements through the open designer and waits for its answer.
std::string design(Program& p, std::vector<std::string> statements) {
    // Cleared so that the text returned belongs to this run. Otherwise the second call in a test
    // could hand back the status its first call left.
    p.a().status.clear();
    p.a().designer->design->name = "t_design";
    p.a().execute_design(std::move(statements));
    // A run ends in one of two ways: success closes the designer, failure keeps it open with busy
    // off. The null check comes first because the designer may already be gone when the condition
    // is tried again.
    EXPECT_TRUE(p.pump([&] { return !p.a().designer || !p.a().designer->busy; })) << "no answer";
    return p.a().status;
}

// Each engine gets two runs through the same designer. The first creates the table and then fails,
// so the catalog shows whether the create was undone. The second succeeds and closes the designer.
TEST(ToolsRuns, DesignRunsInOneTransactionWhereTheEngineAllows) {
    Program p;
    struct Case {
        const char* conn;
        std::string database, schema, table;  // table as the statements name it
        std::string exists;                   // counts the table in the catalog
        bool rolls_back;
    };
    // MariaDB has no schemas inside a database, so one name serves as both, and its catalog lists
    // the database under table_schema.
    const std::string my = p.db("my");
    const Case cases[] = {
        {"pg", p.db("pg"), p.schema, p.schema + ".t_design",
         "select count(*) from information_schema.tables where table_schema = '" + p.schema +
             "' and table_name = 't_design'",
         true},
        {"lite", p.db("lite"), "main", "t_design", "select count(*) from sqlite_master where name = 't_design'", true},
        // MariaDB commits each statement of a schema change: the first one stays.
        {"my", my, my, "t_design",
         "select count(*) from information_schema.tables where table_schema = '" + my + "' and table_name = 't_design'",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conn);
        const std::size_t console = p.console(c.conn);
        // The table name is fixed and the MariaDB case uses the connection's default database, so
        // a table left there by an earlier run would make the create fail.
        p.run(console, "drop table if exists " + c.table);
        p.apply(app::Action{act::NewTable{c.conn, c.database, c.schema}});
        ASSERT_TRUE(p.a().designer);
        // A failing second statement.
        EXPECT_EQ(design(p, {"create table " + c.table + " (id int)", "insert into no_such_table values (1)"}),
                  "Changing the table failed");
        // The failed designer stays open with its error, which also lets design() be called again
        // below without opening a new one.
        ASSERT_TRUE(p.a().designer->error.has_value());
        // Counts tables, not rows: "0" where the create was rolled back together with the failed
        // insert, "1" on MariaDB, where it had already been committed.
        EXPECT_EQ(p.ask(console, c.exists), c.rolls_back ? "0" : "1");
        // Needed for MariaDB, whose table survived the failed run; the next create would otherwise
        // stop on it.
        p.run(console, "drop table if exists " + c.table);
        // Both statements run.
        EXPECT_EQ(design(p, {"create table " + c.table + " (id int)", "insert into " + c.table + " values (7)"}),
                  "Created table t_design")
            << (p.a().designer ? p.a().designer->error.value_or("") : "");
        EXPECT_FALSE(p.a().designer);
        EXPECT_EQ(p.ask(console, "select count(*) from " + c.table), "1");
        p.run(console, "drop table if exists " + c.table);
    }
}

TEST(ToolsRuns, ProductionDesignWaitsForTheTypedConfirmation) {
    Program p(config::Environment::Production);
    const std::string table = p.schema + ".guarded";
    // to_regclass gives null for an unknown name instead of an error, so the query answers in both
    // states. PostgreSQL writes a true boolean as "t".
    auto made = [&] { return p.ask(p.pg, "select to_regclass('" + table + "') is not null") == "t"; };
    p.apply(app::Action{act::NewTable{"pg", p.db("pg"), p.schema}});
    p.a().designer->design->name = "guarded";
    const std::vector<std::string> statements = {"create table " + table + " (id int)"};

    // Don't Run: nothing runs and the designer can be edited again.
    p.a().execute_design(statements);
    // The question is there as soon as execute_design() returns, with no pumping. Until it is
    // answered the designer counts as busy, though no statement has been sent.
    ASSERT_TRUE(p.a().guard);
    EXPECT_TRUE(p.a().designer->busy);
    p.a().answer_guard(app::GuardAnswer::Cancel);
    EXPECT_FALSE(p.a().designer->busy);
    EXPECT_EQ(p.a().status, "Not run");
    EXPECT_FALSE(made());

    // Run without the typed text does nothing; with it, the design runs.
    p.a().execute_design(statements);
    p.a().answer_guard(app::GuardAnswer::Confirm);
    // The guard must outlive a Confirm without the text, and the lines below dereference it, hence
    // ASSERT and not EXPECT.
    ASSERT_TRUE(p.a().guard);
    EXPECT_FALSE(made());
    // Spaces around the typed text don't count: two in front and one behind still match the
    // expected text.
    p.a().guard->typed = "  " + *p.a().guard->expected + " ";
    p.a().answer_guard(app::GuardAnswer::Confirm);
    EXPECT_FALSE(p.a().guard);
    // The guard closes within answer_guard(), but the statements run in the background, so the
    // designer's closing has to be pumped for.
    EXPECT_TRUE(p.pump([&] { return !p.a().designer; }));
    EXPECT_EQ(p.a().status, "Created table guarded");
    EXPECT_TRUE(made());
}

TEST(ToolsRuns, MockDataPreparesThenInsertsWithGroupedCount) {
    Program p;
    const db::DbObject orders = p.listed("pg", p.schema, "orders");
    p.apply(app::Action{act::GenerateData{"pg", p.db("pg"), p.schema, orders}});
    ASSERT_TRUE(p.a().mock_dialog);
    // The plan comes with the details, and the values are prepared at once.
    ASSERT_TRUE(p.pump([&] { return p.a().mock_dialog->prepared.has_value(); }));
    // Two layers: the outer optional says that an answer has come, the inner result whether
    // preparing worked. Both are checked before the plan is used.
    ASSERT_TRUE(p.a().mock_dialog->prepared->has_value()) << p.a().mock_dialog->prepared->error();
    ASSERT_EQ(p.a().mock_dialog->plan->columns.size(), 3u);
    // Changed after the values were prepared: the insert goes by the plan's row count at its
    // start. Five digits make the grouping visible in the status.
    p.a().mock_dialog->plan->rows = 10000;
    p.a().start_mock_insert();
    EXPECT_TRUE(p.a().mock_dialog->running);
    EXPECT_EQ(p.a().status, "Adding 10,000 rows to orders\u2026");
    // Success removes the dialog, failure leaves it with running off and an error. Waiting for
    // either lets the next assertion print the error instead of timing out.
    ASSERT_TRUE(p.pump([&] { return !p.a().mock_dialog || !p.a().mock_dialog->running; }, std::chrono::seconds(60)));
    ASSERT_FALSE(p.a().mock_dialog) << p.a().mock_dialog->error.value_or("");
    EXPECT_EQ(p.a().status, "Added 10,000 rows to orders");
    EXPECT_EQ(p.ask(p.pg, "select count(*) from " + p.schema + ".orders"), "10000");
}

// Holds every write to the schema's orders while it lives: a console of
// its own keeps the table locked until the test lets go.
struct OrdersLocked {
    Program& p;
    std::size_t console;
    // The lock lasts as long as its transaction, so it needs a session that no other query of the
    // test uses. Access exclusive blocks reads too: counting the rows of orders from another
    // console has to come after release().
    explicit OrdersLocked(Program& prog) : p(prog), console(prog.console("pg")) {
        p.run(console, "begin; lock table " + p.schema + ".orders in access exclusive mode");
    }
    // PostgreSQL has no unlock statement; ending the transaction is what gives the lock back.
    void release() { p.run(console, "commit"); }
};

// Focuses the tool window whose title starts with `title` and presses Escape.
void close_window(Program& p, std::string_view title) {
    // Looks the title up among the text already drawn, so callers draw a frame with p.frame()
    // first. The click gives the window the focus that Escape acts on.
    auto at = ui_test::find_text(title);
    ASSERT_TRUE(at) << title;
    auto draw = [&] { p.a().ui(); };
    p.ui.click(*at, draw);
    p.ui.key(ImGuiKey_Escape, draw);
}

// A mock data window ready to insert 50 rows into orders.
void mock_ready(Program& p, const db::DbObject& orders) {
    p.apply(app::Action{act::GenerateData{"pg", p.db("pg"), p.schema, orders}});
    ASSERT_TRUE(p.a().mock_dialog);
    ASSERT_TRUE(p.pump([&] { return p.a().mock_dialog->prepared.has_value(); }));
    ASSERT_TRUE(p.a().mock_dialog->prepared->has_value()) << p.a().mock_dialog->prepared->error();
    // Set last, because the plan is only there once the table's details have arrived.
    p.a().mock_dialog->plan->rows = 50;
}

// While the insert is held (the table locked), the window asks for its next
// frame within a second, so the spinner and the clock move with the pointer
// still.
TEST(ToolsRuns, MockDataProgressIsRedrawnWhileTheInsertRuns) {
    Program p;
    const db::DbObject orders = p.listed("pg", p.schema, "orders");
    mock_ready(p, orders);
    // Locked after the window is ready and before the insert starts: preparing isn't held up, and
    // the insert can't finish before the frames are looked at.
    OrdersLocked lock(p);
    p.a().start_mock_insert();
    ASSERT_TRUE(p.a().mock_dialog->running);
    // Each turn first takes whatever deadline is left over, so the one read after p.frame() was
    // asked for by that frame. Three turns show that the request is renewed and not made just
    // once.
    for (int n = 0; n < 3; ++n) {
        (void)p.a().context()->take_deadline();
        p.frame();
        const auto drawn = app::Context::Clock::now();
        ASSERT_TRUE(p.a().mock_dialog && p.a().mock_dialog->running);
        const auto next = p.a().context()->take_deadline();
        ASSERT_TRUE(next) << "no next frame asked for while the insert runs";
        EXPECT_LE(*next - drawn, std::chrono::seconds(1));
    }
    lock.release();
    ASSERT_TRUE(p.pump([&] { return !p.a().mock_dialog; }, std::chrono::seconds(60)));
    EXPECT_EQ(p.a().status, "Added 50 rows to orders");
}

TEST(ToolsRuns, MockDataCancelAndCloseTabStopTheInsertAndClosingLetsItFinish) {
    Program p;
    const db::DbObject orders = p.listed("pg", p.schema, "orders");
    const std::string count = "select count(*) from " + p.schema + ".orders";

    // Cancel and Close Tab: the window goes at once and nothing is added.
    const std::function<void()> stops[] = {
        [&] {
            auto cancel = ui_test::find_text("Cancel", "Generate Data");
            ASSERT_TRUE(cancel);
            p.ui.click(*cancel, [&] { p.a().ui(); });
        },
        [&] {
            // Close Tab acts on what has the focus, so the focus is put on the mock data window
            // first.
            p.a().focused = app::Focused::Mock;
            p.a().execute(menu::Command::CloseTab);
        },
    };
    // Both ways of stopping must leave orders empty, which also gives the next round, and the
    // closing case after it, a table with no rows to start from.
    for (const auto& stop : stops) {
        mock_ready(p, orders);
        OrdersLocked lock(p);
        p.a().start_mock_insert();
        ASSERT_TRUE(p.a().mock_dialog->running);
        p.frame();
        stop();
        EXPECT_FALSE(p.a().mock_dialog);
        // It stops while the table is still locked: nothing waits on the lock then.
        ASSERT_TRUE(p.pump([&] { return p.a().status.starts_with("Adding rows stopped"); }, std::chrono::seconds(60)))
            << p.a().status;
        EXPECT_EQ(p.a().status, "Adding rows stopped; nothing was added to orders");
        // Finds sessions still waiting for a lock with an insert. The probe doesn't match itself:
        // it starts with "select" and touches no locked table. It runs before release(), since an
        // insert still queued on the server would go through once the lock is gone.
        const std::string waiting =
            "select count(*) from pg_stat_activity where wait_event_type = 'Lock' and query like 'INSERT INTO%'";
        EXPECT_TRUE(p.pump([&] { return p.ask(p.pg, waiting) == "0"; }, std::chrono::seconds(60)));
        lock.release();
        EXPECT_EQ(p.ask(p.pg, count), "0");
    }

    // Closing the window: it goes, the insert goes on to its status line.
    {
        mock_ready(p, orders);
        OrdersLocked lock(p);
        p.a().start_mock_insert();
        ASSERT_TRUE(p.a().mock_dialog->running);
        p.frame();
        close_window(p, "GenerateData");
        EXPECT_FALSE(p.a().mock_dialog);
        // Closing the window isn't a cancel: the status still shows the insert under way. With the
        // dialog gone, the status line is also what the wait below has to go by.
        EXPECT_EQ(p.a().status, "Adding 50 rows to orders\u2026");
        lock.release();
        ASSERT_TRUE(p.pump([&] { return p.a().status == "Added 50 rows to orders"; }, std::chrono::seconds(60)))
            << p.a().status;
        EXPECT_EQ(p.ask(p.pg, count), "50");
    }
}

// The import window with the file read in, for a new table in the schema
// or into `object`.
void import_file(Program& p, const std::filesystem::path& file, const std::string& conn, const std::string& schema,
                 std::optional<db::DbObject> object = std::nullopt) {
    p.apply(app::Action{act::ImportData{object, conn, p.db(conn), schema}});
    ASSERT_TRUE(p.a().import_dialog);
    // The test passes the path to read_file() itself, so the window must not open a file picker
    // when it is first drawn.
    p.a().import_dialog->pick_on_open = false;
    const db::RelationDetails* details = nullptr;
    // Only an existing table has details to wait for. loaded_details() gives null until they are
    // in, and the lambda keeps the pointer for read_file(); for a new table it stays null.
    if (object)
        ASSERT_TRUE(p.pump([&] { return (details = p.a().loaded_details(conn, p.db(conn), *object)) != nullptr; }));
    p.a().import_dialog->read_file(file, details);
    ASSERT_TRUE(p.pump([&] {
        auto& x = *p.a().import_dialog;
        return !x.reading() && x.plan.has_value();
    }));
}

TEST(ToolsRuns, ClosingTheImportWindowLetsTheImportFinish) {
    Program p;
    const db::DbObject orders = p.listed("pg", p.schema, "orders");
    const auto file = p.dir / "orders.csv";
    std::ofstream(file) << "id,code,qty\n1,a,3\n2,b,5\n";
    import_file(p, file, "pg", p.schema, orders);
    OrdersLocked lock(p);
    p.a().start_import();
    ASSERT_TRUE(p.a().import_dialog->running);
    p.frame();
    close_window(p, "ImportData");
    EXPECT_FALSE(p.a().import_dialog);
    lock.release();
    ASSERT_TRUE(p.pump([&] { return p.a().status == "Imported 2 rows into orders"; }, std::chrono::seconds(60)))
        << p.a().status;
    EXPECT_EQ(p.ask(p.pg, "select sum(qty) from " + p.schema + ".orders"), "8");
}

// Problem rows left out are counted in the closing status.
TEST(ToolsRuns, ImportStatusCountsSkippedRows) {
    Program p;
    const auto file = p.dir / "fruit.csv";
    std::ofstream(file) << "name,qty\napple,3\npear,5,extra\nplum,8\n";
    import_file(p, file, "duck", "main");
    // The pear line has three fields under a header of two, which makes it the problem row. Of
    // three lines, two are imported and one is counted as skipped.
    p.a().import_dialog->plan->skip_problem_rows = true;
    // Copied before the start, because the dialog that knows the name is gone once the import
    // succeeds.
    const std::string table = p.a().import_dialog->table_name();
    p.a().start_import();
    ASSERT_TRUE(p.pump([&] { return !p.a().import_dialog; }));
    EXPECT_EQ(p.a().status, "Imported 2 rows into " + table + "; 1 row skipped");
}

TEST(ToolsRuns, ImportIntoDuckDbMakesTheTable) {
    Program p;
    const auto file = p.dir / "fruit.csv";
    std::ofstream(file) << "name,qty\napple,3\npear,5\nplum,8\n";
    import_file(p, file, "duck", "main");
    const std::string table = p.a().import_dialog->table_name();
    p.a().start_import();
    ASSERT_TRUE(p.a().import_dialog->running);
    EXPECT_EQ(p.a().status, "Importing 3 rows into " + table + "\u2026");
    ASSERT_TRUE(p.pump([&] { return !p.a().import_dialog || !p.a().import_dialog->running; }));
    ASSERT_FALSE(p.a().import_dialog) << p.a().import_dialog->error.value_or("");
    EXPECT_EQ(p.a().status, "Imported 3 rows into " + table);
    // The test never asks for this schema's objects itself; the entry shows that the explorer's
    // list was requested along with the import.
    EXPECT_TRUE(p.a().objects.contains({"duck", p.db("duck"), "main"}));
    const std::size_t duck = p.console("duck");
    EXPECT_EQ(p.ask(duck, "select sum(qty) from \"" + table + "\""), "16") << table << ": " << p.tab(duck).message.value_or("");
}

TEST(ToolsRuns, CopyFromPostgresIntoSqlite) {
    Program p;
    p.run(p.pg, "insert into " + p.schema + ".orders select g, 'c' || g, g % 7 from generate_series(1, 2500) g");
    const db::DbObject orders = p.listed("pg", p.schema, "orders");
    p.apply(app::Action{act::CopyTable{"pg", p.db("pg"), p.schema, orders}});
    ASSERT_TRUE(p.a().copy_dialog);
    ASSERT_TRUE(p.pump([&] {
        p.a().copy_targets();
        return p.a().copy_dialog->plan.has_value();
    }));
    // This reference is good only while the dialog exists. After the copy has started, the wait
    // and the checks go through copy_dialog again, since success destroys it.
    auto& x = *p.a().copy_dialog;
    x.target_conn = "lite";
    x.target_db = "main";
    x.target_schema = "main";
    copy_table::settle_target(x, p.a().copy_targets(), true);
    // Named after settle_target(), so the name is the test's own whatever settling does to the
    // plan.
    x.plan->target_table = "orders_copy";
    p.a().start_copy();
    ASSERT_TRUE(x.progress);
    EXPECT_EQ(p.a().status, "Copying orders to orders_copy\u2026");
    ASSERT_TRUE(p.pump([&] { return !p.a().copy_dialog || !p.a().copy_dialog->progress; }, std::chrono::seconds(60)));
    ASSERT_FALSE(p.a().copy_dialog) << p.a().copy_dialog->message.value_or("");
    EXPECT_EQ(p.a().status, "Copied 2,500 rows into orders_copy");
    const std::size_t lite = p.console("lite");
    // Count and sum are joined into one text that both engines build alike. With g % 7 over 1 to
    // 2500, 357 full rounds of 21 plus a last 1 make "2500:7498" on both sides.
    EXPECT_EQ(p.ask(lite, "select count(*) || ':' || sum(qty) from orders_copy"),
              p.ask(p.pg, "select count(*) || ':' || sum(qty) from " + p.schema + ".orders"));
}

// The co_return is never reached but makes this a coroutine. Without it the exception would leave
// the plain call, before inner_task() had anything to wrap.
asio::awaitable<app::Res<int>> throws() {
    throw std::runtime_error("the disk caught fire");
    co_return 1;
}

asio::awaitable<app::Res<int>> answers() { co_return std::unexpected(std::string("ordinary failure")); }

TEST(ToolsRuns, AFaultInsideARunBecomesTheInternalErrorText) {
    Program p;
    auto r = rt::block_on(p.a().runtime(), app::inner_task(throws()));
    // The outer layer is block_on()'s, the inner one the task's own result. The fault has to
    // arrive as an error in the inner one, not as an exception here.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error(), "Internal error (the disk caught fire); the operation didn't finish");
    // An ordinary failure passes through as it is.
    auto plain = rt::block_on(p.a().runtime(), app::inner_task(answers()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->error(), "ordinary failure");
}

}  // namespace

namespace {

TEST(ToolsRuns, DataCompareAnswersInItsJob) {
    Program p;
    p.run(p.pg, "create table " + p.schema + ".other (id bigint primary key, code text not null, qty int)");
    p.run(p.pg, "insert into " + p.schema + ".orders values (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)");
    // Against orders, row 1 is equal, row 2 differs in the case of its code, row 3 is missing here
    // and row 4 is new: one row for each of the four counts.
    p.run(p.pg, "insert into " + p.schema + ".other values (1, 'a', 1), (2, 'B', 2), (4, 'd', 4)");
    const compare::TableRef left{"pg", p.db("pg"), p.schema, p.listed("pg", p.schema, "orders"), "orders"};
    const compare::TableRef right{"pg", p.db("pg"), p.schema, p.listed("pg", p.schema, "other"), "other"};
    // Both sides' details are asked for, and found in the cache once they came.
    p.a().load_compare_sides(left, right);
    // side_details() may give null or a state other than loaded details, so both are ruled out
    // before std::get below, which throws on the wrong alternative.
    ASSERT_TRUE(p.pump([&] {
        auto loaded = [&](const compare::TableRef& s) {
            auto* d = p.a().side_details(s);
            return d && std::holds_alternative<std::shared_ptr<db::RelationDetails>>(*d);
        };
        return loaded(left) && loaded(right);
    }));
    auto& l = *std::get<std::shared_ptr<db::RelationDetails>>(*p.a().side_details(left));
    auto& r = *std::get<std::shared_ptr<db::RelationDetails>>(*p.a().side_details(right));
    auto shared = data_compare::shared_columns(l.columns, r.columns);
    // The closing {0} picks the first shared column, id, as the key. That is why the two rows with
    // id 2 pair up as changed instead of counting once on each side.
    data_compare::Plan plan{{p.schema, "orders", l.dialect}, {p.schema, "other", r.dialect}, shared.columns, {0}};
    // Shared between the test and the run: the run puts its outcome there and the test polls for
    // it.
    auto job = std::make_shared<data_compare::Job>();
    ASSERT_TRUE(p.a().start_data_compare(left, right, plan, job));
    ASSERT_TRUE(p.pump([&] { return job->outcome().has_value(); }));
    auto result = *job->outcome();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)->same, 1u);
    EXPECT_EQ((*result)->changed, 1u);
    EXPECT_EQ((*result)->only_left, 1u);
    EXPECT_EQ((*result)->only_right, 1u);
    // A side whose connection is gone starts nothing.
    compare::TableRef gone = right;
    gone.conn_id = "gone";
    auto stopped = std::make_shared<data_compare::Job>();
    // The refusal is immediate: false comes back and the outcome is already set, with no pumping
    // in between.
    EXPECT_FALSE(p.a().start_data_compare(left, gone, plan, stopped));
    // and its job ends, so that its window doesn't wait for it.
    ASSERT_TRUE(stopped->outcome());
    EXPECT_EQ(stopped->outcome()->error(), "The connection of one of the tables is gone");
}

}  // namespace
