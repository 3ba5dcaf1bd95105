// The data compare window drawn headless: the setup built from both
// structures (the proposed key, the shared and one-sided columns), the two
// choosers, the plan a Start carries, the run bar over a job another thread
// advances, Stop, the outcome's filters and counts, the sync script menu in
// both directions and its refusals, the CSV export through the save panel,
// and the failed, loading and no-shared-column states.
#include <gtest/gtest.h>
#include <imgui.h>

#include <thread>

#include "compare_ui/support.h"
#include "conn_dialog.h"
#include "data_compare_ui.h"

using namespace data_compare;
using compare_test::Screen;

namespace {

// `key` marks the column as both NOT NULL and primary key. The key list of the table is separate
// and has to be filled with primary().
db::ColumnInfo col(std::string name, std::string type, bool key = false) {
    return {.name = std::move(name), .data_type = std::move(type), .not_null = key, .primary_key = key};
}

db::KeyInfo primary(std::vector<std::string> columns) {
    return {.name = "pk", .kind = db::KeyKind::Primary, .columns = std::move(columns)};
}

// orders (id key, name, amount, note) on PostgreSQL and orders_copy (ID
// key, NAME, amount, extra) on SQLite.
db::RelationDetails left_details(bool key = true) {
    db::RelationDetails d;
    // Three names are shared with right_details() when case is ignored: id, name and amount. note
    // and extra have no partner. Most expected flag lists in these tests have three entries for
    // that reason.
    d.columns = {col("id", "integer", key), col("name", "text"), col("amount", "numeric(10,2)"), col("note", "text")};
    // With `key` false both the column flag and the key list are left out, so nothing is left to
    // propose a key from.
    if (key) d.keys = {primary({"id"})};
    return d;
}
db::RelationDetails right_details(bool key = true) {
    db::RelationDetails d;
    d.columns = {col("ID", "INTEGER", key), col("NAME", "TEXT"), col("amount", "REAL"), col("extra", "TEXT")};
    if (key) d.keys = {primary({"ID"})};
    d.dialect = Dialect::Sqlite;
    return d;
}

// The database name is derived from the connection, "lite" giving "lite_db", which lets the sync
// script test tell which side an action points to.
compare::TableRef ref(std::string conn, std::string table) {
    return {.conn_id = conn, .database = conn + "_db", .schema = "main", .table = {.schema = "main", .name = table},
            .label = conn + " \u203a " + table};
}

compare::SideState loaded(db::RelationDetails d) {
    return compare::Loaded{std::make_shared<const db::RelationDetails>(std::move(d))};
}

// Values in the order of the proposed plan: id, name, amount.
Row row(std::string id, std::optional<std::string> name, std::optional<std::string> amount) {
    return {std::move(id), std::move(name), std::move(amount)};
}

// Two changed rows, one of each one-sided kind.
std::shared_ptr<const Outcome> outcome() {
    auto o = std::make_shared<Outcome>();
    // `changed` holds positions in the row: 2 is the amount (10 against 12), 1 the name (Bo
    // against Bob). One-sided rows leave the other side without a value.
    o->rows = {{.changed = {2}, .left = row("1", "Ann", "10"), .right = row("1", "Ann", "12"), .kind = Kind::Changed},
               {.changed = {1}, .left = row("2", "Bo", "3"), .right = row("2", "Bob", "3"), .kind = Kind::Changed},
               {.left = row("4", "Cy", "7"), .kind = Kind::OnlyLeft},
               {.right = row("5", "Di", "8"), .kind = Kind::OnlyRight}};
    // The counts are set by hand and must agree with the rows above. `same` has seven digits so
    // that the thousands separators show.
    o->changed = 2;
    o->only_left = 1;
    o->only_right = 1;
    o->same = 1234567;
    return o;
}

// A compare window with its two sides, drawn by a Screen that collects the actions. The draw
// function captures `this`, so a Window must stay where it was built; a copy would go on drawing
// the first one. The members it uses are declared before the Screen and so exist by the time it is
// built.
struct Window {
    DataCompareWindow w{ref("pg", "orders"), ref("lite", "orders_copy")};
    compare::SideState l = loaded(left_details()), r = loaded(right_details());
    std::vector<DataCompareAction> got;
    Screen s{ImVec2(1000, 680), [this] {
                 // contents() returns an action each frame, nearly always Nothing. Dropping those
                 // leaves `got` with the user's actions in order, so an empty `got` means that a
                 // click had no effect.
                 DataCompareAction a = w.contents(l, r);
                 if (!std::holds_alternative<act::Nothing>(a)) got.push_back(std::move(a));
             }};

