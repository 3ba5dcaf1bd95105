/*
 * Exercises a complete application object without a visible window and checks the state it leaves
 * behind. A typical test prepares its Env, sets up headless ImGui, builds the application, then
 * posts messages through the sender or starts tasks on the runtime and draws frames so that the
 * answers are taken in. Query answers carry a tab id and a run number, and both have to match a
 * console before its state changes. Files that should influence the start are written before the
 * application is constructed.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/tasks.h"
#include "db/session.h"
#include "persist.h"
#include "settings.h"
#include "support/app_harness.h"
#include "support/wait.h"
#include "support/imgui_headless.h"

#include <imgui_internal.h>
#include "support/peers.h"

namespace {

using namespace std::chrono_literals;

using app_test::Env;
using app_test::pump;

TEST(App, DamagedFilesAreReportedOnceAtStart) {
    Env env;
    env.write("connections.json", "[{\"name\": 5}]");
    env.write("settings.json", "{\"theme\": \"Purple\"}");
    ui_test::Headless ui;
    // Both files have to be on disk before this line: the hosts, the settings and the status are
    // compared below before a single frame has been drawn, so loading belongs to construction.
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // Defaults took over: the Local connection is there, the settings are usable.
    ASSERT_FALSE(a.hosts.empty());
    EXPECT_EQ(a.hosts.front().config.id, "local");
    EXPECT_TRUE(a.settings->data.value_panel_pinned);
    EXPECT_NE(a.status, "Ready");
    EXPECT_TRUE(a.status.starts_with("Connections")) << a.status;

    ui.frame([&] { a.ui(); });
    // Two damaged files give one dialog, not two; its text joins the entries for the connections
    // and the preferences.
    ASSERT_EQ(a.dialogs.size(), 1u);
    EXPECT_EQ(a.dialogs.front()->title, "Some settings could not be loaded");
    // One entry per problem, separated by a blank line.
    EXPECT_NE(a.dialogs.front()->text.find("\n\nPreferences"), std::string::npos) << a.dialogs.front()->text;
    // Answering closes the report, and the three frames that follow show that it isn't raised
    // again.
    a.dialogs.answer(0);
    ui.frames(3, [&] { a.ui(); });
    EXPECT_TRUE(a.dialogs.empty());
}

TEST(App, CleanStartSaysReadyAndPinsTheValuePanel) {
    // Choices kept from the last run take effect, but the status line says
    // nothing of them.
    struct Case {
        const char* settings;
        bool local_time;
    };
    // Each case gets its own Env and application, so the settings stored for the first can't leak
    // into the second.
    for (const Case& c : {Case{"{\"data\": {\"value_panel_pinned\": false}}", false},
                          Case{"{\"data\": {\"local_timestamps\": true}}", true}}) {
        SCOPED_TRACE(c.settings);
        Env env;
        env.write("settings.json", c.settings);
        ui_test::Headless ui;
        app::QuilvaneApp a(std::make_shared<app::Context>());
        EXPECT_EQ(a.status, "Ready");
        // The first case stores false for this setting and the second leaves it out, yet both
        // expect true: the pin is switched on at start whatever the file says.
        EXPECT_TRUE(a.settings->data.value_panel_pinned);
        EXPECT_EQ(a.local_timestamps_applied, c.local_time);
        ui.frames(2, [&] { a.ui(); });
        EXPECT_EQ(a.status, "Ready");
        EXPECT_TRUE(a.dialogs.empty());
    }
}

TEST(App, PendingConsolesAreNumberedFromOne) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // The tuple holds connection id, database and editor text. There is one pending slot, so a
    // frame has to consume the first request before the second is assigned; otherwise the second
    // would overwrite it.
    a.pending_console = std::make_tuple(std::string("gone"), std::string("db"), std::string("SELECT 1"));
    ui.frame([&] { a.ui(); });
    a.pending_console = std::make_tuple(std::string("local"), std::string("memory"), std::string(""));
    ui.frame([&] { a.ui(); });
    ASSERT_EQ(a.tabs.size(), 2u);
    EXPECT_EQ(a.tabs[0].title, "Console 1");
    EXPECT_EQ(a.tabs[0].editor, "SELECT 1");
    EXPECT_EQ(a.tabs[1].title, "Console 2");
    // Indexes start at zero while titles start at one, so the newest console, "Console 2", is tab
    // 1 and is in front.
    EXPECT_EQ(a.active_tab, 1u);
    // A console whose connection no longer exists still opens, with no target.
    EXPECT_EQ(a.tab_target(a.tabs[0]), "No connection");
}

TEST(App, SpawnedResultArrivesWithARepaint) {
    Env env;
    ui_test::Headless ui;
    auto ctx = std::make_shared<app::Context>();
    app::QuilvaneApp a(ctx);
    std::size_t i = a.new_tab("local", "memory", "Console 1", "CREATE TABLE t(x int)");
    // Running state and run number are set by hand in place of starting a query. The message sent
    // below carries the same id and run 1, which is what lets it be accepted.
    a.tabs[i].running = true;
    a.tabs[i].run = 1;
    a.catalogs[{"local", "memory"}] = app::Loading{};
    std::uint64_t id = a.tabs[i].id;
    // The count is read before the task starts, so a repaint from a very quick task still shows as
    // an increase.
    auto before = ctx->repaint_count();
    // The id is a coroutine parameter, not a capture: parameters are copied into the coroutine
    // frame, while the lambda object is a temporary that is gone before the sleep ends.
    app::spawn_task(a.runtime(), a.sender(), ctx, [](std::uint64_t id) -> asio::awaitable<app::Msg> {
        co_await rt::sleep(10ms);
        db::QueryOutcome o;
        o.messages = {"CREATE TABLE"};
        o.elapsed = 1500ms;
        co_return app::msg::QueryFinished{std::move(o), id, 1};
    }(id));
    // The repaint comes from the task, not from input.
    const auto end = std::chrono::steady_clock::now() + 1min;
    while (ctx->repaint_count() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    // The loop above ends on a repaint or after a minute, and this check tells the two apart. No
    // frame was drawn meanwhile, so the result is taken in by the pump that follows.
    EXPECT_GT(ctx->repaint_count(), before);
    ASSERT_TRUE(pump(a, ui, [&] { return !a.tabs[0].running; }));
    // 1500 ms is past one second, so it is written in seconds with two decimals.
    EXPECT_EQ(a.status, "CREATE TABLE in 1.50 s");
    EXPECT_TRUE(a.tabs[0].outcome.has_value());
    // "create " in the editor text drops the completion catalog.
    EXPECT_FALSE(a.catalogs.contains({"local", "memory"}));
}

TEST(App, ThrowingTaskShowsTheErrorAndReleasesItsOwner) {
    Env env;
    ui_test::Headless ui;
    auto ctx = std::make_shared<app::Context>();
    app::QuilvaneApp a(ctx);
    std::size_t i = a.new_tab("local", "memory", "Console 1", "SELECT 1");
    a.tabs[i].running = true;
    a.tabs[i].run = 3;
    std::uint64_t id = a.tabs[i].id;
    // The last argument turns the failure into a message for the console that started the task.
    // Without it the dialog would appear, but nothing would tell the tab that its run is over.
    app::spawn_task(
        a.runtime(), a.sender(), ctx,
        []() -> asio::awaitable<app::Msg> {
            co_await rt::sleep(1ms);
            throw std::runtime_error("index out of range");
        }(),
        [id](const std::string& failure) -> std::optional<app::Msg> {
            // The text arrives already worded as "Internal error (...)", which is why the tab's
            // message below equals the dialog's text. Run 3 has to match the tab, or the answer
            // would count as stale.
            return app::msg::QueryFinished{std::unexpected(db::DbError(failure)), id, 3};
        });
    ASSERT_TRUE(pump(a, ui, [&] { return !a.dialogs.empty(); }));
    EXPECT_EQ(a.dialogs.front()->title, "Something went wrong");
    EXPECT_EQ(a.dialogs.front()->text, "Internal error (index out of range); the operation didn't finish");
    ASSERT_TRUE(pump(a, ui, [&] { return !a.tabs[0].running; }));
    EXPECT_EQ(a.status, "Query failed");
    EXPECT_EQ(a.tabs[0].message, "Internal error (index out of range); the operation didn't finish");
}

TEST(App, TasksCancelledByShutdownReportCancellation) {
    Env env;
    ui_test::Headless ui;
    auto ctx = std::make_shared<app::Context>();
    auto [tx, rx] = app::Channel<app::Msg>::make();
    {
        // The runtime lives in this inner block, so leaving it destroys the runtime while the task
        // still sleeps. The channel is made outside and survives to deliver the report.
        rt::Runtime runtime;
        auto started = std::make_shared<std::atomic<bool>>(false);
        app::spawn_task(runtime, tx, ctx, [](std::shared_ptr<std::atomic<bool>> started) -> asio::awaitable<app::Msg> {
            *started = true;
            co_await rt::sleep(1h);
            co_return app::msg::TaskFailed{"never"};
        }(started));
        // The task is under way, waiting, when the runtime goes.
        ASSERT_TRUE(test_wait::within_a_minute([&] { return started->load(); }));
    }
    // There is no waiting here: the cancellation message has to be in the channel by the time the
    // runtime's destructor has returned.
    auto m = rx.try_recv();
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(std::holds_alternative<app::msg::TaskFailed>(*m));
    EXPECT_EQ(std::get<app::msg::TaskFailed>(*m).message, "A background task was cancelled before it finished");
}

TEST(App, StaleRunsAreDropped) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::size_t i = a.new_tab("local", "memory", "Console 1", "SELECT 1");
    // The tab is on run 2, so the messages for run 1 below are leftovers of an earlier query. The
    // third message has the right run number but an id that no tab has.
    a.tabs[i].run = 2;
    a.tabs[i].running = true;
    std::uint64_t id = a.tabs[i].id;
    db::QueryOutcome old;
    old.messages = {"old"};
    a.sender().send(app::msg::CancelReady{std::make_shared<db::CancelHandle>(), id, 1});
    a.sender().send(app::msg::QueryFinished{old, id, 1});
    a.sender().send(app::msg::QueryFinished{db::QueryOutcome{}, id + 100, 2});  // closed tab
    ui.frame([&] { a.ui(); });
    EXPECT_TRUE(a.tabs[0].running);
    // A cancel handle from run 1 must not be stored, or cancelling would address the old statement
    // instead of the one now running.
    EXPECT_FALSE(a.tabs[0].cancel);
    EXPECT_FALSE(a.tabs[0].outcome);
    EXPECT_EQ(a.status, "Ready");

    db::ResultSet rs;
    rs.columns = {"x"};
    rs.kinds = {db::ValueKind::Integer};
    // The width, the column names and the kinds all describe one column, and the row pushed next
    // has one cell to match.
    rs.rows.set_width(1);
    rs.rows.push_row({std::string_view("1")});
    db::QueryOutcome fresh;
    fresh.result = std::move(rs);
    fresh.elapsed = 950ms;
    a.sender().send(app::msg::QueryFinished{std::move(fresh), id, 2});
    ui.frame([&] { a.ui(); });
    EXPECT_FALSE(a.tabs[0].running);
    // With no messages in the outcome the row count makes the line, and 950 ms is under a second,
    // so it stays in milliseconds.
    EXPECT_EQ(a.status, "1 row(s) in 950 ms");
}

TEST(App, FailureKindsNameTheStatus) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::size_t i = a.new_tab("local", "memory", "Console 1", "SELECT 1");
    std::uint64_t id = a.tabs[i].id;
    struct Case { db::DbErrorKind kind; const char* status; };
    for (auto c : {Case{db::DbErrorKind::ConnectionLost, "Connection lost: run the query again to reconnect"},
                   Case{db::DbErrorKind::Cancelled, "Query cancelled"}, Case{db::DbErrorKind::Sql, "Query failed"}}) {
        a.tabs[0].running = true;
        // The run number goes up before the message is built, so each answer carries the tab's
        // current run and is not dropped as stale.
        ++a.tabs[0].run;
        a.sender().send(app::msg::QueryFinished{std::unexpected(db::DbError("boom", c.kind)), id, a.tabs[0].run});
        ui.frame([&] { a.ui(); });
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.tabs[0].message, "boom");
    }
}

TEST(App, DdlFailureBecomesCommentLines) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::size_t i = a.new_tab("local", "memory", "Console 1", "");
    // The error has two lines and each gets its own "-- " prefix under the heading. A prefix on
    // the first line alone would leave "hint: check the name" in the editor as SQL.
    a.sender().send(app::msg::DdlLoaded{std::unexpected(std::string("no such table\nhint: check the name")), a.tabs[i].id});
    ui.frame([&] { a.ui(); });
    EXPECT_EQ(a.tabs[0].editor, "-- Could not load DDL:\n-- no such table\n-- hint: check the name");
}

TEST(App, DurationTexts) {
    struct Case { std::chrono::nanoseconds d; const char* want; };
    // The unit is chosen before rounding: 999.6 ms is under a second and prints as 1000 ms, and
    // 59.999 s is under a minute and prints as 60.00 s. From a minute on, fractions of a second
    // are cut, so 61.5 s gives 1m 01s. Minutes don't carry into hours: 3725 s is 62 * 60 + 5.
    const Case cases[] = {
        {950ms, "950 ms"}, {std::chrono::microseconds(999600), "1000 ms"}, {1500ms, "1.50 s"},
        {59999ms, "60.00 s"}, {61500ms, "1m 01s"}, {3725s, "62m 05s"},
    };
    for (auto& c : cases) EXPECT_EQ(app::duration_text(c.d), c.want);
}

TEST(App, RunningQueriesKeepFramesComing) {
    Env env;
    ui_test::Headless ui;
    auto ctx = std::make_shared<app::Context>();
    app::QuilvaneApp a(ctx);
    ui.frame([&] { a.ui(); });
    // An idle frame asks for no further frame, which is the baseline for the running tab below.
    EXPECT_FALSE(ctx->take_deadline().has_value());
    std::size_t i = a.new_tab("local", "memory", "Console 1", "");
    a.tabs[i].running = true;
    ui.frame([&] { a.ui(); });
    auto d = ctx->take_deadline();
    ASSERT_TRUE(d.has_value());
    // Only an upper bound is checked, because time has passed since the frame set the deadline and
    // the difference may even be negative.
    EXPECT_LE(*d - std::chrono::steady_clock::now(), 100ms);
}

TEST(App, StatusBarAiButtonTogglesAndSavesThePanel) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    ASSERT_FALSE(a.settings->ai.panel_visible);
    // Filled in by the draw function, which captures it by reference. One frame has to run before
    // the first click, or the click would land at (0, 0).
    ImVec2 button{};
    auto draw = [&] {
        a.ui();
        if (ImGuiWindow* w = ImGui::FindWindowByName("status_bar")) {
            button = ImVec2(w->Pos.x + w->Size.x - 20, w->Pos.y + w->Size.y / 2);
        }
    };
    ui.frame(draw);
    ui.click(button, draw);
    EXPECT_TRUE(a.settings->ai.panel_visible);
    // Loading the settings afresh reads what was stored, so this shows that the click saved the
    // choice and didn't just change it in memory.
    auto saved = settings::Settings::load();
    EXPECT_TRUE(saved.ai.panel_visible);
    // The pause keeps the second click from being taken together with the first as a double click.
    ui.wait(1.0f, draw);
    ui.click(button, draw);
    EXPECT_FALSE(a.settings->ai.panel_visible);
}

// Each console keeps the status it last wrote: coming back to it shows it
// again, and a console finishing in the background leaves the line alone.
TEST(App, StatusLineFollowsTheConsoleInFront) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // Finishes a run in the given tab: marks it running, sends an answer with the tab's own id and
    // run number, and draws the frame that takes it in.
    auto finished = [&](std::size_t i, const char* message) {
        db::QueryOutcome o;
        o.messages = {message};
        o.elapsed = 5ms;
        a.tabs[i].running = true;
        a.sender().send(app::msg::QueryFinished{std::move(o), a.tabs[i].id, a.tabs[i].run});
        ui.frame([&] { a.ui(); });
    };
    a.new_tab("local", "memory", "Console 1", "");
    a.new_tab("local", "memory", "Console 2", "");
    // Puts the first console in front, so the answer for index 1 below is a background one.
    a.active_tab = 0;
    ui.frame([&] { a.ui(); });
    finished(0, "one");
    EXPECT_EQ(a.status, "one in 5 ms");
    finished(1, "two");
    EXPECT_EQ(a.status, "one in 5 ms");
    a.execute(menu::Command::NextTab);
    ui.frame([&] { a.ui(); });
    EXPECT_EQ(a.status, "two in 5 ms");
    a.execute(menu::Command::PrevTab);
    ui.frame([&] { a.ui(); });
    EXPECT_EQ(a.status, "one in 5 ms");
}

// A failure whose reason its window or a message shows says so in the
// status line until the user does something next.
TEST(App, WindowFailuresClearWithTheNextAction) {
    // Yields std::unexpected with a string, which converts to whatever std::expected type each
    // message below holds.
    const auto no = [] { return std::unexpected(std::string("no")); };
    struct Case {
        app::Msg answer;
        bool pin_dialog;  // the Pin Result dialog is open for its console
        const char* status;
    };
    const Case cases[] = {
        {app::msg::DesignApplied{"local", "memory", "main", "t", nullptr, no()}, false, "Changing the table failed"},
        {app::msg::DdlApplied{"local", "memory", "main", nullptr, "ALTER TABLE t ADD x int", no()}, false,
         "Schema change failed"},
        {app::msg::PinFinished{true, 0, no(), "local", "memory", "t"}, true, "Pin failed"},
        {app::msg::PinFinished{false, 0, no(), "local", "memory", "t"}, false, "Couldn't refresh t"},
        {app::msg::PinSourceRead{"local", "memory", "t", no()}, false, "Couldn't refresh t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Env env;
        ui_test::Headless ui;
        app::QuilvaneApp a(std::make_shared<app::Context>());
        if (c.pin_dialog) a.pin_dialog.emplace();
        a.sender().send(app::Msg(c.answer));
        // Three frames pass without input and the failure text has to outlast them; the Escape
        // that follows counts as the user's next action and restores "Ready".
        ui.frames(3, [&] { a.ui(); });
        EXPECT_EQ(a.status, c.status);
        ui.key(ImGuiKey_Escape, [&] { a.ui(); });
        EXPECT_EQ(a.status, "Ready");
    }

    // A line written after the failure, before any input, is not the
    // failure's: the next key leaves it.
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.sender().send(app::msg::DesignApplied{"local", "memory", "main", "t", nullptr, no()});
    ui.frames(3, [&] { a.ui(); });
    // Overwrites the failure text as a finished query would. Clearing must apply to the failure's
    // own line, so this one has to survive the key.
    a.status = "1 row(s) in 5 ms";
    ui.key(ImGuiKey_Escape, [&] { a.ui(); });
    EXPECT_EQ(a.status, "1 row(s) in 5 ms");
}

}  // namespace
