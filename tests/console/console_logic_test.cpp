// The decisions of the consoles that need no server: which text runs, what
// the guard asks, the read-only test, tabs and targets.
#include <gtest/gtest.h>

#include "app/console.h"
#include "app/ai_glue.h"
#include "app/console_view.h"
#include "console_testing.h"
#include "editor.h"
#include "safety.h"

namespace {

using config::Driver;
using config::Environment;
using console_test::Program;

// Makes a tab and an editor state that agree on the text, as they do after typing. The text is set
// before the cursor, because the cursor's offsets refer to it. The state is looked up by the tab's
// id and stays behind after the test, so each caller needs an id of its own.
app::QueryTab tab_with(std::string text, std::uint64_t id, editor::Cursor cursor) {
    app::QueryTab t;
    t.id = id;
    t.editor = std::move(text);
    auto& st = editor::state(app::console::editor_id(id));
    st.set_text(t.editor);
    st.set_cursor(cursor);
    return t;
}

TEST(ConsoleText, WhatARunAndAnExplainTake) {
    // The string has 19 bytes. The first semicolon is at offset 8 and the line break at 9, so a
    // cursor at 9 still belongs to the first statement, and the range from 10 to 18 is exactly
    // "select 2" without its semicolon.
    const std::string two = "select 1;\nselect 2;";
    // The field run is what selected_or_all must return, and statement is what an Explain takes.
    // They differ when nothing is selected: a run takes the whole text, an Explain just the
    // statement at the cursor.
    struct Case { std::string text; editor::Cursor cursor; std::string run, statement; };
    const Case cases[] = {
        {two, {0, 0}, two, "select 1"},
        {two, {two.size(), two.size()}, two, "select 2"},
        {two, {9, 9}, two, "select 1"},           // just after the first semicolon
        {"  \n", {0, 3}, "  \n", ""},             // a blank selection runs everything
        {two, {10, 18}, "select 2", "select 2"},  // a selection wins
        {"", {0, 0}, "", ""},
    };
    // Counts up for each case, so that no case finds the editor state of another; the tab after
    // the loop uses 9100, well clear of these.
    std::uint64_t id = 9000;
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        app::QueryTab t = tab_with(c.text, ++id, c.cursor);
        EXPECT_EQ(app::console::selected_or_all(t), c.run);
        EXPECT_EQ(app::console::statement_at_cursor(t, Dialect::Postgres), c.statement);
    }
    // An editor state left from another text says nothing about the cursor.
    app::QueryTab t = tab_with(two, 9100, {12, 12});
    // Only the tab's text changes, so the editor state still holds the old text with its cursor at
    // 12, in the second statement. Trusting that offset would give "select 4"; the expected answer
    // is the first statement.
    t.editor = "select 3;\nselect 4;";
    EXPECT_EQ(app::console::statement_at_cursor(t, Dialect::Postgres), "select 3");
}

// The fixed id lets tabs refer to the connection as "c1". The name "Sales DB" differs from the
// database name "sales", so a prompt's expected text shows which of the two was used.
config::ConnectionConfig conn(Driver d, Environment env, std::string name = "Sales DB") {
    config::ConnectionConfig c;
    c.id = "c1";
    c.name = std::move(name);
    c.driver = d;
    c.environment = env;
    return c;
}

