// The ER window drawn headless: view state from input, search, dragging,
// selection, detail levels, the load states, actions and the export.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "er_ui.h"
#include "er_window/sample.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

using er::ErWindow;

// orders (0) -> customer of another schema (2); items (1) -> orders.
er::Diagram sample() {
    // The tests address these tables by index: orders 0, items 1, customer 2, lonely 3. Append new
    // ones, and keep them inside 0..480 by 0..257 or adjust the numbers of the Fit test.
    er::Diagram d;
    d.tables.push_back(er_test::orders());
    d.tables.push_back({.schema = "s",
                        .name = "items",
                        .columns = {{"id", "int", true, false}, {"order_id", "int", false, true}},
                        .pos = {300, 0},
                        .size = {180, 76}});
    d.tables.push_back({.schema = "audit",
                        .name = "customer",
                        .columns = {{"id", "bigint", true, false}},
                        .pos = {0, 200},
                        .size = {150, 57},
                        .other_schema = true});
    // No relation touches this table, so it is the one that dims when orders is selected.
    d.tables.push_back({.schema = "s", .name = "lonely", .columns = {{"x", "int"}}, .pos = {300, 200}, .size = {120, 57}});
    d.relations.push_back({"orders_customer_fk", {"customer_id"}, {"id"}, 0, 2});
    d.relations.push_back({"items_order_fk", {"order_id"}, {"id"}, 1, 0});
    // Routing reads the positions and the relations, so it comes after both are complete.
    d.route_all();
    return d;
}

// Draws one ErWindow in an ImGui window that fills the whole display, so that screen positions can
// be computed. draw captures this, so a Fixture must stay where it was built and not be copied. ui
// is declared first and is therefore still there when w is destroyed.
struct Fixture {
    ui_test::Headless ui{ImVec2(1100, 760)};
    ErWindow w{"c", "db", "s", er::Scope{er::Scope::WholeSchema{}}};
    // The latest action returned. A frame without one doesn't clear it, so it is still there after
    // the several frames that a click may take.
    std::optional<er::ErAction> action;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1100, 760});
        ImGui::Begin("er", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
        auto a = w.contents();
        if (a) action = a;
        ImGui::End();
    };
    // A ready diagram at zoom 1 with no pan, laid out by hand.
    explicit Fixture(er::Diagram d = sample()) {
        w.state = std::move(d);
        // Cleared before the first frame, which would otherwise arrange and fit the tables and
        // lose the positions set by hand. That frame also has to run before at() is used, as at()
        // builds on canvas_min.
        w.needs_layout = w.needs_fit = false;
        ui.frame(draw);
    }
    er::Diagram& d() { return std::get<er::Diagram>(w.state); }
    // From diagram to screen: scale by the zoom, then add the pan and the canvas corner. At zoom
    // 0.5 and pan (40, -10) the point (300, 0) lies at (190, -10) from the corner.
    ImVec2 at(er::Vec2 p) const { return {w.canvas_min.x + w.pan.x + p.x * w.zoom, w.canvas_min.y + w.pan.y + p.y * w.zoom}; }
    ImVec2 centre(std::size_t i) {
        const auto& t = d().tables[i];
        return at({t.pos.x + t.size.x / 2, t.pos.y + t.size.y / 2});
    }
    // The test font lacks "−", "…" and "⟳": they show as its '?' stand-in,
    // and "⟳" sits at the right end of the toolbar.
    void press(std::string_view label) {
        if (label == "\u27f3") {
            auto png = ui_test::find_text("Export PNG?", "er");
            // A failed ASSERT leaves press() only; the calling test carries on.
            ASSERT_TRUE(png);
            ui.click({1100 - ImGui::GetStyle().WindowPadding.x - 7, png->y}, draw);
            return;
        }
        std::string shown(label);
        // Each of these is three bytes in UTF-8 but shows as a single '?', so "Export SVG…" is
        // looked up as "Export SVG?".
        for (std::string_view odd : {"\u2212", "\u2026"})
            for (auto at = shown.find(odd); at != std::string::npos; at = shown.find(odd)) shown.replace(at, odd.size(), "?");
        auto p = ui_test::find_text(shown, "er");
        ASSERT_TRUE(p) << label;
        ui.click(*p, draw);
    }
};

