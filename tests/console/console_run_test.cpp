// Consoles against the real PostgreSQL and MariaDB peers: runs, cancels,
// lost connections, the production guard, explain, dry runs and saves.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "app/console.h"
#include "explain.h"
#include "console_testing.h"
#include "editor.h"
#include "safety.h"
#include "settings.h"

namespace {

using config::Driver;
using config::Environment;
using console_test::Program;
using namespace std::chrono_literals;

TEST(ConsoleRun, SelectCancelAndLostConnection) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    std::size_t i = p.console("pg");
    EXPECT_TRUE(p.run(i, "select 1").starts_with("1 row(s) in ")) << p.a().status;
    EXPECT_EQ(p.tab(i).last_sql, "select 1");
    EXPECT_FALSE(p.tab(i).show_output);
    EXPECT_NE(p.tab(i).grid.generation, 0u);

    // Cancel before the handle came is not lost: the statement never starts
    // (or is stopped once its handle comes); with the handle it stops it.
    p.a().run_tab_now(i, "select pg_sleep(600)");
    p.a().cancel_tab(i);
    EXPECT_EQ(p.a().status, "Cancel requested");
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.a().status, "Query cancelled");
    p.a().run_tab_now(i, "select pg_sleep(600)");
    ASSERT_TRUE(p.pump([&] { return p.tab(i).cancel != nullptr; }));
    p.a().cancel_tab(i);
    EXPECT_EQ(p.a().status, "Cancel requested");
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.a().status, "Query cancelled");
    // The last good result stays.
    EXPECT_EQ(p.first_cell(i), "1");

    EXPECT_EQ(p.run(i, "select pg_terminate_backend(pg_backend_pid())"),
              "Connection lost: run the query again to reconnect");
    ASSERT_TRUE(p.tab(i).message.has_value());
    EXPECT_TRUE(p.run(i, "select 2").starts_with("1 row(s) in ")) << p.a().status;
    EXPECT_EQ(p.first_cell(i), "2");
}

// While a statement runs, the toolbar also holds Cancel, a spinner and the
// time so far: the target choosers still show their whole names, at the
// main window's size with the AI panel shown and hidden.
// PostgreSQL drops a cancel that comes while its backend still reads the
// statement: one that went nowhere is sent again while the run goes on.
TEST(ConsoleRun, ACancelThatWentNowhereIsSentAgain) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    std::size_t i = p.console("pg");
    p.a().run_tab_now(i, "select pg_sleep(600) /* lost cancel */");
    ASSERT_TRUE(p.pump([&] { return p.tab(i).cancel != nullptr; }));
    auto handle = p.tab(i).cancel;
    p.tab(i).cancel = std::make_shared<db::CancelHandle>(db::CancelHandle{db::CancelHandle::Postgres{}});
    p.a().cancel_tab(i);
    EXPECT_EQ(p.a().status, "Cancel requested");
    p.tab(i).cancel = handle;
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.a().status, "Query cancelled");
    EXPECT_TRUE(p.a().cancels_sent.empty());
}

TEST(ConsoleRun, TheTargetChoosersShowTheirNamesWhileAQueryRuns) {
    Program p;
    app::Host& h = p.add("postgres", Driver::Postgres, "pg");
    h.config.name = "Reporting replica (eu-west)";
    const std::string shown = h.config.display_name(), database = h.config.database;
    std::size_t i = p.console("pg");
    p.a().active_tab = i;
    p.a().run_tab_now(i, "select pg_sleep(600) /* target choosers */");
    ASSERT_TRUE(p.pump([&] { return p.tab(i).cancel != nullptr; }));
    for (bool ai : {false, true}) {
        p.a().settings->ai.panel_visible = ai;
        for (int k = 0; k < 3; ++k) p.frame();
        const char* what = ai ? "AI panel shown" : "AI panel hidden";
        ASSERT_TRUE(p.tab(i).running) << what;
        EXPECT_TRUE(ui_test::find_text(shown, "workspace")) << what << ": " << shown;
        EXPECT_TRUE(ui_test::find_text(database, "workspace")) << what << ": " << database;
        const auto cut = ui_test::cut_texts("workspace");
        EXPECT_TRUE(cut.empty()) << what << ": " << cut.front();
        EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{}) << what;
    }
    p.a().cancel_tab(i);
    EXPECT_TRUE(p.pump([&] { return !p.tab(i).running; }));
}