TEST(ConsoleGuard, WhatIsAskedBeforeARun) {
    using app::guard::run_prompt;
    auto prod = conn(Driver::Postgres, Environment::Production);
    // Nothing to confirm: no prompt.
    EXPECT_FALSE(run_prompt(prod, "sales", "select 1", 1, false, Dialect::Postgres));
    EXPECT_FALSE(run_prompt(prod, "sales", "update t set a = 1 where id = 2", 1, false, Dialect::Postgres));
    // The same statement asks for the name in production below; in staging it runs without a
    // prompt.
    EXPECT_FALSE(run_prompt(conn(Driver::Postgres, Environment::Staging), "sales", "drop table t", 1, false, Dialect::Postgres));

    // Changing all rows is confirmed with a click: no text is expected, so matches() holds at
    // once, and a dry run is offered as the way to look first.
    auto del = run_prompt(prod, "sales", "delete from t", 1, false, Dialect::Postgres);
    ASSERT_TRUE(del);
    EXPECT_FALSE(del->expected);
    EXPECT_TRUE(app::guard::matches(*del));
    EXPECT_EQ(app::guard::confirm_label(*del), "Run Anyway");
    EXPECT_TRUE(std::get<app::Guarded::Run>(del->guarded.work).dry_run_offered);

    auto drop = run_prompt(prod, "sales", "drop table t", 1, false, Dialect::Postgres);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->expected, "sales");
    // Spaces around the typed name are ignored, but upper and lower case count, so "Sales" doesn't
    // confirm "sales".
    for (auto [typed, ok] : {std::pair{"", false}, {"Sales", false}, {" sales  ", true}}) {
        drop->typed = typed;
        EXPECT_EQ(app::guard::matches(*drop), ok) << typed;
    }

    // After a dry run: typing always, the change named first, no second dry run.
    auto again = run_prompt(prod, "sales", "update t set a = 1 where id = 2", 1, true, Dialect::Postgres);
    // This is the update that needed no prompt above. The one difference is the flag that says it
    // follows a dry run.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lines.front(), "Make the change you dry-ran");
    EXPECT_EQ(again->expected, "sales");
    EXPECT_EQ(app::guard::confirm_label(*again), "Make Change");
    EXPECT_FALSE(std::get<app::Guarded::Run>(again->guarded.work).dry_run_offered);

    // File engines and a blank database: the connection's name is typed.
    auto lite = run_prompt(conn(Driver::Sqlite, Environment::Production), "main", "drop table t", 1, false, Dialect::Sqlite);
    // The database name "main" is passed in but not asked for, since for a file engine it doesn't
    // tell one connection from another.
    ASSERT_TRUE(lite);
    EXPECT_EQ(lite->expected, "Sales DB");
    EXPECT_EQ(app::guard::expected_text(prod, "  "), "Sales DB");
    // Even for text with nothing to report the list isn't empty: it falls back to this general
    // line, so a prompt has something to show.
    EXPECT_EQ(app::guard::guard_lines("select 1", Driver::Postgres, Dialect::Postgres), std::vector<std::string>{"A schema change"});

    // Code the guard can't read is asked about with a click; a schema change
    // read inside code asks for the name.
    auto call = run_prompt(prod, "sales", "CALL purge()", 1, false, Dialect::Postgres);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->lines, std::vector<std::string>{"CALL: runs code the guard can't read"});
    EXPECT_FALSE(call->expected);
    EXPECT_EQ(app::guard::confirm_label(*call), "Run Anyway");
    EXPECT_FALSE(std::get<app::Guarded::Run>(call->guarded.work).dry_run_offered);
    // The dollar-quoted body is read as code, so the DROP inside it is found and treated as a
    // schema change, where the CALL above leaves nothing to read.
    auto body = run_prompt(prod, "sales", "DO $$ BEGIN DROP TABLE t; END $$", 1, false, Dialect::Postgres);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->lines, std::vector<std::string>{"DROP: a schema change"});
    EXPECT_EQ(body->expected, "sales");
    auto bulk = run_prompt(conn(Driver::MongoDb, Environment::Production), "shop", "db.orders.bulkWrite(ops)", 1, false, Dialect::Mongo);
    ASSERT_TRUE(bulk);
    EXPECT_EQ(bulk->lines, std::vector<std::string>{"db.orders.bulkWrite(): runs code the guard can't read"});
}