void near(er::Vec2 got, er::Vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 0.01) << what;
    EXPECT_NEAR(got.y, want.y, 0.01) << what;
}

TEST(ErWindow, SearchPrefersEqualNamesAndComparesNamesOnly) {
    er::Diagram d;
    for (auto n : {"orders", "ord", "Straße"}) d.tables.push_back({.schema = "s", .name = n});
    ErWindow w{"c", "db", "s", {}};
    w.state = d;
    // "ord" is also part of orders, which comes first, yet the equal name wins. "  rde " is
    // trimmed and found inside orders. Case is ignored for "STRAßE", but ß isn't taken as SS. A
    // schema prefix isn't part of the name, and an empty text finds nothing.
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"ord", 1}, {"ORD", 1}, {"  rde ", 0}, {"STRASSE", std::nullopt}, {"STRAßE", 2},
        {"s.orders", std::nullopt}, {"", std::nullopt}, {"zzz", std::nullopt}};
    for (auto [text, want] : cases) EXPECT_EQ(w.find(text), want) << text;
}

TEST(ErWindow, SearchFieldSelectsAndCentresTheTable) {
    Fixture f;
    // Starts below 0.8 so that the raise to a readable zoom can be seen.
    f.w.zoom = 0.5f;
    auto field = ui_test::find_text("Find table", "er");
    ASSERT_TRUE(field);
    f.ui.click(*field, f.draw);
    // The selection follows the typing, in any case and without Enter.
    f.ui.type("ITEMS", f.draw);
    EXPECT_EQ(f.w.selected, 1u);
    EXPECT_FLOAT_EQ(f.w.zoom, 0.8f);
    const ImVec2 c = f.centre(1);
    EXPECT_NEAR(c.x, f.w.canvas_min.x + f.w.canvas_size.x / 2, 0.01);
    EXPECT_NEAR(c.y, f.w.canvas_min.y + f.w.canvas_size.y / 2, 0.01);
}

TEST(ErWindow, ZoomButtonsKeepTheCentreAndTheLimits) {
    struct Case {
        const char* button;
        float from, to;
    };
    // One step is a factor of 1.25, and 1 / 1.25 = 0.8. The limits are 3 and 0.1: 3.75 is held at
    // 3 and 0.08 at 0.1.
    for (auto c : {Case{"+", 1.0f, 1.25f}, Case{"+", 3.0f, 3.0f}, Case{"\u2212", 0.1f, 0.1f}, Case{"\u2212", 1.0f, 0.8f}}) {
        Fixture f;
        f.w.zoom = c.from;
        f.w.pan = {40, -10};
        f.ui.frame(f.draw);
        const er::Vec2 half{f.w.canvas_size.x / 2, f.w.canvas_size.y / 2};
        // The diagram point at the middle of the canvas, from the inverse of at() without the
        // canvas corner. It must come out the same after the press, also at a limit, where neither
        // zoom nor pan may move.
        const er::Vec2 under{(half.x - f.w.pan.x) / c.from, (half.y - f.w.pan.y) / c.from};
        f.press(c.button);
        EXPECT_FLOAT_EQ(f.w.zoom, c.to) << c.button << c.from;
        near({(half.x - f.w.pan.x) / f.w.zoom, (half.y - f.w.pan.y) / f.w.zoom}, under, c.button);
    }
}