    // A run of the proposed plan, finished with `o` (or running without).
    std::shared_ptr<Job> run(std::shared_ptr<const Outcome> o = nullptr) {
        // The window builds its setup while drawing, so one frame has to pass before w.setup can
        // be dereferenced below.
        s.ui.frame(s.draw);
        auto job = std::make_shared<Job>();
        // Set before started(), so a run with an outcome is finished from its first frame. Without
        // one the job stays open and the window counts as running.
        if (o) job->set_outcome(Result(std::move(o)));
        w.started(w.setup->plan(), job);
        return job;
    }
    template <class A>
    const A* last() const {
        // Null both when nothing has happened and when the latest action is of another type;
        // earlier actions are not searched.
        return got.empty() ? nullptr : std::get_if<A>(&got.back());
    }
};

TEST(DataCompareSetup, TheProposedKeyComesFromEitherSide) {
    struct Case {
        const char* what;
        db::RelationDetails l, r;
        std::vector<bool> key;
    };
    db::RelationDetails no_key_l = left_details(false), no_key_r = right_details(false);
    db::RelationDetails right_on_name = right_details(false), left_on_note = left_details(false);
    // The right key is NAME, which pairs with the left name, so the second shared column is
    // proposed.
    right_on_name.keys = {primary({"NAME"})};
    // note exists only on the left, so this key cannot match rows and the proposal falls back to
    // the right table's ID.
    left_on_note.keys = {primary({"note"})};
    const Case cases[] = {
        {"both keyed: the left key", left_details(), right_details(), {true, false, false}},
        {"only the right keyed", no_key_l, right_on_name, {false, true, false}},
        {"the left key not shared", left_on_note, right_details(), {true, false, false}},
        {"neither keyed", no_key_l, no_key_r, {false, false, false}},
    };
    for (const Case& c : cases) {
        // Qualified because testing::Test has a member called Setup, which a bare name inside a
        // test body would find first.
        const data_compare::Setup s = data_compare::Setup::make(ref("pg", "orders"), c.l, ref("lite", "orders_copy"), c.r);
        EXPECT_EQ(s.key_flags, c.key) << c.what;
        // All three shared columns start out marked for comparing, the key included.
        EXPECT_EQ(s.compare_flags, std::vector<bool>(3, true)) << c.what;
    }
    const data_compare::Setup s = data_compare::Setup::make(ref("pg", "orders"), left_details(), ref("lite", "orders_copy"), right_details());
    // A pair keeps the spelling of each side, since name and NAME belong to different tables.
    ASSERT_EQ(s.columns.size(), 3u);
    EXPECT_EQ(s.columns[1].left_name, "name");
    EXPECT_EQ(s.columns[1].right_name, "NAME");
    EXPECT_EQ(s.left_only_columns, std::vector<std::string>{"note"});
    EXPECT_EQ(s.right_only_columns, std::vector<std::string>{"extra"});
    EXPECT_EQ(s.left, (Source{"main", "orders", Dialect::Postgres}));
    EXPECT_EQ(s.right, (Source{"main", "orders_copy", Dialect::Sqlite}));
}

TEST(DataCompareSetup, ChooserTextsAndThePlan) {
    const std::vector<Column> cols = {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}};
    const std::vector<bool> all(4, true), one_enabled = {false, true, false, false};
    struct Case {
        std::vector<bool> flags, enabled;
        std::string text;
    };
    // Only enabled columns count, for the text as well as for "All". In the fifth case a, c and d
    // are enabled and chosen, which gives "All 3 columns". In the last b is chosen but disabled
    // and a is enabled but not chosen, which leaves "c, d".
    const Case cases[] = {
        {{false, false, false, false}, all, "Only the key"},
        {{true, true, true, true}, all, "All 4 columns"},
        {{true, false, true, false}, all, "a, c"},
        {{true, true, true, true}, one_enabled, "b"},  // one column is never "All 1 columns"
        {{true, false, true, true}, {true, false, true, true}, "All 3 columns"},
        {{false, true, true, true}, {true, false, true, true}, "c, d"},  // disabled flags don't count
    };
    for (const Case& c : cases) EXPECT_EQ(chooser_text(cols, c.flags, c.enabled, "Only the key"), c.text) << c.text;