TEST(ConsoleRefresh, ReadOnlyTest) {
    // The field refused is the word that the message must name; without a value the text counts as
    // read-only.
    struct Case { const char* sql; std::optional<const char*> refused; };
    // Words count only where they act. INTO makes a table and EXPLAIN ANALYZE runs its statement,
    // so both are refused, and a DELETE is found inside a WITH too. The function replace(), a
    // string that holds "drop table" and the column "created" are not changes.
    const Case cases[] = {
        {"select 1; delete from t", "DELETE"},
        {"select a into b from t", "INTO"},
        {"explain analyze select 1", "ANALYZE"},
        {"explain analyse select 1", "ANALYSE"},
        {"select replace(a, 'x', 'y') from t", std::nullopt},
        {"with d as (delete from t returning *) select * from d", "DELETE"},
        {"select 'drop table t'", std::nullopt},
        {"-- only a comment", std::nullopt},
        {"with x as (select 1) select * from x", std::nullopt},
        {"select created from t", std::nullopt},
    };
    for (auto& c : cases) {
        auto r = mcp::check_read_only(c.sql, Driver::Postgres);
        // Must stop the test on a mismatch, because the lines below read the expected word without
        // checking that there is one.
        ASSERT_EQ(r.has_value(), c.refused.has_value()) << c.sql;
        if (r) {
            EXPECT_NE(r->find(std::string("(refused: ") + *c.refused + ")"), std::string::npos) << *r;
        }
    }
}

// MySQL text hiding a DELETE from one sql_mode: the read-only test and the
// production guard, which decide before a session is at hand, read it
// every way it could be read; given the session, only as it does.
TEST(ConsoleRefresh, MySqlTextReadAsTheSessionReadsIt) {
    // The server gets SELECT '\'; DELETE FROM t; -- '. Where a backslash escapes, the first \'
    // doesn't close the string, and all of it is one harmless SELECT. With NO_BACKSLASH_ESCAPES
    // the string ends right there and the DELETE is a statement of its own.
    const std::string hidden = "SELECT '\\'; DELETE FROM t; -- '";
    // A server whose version is below the number skips this kind of comment, which leaves a DELETE
    // without its WHERE.
    const std::string versioned = "DELETE FROM t /*!999999 WHERE id = 1 */";
    sql_lex::MySqlSession plain{.mariadb = true, .version = 101106};
    sql_lex::MySqlSession no_backslash = plain;
    no_backslash.no_backslash_escapes = true;
    // No session is given, so one reading that contains a DELETE is enough to refuse. The two
    // calls below pass a session and get just the answer for that session.
    EXPECT_TRUE(mcp::check_read_only(hidden, Driver::MariaDb));
    EXPECT_FALSE(mcp::check_read_only(hidden, Driver::MariaDb, plain));
    EXPECT_TRUE(mcp::check_read_only(hidden, Driver::MariaDb, no_backslash));
    EXPECT_TRUE(app::ai_sql_changes(hidden, Driver::MariaDb, dialect_of(Driver::MariaDb)));
    for (const auto& text : {hidden, versioned}) {
        auto p = app::guard::run_prompt(conn(Driver::MariaDb, Environment::Production), "sales", text, 1, false, Dialect::MySql);
        ASSERT_TRUE(p) << text;
        EXPECT_EQ(p->lines, std::vector<std::string>{"DELETE with no WHERE: it changes every row in t"});
    }
}

// On an ODBC source whose server is MySQL or MariaDB the production guard
// and the assistant's "plainly a query" read the text as that server does:
// a DELETE after "#" is seen. On another ODBC source the quote after "#"
// opens a string, as it does there.
TEST(ConsoleGuard, OdbcOnMySqlReadAsTheServer) {
    // The driver and dialect remain ODBC; this flag alone makes the difference between the two
    // readings.
    Dialect on_mysql(Dialect::Odbc);
    on_mysql.mysql_server = true;
    const Dialect plain(Dialect::Odbc);
    // For MySQL the "#" starts a comment that swallows the quote, and the DELETE on the next line
    // is a statement. Elsewhere the quote opens a string that runs over the line break to the last
    // quote, with the DELETE inside it.
    const std::string hidden = "SELECT 1 # '\n; DELETE FROM t; -- '";
    const auto prod = conn(Driver::Odbc, Environment::Production);
    auto p = app::guard::run_prompt(prod, "sales", hidden, 1, false, on_mysql);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lines, std::vector<std::string>{"DELETE with no WHERE: it changes every row in t"});
    auto e = app::guard::explain_prompt(prod, "sales", hidden, 1, on_mysql);
    ASSERT_TRUE(e);
    // An Explain is guarded by the same reading as a run and must name the same danger.
    EXPECT_EQ(e->lines, p->lines);
    EXPECT_FALSE(app::guard::run_prompt(prod, "sales", hidden, 1, false, plain));
    EXPECT_FALSE(app::guard::explain_prompt(prod, "sales", hidden, 1, plain));
    EXPECT_TRUE(app::ai_sql_changes(hidden, Driver::Odbc, on_mysql));
    EXPECT_FALSE(app::ai_sql_changes(hidden, Driver::Odbc, plain));
    // Shows that "#" alone isn't taken for a change, even when the text is read as MySQL does.
    EXPECT_FALSE(app::ai_sql_changes("SELECT 1 # a comment", Driver::Odbc, on_mysql));
}