TEST(ConsoleRun, OnlyTheNewestRequestIsApplied) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    std::size_t i = p.console("pg");
    p.a().run_tab_now(i, "select 'old' as a, pg_sleep(0.3)");
    p.a().run_tab_now(i, "select 'new' as b");
    EXPECT_EQ(p.tab(i).run, 2u);
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.tab(i).outcome->result->columns.front(), "b");
    // Late answers of older requests, of any kind, change nothing.
    std::uint64_t id = p.tab(i).id;
    p.a().sender().send(app::msg::ExplainFinished{std::unexpected(std::string("late")), false, id, 1});
    p.a().sender().send(app::msg::DryRunFinished{std::unexpected(std::string("late")), id, 1});
    p.a().sender().send(app::msg::EditsSaved{id, p.tab(i).grid.generation + 1000, std::uint64_t{1}});
    std::string status = p.a().status;
    p.frame();
    EXPECT_FALSE(p.tab(i).plan.has_value());
    EXPECT_FALSE(p.tab(i).dry_report.has_value());
    EXPECT_EQ(p.a().status, status);
}

TEST(ConsoleRun, ClosingBeforeTheCancelHandleCameStillCancels) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    std::size_t watch = p.console("pg");
    std::size_t i = p.console("pg");
    // No frame has run, so the handle cannot have been applied yet.
    p.a().run_tab_now(i, "select pg_sleep(600) /* closed console */");
    p.a().close_tab(i);
    ASSERT_TRUE(p.pump([&] { return p.a().closed_runs.empty(); }));
    const char* busy =
        "select count(*) from pg_stat_activity where state = 'active' and query like '%/* closed console */'"
        " and pid <> pg_backend_pid()";
    bool stopped = p.pump([&] { return p.run(watch, busy).starts_with("1 row") && p.first_cell(watch) == "0"; });
    EXPECT_TRUE(stopped);
}

// A server that takes connections and never says a word: every client's
// connect waits on it until its own time-out.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        taker_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                held_.push_back(c);
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        taker_.join();
        for (int c : held_) ::close(c);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread taker_;
};

// Cancel while the console is still connecting ends the run at once on
// every engine that connects over the network, and quitting then does not
// wait for the connect left behind either.
TEST(ConsoleRun, CancelWhileConnectingEndsTheRun) {
    SilentServer silent;
    for (Driver d : {Driver::Postgres, Driver::MySql, Driver::MariaDb, Driver::MongoDb, Driver::MsSql, Driver::Oracle}) {
        const std::string name(config::engine_label(d));
        Program p;
        config::ConnectionConfig c;
        c.id = "silent";
        c.driver = d;
        c.host = "127.0.0.1";
        c.port = silent.port();
        c.user = "u";
        c.password = "p";
        c.password_loaded = true;
        c.database = d == Driver::Oracle ? "XE" : "db";
        c.ssl_mode = config::SslMode::Disable;
        c.connect_timeout_secs = 600;
        p.a().hosts.push_back(app::Host{std::move(c)});
        p.a().hosts.back().password_looked_up = true;
        std::size_t i = p.console("silent");
        p.a().run_tab_now(i, "select 1");
        ASSERT_TRUE(p.tab(i).running) << name;
        for (int k = 0; k < 3; ++k) p.frame();
        ASSERT_TRUE(p.tab(i).running) << name << ": the silent server answered";
        p.a().cancel_tab(i);
        EXPECT_EQ(p.a().status, "Cancel requested") << name;
        ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; })) << name << ": the connect went on";
        EXPECT_EQ(p.tab(i).message.value_or(""), "Connecting was cancelled") << name;
        EXPECT_EQ(p.a().status, "Query cancelled") << name;
        // The connect may still sit in a library call: the program goes anyway.
        auto quit = std::async(std::launch::async, [&] { p.app.reset(); });
        EXPECT_EQ(quit.wait_for(1min), std::future_status::ready) << name << ": quitting waited for the connect";
        quit.wait();
    }
}