    // Key columns first, compared whatever their compare flag says.
    data_compare::Setup s;
    s.columns = cols;
    s.key_flags = {false, false, true, false};
    s.compare_flags = {true, false, false, true};
    // The flags now make a and c the key and leave only d to compare. b is neither, so the plan
    // drops it.
    s.key_flags[0] = true;
    s.compare_flags[0] = false;
    const Plan p = s.plan();
    ASSERT_EQ(p.columns.size(), 3u);
    EXPECT_EQ(p.columns[0].left_name, "a");
    EXPECT_EQ(p.columns[1].left_name, "c");
    EXPECT_EQ(p.columns[2].left_name, "d");
    // Key positions count within the plan and not within the setup: c is column 2 of the setup but
    // column 1 of the plan.
    EXPECT_EQ(p.key, (std::vector<std::size_t>{0, 1}));
}

TEST(DataCompareWindow, StartWaitsForAKeyChosenInTheChooser) {
    Window t;
    t.l = loaded(left_details(false));
    t.r = loaded(right_details(false));
    const std::string hint = "Choose the columns to match rows by";
    EXPECT_EQ(t.s.colour(hint), compare_test::kAmber);
    // click() succeeds when it finds the label, even on a disabled button. Whether the click did
    // something shows only in `got`.
    ASSERT_TRUE(t.s.click("\u25b6 Compare"));
    EXPECT_TRUE(t.got.empty()) << "disabled without a key";

    ASSERT_TRUE(t.s.click("Choose columns\u2026"));
    ASSERT_TRUE(t.s.click("amount"));
    EXPECT_EQ(t.w.setup->key_flags, (std::vector<bool>{false, false, true}));
    // This click is used up by closing the open list; the next one reaches the button.
    ASSERT_TRUE(t.s.click("\u25b6 Compare")) << "a click outside closes the list";
    ASSERT_TRUE(t.s.click("\u25b6 Compare"));
    EXPECT_FALSE(t.s.find(hint));
    const auto* start = t.last<act::Start>();
    ASSERT_TRUE(start);
    ASSERT_EQ(start->plan.columns.size(), 3u);
    // amount is the last shared column but comes first in the plan because it is the key. id and
    // name follow as compared columns.
    EXPECT_EQ(start->plan.columns[0].left_name, "amount");
    EXPECT_EQ(start->plan.key, std::vector<std::size_t>{0});
    EXPECT_EQ(start->plan.right, (Source{"main", "orders_copy", Dialect::Sqlite}));
}

