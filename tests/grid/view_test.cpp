// The grid's table view, driven headless with injected pointer and keys.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <latch>
#include <thread>

#include "grid/cells.h"
#include "grid/view.h"
#include "grid_testing.h"
#include "native_window.h"
#include "settings.h"
#include "support/imgui_headless.h"

namespace {

using namespace grid_testing;
using grid::GridAction;
using grid::Position;

struct UiGrid {
    ui_test::Headless ui{ImVec2(1000, 600)};
    db::ResultSet r;
    grid::GridState g;
    settings::DataSettings data;
    std::vector<GridAction> actions;
    ui_test::Draw draw;

    explicit UiGrid(db::ResultSet result) : r(std::move(result)) {
        ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        g.reset(&r);
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            GridAction a = grid::show(r, g, data);
            if (!a.is_none()) actions.push_back(std::move(a));
            ImGui::End();
        };
        ui.frames(2, draw);
    }

    // The table's window in the last frame.
    ImGuiWindow* window() const {
        ImGuiContext& ctx = *ui.context();
        for (ImGuiWindow* w : ctx.Windows)
            if (std::strstr(w->Name, "/table_") && w->LastFrameActive == ctx.FrameCount) return w;
        ADD_FAILURE() << "no table drawn";
        return nullptr;
    }
    ImRect table() const { return window()->InnerClipRect; }
    float row_h() const { return std::floor(13.0f + 4 + 2 * ImGui::GetStyle().FramePadding.y); }
    // Centre of the cell at a display position (not transposed, not scrolled).
    ImVec2 cell(std::size_t rp, std::size_t cp) const {
        ImRect t = table();
        float x = t.Min.x + grid::row_number_width(r.row_count());
        for (std::size_t i = 0; i < cp; ++i) x += g.table_widths[g.visible_columns[i]];
        x += g.table_widths[g.visible_columns[cp]] / 2;
        float y = t.Min.y + row_h() + 2 + static_cast<float>(rp) * row_h() + row_h() / 2;
        return ImVec2(x - window()->Scroll.x, y - window()->Scroll.y);
    }
    ImVec2 header(std::size_t cp) const {
        ImVec2 c = cell(0, cp);
        return ImVec2(c.x, table().Min.y + 8);
    }
    void click(ImVec2 at, int button = 0) {
        ui.click(at, draw, button);
        ui.wait(0.5f, draw);  // so the next click is not a double click
    }
    void key(ImGuiKey k, ui_test::Mods m = {}) { ui.key(k, draw, m); }
    template <class A>
    const A* last() const {
        return actions.empty() ? nullptr : std::get_if<A>(&actions.back().value);
    }
};

db::ResultSet people(std::size_t n = 50) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({std::to_string(i), "name " + std::to_string(i), i % 3 == 0 ? Cell() : Cell("note")});
    auto r = result({"id", "name", "note"}, rows);
    editable(r);
    return r;
}