TEST(ConsoleRun, QuittingCancelsEveryRunningStatement) {
    Program watch;
    watch.add("postgres", Driver::Postgres, "pg");
    std::size_t w = watch.console("pg");
    watch.fresh_table(w, "quit_t", "id int primary key, v int", "(1, 0), (2, 0)");

    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    std::size_t started = p.console("pg");
    std::size_t just_sent = p.console("pg");
    p.a().run_tab_now(started, "update quit_t set v = 1 from pg_sleep(600) where id = 1 /* quit */");
    ASSERT_TRUE(p.pump([&] { return p.tab(started).cancel != nullptr; }));
    // No frame after this one: its cancel handle is still on the way when the program goes.
    p.a().run_tab_now(just_sent, "update quit_t set v = 1 from pg_sleep(600) where id = 2 /* quit */");
    // Far below the statements' ten minutes: quitting did not wait for them.
    auto before = std::chrono::steady_clock::now();
    p.app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1min);

    const char* busy =
        "select count(*) from pg_stat_activity where state = 'active' and query like '%/* quit */'"
        " and pid <> pg_backend_pid()";
    // Left running they would go on for ten minutes, then commit.
    EXPECT_TRUE(watch.pump([&] { return watch.run(w, busy).starts_with("1 row") && watch.first_cell(w) == "0"; }));
    watch.run(w, "select count(*) from quit_t where v <> 0");
    EXPECT_EQ(watch.first_cell(w), "0");
}

TEST(ConsoleRun, ProductionDropAsksForTheDatabaseName) {
    Program p;
    p.add("postgres", Driver::Postgres, "dev");
    p.add("postgres", Driver::Postgres, "prod", Environment::Production);
    std::size_t dev = p.console("dev");
    ASSERT_TRUE(p.run(dev, "drop table if exists guard_t; create table guard_t(x int)").find("in") != std::string::npos);
    std::size_t i = p.console("prod");
    const std::string database = p.tab(i).database;

    p.a().run_tab_checked(i, "drop table guard_t", false);
    ASSERT_TRUE(p.a().guard.has_value());
    EXPECT_EQ(p.a().guard->expected, database);
    EXPECT_EQ(app::guard::confirm_label(*p.a().guard), "Run");
    EXPECT_FALSE(p.tab(i).running);
    // Drawn as a modal while pending; nothing is sent on a wrong name.
    p.frame();
    p.a().guard->typed = "wrong";
    p.a().answer_guard(app::GuardAnswer::Confirm);
    ASSERT_TRUE(p.a().guard.has_value());
    p.run(dev, "select to_regclass('guard_t') is not null");
    EXPECT_EQ(p.first_cell(dev), "t");

    p.a().guard->typed = "  " + database + " ";
    p.a().answer_guard(app::GuardAnswer::Confirm);
    EXPECT_FALSE(p.a().guard.has_value());
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_FALSE(p.tab(i).message.has_value()) << *p.tab(i).message;
    p.run(dev, "select to_regclass('guard_t') is null");
    EXPECT_EQ(p.first_cell(dev), "t");

    // A replaced prompt takes its Cancel path; Cancel sends nothing.
    p.a().run_tab_checked(i, "drop table nothing_here", false);
    p.a().run_tab_checked(i, "delete from nothing_here", false);
    EXPECT_EQ(p.a().status, "Not run");
    EXPECT_EQ(app::guard::confirm_label(*p.a().guard), "Run Anyway");
    p.a().answer_guard(app::GuardAnswer::Cancel);
    EXPECT_FALSE(p.a().guard.has_value());
    EXPECT_FALSE(p.tab(i).running);
}

// A dry run changes nothing, on either engine.
TEST(ConsoleRun, DryRunOfAnUpdateLeavesTheTableUnchanged) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    p.add("mariadb", Driver::MariaDb, "my");
    for (const char* conn : {"pg", "my"}) {
        SCOPED_TRACE(conn);
        std::size_t i = p.console(conn);
        p.fresh_table(i, "dry_t", "id int primary key, v int", "(1, 10), (2, 20)");
        p.a().dry_run_sql(i, "update dry_t set v = v + 1 where id = 1");
        EXPECT_TRUE(p.tab(i).show_dry_run);
        ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
        ASSERT_TRUE(p.tab(i).dry_report.has_value());
        ASSERT_TRUE(p.tab(i).dry_report->has_value()) << p.tab(i).dry_report->error();
        EXPECT_EQ(p.a().status, "Dry run: " + (**p.tab(i).dry_report)->headline());
        auto sets = app::workspace::dry_row_sets(***p.tab(i).dry_report);
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(sets.front().first, "Before");
        EXPECT_EQ(p.tab(i).dry_set, 0u);
        EXPECT_EQ(p.tab(i).dry_grid.row_order.size(), sets.front().second->row_count());
        p.run(i, "select v from dry_t where id = 1");
        EXPECT_EQ(p.first_cell(i), "10");
        // A statement the planner refuses changes the view, not the run number.
        std::uint64_t run = p.tab(i).run;
        p.a().dry_run_sql(i, "select 1");
        EXPECT_EQ(p.tab(i).run, run);
        ASSERT_TRUE(p.tab(i).dry_report && !p.tab(i).dry_report->has_value());
    }
}