TEST(ConsoleTabs, IdsTitlesClosingAndTargets) {
    Program p;
    auto& a = p.a();
    // With no connection to aim at, the new console gets an empty conn_id.
    a.hosts.clear();
    a.new_console();
    EXPECT_EQ(a.tabs[0].id, 1u);
    EXPECT_EQ(a.tabs[0].title, "Console 1");
    EXPECT_EQ(a.tabs[0].conn_id, "");
    a.close_tab(0);
    EXPECT_TRUE(a.tabs.empty());
    EXPECT_EQ(a.active_tab, 0u);
    a.close_tab(3);  // out of range: nothing

    a.hosts.push_back(app::Host{conn(Driver::MsSql, Environment::None)});
    a.hosts.back().config.database = "shop";
    a.open_table("c1", "shop", "dbo", "orders");  // an id, not a number
    a.new_console();
    // The table's tab took id 2, but not a console number. Ids and titles are counted apart, so
    // this tab has id 3 and is still "Console 2". Neither count starts over after the first tab
    // was closed.
    EXPECT_EQ(a.tabs[1].id, 3u);
    EXPECT_EQ(a.tabs[1].title, "Console 2");
    // Opening the same table again re-selects its console.
    a.open_table("c1", "shop", "dbo", "orders");
    EXPECT_EQ(a.tabs.size(), 2u);
    EXPECT_EQ(a.active_tab, 0u);

    // These two make four tabs. Closing the active one moves the selection one to the left, from 2
    // to 1; at the first tab there is no left neighbour, so the index stays 0.
    for (int k = 0; k < 2; ++k) a.new_tab("c1", "shop", "x", "");
    a.active_tab = 2;
    a.close_tab(2);
    EXPECT_EQ(a.active_tab, 1u);
    a.active_tab = 0;
    a.close_tab(0);
    EXPECT_EQ(a.active_tab, 0u);

    // A key is made of h: for the connection, d: for the database and s: for the schema. A missing
    // database is taken from the connection's config, here "shop".
    struct Case { std::string key; std::pair<std::string, std::string> target; };
    const Case cases[] = {
        {"h:c1/d:other/s:dbo", {"c1", "other"}},
        {"h:c1", {"c1", "shop"}},
        {"h:gone/d:x", {"c1", "shop"}},  // falls back to the active console
    };
    for (auto& c : cases) {
        a.selected_node = c.key;
        EXPECT_EQ(a.default_console_target(), c.target) << c.key;
    }
    a.selected_node = "h:c1/d:shop";
    // The key names no schema, so "dbo", the usual one on SQL Server, is filled in.
    EXPECT_EQ(a.new_table_target(), std::make_tuple(std::string("c1"), std::string("shop"), std::string("dbo")));
    a.hosts.front().config.driver = Driver::Odbc;
    EXPECT_FALSE(a.new_table_target());

    a.drop_consoles_of("c1");
    EXPECT_TRUE(a.tabs.empty());
}

