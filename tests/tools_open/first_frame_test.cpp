// Each tool window opened for the first time in a run: the first frame the
// program shows of it, once what it loads has arrived, is laid out as it
// stays; moving the pointer over it changes nothing's place.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <mutex>

#include "compare_ui.h"
#include "dump.h"
#include "er.h"
#include "form.h"
#include "native_window.h"
#include "settings.h"
#include "support/imgui_headless.h"
#include "tools_testing.h"

namespace {

using tools_test::Program;
namespace act = app::action;

struct Tool {
    const char* id;
    std::function<void(Program&)> open;
    std::function<bool(app::QuilvaneApp&)> ready = [](app::QuilvaneApp&) { return true; };
};

ImGuiWindow* window_of(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByID(native_window::viewport_id(id));
    return w && w->Active ? w : nullptr;
}

// Glyphs with their places, plus each part of the window's size, scroll
// room and scroll bars: a grid or editor whose scroll bar comes a frame
// late differs here even when its text does not move.
std::string layout(const ImGuiWindow* root) {
    std::string out = ui_test::drawn_layout(root->Name);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->RootWindow != root || !w->Active) continue;
        char line[256];
        std::snprintf(line, sizeof line, "\n%s %.0fx%.0f room %.0f,%.0f bars %d%d", w->Name, w->Size.x, w->Size.y,
                      w->ScrollMax.x, w->ScrollMax.y, w->ScrollbarX, w->ScrollbarY);
        out += line;
    }
    return out;
}

TEST(ToolsFirstFrame, EachWindowFirstShownInARunIsSettled) {
    Program p;
    const std::string pgdb = p.db("pg"), schema = p.schema;
    p.run(p.pg, "alter table " + schema + ".orders add column shipped_at timestamp with time zone");
    p.run(p.pg, "insert into " + schema + ".orders values (1, 'a', 2, now()), (2, 'b', 3, null)");
    const db::DbObject orders = p.listed("pg", schema, "orders");
    auto side = [&] {
        return std::make_shared<compare::TableRef>(compare::TableRef{"pg", pgdb, schema, orders, "orders"});
    };
    auto action = [](auto x) { return [x](Program& q) { q.apply(app::Action{x}); }; };

    // As the program draws: a frame laid out wrong is drawn again at once,
    // and only the settled one is shown.
    auto shown = [&] {
        p.frame();
        for (int n = 0; native_window::hold_back(n); ++n) p.frame();
    };

    // In this order, so that Modify Table is the designer's first opening.
    const Tool tools[] = {
        {"table_designer", action(act::ModifyTable{"pg", pgdb, schema, orders}),
         [](app::QuilvaneApp& a) { return a.designer && a.designer->design.has_value(); }},
        {"mock_data", action(act::GenerateData{"pg", pgdb, schema, orders}),
         [](app::QuilvaneApp& a) { return a.mock_dialog && a.mock_dialog->plan && a.mock_dialog->prepared; }},
        {"export_data",
         [](Program& q) {
             q.a().active_tab = q.pg;
             q.run(q.pg, "select * from " + q.schema + ".orders");
             q.a().open_export();
         }},
        {"ddl_dialog", action(act::OpenDdlDialog{app::DdlKind::Key, "pg", pgdb, schema, orders})},
        {"copy_table", action(act::CopyTable{"pg", pgdb, schema, orders}),
         [](app::QuilvaneApp& a) { return a.copy_dialog && a.copy_dialog->plan && a.copy_targets().existing_names; }},
        {"compare_window", action(act::CompareStructure{side(), side()}),
         [](app::QuilvaneApp& a) {
             return a.compare_window && !std::holds_alternative<compare::Loading>(a.side_state(a.compare_window->left)) &&
                    !std::holds_alternative<compare::Loading>(a.side_state(a.compare_window->right));
         }},
        {"data_compare", action(act::CompareData{side(), side()}),
         [](app::QuilvaneApp& a) {
             auto& w = a.data_compare_window;
             return w && !std::holds_alternative<compare::Loading>(a.side_state(w->left_table)) &&
                    !std::holds_alternative<compare::Loading>(a.side_state(w->right_table));
         }},
        {"dump_window", action(act::Dump{false, std::make_shared<dump::Scope>(), "pg", pgdb}),
         [](app::QuilvaneApp& a) {
             if (!a.dump_window) return false;
             std::lock_guard lock(a.dump_window->tools->mutex);
             return a.dump_window->tools->result.has_value();
         }},
        {"conn_dialog", [](Program& q) { q.a().open_conn_dialog(q.a().find_host("pg")->config, false); }},
    };
    for (const Tool& t : tools) {
        const std::string what = std::string(t.id) + " #" + std::to_string(&t - tools);
        shown();
        t.open(p);
        // Frames as the program shows them, until what the window loads is in.
        bool ready = false;
        ImGuiWindow* w = nullptr;
        p.until([&] { return ready; }, [&] {
            // Asked before the frame: what loads in the background can come
            // in while it draws, after the window read it.
            const bool loaded = !t.ready || t.ready(p.a());
            shown();
            w = window_of(t.id);
            ready = loaded && w && !w->Hidden;
        });
        ASSERT_TRUE(ready) << what << ": never shown ready";
        const std::string first = layout(w);
        const ImVec2 inside(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y * 0.5f);
        p.ui.move(inside, [&] { p.a().ui(); });
        shown();
        p.ui.move(ImVec2(inside.x + 40, inside.y + 20), [&] { p.a().ui(); });
        shown();
        EXPECT_EQ(first, layout(w)) << what << ": its first shown frame was laid out otherwise";
        p.a().mock_dialog.reset(), p.a().designer.reset(), p.a().ddl_dialog.reset(), p.a().export_dialog.reset();
        p.a().dump_window.reset(), p.a().conn_dialog_slot.reset(), p.a().copy_dialog.reset();
        p.a().compare_window.reset(), p.a().data_compare_window.reset();
    }
}

}  // namespace