TEST(ErWindow, FitCentresASmallDiagramAtZoomOne) {
    Fixture f;
    f.w.zoom = 2.5f;
    f.press("Fit");
    // The diagram is smaller than the canvas, but Fit doesn't enlarge beyond 1.
    EXPECT_FLOAT_EQ(f.w.zoom, 1.0f);
    // Boxes span 0..480 by 0..257, centred in the canvas.
    EXPECT_NEAR(f.w.pan.x, f.w.canvas_size.x / 2 - 240, 0.01);
    EXPECT_NEAR(f.w.pan.y, f.w.canvas_size.y / 2 - 128.5f, 0.01);
}

TEST(ErWindow, CtrlWheelZoomsAboutThePointerAndWheelPans) {
    Fixture f;
    const ImVec2 p = f.at({100, 100});
    f.ui.io().KeyCtrl = true;
    f.ui.scroll(p, 2.0f, f.draw);
    // Each wheel step multiplies the zoom by exp(0.25), so two steps give exp(0.5), about 1.65.
    EXPECT_NEAR(f.w.zoom, std::exp(0.5f), 1e-4);
    // The same diagram point computed again with the new zoom and pan: it has to be under the
    // pointer still.
    const ImVec2 q = f.at({100, 100});
    EXPECT_NEAR(q.x, p.x, 0.01);
    EXPECT_NEAR(q.y, p.y, 0.01);
    f.ui.io().KeyCtrl = false;
    f.ui.frame(f.draw);
    const er::Vec2 before = f.w.pan;
    f.ui.scroll(p, -1.0f, f.draw);
    // One step of the plain wheel pans by 50 pixels and leaves the zoom alone.
    near(f.w.pan, {before.x, before.y - 50}, "pan");
    EXPECT_NEAR(f.w.zoom, std::exp(0.5f), 1e-4);
}

TEST(ErWindow, DraggingMovesOneTableThenRoutesOnDrop) {
    Fixture f;
    const er::Vec2 other = f.d().tables[1].pos;
    const auto routes_before = f.d().routes;
    const ImVec2 from = f.centre(0);
    f.ui.drag(from, {from.x + 100, from.y + 60}, f.draw);
    // At zoom 1 a pixel is a diagram unit, so the table moves by exactly the pointer's way.
    near(f.d().tables[0].pos, {100, 60}, "dragged");
    near(f.d().tables[1].pos, other, "other");
    EXPECT_EQ(f.w.selected, 0u);
    EXPECT_FALSE(f.w.dragging);
    // Both lines at the moved table were routed again.
    er::Diagram want = f.d();
    // Routing a copy of the moved diagram from scratch gives the expected lines. The comparison
    // with routes_before makes sure that the move did change something.
    want.route_all();
    EXPECT_EQ(f.d().routes, want.routes);
    EXPECT_NE(f.d().routes, routes_before);

    // A drag on empty canvas pans.
    const er::Vec2 pan = f.w.pan;
    // Free only after the first drag: orders now covers 100..300 by 60..155, customer ends at x =
    // 150, and lonely begins at (300, 200).
    const ImVec2 empty = f.at({250, 180});
    f.ui.drag(empty, {empty.x - 30, empty.y + 20}, f.draw);
    near(f.w.pan, {pan.x - 30, pan.y + 20}, "pan");
    near(f.d().tables[0].pos, {100, 60}, "still");
}

TEST(ErWindow, SelectionDimsUnlinkedTablesUntilEmptyCanvasIsClicked) {
    Fixture f;
    auto colour = [&](const char* t) { return ui_test::text_color(t, "er"); };
    const auto normal = colour("lonely");
    ASSERT_TRUE(normal);
    f.ui.click(f.centre(0), f.draw);
    EXPECT_EQ(f.w.selected, 0u);
    // Hovering highlights too, so the pointer leaves the box first; what is still dimmed then
    // comes from the selection. The boxes end at (480, 257), so this point is empty canvas.
    f.ui.move(f.at({700, 600}), f.draw);
    EXPECT_NE(colour("lonely"), normal);  // not linked to orders
    EXPECT_EQ(colour("items"), normal);   // linked
    EXPECT_EQ(colour("audit.customer"), normal);
    f.ui.wait(1, f.draw);
    f.ui.click(f.at({700, 600}), f.draw);
    EXPECT_FALSE(f.w.selected);
    EXPECT_EQ(colour("lonely"), normal);
    // Hovering alone highlights for as long as the pointer stays.
    f.ui.move(f.centre(3), f.draw);
    f.ui.frame(f.draw);  // a tooltip is sized in its first frame
    // lonely has no links, so hovering over it dims items although nothing is selected.
    EXPECT_NE(colour("items"), normal);
    // The helper gives the tooltip's text without spaces.
    EXPECT_EQ(ui_test::tooltip_text(), "lonely?double-clicktoopenitsrows");
}