TEST(GridView, ClickKeysAndShiftSelection) {
    UiGrid t(people());
    t.click(t.cell(2, 1));
    EXPECT_EQ(t.g.cursor, Position(2, 1));
    EXPECT_EQ(t.g.anchor, Position(2, 1));
    t.key(ImGuiKey_DownArrow);
    EXPECT_EQ(t.g.cursor, Position(3, 1));
    for (int i = 0; i < 3; ++i) t.key(ImGuiKey_DownArrow, {.shift = true});
    EXPECT_EQ(t.g.anchor, Position(3, 1));
    EXPECT_EQ(t.g.cursor, Position(6, 1));
    t.key(ImGuiKey_RightArrow);
    EXPECT_EQ(t.g.anchor, Position(6, 2));
    // Shift-press extends from the anchor; a drag selects the rectangle.
    t.click(t.cell(1, 0));
    t.ui.io().KeyShift = true;
    t.click(t.cell(3, 2));
    t.ui.io().KeyShift = false;
    EXPECT_EQ(t.g.anchor, Position(1, 0));
    EXPECT_EQ(t.g.cursor, Position(3, 2));
    t.ui.drag(t.cell(4, 0), t.cell(6, 1), t.draw);
    EXPECT_EQ(t.g.anchor, Position(4, 0));
    EXPECT_EQ(t.g.cursor, Position(6, 1));
    EXPECT_FALSE(t.g.dragging);
    t.key(ImGuiKey_PageDown);
    EXPECT_EQ(t.g.cursor, Position(26, 1));
    t.ui.frames(2, t.draw);
    EXPECT_GT(t.window()->Scroll.y, 0.0f);  // scrolled to show it
    // Select all, copy, then Escape clears only the selection.
    t.key(ImGuiKey_A, {.ctrl = true});
    EXPECT_EQ(t.g.cursor, Position(49, 2));
    t.key(ImGuiKey_C, {.ctrl = true});
    std::string copied = ImGui::GetClipboardText();
    EXPECT_EQ(copied.substr(0, 17), "0\tname 0\t\n1\tname ");
    t.g.find.pattern.text = "kept";
    t.key(ImGuiKey_Escape);
    EXPECT_FALSE(t.g.cursor.has_value());
    EXPECT_EQ(t.g.find.pattern.text, "kept");
    // Keys do nothing once the focus went elsewhere.
    t.click(ImVec2(990, 8));
    t.key(ImGuiKey_DownArrow);
    EXPECT_FALSE(t.g.cursor.has_value());
}

TEST(GridView, PasteAddAndDeleteShortcuts) {
    UiGrid t(people(5));
    t.click(t.cell(1, 1));
    ImGui::SetClipboardText("a\tb\nc\td");
    t.key(ImGuiKey_V, {.ctrl = true});
    ASSERT_NE(t.last<GridAction::Paste>(), nullptr);
    EXPECT_EQ(t.last<GridAction::Paste>()->text, "a\tb\nc\td");
    t.key(static_cast<ImGuiKey>('N'), {.ctrl = true});
    EXPECT_NE(t.last<GridAction::AddRow>(), nullptr);
    t.key(ImGuiKey_Backspace, {.ctrl = true});
    ASSERT_NE(t.last<GridAction::DeleteRows>(), nullptr);
    EXPECT_EQ(t.last<GridAction::DeleteRows>()->rows, std::vector<std::size_t>{1});
    // Nothing selected: no delete.
    t.key(ImGuiKey_Escape);
    std::size_t before = t.actions.size();
    t.key(ImGuiKey_Backspace, {.ctrl = true});
    EXPECT_EQ(t.actions.size(), before);

    // A MongoDB-like or two-table result: Ctrl+N does nothing.
    auto two = people(3);
    two.edit[2] = std::make_shared<const db::EditTarget>(db::EditTarget{"public.o", "note", {{"id", 0}}});
    UiGrid u(std::move(two));
    u.click(u.cell(0, 0));
    u.key(static_cast<ImGuiKey>('N'), {.ctrl = true});
    EXPECT_TRUE(u.actions.empty());
}