TEST(DataCompareWindow, KeyColumnsLeaveTheCompareChooser) {
    Window t;
    // Three columns are shared, and id is taken out as the key.
    ASSERT_TRUE(t.s.find("All 2 columns")) << "the compare chooser offers the two non-key columns";
    ASSERT_TRUE(t.s.click("All 2 columns"));
    EXPECT_TRUE(t.s.find("amount"));
    ASSERT_TRUE(t.s.click("None"));
    // None clears only the columns the list offers. The flag of id stays true although the key is
    // compared in any case.
    EXPECT_EQ(t.w.setup->compare_flags, (std::vector<bool>{true, false, false})) << "the key's flag is left alone";
    EXPECT_TRUE(t.s.find("Only the key"));
    ASSERT_TRUE(t.s.click("Only the key"));  // closes the list
    EXPECT_FALSE(t.s.find("None"));

    // With one column left to compare there is no All / None row.
    Window u;
    // Draws once so that the setup exists before its flags are overwritten.
    u.s.ui.frame(u.s.draw);
    u.w.setup->key_flags = {true, true, false};
    u.w.setup->compare_flags = {true, true, true};
    EXPECT_TRUE(u.s.find("id, name"));
    // With id and name as the key, the compare chooser shows its single remaining column by name,
    // so its label is "amount".
    ASSERT_TRUE(u.s.click("amount"));
    EXPECT_FALSE(u.s.find("None"));
    EXPECT_FALSE(u.s.find("All"));
    ASSERT_TRUE(u.s.find("Compare"));
}