namespace {

TEST(ToolsFirstFrame, DesignerRowsStayWhereTheyFirstShow) {
    Program p;
    const std::string pgdb = p.db("pg"), schema = p.schema;
    auto shown = [&] {
        p.frame();
        for (int n = 0; native_window::hold_back(n); ++n) p.frame();
    };
    p.apply(app::Action{act::ModifyTable{"pg", pgdb, schema, p.listed("pg", schema, "orders")}});
    ASSERT_TRUE(p.pump([&] { return p.a().designer && p.a().designer->design; }));
    shown();
    shown();
    ImGuiWindow* w = window_of("table_designer");
    ASSERT_NE(w, nullptr);

    // A column marked for deletion: its Keep button shows where it stays,
    // inside the window.
    p.a().designer->design->columns[1].removed = true;
    shown();
    const auto keep = ui_test::find_text("Keep", w->Name);
    ASSERT_TRUE(keep);
    EXPECT_EQ(ui_test::cut_texts(w->Name), std::vector<std::string>{});
    p.ui.move(*keep, [&] { p.a().ui(); });
    shown();
    const auto again = ui_test::find_text("Keep", w->Name);
    ASSERT_TRUE(again);
    EXPECT_FLOAT_EQ(keep->x, again->x);
    EXPECT_FLOAT_EQ(keep->y, again->y);
    // A click where it first showed keeps the column.
    p.ui.click(*keep, [&] { p.a().ui(); });
    shown();
    EXPECT_FALSE(p.a().designer->design->columns[1].removed);

    // Rows added past the scroll area's bottom: each new one is scrolled to.
    ImGuiWindow* rows = nullptr;
    const std::size_t columns = p.a().designer->design->columns.size();
    for (int n = 0; n < 14; ++n) {
        const auto add = ui_test::find_text("Add Column", w->Name);
        ASSERT_TRUE(add) << n;
        p.ui.click(*add, [&] { p.a().ui(); });
        shown();
        for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
            if (c->RootWindow == w && std::string_view(c->Name).find("designer_scroll") != std::string_view::npos &&
                c->Active)
                rows = c;
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->Scroll.y, rows->ScrollMax.y) << n << " rows added";
    }
    EXPECT_GT(rows->ScrollMax.y, 0) << "the rows never overflowed";
    EXPECT_EQ(p.a().designer->design->columns.size(), columns + 14);
}

}  // namespace

