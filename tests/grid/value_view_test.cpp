// The value viewer: which cell it shows, what it shows, what typing stages,
// and the viewer drawn headless.
#include "grid/value_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "editor.h"
#include "editor_theme.h"
#include "support/imgui_headless.h"

namespace {

using K = db::ValueKind;

struct Cells {
    db::ResultSet r;
    std::vector<std::size_t> order, visible;
    grid::json::Edits edits;
    std::set<std::size_t> added, deleted;

    explicit Cells(std::vector<std::optional<std::string>> row) {
        r.columns = {"id", "doc"};
        r.kinds = {K::Integer, K::Text};
        r.rows = db::Rows(2);
        r.rows.push_row(row);
        r.edit.assign(2, std::make_shared<const db::EditTarget>(db::EditTarget{"t", "doc", {{"id", 0}}}));
        order = {0};
        visible = {0, 1};
    }
    grid::json::Source src() const { return {r, order, edits, added, deleted, {}, {}}; }
    grid::Selection one(std::size_t col) const { return {{{0, col}}, {{0, col}}, &visible}; }
};

TEST(ValueView, ShownCellAndReasons) {
    Cells c({"1", "x"});
    EXPECT_FALSE(grid::shown_cell(c.src(), {}, false));
    EXPECT_FALSE(grid::shown_cell(c.src(), {{{0, 0}}, {{0, 1}}, &c.visible}, false));
    c.visible = {1, 0};  // the column filter's order decides which cell it is
    auto cell = grid::shown_cell(c.src(), c.one(0), false);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->column, 1u);
    EXPECT_FALSE(cell->reason);
    c.deleted.insert(0);
    EXPECT_EQ(grid::shown_cell(c.src(), c.one(0), false)->reason, "its row is marked for deletion");
    EXPECT_EQ(grid::shown_cell(c.src(), c.one(0), true)->reason, "changes are being saved");
}

TEST(ValueView, TypingStagesAndTypingBackUnstages) {
    Cells c({"1", std::nullopt});
    grid::ValueView v;
    auto cell = *grid::shown_cell(c.src(), c.one(1), false);
    grid::refresh(v, cell, 1);
    EXPECT_EQ(v.shown, "");
    v.shown = "abc";
    EXPECT_EQ(grid::typed_value(v, cell), "abc");
    v.shown = "";
    EXPECT_EQ(grid::typed_value(v, cell), std::nullopt);  // empty text = a NULL stored value

    // A compact JSON value is shown indented; restoring that text unstages.
    Cells j({"1", "{\"a\":1}"});
    grid::ValueView w;
    auto jc = *grid::shown_cell(j.src(), j.one(1), false);
    grid::refresh(w, jc, 1);
    EXPECT_EQ(w.shown, "{\n  \"a\": 1\n}");
    std::string indented = *w.shown;
    w.shown = "{\n  \"a\": 2\n}";
    EXPECT_EQ(grid::typed_value(w, jc), "{\n  \"a\": 2\n}");
    // The staged text keeps what was typed on the next frame.
    j.edits[{0, 1}] = "{\n  \"a\": 2\n}";
    jc = *grid::shown_cell(j.src(), j.one(1), false);
    grid::refresh(w, jc, 1);
    EXPECT_EQ(w.shown, "{\n  \"a\": 2\n}");
    w.shown = indented;
    EXPECT_EQ(grid::typed_value(w, jc), "{\"a\":1}");
    // Another generation rebuilds the text.
    grid::refresh(w, jc, 2);
    EXPECT_EQ(w.generation, 2u);
}

TEST(ValueView, PrettyCacheAndCharacters) {
    grid::ValueView v;
    EXPECT_FALSE(v.pretty("plain words"));
    EXPECT_EQ(v.pretty_kind, 255);
    auto p = v.pretty("<a><b/></a>");
    ASSERT_TRUE(p);
    EXPECT_EQ(grid::kind_label(p->first), "XML");
    EXPECT_EQ(v.pretty("<a><b/></a>")->second, p->second);  // the same shared text: from the cache
    EXPECT_EQ(grid::char_count("h\u00e9\u2318"), 3u);
    EXPECT_EQ(grid::first_chars("h\u00e9\u2318", 2), "h\u00e9");
}

// Drawn headless: a NULL cell, typing into it, and a value too long to edit.
TEST(ValueView, Drawn) {
    ui_test::Headless ui(ImVec2(900, 600));
    Theme theme = editor_theme::builtins().front();
    Cells c({"1", std::nullopt});
    grid::ValueView v;
    grid::ValueViewResult res;
    std::vector<grid::json::Change> staged;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("View Data");
        auto s = c.src();
        res = grid::value_view(&s, c.one(1), 1, false, false, v, theme);
        for (auto& ch : res.stage) {
            staged.push_back(ch);
            if (ch.value) c.edits[{ch.row, ch.column}] = ch.value;
            else c.edits.erase({ch.row, ch.column});
        }
        ImGui::End();
    };
    ui.frame(draw);
    ui.click(ImVec2(400, 300), draw);
    EXPECT_TRUE(res.take_focus || editor::state("value_scroll").focused);
    ui.type("hi", draw);
    ASSERT_FALSE(staged.empty());
    EXPECT_EQ(staged.back().value, "hi");
    ui.key(ImGuiKey_Backspace, draw);
    ui.key(ImGuiKey_Backspace, draw);
    EXPECT_EQ(staged.back().value, std::nullopt);

    Cells big({"1", std::string(150'000, 'x')});
    c = big;
    ui.frame(draw);
    EXPECT_EQ(editor::state("value_scroll").text().size(), grid::kMaxShownChars);
    std::size_t before = staged.size();
    ui.type("y", draw);
    EXPECT_EQ(staged.size(), before);  // cut text is read-only
}

}  // namespace