// A script written for the mysql client runs as that client runs it: the
// DELIMITER lines change the terminator and are not sent themselves.
TEST(ConsoleRun, MariaDbScriptWithDelimiterLines) {
    Program p;
    p.add("mariadb", Driver::MariaDb, "my");
    std::size_t i = p.console("my");
    p.fresh_table(i, "delim_t", "id int", "(1), (2)");
    p.run(i, "drop procedure if exists delim_p");
    p.run(i,
          "DELIMITER $$\n"
          "CREATE PROCEDURE delim_p() BEGIN SELECT 1; DELETE FROM delim_t; END;\n"
          "$$ -- the body ends here\n"
          "DELIMITER ;\n"
          "SELECT count(*) FROM delim_t;");
    ASSERT_TRUE(p.tab(i).outcome) << p.a().status;
    EXPECT_EQ(p.first_cell(i), "2");
    p.run(i, "call delim_p()");
    p.run(i, "select count(*) from delim_t");
    EXPECT_EQ(p.first_cell(i), "0");
    p.run(i, "drop procedure delim_p");
}

TEST(ConsoleRun, SubmitWritesExactlyTheStagedRows) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    p.add("mariadb", Driver::MariaDb, "my");
    for (const char* conn : {"pg", "my"}) {
        SCOPED_TRACE(conn);
        std::size_t i = p.console(conn);
        p.fresh_table(i, "edit_t", "id int primary key, v varchar(20)", "(1, 'a'), (2, 'b'), (3, 'c')");
        p.run(i, "select id, v from edit_t order by id");
        auto& t = p.tab(i);
        ASSERT_TRUE(t.outcome && t.outcome->result);
        t.grid.stage(*t.outcome->result, 1, 1, std::string("B"));
        t.grid.stage(*t.outcome->result, 2, 1, std::nullopt);
        ASSERT_EQ(t.grid.edit_count(), 2u) << t.grid.notice.value_or("");
        p.a().submit_edits(i);
        EXPECT_TRUE(p.tab(i).grid.saving);
        EXPECT_EQ(p.a().status, "Saving changes\u2026");
        ASSERT_TRUE(p.pump([&] { return !p.tab(i).grid.saving; }));
        EXPECT_EQ(p.a().status, "Saved 2 rows") << p.tab(i).grid.notice.value_or("");
        EXPECT_EQ(p.tab(i).grid.edit_count(), 0u);
        p.run(i, "select coalesce(v, 'NULL') from edit_t order by id");
        std::vector<std::string> got;
        for (std::size_t r = 0; r < p.tab(i).outcome->result->row_count(); ++r)
            got.emplace_back(p.tab(i).outcome->result->cell(r, 0).value_or("NULL"));
        EXPECT_EQ(got, (std::vector<std::string>{"a", "B", "NULL"}));

        // A saved new row makes the console read its query again.
        p.run(i, "select id, v from edit_t order by id");
        auto& u = p.tab(i);
        u.grid.add_row(*u.outcome->result);
        u.grid.stage(*u.outcome->result, 3, 0, std::string("4"));
        u.grid.stage(*u.outcome->result, 3, 1, std::string("d"));
        std::uint64_t run = u.run;
        p.a().submit_edits(i);
        ASSERT_TRUE(p.pump([&] { return !p.tab(i).grid.saving && p.tab(i).run > run && !p.tab(i).running; }));
        EXPECT_TRUE(p.a().status.starts_with("4 row(s) in ")) << p.a().status;
    }
}

