// The Generate Data window drawn headless: what it says while loading, the
// rows field and its buttons, the settings cell of each generator, the
// empty share, the preview of at most 8 rows, the two action buttons and
// when they are on, the footer's error line, and closing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>

#include "mock_data_ui.h"
#include "support/imgui_headless.h"

using namespace mock_data;
using K = MockAction::Kind;

namespace {

// The type name follows the class: Integer gives "integer", Date gives "date", and any other class
// falls through to "text". Without the last argument the column refuses NULL, which the "can't be
// empty" case relies on.
ColumnPlan column(std::string name, Gen gen, Class cls = Class::Text, bool nullable = false) {
    ColumnPlan c;
    c.name = std::move(name);
    c.type = cls == Class::Integer ? "integer" : cls == Class::Date ? "date" : "text";
    c.class_ = cls;
    c.gen = gen;
    c.nullable = nullable;
    return c;
}

// A table t(id auto, n unique integer, label text) with prepared values.
MockDialog ready(std::uint64_t rows = 100) {
    // The base state most tests start from and then change in one place. The seed is fixed, so the
    // same plan makes the same rows each time it is built.
    MockDialog d;
    d.connection = "c1";
    d.schema = "s";
    d.table.name = "t";
    Plan p;
    p.schema = "s";
    p.table = "t";
    p.seed = 5;
    p.rows = rows;
    p.columns = {column("auto_id", Gen::Default, Class::Integer), column("n", Gen::Sequence, Class::Integer),
                 column("label", Gen::Same)};
    p.columns[2].values = "hello";
    // Column sets are given by index: {1} is n alone. The existing keys below hold one entry for
    // this one set, left empty, so no key is taken yet.
    p.unique_sets = {{1}};
    d.plan = p;
    Prepared prep;
    prep.existing.resize(1);
    // A sequence goes on after the highest value in the table, so n runs 101, 102, 103 and so on.
    // The numbers looked for in the settings cell and the preview come from here.
    prep.maxima["n"] = 100;
    d.prepared = prep;
    // Stays set when a test resets the prepared values, which gives the state of a load under way:
    // the window waits and returns no action of its own.
    d.preparing = true;
    return d;
}

// Draws one dialog in a fixed window and gathers the actions it returns. The dialog is a copy, so
// a test changes w.d, not the dialog it passed in. The draw function holds this object's address,
// so a copied Window would still draw the first one.
struct Window {
    ui_test::Headless ui{ImVec2(1000, 800)};
    MockDialog d;
    std::vector<MockAction> got;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 680));
        ImGui::Begin("dlg", nullptr, ImGuiWindowFlags_NoTitleBar);
        // Runs on every frame, so an action returned on more than one frame would show up as extra
        // entries; the tests that expect an action check for exactly one.
        if (auto a = d.contents()) got.push_back(*a);
        ImGui::End();
    };
    explicit Window(MockDialog dialog) : d(std::move(dialog)) {}
    // Two frames: a new table measures its columns in the first.
    std::optional<ImVec2> find(std::string_view text) {
        ui.frames(2, draw);
        return ui_test::find_text(text);
    }
    // Also proves that the text is drawn, even on a button that is off. A failed ASSERT here
    // leaves only this function, and the test goes on after it.
    void click(std::string_view text) {
        auto p = find(text);
        ASSERT_TRUE(p) << "not drawn: " << text;
        // The pause keeps ImGui from joining this click with the one before it into a double
        // click.
        ui.wait(1.0f, draw);
        ui.click(*p, draw);
    }
    // Gives "not drawn" for missing text, so the caller's comparison fails with the reason in its
    // output. The pointer then rests long enough for a delayed tooltip to appear.
    std::string hover(std::string_view text) {
        auto p = find(text);
        if (!p) return "not drawn";
        ui.move(*p, draw);
        ui.wait(1.5f, draw);
        // The tooltip reads back without its spaces.
        return ui_test::tooltip_text();
    }
};

TEST(MockWindow, LoadingStatesShowInCentreAndFooter) {
    // No plan yet: the message stands where the rows field and the grid would be.
    MockDialog d;
    d.table.name = "t";
    Window w(d);
    EXPECT_EQ(w.d.problem(), "Loading the table's columns\u2026");
    ASSERT_TRUE(w.find("Loading the table's columns"));
    EXPECT_FALSE(w.find("Rows to add"));

    // Now the plan is there but its prepared values are not, so the window is laid out in full and
    // only the preview is missing.
    w.d = ready();
    w.d.prepared.reset();
    EXPECT_EQ(w.d.problem(), "Loading values from referenced tables\u2026");
    EXPECT_TRUE(w.find("Loading values from referenced tables"));
    EXPECT_TRUE(w.find("The first rows appear here."));
    // Nothing runs: both actions are off, only Cancel answers.
    w.click("Add 100 Rows");
    w.click("Open in Console");
    EXPECT_TRUE(w.got.empty());
    w.click("Cancel");
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.got[0].kind, K::Cancel);
}