TEST(DataCompareWindow, TheRunBarFollowsTheJob) {
    Window t;
    // The window asks for its next redraw through the context, so this test needs one; the other
    // tests in this file run without.
    t.w.ctx = std::make_shared<app::Context>();
    auto job = t.run();
    ASSERT_TRUE(t.w.running());
    std::atomic<bool> done{false};
    // Advances the counters while the main thread draws, as a real run would. Both sides end at
    // 15,000: six steps of 2,500 on the left, and three of 5,000 on the right at i = 0, 2 and 4.
    std::thread reader([&] {
        for (int i = 0; i < 6; ++i) {
            job->rows_read[0] += 2500;
            job->rows_read[1] += i % 2 == 0 ? 5000 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    while (!done) t.s.ui.frame(t.s.draw);
    // Joined before the totals are checked, and before the job and flag that the thread uses by
    // reference go out of scope.
    reader.join();
    EXPECT_TRUE(t.s.find("15,000 rows read on the left, 15,000 on the right"));
    EXPECT_FALSE(t.s.find("\u25b6 Compare"));
    auto deadline = t.w.ctx->take_deadline();
    ASSERT_TRUE(deadline) << "a running window asks to be drawn again";
    // An upper bound only: the next frame must be due within 200 ms of now, so that the counters
    // keep moving without any input.
    EXPECT_LE(*deadline, app::Context::Clock::now() + std::chrono::milliseconds(200));

    // The setup and Reload Tables are disabled while it runs.
    ASSERT_TRUE(t.s.click("All 2 columns"));
    // The chooser's label was found and clicked, but its list did not open.
    EXPECT_FALSE(t.s.find("None"));
    ASSERT_TRUE(t.s.click("\u27f3 Reload Tables"));
    EXPECT_TRUE(t.got.empty());
    ASSERT_TRUE(t.s.click("\u25a0 Stop"));
    // Exactly one action: the clicks on the disabled controls before it added none.
    ASSERT_EQ(t.got.size(), 1u);
    EXPECT_TRUE(t.last<act::Stop>());

    // Stop only returns an action. The run ends when the job gets an outcome, and a stopped run
    // arrives as an error, shown in red like any other failure.
    job->set_outcome(Result(std::unexpected("The comparison was stopped")));
    EXPECT_FALSE(t.w.running());
    EXPECT_EQ(t.s.colour("\u26a0 The comparison was stopped"), compare_test::kRed);
    // The counts of rows read stay visible after the failure.
    EXPECT_TRUE(t.s.find("15,000 rows read on the left"));
    ASSERT_TRUE(t.s.click("\u25b6 Compare"));
    EXPECT_TRUE(t.last<act::Start>()) << "a new run can start";
}

TEST(DataCompareWindow, TheOutcomesFiltersAndCounts) {
    Window t;
    t.run(outcome());
    EXPECT_EQ(t.s.colour("\u2260 2 changed"), compare_test::kAmber);
    EXPECT_EQ(t.s.colour("\u25c0 1 only left"), compare_test::kBlue);
    EXPECT_EQ(t.s.colour("\u25b6 1 only right"), compare_test::kBlue);
    EXPECT_TRUE(t.s.find("= 1,234,567 the same"));
    EXPECT_TRUE(t.s.find("Cy"));
    EXPECT_TRUE(t.s.find("Bo \u2192 Bob"));

    // The count labels double as filter switches. Turning off one kind hides Cy and must leave the
    // right-only Di alone.
    ASSERT_TRUE(t.s.click("\u25c0 1 only left"));
    EXPECT_FALSE(t.w.show_only_left);
    EXPECT_FALSE(t.s.find("Cy"));
    EXPECT_TRUE(t.s.find("Di"));
    ASSERT_TRUE(t.s.click("\u2260 2 changed"));
    ASSERT_TRUE(t.s.click("\u25b6 1 only right"));
    EXPECT_FALSE(t.s.find("Di"));
    EXPECT_FALSE(t.s.find("Bob"));
    EXPECT_TRUE(t.s.find("amount")) << "the table is still drawn";
    EXPECT_TRUE(t.s.find("\u2260 2 changed")) << "the counts stay";

    // Without differences: the green line only.
    auto same = std::make_shared<Outcome>();
    // An outcome with no rows and all difference counts at zero is what makes the window show the
    // identical line.
    same->same = 1234;
    Window u;
    u.run(same);
    EXPECT_EQ(u.s.colour("\u2714 Identical: 1,234 rows"), compare_test::kGreen);
    for (const char* absent : {"Export CSV", "Sync Script", "amount", "changed"}) EXPECT_FALSE(u.s.find(absent)) << absent;
}

TEST(DataCompareWindow, TheSyncScriptMenuInBothDirections) {
    struct Case {
        const char* entry;
        bool to_right;
        std::string conn, database;
    };
    // The script changes the side named first in the entry, so the action must carry that side's
    // connection: making the right match goes to lite, making the left match goes to pg.
    for (const Case& c : {Case{"Make Right Match Left", true, "lite", "lite_db"},
                          Case{"Make Left Match Right", false, "pg", "pg_db"}}) {
        Window t;
        auto o = outcome();
        t.run(o);
        ASSERT_TRUE(t.s.click("Sync Script")) << c.entry;
        ASSERT_TRUE(t.s.click(c.entry)) << c.entry;
        const auto* a = t.last<act::SyncScript>();
        ASSERT_TRUE(a) << c.entry;
        EXPECT_EQ(a->conn_id, c.conn);
        EXPECT_EQ(a->database, c.database);
        // The expected text comes from sync_script() itself with the window's plan, so this checks
        // the direction and the data passed on and not the SQL.
        EXPECT_EQ(a->script, *sync_script(*t.w.plan, *o, c.to_right));
        EXPECT_FALSE(t.s.find(c.entry)) << "the menu closes";
    }

    // Refusals land in the message line and return nothing.
    struct Refusal {
        const char* what;
        std::function<void(Outcome&)> make;
    };
    const Refusal refusals[] = {
        {"repeated keys", [](Outcome& o) { o.repeated = {0, 3}; }},
        {"over the cap", [](Outcome& o) { o.truncated = true; }},
    };
    for (const Refusal& f : refusals) {
        Window t;
        // outcome() hands out a pointer to const, so the case changes its own copy, and does so
        // before the run starts.
        auto o = std::make_shared<Outcome>(*outcome());
        f.make(*o);
        t.run(o);
        ASSERT_TRUE(t.s.click("Sync Script")) << f.what;
        ASSERT_TRUE(t.s.click("Make Right Match Left")) << f.what;
        EXPECT_TRUE(t.got.empty()) << f.what;
        // Calling sync_script() directly gives the reason for the refusal; the window must show
        // that same text behind a warning sign.
        const auto refusal = sync_script(*t.w.plan, *o, true);
        ASSERT_FALSE(refusal) << f.what;
        // An ASSERT, because the next lines dereference the message.
        ASSERT_TRUE(t.w.message);
        EXPECT_EQ(*t.w.message, "\u26a0 " + refusal.error());
        EXPECT_TRUE(t.s.find(*t.w.message)) << f.what;
    }
    Window t;
    auto cut = std::make_shared<Outcome>(*outcome());
    // The flag alone brings up the notice: this outcome has just four rows.
    cut->truncated = true;
    t.run(cut);
    EXPECT_EQ(t.s.colour("Showing the first 100,000 differences"), compare_test::kAmber);
}

TEST(DataCompareWindow, ExportCsvTakesThePathThePanelGives) {
    std::vector<conn_dialog::PanelRequest> asked;
    std::optional<std::string> answer = "/tmp/orders.csv";
    // Answers in place of the system's save panel. The lambda holds `asked` and `answer` by
    // reference, so changing `answer` later changes the next reply, and the answerer has to be
    // removed at the end before both go out of scope.
    conn_dialog::set_panel_answerer([&](const conn_dialog::PanelRequest& r) {
        asked.push_back(r);
        return answer;
    });
    Window t;
    auto o = outcome();
    t.run(o);
    ASSERT_TRUE(t.s.click("Export CSV\u2026"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    // The suggestion is made from the two table names.
    EXPECT_EQ(asked[0].suggested_name, "orders-vs-orders_copy-differences.csv");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "CSV");
    EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"csv"});
    ASSERT_EQ(t.got.size(), 1u);
    const auto* a = t.last<act::ExportCsv>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, "/tmp/orders.csv");
    // Compares pointers: the action shares the outcome the window shows and does not copy its
    // rows.
    EXPECT_EQ(a->outcome, o);
    EXPECT_EQ(a->plan.columns, t.w.plan->columns);
    EXPECT_EQ(a->plan.key, t.w.plan->key);

    // A cancelled panel leaves an empty message line.
    answer.reset();
    // Put there so that the test can see the cancelled export replace it. The line becomes an
    // empty string, not a missing value, and `got` stays at one action.
    t.w.message = "Saved /tmp/orders.csv";
    ASSERT_TRUE(t.s.click("Export CSV\u2026"));
    EXPECT_EQ(t.got.size(), 1u);
    EXPECT_EQ(t.w.message, std::optional<std::string>(""));
    conn_dialog::set_panel_answerer({});
}

TEST(DataCompareWindow, StructuresThatFailLoadOrShareNothing) {
    struct Case {
        compare::SideState l, r;
        std::string shows;
    };
    // A failure outranks loading, and the left failure is shown when both sides failed. The second
    // case reports the right failure although the left is still loading.
    const Case cases[] = {
        {compare::Failed{"left gone"}, compare::Failed{"right gone"}, "\u26a0 left gone"},
        {compare::Loading{}, compare::Failed{"right gone"}, "\u26a0 right gone"},
        {loaded(left_details()), compare::Loading{}, "Loading the tables' columns\u2026"},
    };
    for (const Case& c : cases) {
        Window t;
        t.l = c.l;
        t.r = c.r;
        EXPECT_TRUE(t.s.find(c.shows)) << c.shows;
        EXPECT_FALSE(t.s.find("Match rows by")) << c.shows;
        // The setup needs the columns of both sides, so it is not built until both are loaded.
        EXPECT_FALSE(t.w.setup) << c.shows;
        // Only the failed cases offer Retry, which asks for the same Reload action as the button
        // of a loaded window.
        if (c.shows.starts_with("\u26a0")) {
            ASSERT_TRUE(t.s.click("\u27f3 Retry"));
            EXPECT_TRUE(t.last<act::Reload>());
        }
    }

    Window t;
    db::RelationDetails other;
    // Neither name occurs in left_details(), so both structures are loaded and still no column can
    // be paired.
    other.columns = {col("x", "int"), col("y", "int")};
    t.r = loaded(other);
    EXPECT_EQ(t.s.colour("The tables have no columns of the same name to compare."), compare_test::kRed);
    for (const char* absent : {"Compare", "Reload Tables", "Match rows by"}) EXPECT_FALSE(t.s.find(absent)) << absent;
}

TEST(DataCompareWindow, NotComparedLineResetAndStarted) {
    Window t;
    EXPECT_TRUE(t.s.find("Not compared \u2014 only in the left table: note; only in the right table: extra"));
    ASSERT_TRUE(t.s.click("\u27f3 Reload Tables"));
    EXPECT_TRUE(t.last<act::Reload>());

    t.run(outcome());
    t.w.message = "Saved /tmp/x.csv";
    // Switched off before both started() and reset() so that the check below covers the two of
    // them.
    t.w.show_changed = false;
    // Starting a new run clears the message of the previous one.
    t.w.started(t.w.setup->plan(), std::make_shared<Job>());
    EXPECT_FALSE(t.w.message);
    t.w.message = "old";
    t.w.reset();
    EXPECT_FALSE(t.w.setup || t.w.job || t.w.plan || t.w.message);
    EXPECT_FALSE(t.w.show_changed) << "the filters stay";
    EXPECT_TRUE(t.s.find("Match rows by")) << "the next frame builds the setup again";
    EXPECT_TRUE(t.w.setup);
}

TEST(DataCompareWindow, TitleAndClosing) {
    DataCompareWindow w{ref("pg", "orders"), ref("lite", "orders_copy")};
    EXPECT_EQ(w.title(), "Compare Data \u2014 orders \u2194 orders_copy");
    // A window belongs to its two references in order. The second check keeps both table names and
    // changes only the connection and what is derived from it, which is enough to fail.
    EXPECT_TRUE(w.is_for(ref("pg", "orders"), ref("lite", "orders_copy")));
    EXPECT_FALSE(w.is_for(ref("pg", "orders"), ref("pg", "orders_copy")));

    std::vector<menu::Command> edits;
    const compare::SideState l = loaded(left_details()), r = loaded(right_details());
    // show() draws the whole window and wraps its action, unlike contents(), which the other tests
    // call. The callback reports whether the frame returned Close.
    EXPECT_TRUE(compare_test::closes_on_escape(
        [&] { return std::holds_alternative<act::Close>(w.show(edits, l, r).action); }));
}

}  // namespace