// An ODBC data source's result is read against the driver's catalog, so a
// plain read of a keyed table can be edited and saved.
TEST(ConsoleRun, OdbcResultsAreEditable) {
    Program p;
    peers::export_env(peers::get("odbc"));
    config::ConnectionConfig c;
    c.id = "odbc";
    c.driver = Driver::Odbc;
    c.odbc_connection_string = "DRIVER={SQLite3};Database=" + (p.dir / "edit.sqlite").string();
    p.a().hosts.push_back(app::Host{std::move(c)});
    std::size_t i = p.console("odbc");
    p.fresh_table(i, "edit_t", "id int primary key, v varchar(20)", "(1, 'a'), (2, 'b')");
    p.run(i, "select id, v from edit_t order by id");
    auto& t = p.tab(i);
    ASSERT_TRUE(t.outcome && t.outcome->result) << p.a().status;
    auto target = t.outcome->result->cell_target(1, 1);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const db::EditTarget>>(target)) << std::get<std::string>(target);
    t.grid.stage(*t.outcome->result, 1, 1, std::string("B"));
    ASSERT_EQ(t.grid.edit_count(), 1u) << t.grid.notice.value_or("");
    p.a().submit_edits(i);
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).grid.saving; }));
    EXPECT_EQ(p.a().status, "Saved 1 row") << p.tab(i).grid.notice.value_or("");
    p.run(i, "select v from edit_t order by id");
    EXPECT_EQ(p.tab(i).outcome->result->cell(1, 0).value_or("NULL"), "B");
}

// Closing a console or quitting while its grid holds staged edits asks
// first: Cancel keeps everything, Discard closes without writing, Save
// writes and closes once the save went through, and a failed save keeps
// the console open with its edits.
TEST(ConsoleRun, ClosingOrQuittingWithStagedEditsAsksFirst) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    enum Answer { Cancel, Discard, Save };
    struct Case {
        const char* what;
        menu::Command command;
        Answer answer;
        std::string value;   // staged into row 1
        bool gone;           // the console (or the program) goes
        std::string stored;  // what the table holds afterwards
    };
    const std::string too_long(30, 'x');
    const Case cases[] = {
        {"close, cancel", menu::Command::CloseTab, Cancel, "B", false, "a"},
        {"close, discard", menu::Command::CloseTab, Discard, "B", true, "a"},
        {"close, save", menu::Command::CloseTab, Save, "B", true, "B"},
        {"close, save fails", menu::Command::CloseTab, Save, too_long, false, "a"},
        {"quit, cancel", menu::Command::Quit, Cancel, "B", false, "a"},
        {"quit, save fails", menu::Command::Quit, Save, too_long, false, "a"},
        {"quit, save", menu::Command::Quit, Save, "B", true, "B"},
    };
    std::size_t check = p.console("pg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t i = p.console("pg");
        p.fresh_table(i, "close_t", "id int primary key, v varchar(20)", "(1, 'a')");
        p.run(i, "select id, v from close_t");
        const std::uint64_t id = p.tab(i).id;
        auto& t = p.tab(i);
        t.grid.stage(*t.outcome->result, 0, 1, c.value);
        ASSERT_EQ(t.grid.edit_count(), 1u);
        const std::size_t consoles = p.a().tabs.size();
        p.a().focused = app::Focused::Main;
        p.a().execute(c.command);
        ASSERT_EQ(p.a().dialogs.size(), 1u);
        EXPECT_EQ(p.a().dialogs.front()->buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
        EXPECT_NE(p.a().dialogs.front()->text.find("c has 1 pending change"), std::string::npos)
            << p.a().dialogs.front()->text;
        EXPECT_EQ(p.a().tabs.size(), consoles);
        p.a().dialogs.answer(c.answer);
        auto open = [&] {
            return std::ranges::any_of(p.a().tabs, [&](const app::QueryTab& q) { return q.id == id; });
        };
        const bool quitting = c.command == menu::Command::Quit;
        auto settled = [&] {
            if (quitting) return p.a().context()->close_requested() || (!p.tab(i).grid.saving && open());
            return !open() || !p.tab(i).grid.saving;
        };
        ASSERT_TRUE(p.pump(settled));
        if (quitting) EXPECT_EQ(p.a().context()->close_requested(), c.gone);
        else EXPECT_EQ(!open(), c.gone);
        if (open() && !c.gone) {
            EXPECT_EQ(p.tab(i).grid.edit_count(), 1u);
            if (c.answer == Save) EXPECT_TRUE(p.tab(i).grid.notice) << "the failure shows in the grid";
        }
        p.run(check, "select v from close_t");
        EXPECT_EQ(p.first_cell(check), c.stored);
        // The next case starts clean.
        if (open()) p.tab(i).grid.revert(*p.tab(i).outcome->result);
        if (open()) p.a().close_tab(i);
    }
}