namespace {

// The export window opened first in a run on the SQL INSERT kind, at the
// sizes the program is run at, with the AI panel shown and hidden: its
// first shown frame lays the preview out as it stays, and a line wider
// than the preview scrolls into view whole.
TEST(ToolsFirstFrame, ExportOfInsertsShowsItsWholePreviewFirst) {
    // One program: the first case is the window's first opening in the run.
    Program p;
    p.a().settings->export_extractor = settings::ExportExtractor::SqlInserts;
    p.run(p.pg, "insert into " + p.schema + ".orders values (1, 'a', 2), (2, 'b', 3)");
    auto shown = [&] {
        p.frame();
        for (int n = 0; (form::frame_misplaced() || native_window::unsettled()) && n < 3; ++n) p.frame();
    };
    for (ImVec2 size : {ImVec2(1400, 900), ImVec2(1280, 800)}) {
        for (bool ai : {false, true}) {
            const std::string what = std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) +
                                     (ai ? ", AI panel" : "");
            p.a().export_dialog.reset();
            p.ui.io().DisplaySize = size;
            p.a().settings->ai.panel_visible = ai;
            shown();
            p.a().active_tab = p.pg;
            p.run(p.pg, "select * from " + p.schema + ".orders order by id");
            p.a().open_export();
            ImGuiWindow* w = nullptr;
            for (int n = 0; n < 10 && !(w && !w->Hidden); ++n) {
                shown();
                w = window_of("export_data");
            }
            ASSERT_TRUE(w && !w->Hidden) << what;
            const std::string first = layout(w);
            EXPECT_TRUE(ui_test::find_text("INSERTINTO" + p.schema + ".orders(id,code,qty)", w->Name)) << what;
            const ImVec2 inside(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y * 0.5f);
            p.ui.move(inside, [&] { p.a().ui(); });
            shown();
            EXPECT_EQ(first, layout(w)) << what << ": its first shown frame was laid out otherwise";

            ImGuiWindow* preview = nullptr;
            for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
                if (c->RootWindow == w && c->Active &&
                    std::string_view(c->Name).find("export_preview_frame") != std::string_view::npos)
                    preview = c;
            ASSERT_NE(preview, nullptr) << what;
            ImGui::SetScrollX(preview, preview->ScrollMax.x);
            shown();
            EXPECT_TRUE(ui_test::find_text("qty)VALUES(1,'a',2);", w->Name)) << what << ": the line's end can't be seen";
            EXPECT_TRUE(ui_test::find_text("qty)VALUES(2,'b',3);", w->Name)) << what;
            // The toolkit keeps the scroll for the window's next opening.
            ImGui::SetScrollX(preview, 0);
            shown();
        }
    }
}

}  // namespace

namespace {

// Import Data opens on its file panel, a modal over the window: with no
// input at all, the frames the program asks for show the panel and the
// dimming behind it whole.
TEST(ToolsFirstFrame, ImportsFilePanelIsShownDimmedWithoutInput) {
    Program p;
    auto& ctx = *p.a().context();
    // As the window loop does: a frame, then more while one is asked for.
    auto frames_asked = [&] {
        for (int n = 0; n < 200; ++n) {
            const std::uint64_t asked = ctx.repaint_count();
            p.frame();
            if (ctx.repaint_count() == asked) return true;
        }
        return false;
    };
    ASSERT_TRUE(frames_asked());
    p.apply(app::Action{act::ImportData{std::nullopt, "pg", p.db("pg"), p.schema}});
    ASSERT_TRUE(frames_asked()) << "frames asked for without end";
    ImGuiWindow* panel = ImGui::GetTopMostPopupModal();
    ASSERT_NE(panel, nullptr) << "no file panel";
    EXPECT_FALSE(panel->Hidden);
    EXPECT_EQ(ImGui::GetCurrentContext()->DimBgRatio, 1.0f) << "the dimming stopped half way";
}

}  // namespace