TEST(GridView, InlineEditorCommitTabAndPaste) {
    UiGrid t(people(3));
    t.ui.double_click(t.cell(0, 1), t.draw);
    ASSERT_TRUE(t.g.inline_edit.has_value());
    t.ui.frames(2, t.draw);
    t.key(ImGuiKey_A, {.ctrl = true});
    t.ui.type("renamed", t.draw);
    t.key(ImGuiKey_Enter);
    EXPECT_FALSE(t.g.inline_edit.has_value());
    EXPECT_EQ(t.g.edits.at({0, 1}), "renamed");
    // The grid has the keys again.
    t.key(ImGuiKey_DownArrow);
    EXPECT_EQ(t.g.cursor, Position(1, 1));

    // Tab commits and opens the next editable cell.
    t.key(ImGuiKey_Enter);
    ASSERT_TRUE(t.g.inline_edit.has_value());
    t.ui.frames(2, t.draw);
    t.key(ImGuiKey_End);
    t.ui.type("x", t.draw);
    t.key(ImGuiKey_Tab);
    EXPECT_EQ(t.g.edits.at({1, 1}), "name 1x");
    ASSERT_TRUE(t.g.inline_edit.has_value());
    EXPECT_EQ(t.g.inline_edit->row, 1u);
    EXPECT_EQ(t.g.inline_edit->column, 2u);
    EXPECT_EQ(t.g.cursor, Position(1, 2));

    // One word pastes into the editor; a block goes to the grid from the cell.
    t.ui.frames(2, t.draw);
    ImGui::SetClipboardText("word");
    t.key(ImGuiKey_V, {.ctrl = true});
    ASSERT_TRUE(t.g.inline_edit.has_value());
    EXPECT_NE(t.g.inline_edit->text.find("word"), std::string::npos);
    ImGui::SetClipboardText("p\tq\n");
    t.key(ImGuiKey_V, {.ctrl = true});
    EXPECT_FALSE(t.g.inline_edit.has_value());
    ASSERT_NE(t.last<GridAction::Paste>(), nullptr);
    EXPECT_EQ(t.last<GridAction::Paste>()->text, "p\tq\n");
    EXPECT_EQ(t.g.cursor, Position(1, 2));
    EXPECT_FALSE(t.g.edits.contains({1, 2}));

    // Escape cancels; an empty commit over NULL stages nothing.
    t.ui.double_click(t.cell(0, 2), t.draw);  // row 0's note is NULL
    t.ui.frames(2, t.draw);
    t.key(ImGuiKey_Enter);
    EXPECT_FALSE(t.g.inline_edit.has_value());
    EXPECT_FALSE(t.g.edits.contains({0, 2}));
    t.ui.wait(0.5f, t.draw);
    t.ui.double_click(t.cell(2, 1), t.draw);
    t.ui.frames(2, t.draw);
    t.ui.type("zzz", t.draw);
    t.key(ImGuiKey_Escape);
    EXPECT_FALSE(t.g.inline_edit.has_value());
    EXPECT_FALSE(t.g.edits.contains({2, 1}));
}

TEST(GridView, TabOnLastEditableCellClosesTheEditor) {
    UiGrid t(people(1));
    t.ui.double_click(t.cell(0, 2), t.draw);
    t.ui.frames(2, t.draw);
    t.ui.type("z", t.draw);
    t.key(ImGuiKey_Tab);
    EXPECT_FALSE(t.g.inline_edit.has_value());
    EXPECT_EQ(t.g.edits.at({0, 2}), "z");
    // The grid did not take the keys back.
    t.key(ImGuiKey_UpArrow);
    EXPECT_EQ(t.g.cursor, Position(0, 2));
}

TEST(GridView, FindSteppingWrapsWithReturn) {
    UiGrid t(people(30));
    t.g.find.focus_request = true;
    t.ui.frames(3, t.draw);
    t.ui.type("name 1", t.draw);  // name 1, name 10 … name 19: 11 matches
    t.ui.frames(1, t.draw);
    ASSERT_EQ(t.g.find.matches.size(), 11u);
    EXPECT_EQ(t.g.find.current, 0u);
    EXPECT_EQ(t.g.cursor, Position(1, 1));
    t.key(ImGuiKey_Enter);
    t.ui.frames(2, t.draw);
    EXPECT_EQ(t.g.find.current, 1u);
    EXPECT_EQ(t.g.cursor, Position(10, 1));
    t.key(ImGuiKey_Enter, {.shift = true});
    t.ui.frames(2, t.draw);
    t.key(ImGuiKey_Enter, {.shift = true});
    t.ui.frames(2, t.draw);
    EXPECT_EQ(t.g.find.current, 10u);  // wrapped to the last
    EXPECT_EQ(t.g.cursor, Position(19, 1));
    // The box kept the focus through it all: typing still goes there.
    t.ui.type("9", t.draw);
    t.ui.frames(1, t.draw);
    EXPECT_EQ(t.g.find.pattern.text, "name 19");
    EXPECT_EQ(t.g.find.matches.size(), 1u);
    // Escape in the box empties it and the tints go.
    t.key(ImGuiKey_Escape);
    t.ui.frames(1, t.draw);
    EXPECT_EQ(t.g.find.pattern.text, "");
    EXPECT_TRUE(t.g.find.matches.empty());
}