TEST(ErWindow, DoubleClickOpensTheTableInItsOwnSchema) {
    // The window belongs to schema s, but customer has to open from audit, the schema of the table
    // itself.
    const std::pair<std::size_t, er::act::OpenTable> cases[] = {{0, {"s", "orders"}}, {2, {"audit", "customer"}}};
    // A new Fixture for each table, so that an action from the case before can't satisfy the
    // check.
    for (const auto& [table, want] : cases) {
        Fixture f;
        f.ui.double_click(f.centre(table), f.draw);
        ASSERT_TRUE(f.action);
        EXPECT_EQ(std::get<er::act::OpenTable>(*f.action), want);
    }
}

TEST(ErWindow, TextsFollowTheZoomAndTheDetailLevel) {
    struct Case {
        float zoom;
        er::Detail detail;
        bool title, key_row, plain_row;
    };
    // customer_id is a foreign key and survives KeyColumns, while note doesn't. Zooming out drops
    // the rows first, which are gone at 0.4, and then the title, gone at 0.3.
    const Case cases[] = {{1.0f, er::Detail::AllColumns, true, true, true},
                          {1.0f, er::Detail::KeyColumns, true, true, false},
                          {1.0f, er::Detail::TableNames, true, false, false},
                          {0.4f, er::Detail::AllColumns, true, false, false},
                          {0.3f, er::Detail::AllColumns, false, false, false}};
    for (auto c : cases) {
        Fixture f;
        f.d().detail = c.detail;
        f.w.zoom = c.zoom;
        f.ui.frame(f.draw);
        EXPECT_EQ(ui_test::find_text("orders", "er").has_value(), c.title) << c.zoom;
        EXPECT_EQ(ui_test::find_text("customer_id", "er").has_value(), c.key_row) << c.zoom;
        EXPECT_EQ(ui_test::find_text("note", "er").has_value(), c.plain_row) << c.zoom;
    }
    // Rows are centred 38.5, 57.5 and 76.5 below the box top, the title 13.
    Fixture f;
    const float top = f.at({0, 0}).y;
    // The title is in the middle of the 26 high header, and row k is centred at 26 + 3 + 19 * (k +
    // 0.5), so customer_id with k = 1 is at 57.5. The tolerance of 2.5 is far below the row height
    // and can't take one row for another.
    const std::pair<const char*, float> rows[] = {{"orders", 13}, {"id", 38.5f}, {"customer_id", 57.5f}, {"note", 76.5f}};
    for (auto [text, dy] : rows) {
        auto p = ui_test::find_text(text, "er");
        ASSERT_TRUE(p) << text;
        EXPECT_NEAR(p->y - top, dy, 2.5) << text;
    }
}

TEST(ErWindow, ArrangeAndDetailLevelLayTheTablesOutAgain) {
    Fixture f;
    // Far outside any arrangement of four small tables, so a position below 1000 proves that the
    // layout ran.
    f.d().tables[0].pos = {5000, 5000};
    f.press("Arrange");
    EXPECT_LT(f.d().tables[0].pos.x, 1000);
    // Both flags are clear because the frames drawn by press() have already done the layout and
    // the fit.
    EXPECT_FALSE(f.w.needs_layout);
    EXPECT_FALSE(f.w.needs_fit);
    EXPECT_EQ(f.d().routes.size(), f.d().relations.size());
}