TEST(MockWindow, FooterLines) {
    struct Case {
        std::string name;
        std::function<void(MockDialog&)> set;
        std::string line;
    };
    const Case cases[] = {
        {"prepare failed", [](MockDialog& d) { d.prepared = std::unexpected("relation \"x\" does not exist"); },
         "relation \"x\" does not exist"},
        {"window error wins", [](MockDialog& d) {
             // Both errors are set at once; the line must be the window's own, not the one from
             // preparing.
             d.prepared = std::unexpected("hidden");
             d.error = "insert failed: duplicate key";
         }, "insert failed: duplicate key"},
        {"plan problem", [](MockDialog& d) { d.plan->columns[2].gen = Gen::Null; }, "label: can't be empty"},
        // Three values for ten unique rows: said before any row is made,
        // or when the preview's rows run out of them.
        {"too few values for the key", [](MockDialog& d) {
             d.plan->columns[1].gen = Gen::OneOf;
             d.plan->columns[1].values = "1, 2, 3";
         }, "n: the list holds 3 values; add at most 3 rows"},
        {"keys run out", [](MockDialog& d) {
             // Three different keys are possible and the preview asks for up to 8 of the 10 rows,
             // so making the preview is enough to run out.
             d.plan->columns[1].gen = Gen::Integer;
             d.plan->columns[1].from = "1";
             d.plan->columns[1].to = "3";
         }, "Only 3 rows can have different keys in"},  // then the column in quotes the test font lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockDialog d = ready(10);
        // Must come before the Window is made, since that takes its own copy of the dialog.
        c.set(d);
        Window w(d);
        EXPECT_TRUE(w.find(c.line));
        // Whatever the cause of the footer's line, both actions stay off while it shows.
        w.click("Add 10 Rows");
        w.click("Open in Console");
        EXPECT_TRUE(w.got.empty());
    }
}

TEST(MockWindow, RowsFieldAndButtons) {
    Window w(ready());
    w.click("10,000");
    EXPECT_EQ(w.d.plan->rows, 10000u);
    EXPECT_TRUE(w.find("Add 10,000 Rows"));
    w.click("1,000");
    EXPECT_EQ(w.d.plan->rows, 1000u);
    // Typed values are held to 1 .. 100,000.
    for (auto [typed, want] : {std::pair{"250000", 100000u}, std::pair{"0", 1u}, std::pair{"42", 42u}}) {
        // The button's label writes 1,000 with a comma, so it doesn't match. The count is put back
        // to 1000 at the end of each pass so that this search finds the field again.
        auto field = w.find("1000");  // the number field shows the bare count
        ASSERT_TRUE(field);
        w.ui.wait(1.0f, w.draw);
        // A double click turns the number field into a text field; selecting all makes the typed
        // digits replace the old ones, and Enter hands them over to be clamped: 250000 becomes
        // 100000 and 0 becomes 1.
        w.ui.double_click(*field, w.draw);
        w.ui.key(ImGuiKey_A, w.draw, {.ctrl = true});
        w.ui.type(typed, w.draw);
        w.ui.key(ImGuiKey_Enter, w.draw);
        EXPECT_EQ(w.d.plan->rows, want) << typed;
        w.d.plan->rows = 1000;
    }
    // A drag moves the count ten a point.
    auto field = w.find("1000");
    ASSERT_TRUE(field);
    w.ui.wait(1.0f, w.draw);
    // 40 points to the right add 400, so 1000 becomes 1400.
    w.ui.drag(*field, ImVec2(field->x + 40, field->y), w.draw);
    EXPECT_EQ(w.d.plan->rows, 1400u);
    w.d.plan->rows = 1000;
    const auto seed = w.d.plan->seed;
    w.click("Shuffle");
    EXPECT_NE(w.d.plan->seed, seed);
}