// Over a large result the find bar says it is searching while the job is
// held elsewhere, the frames go on, and the count and the tints come with
// the answer.
TEST(GridView, FindOnALargeResultSearchesInTheBackground) {
    UiGrid t(people(grid::kBackgroundCells / 3 + 1));
    t.g.find.focus_request = true;
    t.ui.frames(3, t.draw);
    t.ui.type("name 77", t.draw);
    auto jobs = t.g.jobs_to_start();
    ASSERT_EQ(jobs.size(), 1u);
    std::latch go(1);
    std::thread worker([&] {
        go.wait();
        jobs[0]->run();
    });
    t.ui.frames(2, t.draw);
    EXPECT_TRUE(ui_test::find_text("Searching"));
    EXPECT_FALSE(ui_test::find_text("found"));
    EXPECT_TRUE(t.g.find.matches.empty());
    go.count_down();
    worker.join();
    t.ui.frames(2, t.draw);
    EXPECT_FALSE(ui_test::find_text("Searching"));
    // name 77 and name 770 … name 779 and so on up to the last row.
    ASSERT_FALSE(t.g.find.matches.empty());
    EXPECT_EQ(t.g.find.current, 0u);
    EXPECT_EQ(t.g.cursor, Position(77, 1));
    EXPECT_TRUE(ui_test::find_text("1 of " + std::to_string(t.g.find.matches.size())));
}

TEST(GridView, ColumnFilterNarrowsClearsSelectionAndCanHideAll) {
    UiGrid t(people(5));
    t.click(t.cell(1, 1));
    t.g.column_filter.text = "n";  // name, note
    t.ui.frames(1, t.draw);
    EXPECT_EQ(t.g.visible_columns, (std::vector<std::size_t>{1, 2}));
    EXPECT_FALSE(t.g.cursor.has_value());
    t.g.column_filter.text = "zzz";
    t.ui.frames(1, t.draw);
    EXPECT_TRUE(t.g.visible_columns.empty());
    t.g.column_filter.text = "";
    t.ui.frames(1, t.draw);
    EXPECT_EQ(t.g.visible_columns, (std::vector<std::size_t>{0, 1, 2}));
    // A filter that does not compile leaves every column.
    t.g.column_filter.text = "(";
    t.g.column_filter.regex = true;
    t.ui.frames(1, t.draw);
    EXPECT_EQ(t.g.visible_columns.size(), 3u);
}

TEST(GridView, HeaderSortsAndContextMenuSelects) {
    UiGrid t(people(5));
    t.click(t.cell(1, 1));
    t.click(t.header(0));
    ASSERT_TRUE(t.g.sort.has_value());
    EXPECT_EQ(t.g.sort->direction, grid::SortDirection::Ascending);
    EXPECT_FALSE(t.g.cursor.has_value());
    t.click(t.header(0));
    EXPECT_EQ(t.g.sort->direction, grid::SortDirection::Descending);
    EXPECT_EQ(t.g.row_order.front(), 4u);
    t.click(t.header(0));
    EXPECT_FALSE(t.g.sort.has_value());

    // Secondary click outside the selection selects that cell and opens the menu.
    t.g.anchor = Position{0, 0};
    t.g.cursor = Position{1, 1};
    t.click(t.cell(3, 2), 1);
    EXPECT_EQ(t.g.anchor, Position(3, 2));
    EXPECT_EQ(t.g.menu_cell, Position(3, 2));
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    // Inside a selection the selection stays.
    t.key(ImGuiKey_Escape);  // closes the menu
    t.ui.frames(2, t.draw);
    t.g.anchor = Position{0, 0};
    t.g.cursor = Position{2, 2};
    t.click(t.cell(1, 1), 1);
    EXPECT_EQ(t.g.anchor, Position(0, 0));
    EXPECT_EQ(t.g.cursor, Position(2, 2));
}