TEST(ErWindow, BodyFollowsTheLoadState) {
    Fixture f;
    f.w.state = er::Diagram{};
    f.ui.frame(f.draw);
    EXPECT_TRUE(ui_test::find_text("This schema has no tables.", "er"));
    f.press("+");  // disabled in effect: nothing to zoom
    EXPECT_FLOAT_EQ(f.w.zoom, 1.0f);

    // The fixture starts without a context, and the deadline checked below is kept in one, so it
    // is set before the loading state is drawn.
    f.w.ctx = std::make_shared<app::Context>();
    f.w.state = er::Loading{};
    f.w.progress->total = 7;
    f.w.progress->done = 3;
    f.ui.frame(f.draw);
    EXPECT_TRUE(ui_test::find_text("Reading tables? 3 of 7", "er"));
    // The counts move without input.
    auto due = f.w.ctx->take_deadline();
    ASSERT_TRUE(due);
    EXPECT_LE(*due - app::Context::Clock::now(), std::chrono::milliseconds(100));

    f.w.state = er::Failed{"no such schema"};
    f.ui.frame(f.draw);
    EXPECT_TRUE(ui_test::find_text("no such schema", "er"));
    // press() takes the height of this button from the "Export PNG" label, so the toolbar must be
    // drawn in the failed state too.
    f.press("\u27f3");
    ASSERT_TRUE(f.action);
    EXPECT_TRUE(std::holds_alternative<er::act::Reload>(*f.action));
}

TEST(ErWindow, ExportGoesThroughTheWindowsOwnSavePanel) {
    peers::TempDir dir;
    std::vector<file_panel::Request> asked;
    std::optional<std::string> answer = (dir / "out.svg").string();
    // Takes the place of the panel: it records the request and returns answer, where nullopt means
    // cancelled. It holds references to locals of this test and outlives the Fixture, so it has to
    // be removed before the test ends.
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        if (!answer) return std::nullopt;
        return std::vector<std::string>{*answer};
    });
    Fixture f;
    f.w.selected = 0;  // no effect on the document
    f.press("Export SVG\u2026");
    // The result is picked up by a frame after the one that handled the click.
    f.ui.frame(f.draw);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].suggested_name, "s.svg");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "SVG");
    ASSERT_TRUE(f.w.message);
    EXPECT_EQ(f.w.message->text, "Saved " + *answer);
    EXPECT_TRUE(f.w.message->ok);
    std::ifstream in(*answer);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file uses the colours of the current style and, despite the selected table, matches the
    // plain document.
    EXPECT_EQ(text, er::svg(f.d(), er::palette_of(ImGui::GetStyle())));

    // Off the frame: the message comes with a later frame.
    std::vector<std::function<void()>> queued;
    // Holds jobs back in a queue, so the test decides when the export runs. Until queued[0]() and
    // one more frame have run, the message is still that of the SVG.
    f.w.background = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
    answer = (dir / "out.png").string();
    f.press("Export PNG\u2026");
    f.ui.frame(f.draw);
    EXPECT_EQ(f.w.message->text, "Saved " + (dir / "out.svg").string());
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    f.ui.frame(f.draw);
    EXPECT_EQ(f.w.message->text, "Saved " + *answer);
    EXPECT_GT(std::filesystem::file_size(*answer), 0u);
    // From here on nothing holds the job back, and the export below has its message by the next
    // frame.
    f.w.background = nullptr;

    answer.reset();  // cancelled: the message stays
    f.press("Export PNG\u2026");
    f.ui.frame(f.draw);
    EXPECT_EQ(f.w.message->text, "Saved " + (dir / "out.png").string());

    // The folder none doesn't exist, so the write fails and the system's reason ends up in the
    // message.
    answer = (dir / "none/out.png").string();
    f.press("Export PNG\u2026");
    f.ui.frame(f.draw);
    EXPECT_EQ(f.w.message->text, "Couldn't save " + *answer + ": No such file or directory");
    EXPECT_FALSE(f.w.message->ok);
    EXPECT_TRUE(ui_test::find_text("Couldn't save", "er"));
    file_panel::set_answerer({});

    // With a linked scope the table gives the file its name, in place of the schema.
    ErWindow linked{"c", "db", "s", er::Scope{er::Scope::Linked{"orders"}}};
    EXPECT_EQ(linked.suggested_name(er::ExportKind::Png), "orders.png");
    EXPECT_EQ(linked.title(), "Diagram \u2014 orders and linked tables");
}