TEST(MockWindow, SettingsCellPerGenerator) {
    struct Case {
        Gen gen;
        Class cls;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {Gen::Default, Class::Integer, {"filled in by the database"}},
        {Gen::Sequence, Class::Integer, {"101, 102, 103,"}},
        {Gen::Integer, Class::Integer, {"to"}},
        {Gen::Words, Class::Text, {"words", "1", "3"}},
        {Gen::OneOf, Class::Text, {"red, green, blue"}},
        {Gen::Reference, Class::Integer, {"customers.id (10,000+ values)"}},
    };
    for (const auto& c : cases) {
        MockDialog d = ready();
        d.plan->columns.push_back(column("x", c.gen, c.cls, true));
        // The first number picks the entry in the plan's foreign keys, the second the column
        // within it: {0, 0} reads customers.id. The {0, 1} used further down points past the
        // single column, and the cell falls back to customers.key.
        d.plan->columns.back().fk = std::pair{0, 0};
        d.plan->columns.back().unique = false;
        d.plan->columns.back().name = "n";  // reads the maximum of n
        d.plan->fks = {db::FkTarget{"s", "customers", {"id"}}};
        FkValues many;
        // A list filled up to the limit may not be the whole table, so its count is shown with a
        // plus; the two rows further down are shown as just 2.
        many.rows.assign(kReferencedRows, Row{"1"});
        (*d.prepared)->fk_values = {many};
        Window w(d);
        for (const auto& s : c.shown) EXPECT_TRUE(w.find(s)) << label(c.gen) << ": " << s;
    }

    // Reference texts while loading, below the limit and past the key's columns.
    MockDialog d = ready();
    d.plan->columns.push_back(column("cust", Gen::Reference, Class::Integer, true));
    d.plan->columns.back().fk = std::pair{0, 1};
    d.plan->fks = {db::FkTarget{"s", "customers", {"id"}}};
    Window w(d);
    w.d.prepared.reset();
    EXPECT_TRUE(w.find("customers.key (loading"));
    w.d.prepared = Prepared{.fk_values = {FkValues{{}, {Row{"1"}, Row{"2"}}}}, .existing = {{}}};
    EXPECT_TRUE(w.find("customers.key (2 values)"));

    // Dates with nothing valid get the last year; words with no counts 1 to 3.
    MockDialog dates = ready();
    dates.plan->columns.push_back(column("day", Gen::Date, Class::Date));
    dates.plan->columns.push_back(column("blurb", Gen::Title));
    Window dw(dates);
    // Called for its drawing, not its result: the defaults are written into the plan when the
    // settings cells are drawn. They land in dw.d, at indexes 3 and 4 after the three columns of
    // ready().
    dw.find("day");
    const auto today = clock_today();
    EXPECT_EQ(dw.d.plan->columns[3].from, format_date(today - 365));
    EXPECT_EQ(dw.d.plan->columns[3].to, format_date(today));
    EXPECT_EQ(dw.d.plan->columns[4].from, "1");
    EXPECT_EQ(dw.d.plan->columns[4].to, "3");
}

TEST(MockWindow, EmptyShareOnlyForNullableColumnsThatMakeValues) {
    for (auto [gen, shown] : {std::pair{Gen::Null, false}, std::pair{Gen::Default, false}, std::pair{Gen::Words, true}}) {
        MockDialog d = ready();
        d.plan->columns[2].nullable = true;
        d.plan->columns[2].gen = gen;
        Window w(d);
        EXPECT_EQ(w.find("0%").has_value(), shown) << label(gen);
    }
    MockDialog d = ready();
    d.plan->columns[2].nullable = true;
    // With the whole share empty, the label cells of the preview read NULL instead of hello.
    d.plan->columns[2].null_share = 100;
    Window w(d);
    EXPECT_TRUE(w.find("100%"));
    EXPECT_TRUE(w.find("NULL"));
}