namespace {

// At the host's smallest size (80 % × 60 % of 1000 × 680) every row of
// controls wraps inside the window: nothing is cut off, no text runs under
// a control.
TEST(DataCompareWindow, AtItsSmallestSizeNothingIsCutOff) {
    struct Case {
        const char* what;
        std::function<void(Window&)> make;
    };
    // Three states with different controls: the outcome's filters and buttons, the run bar with
    // nine-digit counts, and the hint that asks for a key.
    const Case cases[] = {
        {"finished", [](Window& t) { t.run(outcome()); }},
        {"running",
         [](Window& t) {
             auto job = t.run();
             job->rows_read[0] = 123456789;
             job->rows_read[1] = 987654321;
         }},
        {"no key", [](Window& t) {
             t.l = loaded(left_details(false));
             t.r = loaded(right_details(false));
         }},
    };
    for (const Case& c : cases) {
        Window t;
        // Long labels take the most width and so force the rows to wrap.
        t.w.left_table.label = "Production PostgreSQL \u203a warehouse_analytics \u203a reporting.customer_orders";
        t.w.right_table.label = "Staging PostgreSQL \u203a warehouse_analytics \u203a reporting.customer_orders";
        // 80 % of 1000 and 60 % of 680.
        t.s.size = ImVec2(800, 408);
        c.make(t);
        // ImGui sizes some items from the frame before, so a few frames are drawn to let the
        // layout settle before it is measured.
        t.s.ui.frames(3, t.s.draw);
        EXPECT_TRUE(ui_test::cut_windows().empty()) << c.what;
        EXPECT_EQ(ui_test::glyphs_across_frames(), 0) << c.what;
    }
}

}  // namespace