// The save panel shows the name it proposes and saves what it shows: a
// long path typed in an earlier panel leaves this one's box neither
// scrolled past its name nor with the caret behind it.
TEST(ErWindow, SavePanelShowsItsProposedNameAndSavesWhatIsTyped) {
    peers::TempDir dir;
    const std::filesystem::path folder = dir / "a-folder-with-a-rather-long-name-for-diagrams";
    std::filesystem::create_directories(folder);
    Fixture f;
    f.press("Export SVG\u2026");
    // No answerer is set here, so the real panel is drawn; it gets a few frames to open before its
    // text is looked up.
    f.ui.frames(3, f.draw);
    ASSERT_TRUE(ui_test::find_text("s.svg", "Save As"));
    const std::string typed = (folder / "the-whole-schema-as-one-picture.svg").string();
    // Typing replaces the proposed name: the saved path is exactly what was typed, with no s.svg
    // left in it.
    f.ui.type(typed, f.draw);
    f.ui.key(ImGuiKey_Enter, f.draw);
    f.ui.frames(2, f.draw);
    ASSERT_TRUE(f.w.message);
    EXPECT_EQ(f.w.message->text, "Saved " + typed);

    f.press("Export PNG\u2026");
    f.ui.frames(3, f.draw);
    EXPECT_TRUE(ui_test::find_text("s.png", "Save As")) << "the proposed name isn't shown";
    // A bare name lands in the folder of the previous save, so the second panel has to remember
    // it.
    f.ui.type("zz.png", f.draw);
    f.ui.key(ImGuiKey_Enter, f.draw);
    f.ui.frames(2, f.draw);
    EXPECT_EQ(f.w.message->text, "Saved " + (folder / "zz.png").string());
    EXPECT_TRUE(std::filesystem::exists(folder / "zz.png"));
}

}  // namespace

namespace {

TEST(ErWindow, PaletteFollowsTheVisualStyle) {
    struct Case {
        void (*style)(ImGuiStyle*);
        float header;
        er::Rgba line;
    };
    const Case cases[] = {{ImGui::StyleColorsDark, 0.55f, {120, 120, 120, 255}},
                          {ImGui::StyleColorsLight, 0.25f, {150, 150, 150, 255}}};
    for (const auto& c : cases) {
        // A local style is filled in directly, so the test needs no ImGui context.
        ImGuiStyle s;
        c.style(&s);
        const er::Palette p = er::palette_of(s);
        const ImVec4 sel = s.Colors[ImGuiCol_TextSelectedBg];
        // Multiplies a channel by the alpha and rounds to the nearest byte: 1.0 at alpha 0.5 gives
        // 127.5 + 0.5 = 128. The header is this selection colour scaled once more, by 0.55 in the
        // dark style and 0.25 in the light one.
        auto pre = [&](float v) { return static_cast<std::uint8_t>(v * sel.w * 255 + 0.5f); };
        const er::Rgba selection{pre(sel.x), pre(sel.y), pre(sel.z), static_cast<std::uint8_t>(sel.w * 255 + 0.5f)};
        EXPECT_EQ(p.header, er::scaled(selection, c.header));
        EXPECT_EQ(p.line, c.line);
        // The key colour is the same in both styles.
        EXPECT_EQ(p.pk, (er::Rgba{214, 165, 40, 255}));
    }
}

}  // namespace