TEST(ConsoleRun, ExplainAsksForThePlanOfTheStatementAtTheCursor) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    p.add("postgres", Driver::Postgres, "prod", Environment::Production);
    p.add("mariadb", Driver::MariaDb, "my");
    std::size_t i = p.console("pg", "select 1;\nupdate explain_t set v = 0;\n");
    p.run(i, "drop table if exists explain_t; create table explain_t(v int); insert into explain_t values (5)");
    // Cursor in the second statement.
    auto& st = editor::state(app::console::editor_id(p.tab(i).id));
    st.set_text(p.tab(i).editor);
    st.set_cursor({12, 12});
    p.a().explain_tab(i, false);
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.a().status, "Explain Plan finished");
    ASSERT_TRUE(p.tab(i).plan && p.tab(i).plan->has_value()) << p.tab(i).plan->error();
    EXPECT_TRUE(p.tab(i).show_plan);

    // Explain Analyze runs the update inside a transaction that is rolled back.
    p.a().explain_tab(i, true);
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.a().status, "Explain Analyze finished");
    p.run(i, "select v from explain_t");
    EXPECT_EQ(p.first_cell(i), "5");

    // On Production it passes the guard first.
    std::size_t prod = p.console("prod", "delete from explain_t");
    p.a().explain_tab(prod, true);
    ASSERT_TRUE(p.a().guard.has_value());
    EXPECT_FALSE(p.tab(prod).running);
    p.a().answer_guard(app::GuardAnswer::Cancel);

    // MariaDB would keep the change: analyze is refused before anything runs.
    std::size_t my = p.console("my", "update explain_t set v = 0");
    p.a().explain_tab(my, true);
    EXPECT_EQ(p.a().status, "MySQL can only analyze SELECT statements");
    EXPECT_EQ(p.tab(my).run, 0u);
    p.tab(my).editor = "select 1";
    p.a().explain_tab(my, false);
    ASSERT_TRUE(p.pump([&] { return !p.tab(my).running; }));
    EXPECT_EQ(p.a().status, "Explain Plan finished");
}

// Explain Analyze undoes what it runs, and only that: the console's own open
// transaction keeps its work, on every engine whose script opens a
// transaction of its own.
TEST(ConsoleRun, ExplainAnalyzeKeepsTheOpenTransaction) {
    Program p;
    p.add("postgres", Driver::Postgres, "pg");
    config::ConnectionConfig duck;
    duck.id = "duck";
    duck.driver = Driver::DuckDb;
    duck.path = (p.dir / "explain.duckdb").string();
    duck.create_if_missing = true;
    duck.database.clear();
    p.a().hosts.push_back(app::Host{duck});

    struct Case {
        const char* conn;
        const char* refusal;  // part of the refusal; nullptr: analyzed inside the transaction
    };
    const Case cases[] = {{"pg", nullptr}, {"duck", "can't run inside an open transaction on DuckDB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conn);
        std::size_t i = p.console(c.conn);
        p.fresh_table(i, "explain_tx", "v int", "(5)");
        // A failure outside a transaction leaves none behind.
        p.tab(i).editor = "update no_such_table set v = 0";
        p.a().explain_tab(i, true);
        ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
        EXPECT_EQ(p.a().status, "Explain failed");
        ASSERT_NE(p.run(i, "begin; insert into explain_tx values (7)"), "Query failed") << p.tab(i).message.value_or("");
        p.tab(i).editor = "update explain_tx set v = 0";
        p.a().explain_tab(i, true);
        ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
        ASSERT_TRUE(p.tab(i).plan.has_value());
        if (c.refusal) {
            EXPECT_EQ(p.a().status, "Explain failed");
            ASSERT_FALSE(p.tab(i).plan->has_value());
            EXPECT_NE(p.tab(i).plan->error().find(c.refusal), std::string::npos) << p.tab(i).plan->error();
        } else {
            EXPECT_EQ(p.a().status, "Explain Analyze finished");
            EXPECT_TRUE(p.tab(i).plan->has_value()) << p.tab(i).plan->error();
            // A statement that fails goes back to the savepoint, not past it.
            p.tab(i).editor = "update no_such_table set v = 0";
            p.a().explain_tab(i, true);
            ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
            EXPECT_EQ(p.a().status, "Explain failed");
        }
        EXPECT_NE(p.run(i, "commit"), "Query failed") << p.tab(i).message.value_or("");
        p.run(i, "select string_agg(v::text, ',' order by v) from explain_tx");
        EXPECT_EQ(p.first_cell(i), "5,7");
    }
}

}  // namespace