TEST(ConsoleTabs, MissingConnectionsAndBlankText) {
    Program p;
    auto& a = p.a();
    std::size_t i = a.new_tab("gone", "db", "c", "select 1");
    // The text is blank as well, yet the message is about the connection: that check comes before
    // the one for blank text.
    a.run_tab_now(i, "   ");
    EXPECT_EQ(a.tabs[i].message, "Choose a connection for this console first.");
    EXPECT_FALSE(a.tabs[i].last_sql);
    a.tabs[i].message.reset();
    a.hosts.push_back(app::Host{conn(Driver::Postgres, Environment::None)});
    a.tabs[i].conn_id = "c1";
    a.run_tab_now(i, "  \n ");  // blank: nothing at all
    // The run number didn't move, so no query was started.
    EXPECT_EQ(a.tabs[i].run, 0u);
    EXPECT_FALSE(a.tabs[i].message);
    // The password lookup still went out, in the background.
    EXPECT_TRUE(p.pump([&] { return a.hosts.back().password_looked_up; }));

    // Submit on a console whose connection is gone says so.
    db::ResultSet rs;
    // One row with id 1 and value "a". Column 0 is named as the key of the edit target, which lets
    // the grid take an edit of column 1.
    rs.columns = {"id", "v"};
    rs.kinds = {db::ValueKind::Integer, db::ValueKind::Text};
    auto target = std::make_shared<const db::EditTarget>(
        db::EditTarget{"t", "v", {{"id", std::size_t{0}}}});
    rs.edit = {std::string("key"), target};
    rs.rows.set_width(2);
    rs.rows.push_row({std::string_view("1"), std::string_view("a")});
    a.tabs[i].outcome = db::QueryOutcome{{}, {}, std::move(rs), {}};
    // The grid is set up from the result stored in the tab, so this has to follow the move into
    // outcome.
    a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
    a.tabs[i].grid.stage(*a.tabs[i].outcome->result, 0, 1, std::string("b"));
    ASSERT_EQ(a.tabs[i].grid.edit_count(), 1u);
    a.tabs[i].conn_id = "gone";
    a.submit_edits(i);
    // A failed submit must not lose work: the staged edit is still counted and the grid isn't left
    // in its saving state.
    EXPECT_EQ(a.status, "Choose a connection for this console first.");
    EXPECT_FALSE(a.tabs[i].grid.saving);
    EXPECT_EQ(a.tabs[i].grid.edit_count(), 1u);
    EXPECT_EQ(a.refresh_blocker(i), "Save or discard your changes first");
    // Resetting the grid drops the staged edit, so the next reason for refusing a refresh can
    // show.
    a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
    a.tabs[i].conn_id = "c1";
    a.tabs[i].last_sql = "update t set v = 1";
    EXPECT_EQ(a.refresh_blocker(i), "The query changes data, so running it again would repeat the change");
    a.tabs[i].running = true;
    // The last statement is still an update, so this also shows that a running query is reported
    // first.
    EXPECT_EQ(a.refresh_blocker(i), "A query is running");
}

TEST(ConsoleApply, RefreshKeepsTheGridForTheSameColumns) {
    Program p;
    auto& a = p.a();
    std::size_t i = a.new_tab("x", "db", "c", "select a from t");
    // Makes a result with the given column names and rows of nulls, since the names and the row
    // count are all that this test looks at.
    auto outcome = [](std::vector<std::string> cols, int rows) {
        db::ResultSet rs;
        rs.columns = std::move(cols);
        rs.rows.set_width(rs.columns.size());
        for (int r = 0; r < rows; ++r) {
            rs.rows.begin_row();
            for (std::size_t c = 0; c < rs.columns.size(); ++c) rs.rows.add_null();
        }
        return db::QueryOutcome{{}, {}, std::move(rs), {}};
    };
    // Stands in for a query that ran: it sets what a start would set and raises the run number
    // first, because the message carries that number with the tab's id. The frame afterwards lets
    // the program take the message.
    auto finish = [&](db::QueryOutcome o, bool refresh) {
        auto& t = a.tabs[i];
        t.refresh = refresh;
        t.running = true;
        ++t.run;
        a.sender().send(app::msg::QueryFinished{std::move(o), t.id, t.run});
        p.frame();
    };
    finish(outcome({"a"}, 3), false);
    a.tabs[i].grid.sort_by(*a.tabs[i].outcome->result, 0);
    std::uint64_t gen = a.tabs[i].grid.generation;
    finish(outcome({"a"}, 2), true);
    // The refresh brought 2 rows instead of 3, but the column is still "a", so the grid and its
    // sort order are kept.
    EXPECT_EQ(a.tabs[i].grid.generation, gen);
    EXPECT_TRUE(a.tabs[i].grid.sort);
    finish(outcome({"b"}, 2), true);
    // The number of columns is the same, but the name changed. That is enough for a new grid, and
    // the old sort order goes with it.
    EXPECT_NE(a.tabs[i].grid.generation, gen);
    EXPECT_FALSE(a.tabs[i].grid.sort);
    EXPECT_FALSE(a.tabs[i].refresh);
    // Compares the 13 characters up to the first digit of the time, as the rest varies from run to
    // run.
    EXPECT_EQ(a.status.substr(0, 13), "2 row(s) in 0");
    // Without a result set the output view shows.
    finish(db::QueryOutcome{{"DROP TABLE"}, {}, std::nullopt, {}}, false);
    EXPECT_TRUE(a.tabs[i].show_output);
    EXPECT_TRUE(a.status.starts_with("DROP TABLE in "));
}