TEST(MockWindow, PreviewHoldsEightRowsOfWrittenColumns) {
    MockDialog d = ready(10000);
    // One character over the 40 a preview cell shows.
    d.plan->columns[2].values = std::string(41, 'a');
    Window w(d);
    // The first row holds 101, so eight rows end at 108, however many the plan adds.
    EXPECT_TRUE(w.find("108"));
    EXPECT_FALSE(w.find("109"));
    EXPECT_TRUE(w.find(std::string(40, 'a')));
    EXPECT_FALSE(w.find(std::string(41, 'a')));
    // Length is counted in characters, not bytes: the accented letter takes two bytes but counts
    // once, so 41 characters are cut to 40 and the ellipsis.
    EXPECT_EQ(preview_text("h\u00e9" + std::string(39, 'x')), "h\u00e9" + std::string(38, 'x') + "\u2026");
    EXPECT_EQ(preview_text(std::string(40, 'x')), std::string(40, 'x'));

    // Stable from frame to frame; a new generator shows on the next frame.
    auto before = w.find("101");
    EXPECT_EQ(w.find("101").has_value(), before.has_value());
    w.click("Same value");
    w.click("One of a list");
    EXPECT_EQ(w.d.plan->columns[2].gen, Gen::OneOf);
    // Blanks between commas are not values, so this list counts as empty.
    w.d.plan->columns[2].values = " , ";
    EXPECT_TRUE(w.find("label: enter values separated by commas"));
    w.d.plan->columns[2].gen = Gen::OneOf;
    w.d.plan->columns[2].values = "zebra";
    EXPECT_TRUE(w.find("zebra"));

    // Default columns stay out of the grid.
    ui_test::Headless ui;
    // A row has a value for each plan column, the default one included, so values and columns
    // match by index even though auto_id is not drawn.
    std::vector<GeneratedRow> rows(2, GeneratedRow{Value{Value::Null{}}, Value{Value::Number{"7"}}, Value{Value::Text{"x"}}});
    ui.frames(2, [&] {
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("grid");
        preview_table(*w.d.plan, rows);
        ImGui::End();
    });
    EXPECT_FALSE(ui_test::find_text("auto_id"));
    EXPECT_TRUE(ui_test::find_text("label"));
}

TEST(MockWindow, OpenInConsoleUpToAThousandRowsAddAlways) {
    // One row past the console's limit: the button is off and its tooltip says why, while adding
    // still works.
    Window w(ready(1001));
    EXPECT_EQ(w.hover("Open in Console"), "Upto1,000rowscanbeopenedinaconsole");
    w.click("Open in Console");
    EXPECT_TRUE(w.got.empty());
    w.click("Add 1,001 Rows");
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.got[0].kind, K::Insert);

    EXPECT_EQ(w.hover("Empty"), "Shareofrowsleftempty(NULL)");

    Window ok(ready(250));
    EXPECT_EQ(ok.hover("Open in Console"), "PuttheINSERTstatementsinanewconsoletorevieworchangethem");
    ok.click("Open in Console");
    ASSERT_EQ(ok.got.size(), 1u);
    EXPECT_EQ(ok.got[0].kind, K::OpenInConsole);
    // Building again from the same plan, seed and prepared values gives the same statements, so
    // the text can be compared whole. 250 rows make three of them, with a blank line between and
    // none after the last.
    auto built = build(*ok.d.plan, **ok.d.prepared);
    ASSERT_TRUE(built);
    EXPECT_EQ(ok.got[0].text, (*built)[0] + ";\n\n" + (*built)[1] + ";\n\n" + (*built)[2] + ";\n");
    EXPECT_EQ(console_script({"a"}), "a;\n");
}

TEST(MockWindow, RunningViewKeepsOnlyCancel) {
    MockDialog d = ready(1000);
    d.running = true;
    Window w(d);
    EXPECT_TRUE(w.find("Adding 1,000 rows to t"));
    EXPECT_TRUE(w.find("0:00 \u00b7 in one transaction"));
    // The button is still drawn while the insert runs but no longer answers.
    w.click("Add 1,000 Rows");
    EXPECT_TRUE(w.got.empty());
    w.click("Cancel");
    ASSERT_EQ(w.got.size(), 1u);
}

TEST(MockWindow, ClosingTheWindowCancels) {
    ui_test::Headless ui;
    MockDialog d = ready();
    std::vector<menu::Command> edits;
    std::vector<native_window::WindowOutput<std::optional<MockAction>>> outs;
    // This goes through show(), which opens the window itself, and keeps the output of every
    // frame.
    auto draw = [&] { outs.push_back(d.show(edits)); };
    ui.frames(3, draw);
    EXPECT_TRUE(ui_test::find_text("Generate Data"));
    ASSERT_FALSE(outs.back().action);
    ui.key(ImGuiKey_Escape, draw);
    // The close may be reported on a frame before the last one drawn, so all are searched. The
    // frame that reports it must carry the Cancel too.
    auto closed = std::ranges::find_if(outs, [](const auto& o) { return o.closed; });
    ASSERT_NE(closed, outs.end());
    ASSERT_TRUE(closed->action);
    EXPECT_EQ(closed->action->kind, K::Cancel);
}

}  // namespace