// After keys were used the toolkit would put a popup at its keyboard
// cursor; a right click opens the menus where the pointer is, over an
// opaque background in either theme.
TEST(GridView, MenusOpenAtThePointerAndAreOpaque) {
    for (auto mode : {settings::ThemeMode::Dark, settings::ThemeMode::Light}) {
        UiGrid t(people());
        native_window::apply_theme(mode);
        EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w, 1.0f);
        for (ImVec2 at : {t.cell(12, 2), t.header(1)}) {
            t.click(t.cell(1, 0));
            ImGuiContext& g = *t.ui.context();
            t.ui.move(at, t.draw);
            t.ui.io().MouseDown[1] = true;
            t.ui.frame([&] {
                g.NavDisableHighlight = false;  // as while keys move the toolkit's own cursor
                g.NavDisableMouseHover = true;
                t.draw();
            });
            t.ui.io().MouseDown[1] = false;
            t.ui.frames(3, t.draw);
            ASSERT_FALSE(g.OpenPopupStack.empty());
            const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
            ASSERT_NE(menu, nullptr);
            // Beside the pointer, moved up as far as it must to stay on screen.
            EXPECT_NEAR(menu->Pos.x, at.x, 4) << "menu at " << menu->Pos.x << "," << menu->Pos.y;
            EXPECT_LE(menu->Pos.y, at.y);
            EXPECT_GE(menu->Pos.y + menu->Size.y, at.y);
            t.key(ImGuiKey_Escape);
            t.ui.frames(2, t.draw);
        }
    }
}

TEST(GridView, NoColumnsNoRowsAndNewRowFocus) {
    auto empty = result({}, {});
    UiGrid none(std::move(empty));
    EXPECT_TRUE(none.actions.empty());

    // A row added to an empty result is opened for typing in its first
    // editable column.
    UiGrid t(people(0));
    t.r.rows.begin_row();
    for (int i = 0; i < 3; ++i) t.r.rows.add_null();
    t.g.added.insert(0);
    t.g.focus_row = 0;
    t.ui.frames(2, t.draw);
    ASSERT_TRUE(t.g.inline_edit.has_value());
    EXPECT_EQ(t.g.inline_edit->row, 0u);
    EXPECT_EQ(t.g.inline_edit->column, 0u);
    EXPECT_EQ(t.g.cursor, Position(0, 0));
}

TEST(GridView, EditBarButtonsAndNotice) {
    UiGrid t(people(3));
    ImVec2 add(40, 18);  // the bar's first button, at the window's corner
    t.click(add);
    EXPECT_NE(t.last<GridAction::AddRow>(), nullptr);
    // A refusal stays in the notice line from frame to frame.
    t.g.notice = "“id” can't be edited: a reason.";
    t.ui.frames(2, t.draw);
    EXPECT_TRUE(t.g.notice.has_value());
    t.g.saving = true;  // every bar button is disabled while saving
    std::size_t before = t.actions.size();
    t.click(add);
    EXPECT_EQ(t.actions.size(), before);
}

TEST(GridView, TransposedDrawsRowsAsColumns) {
    UiGrid t(people(200));
    t.g.transposed = true;
    t.ui.frames(2, t.draw);
    // Header column, then one column per result row.
    EXPECT_EQ(t.g.table_widths.size(), 201u);
    t.g.anchor = t.g.cursor = Position{0, 0};
    t.click(ImVec2(t.table().Min.x + t.g.table_widths[0] + t.g.table_widths[1] + t.g.table_widths[2] / 2,
                   t.table().Min.y + t.row_h() + 2 + t.row_h() * 1.5f));
    EXPECT_EQ(t.g.cursor, Position(1, 1));
    t.key(ImGuiKey_DownArrow);
    EXPECT_EQ(t.g.cursor, Position(1, 2));
    t.key(ImGuiKey_RightArrow);
    EXPECT_EQ(t.g.cursor, Position(2, 2));
}

}  // namespace