TEST(ConsoleView, DryRowSetsAndBadges) {
    safety::Report r;
    db::ResultSet before, after;
    before.columns = after.columns = {"a"};
    r.kind = safety::Kind::Update;
    r.before = before;
    r.after = after;
    auto sets = app::workspace::dry_row_sets(r);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].first, "Before");
    EXPECT_EQ(sets[1].first, "After");
    // For a delete there is one set, and its rows are taken from after, not from before.
    r.kind = safety::Kind::Delete;
    r.before.reset();
    sets = app::workspace::dry_row_sets(r);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].first, "Rows to delete");
    // The list points into the report instead of copying, so it must not be used after the report
    // is gone or its sets are reset.
    EXPECT_EQ(sets[0].second, &*r.after);
    r.kind = safety::Kind::Insert;
    r.after.reset();
    EXPECT_TRUE(app::workspace::dry_row_sets(r).empty());

    // Yellow is bright and gets dark text; navy is dark and doesn't.
    EXPECT_TRUE(app::workspace::dark_text_on({255, 255, 0}));
    EXPECT_FALSE(app::workspace::dark_text_on({0, 0, 128}));
    EXPECT_EQ(app::console::saved_text(1), "Saved 1 row");
    EXPECT_EQ(app::console::saved_text(0), "Saved 0 rows");

    // Old and new name are equal at first, so there is nothing to rename. A name of spaces doesn't
    // count either, while " y " does, as it holds more than spaces.
    app::RenameState rn{"x", "x", {0, 1}, true, app::RenameKind::Alias};
    EXPECT_FALSE(app::console::rename_enabled(rn));
    rn.new_name = "  ";
    EXPECT_FALSE(app::console::rename_enabled(rn));
    rn.new_name = " y ";
    EXPECT_TRUE(app::console::rename_enabled(rn));
}

TEST(ConsoleFormat, StatusTextsAndOneUndoStep) {
    Program p;
    auto& a = p.a();
    // The connection id matches no host: formatting needs the text alone.
    std::size_t i = a.new_tab("none", "", "c", "select a,b from t where x=1");
    a.format_sql();
    auto* st = editor::find(app::console::editor_id(a.tabs[i].id));
    ASSERT_TRUE(st);
    EXPECT_EQ(a.status, "Formatted the SQL");
    EXPECT_EQ(st->text(), a.tabs[i].editor);
    EXPECT_EQ(st->cursor().caret, a.tabs[i].editor.size());
    std::string formatted = a.tabs[i].editor;
    std::size_t depth = st->undo_depth();
    a.format_sql();
    EXPECT_EQ(a.status, "Already formatted");
    // Formatting text that is already formatted must not add an undo step, or the user would have
    // to undo twice to get back.
    EXPECT_EQ(st->undo_depth(), depth);
    // A single undo brings back the whole original, so the formatting went in as one change.
    editor::find(app::console::editor_id(a.tabs[i].id))->undo();
    EXPECT_EQ(st->text(), "select a,b from t where x=1");

    // Only the tab's text is replaced, while the editor state still holds the query. The status
    // expected below follows the tab.
    a.tabs[i].editor = "   ";
    a.format_sql();
    EXPECT_EQ(a.status, "Nothing to format");
}

}  // namespace
