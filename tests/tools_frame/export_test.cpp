// Saving an export: the Replace File question comes before anything is
// written, the file is written off the frame behind a busy line, and a
// write that fails keeps the window open behind an "Export failed" dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include <imgui_internal.h>

#include "native_window.h"
#include "settings.h"
#include "tools_open/tools_testing.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ToolsFrame, ExportAsksBeforeReplacingAndReportsAFailedWrite) {
    tools_test::Program p;
    auto& a = p.a();
    const std::size_t i = a.new_tab("pg", p.db("pg"), "fruit", "select 1");
    db::ResultSet rs;
    rs.columns = {"name"};
    rs.rows = db::Rows(1);
    rs.rows.begin_row();
    rs.rows.add_cell("apple");
    p.tab(i).outcome = db::QueryOutcome{{}, {}, std::move(rs), {}};
    p.tab(i).grid.reset(&*p.tab(i).outcome->result);
    a.active_tab = i;
    a.open_export();
    ASSERT_TRUE(a.export_dialog);
    a.export_dialog->set_extractor(settings::ExportExtractor::Csv, 0);

    // Any answer but Replace: nothing written, nothing started, window open.
    const fs::path out = p.dir / "fruit.csv";
    std::ofstream(out) << "old";
    a.status = "Ready";
    for (std::optional<int> answer : {std::optional<int>(0), std::optional<int>()}) {
        p.answer = answer;
        p.asked.clear();
        a.save_export(out.string());
        ASSERT_EQ(p.asked.size(), 1u);
        EXPECT_EQ(p.asked[0], "Replace File: \u201C" + out.string() + "\u201D already exists. Do you want to replace it?");
        p.frame();
        EXPECT_EQ(contents(out), "old");
        EXPECT_TRUE(a.export_dialog);
        EXPECT_EQ(a.status, "Ready");
    }

    // A folder that isn't there: the error dialog, and the window stays.
    const fs::path nowhere = p.dir / "missing" / "fruit.csv";
    p.asked.clear();
    a.save_export(nowhere.string());
    ASSERT_TRUE(p.pump([&] { return a.status != "Exporting 1 rows to " + nowhere.string() + "\u2026"; }));
    EXPECT_EQ(a.status, "Export failed");
    ASSERT_EQ(p.asked.size(), 1u);
    EXPECT_TRUE(p.asked[0].starts_with("Export failed: " + nowhere.string() + "\n\n")) << p.asked[0];
    EXPECT_TRUE(a.export_dialog);
    EXPECT_FALSE(fs::exists(nowhere));

    // Replace writes it, and the window closes.
    p.answer = 1;
    a.save_export(out.string());
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Exported 1 rows to " + out.string());
    EXPECT_NE(contents(out).find("apple"), std::string::npos) << contents(out);
}

}  // namespace

namespace {

// A console titled `title` holding `rows` rows of these columns over `table`
// (none: the columns can't be edited), keyed on the first `keys` columns.
std::size_t result_tab(tools_test::Program& p, const std::string& title, std::vector<std::string> columns,
                       std::vector<std::string> tables, std::size_t keys, int rows = 2) {
    auto& a = p.a();
    const std::size_t i = a.new_tab("pg", p.db("pg"), title, "select 1");
    db::ResultSet rs;
    rs.dialect = Dialect::Postgres;
    rs.columns = columns;
    rs.kinds.assign(columns.size(), db::ValueKind::Text);
    for (std::size_t c = 0; c < tables.size(); ++c) {
        auto t = std::make_shared<db::EditTarget>();
        t->table = tables[c];
        t->column = "\"" + columns[c] + "\"";
        for (std::size_t k = 0; k < keys; ++k) t->key.emplace_back("\"" + columns[k] + "\"", k);
        rs.edit.push_back(std::move(t));
    }
    rs.rows = db::Rows(columns.size());
    for (int r = 1; r <= rows; ++r) {
        rs.rows.begin_row();
        for (std::size_t c = 0; c < columns.size(); ++c) rs.rows.add_cell(columns[c] + std::to_string(r));
    }
    p.tab(i).outcome = db::QueryOutcome{{}, {}, std::move(rs), {}};
    p.tab(i).grid.reset(&*p.tab(i).outcome->result);
    a.active_tab = i;
    return i;
}

// The export window on the active console's result in this output kind,
// drawn settled.
void open_export(tools_test::Program& p, settings::ExportExtractor kind, std::size_t preset = 0) {
    p.a().open_export();
    ASSERT_TRUE(p.a().export_dialog);
    p.a().export_dialog->set_extractor(kind, preset);
    p.frame();
    p.frame();
}

// Clicks the text where it shows in the named window.
void click_text(tools_test::Program& p, std::string_view text, std::string_view window) {
    auto at = ui_test::find_text(text, window);
    ASSERT_TRUE(at) << text;
    p.ui.click(*at, [&] { p.a().ui(); });
}

std::string rendered(const export_data::Preview& pv, settings::ExportExtractor kind) {
    auto d = export_data::ExportDialog::make("x", "x", settings::CsvFormat::builtin(), kind, 0, {});
    auto out = d.render(pv, export_data::kAllRows);
    if (!out) return "error: " + out.error();
    return std::get<std::string>(*out);
}

}  // namespace

TEST(ToolsFrame, ExportWritesEveryColumnAndMatchesOnTheWholeKey) {
    tools_test::Program p;
    const std::string t = "\"public\".\"parts\"";
    const std::size_t i = result_tab(p, "parts", {"id", "part", "note"}, {t, t, t}, 2);
    // The column filter hides a key column: the export still has it, and
    // every UPDATE matches on the whole key.
    p.tab(i).grid.visible_columns = {1, 2};
    const auto pv = app::export_preview(p.tab(i), p.a().settings.get());
    EXPECT_EQ(pv.columns, (std::vector<std::string>{"id", "part", "note"}));
    EXPECT_EQ(pv.target.key, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(rendered(pv, settings::ExportExtractor::SqlUpdates),
              "UPDATE \"public\".\"parts\" SET \"note\" = 'note1' WHERE \"id\" = 'id1' AND \"part\" = 'part1';\n"
              "UPDATE \"public\".\"parts\" SET \"note\" = 'note2' WHERE \"id\" = 'id2' AND \"part\" = 'part2';\n");
}

TEST(ToolsFrame, ExportOfNoSingleTableWritesIntoTheConsolesTitle) {
    tools_test::Program p;
    struct Case {
        std::vector<std::string> tables;
    } cases[] = {{{}}, {{"\"a\"", "\"b\""}}};
    for (auto& c : cases) {
        const std::size_t i = result_tab(p, "my fruit", {"name", "qty"}, c.tables, 0);
        const auto pv = app::export_preview(p.tab(i), p.a().settings.get());
        const std::string sql = rendered(pv, settings::ExportExtractor::SqlInserts);
        EXPECT_TRUE(sql.starts_with("INSERT INTO \"my fruit\" (")) << sql;
        EXPECT_TRUE(pv.target.key.empty());
    }
}

TEST(ToolsFrame, ExportOfAResultWithMoreRowsSaysOnlyTheFetchedRowsGo) {
    tools_test::Program p;
    auto& a = p.a();
    const std::size_t i = result_tab(p, "big", {"n"}, {}, 0);
    p.tab(i).outcome->result->more = true;
    open_export(p, settings::ExportExtractor::Csv);
    EXPECT_TRUE(ui_test::find_text("2rows(onlythefetchedrowsareexported;thequeryhasmore)",
                                   "Export Data###export_data"));
    const fs::path out = p.dir / "big.csv";
    a.save_export(out.string());
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Exported 2 rows to " + out.string() + " (only the fetched rows are exported; the query has more)");
}

// With no X display to hold the table (this test's case; the program's own
// clipboard owner is tested on a screen in tests/platform), the plain text
// goes through the toolkit's clipboard instead.
TEST(ToolsFrame, ExportCopiesATableAsItsPlainTextWithoutADisplay) {
    tools_test::Program p;
    auto& a = p.a();
    ::unsetenv("DISPLAY");
    ImGui::SetClipboardText("");
    result_tab(p, "fruit", {"name"}, {}, 0);
    open_export(p, settings::ExportExtractor::Html);
    click_text(p, "CopytoClipboard", "Export Data###export_data");
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Copied 2 rows to the clipboard as a table");
    const std::string pasted = ImGui::GetClipboardText();
    EXPECT_NE(pasted.find("name2"), std::string::npos);
    EXPECT_EQ(pasted.find("<td>"), std::string::npos);
}

// The window's frames hold only the rows they show; the clipboard and the
// file still get every row.
TEST(ToolsFrame, ExportCopiesAndWritesRowsPastThePreview) {
    tools_test::Program p;
    auto& a = p.a();
    result_tab(p, "many", {"row"}, {}, 0, 25);
    open_export(p, settings::ExportExtractor::Csv);
    EXPECT_TRUE(ui_test::find_text("25rows", "Export Data###export_data"));
    ImGui::SetClipboardText("");
    click_text(p, "CopytoClipboard", "Export Data###export_data");
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Copied 25 rows to the clipboard");
    EXPECT_NE(std::string(ImGui::GetClipboardText()).find("row25"), std::string::npos);

    open_export(p, settings::ExportExtractor::Csv);
    const fs::path out = p.dir / "many.csv";
    a.save_export(out.string());
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Exported 25 rows to " + out.string());
    EXPECT_NE(contents(out).find("row25"), std::string::npos);
}

// Copy to Clipboard renders off the frame from the result as it was when
// clicked: the grid's result may change meanwhile, and a second Copy or
// Export to File waits for the first.
TEST(ToolsFrame, ExportCopyIsRenderedFromTheResultAsClicked) {
    tools_test::Program p;
    auto& a = p.a();
    const std::size_t i = result_tab(p, "many", {"row"}, {}, 0, 25);
    open_export(p, settings::ExportExtractor::Csv);
    ImGui::SetClipboardText("");
    click_text(p, "CopytoClipboard", "Export Data###export_data");
    EXPECT_EQ(a.status, "Copying 25 rows to the clipboard\u2026");
    p.tab(i).outcome->result->rows.set_cell(0, 0, "changed");
    const fs::path out = p.dir / "many.csv";
    a.write_export(out.string());
    EXPECT_EQ(a.status, "Still copying to the clipboard\u2026");
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Copied 25 rows to the clipboard");
    const std::string pasted = ImGui::GetClipboardText();
    EXPECT_TRUE(pasted.find("row1\n") != std::string::npos || pasted.find("row1\r\n") != std::string::npos) << pasted;
    EXPECT_NE(pasted.find("row25"), std::string::npos);
    EXPECT_EQ(pasted.find("changed"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(a.export_writing);
}

TEST(ToolsFrame, SavedCsvFormatsRememberTheChosenFormat) {
    tools_test::Program p;
    auto& a = p.a();
    result_tab(p, "fruit", {"name"}, {}, 0);
    a.settings->export_extractor = settings::ExportExtractor::Json;
    open_export(p, settings::ExportExtractor::Csv, 1);
    click_text(p, "CSVFormats", "Export Data###export_data");
    p.frame();
    p.frame();
    click_text(p, "OK", "CSV Formats###csv_formats");
    EXPECT_EQ(a.settings->export_extractor, settings::ExportExtractor::Csv);
    EXPECT_EQ(a.settings->csv_format, 1);
    ASSERT_TRUE(a.export_dialog) << "the window stays open";
}

// A copy or a file makes the window's kind the next export's; the
// preferences are written (a disk write the frame waits for) only when
// that changed.
TEST(ToolsFrame, ExportRemembersItsKindWritingThePreferencesOnlyOnAChange) {
    tools_test::Program p;
    auto& a = p.a();
    result_tab(p, "many", {"row"}, {}, 0, 3);
    const fs::path prefs = std::getenv("QUILVANE_SETTINGS");
    a.settings->export_extractor = settings::ExportExtractor::Json;
    a.settings->csv_format = 0;
    struct Step {
        settings::ExportExtractor kind;
        std::size_t preset;
        bool to_file, written;
    };
    const Step steps[] = {
        {settings::ExportExtractor::Csv, 0, false, true},   {settings::ExportExtractor::Csv, 0, false, false},
        {settings::ExportExtractor::Csv, 0, true, false},   {settings::ExportExtractor::Csv, 1, true, true},
        {settings::ExportExtractor::Json, 0, false, true},  {settings::ExportExtractor::Json, 1, false, false},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n);
        open_export(p, s.kind, s.preset);
        fs::remove(prefs);
        if (s.to_file) a.save_export((p.dir / ("out" + std::to_string(n) + ".txt")).string());
        else a.copy_export(p.tab(a.active_tab));
        ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
        EXPECT_EQ(fs::exists(prefs), s.written);
        EXPECT_EQ(a.settings->export_extractor, s.kind);
        if (s.kind == settings::ExportExtractor::Csv) EXPECT_EQ(a.settings->csv_format, s.preset);
        ++n;
    }
}

namespace {

// Frames as the window loop draws them with no input: one, then one more
// for as long as the last one asked for it.
void frames_asked(tools_test::Program& p) {
    auto& ctx = *p.a().context();
    for (int n = 0; n < 100; ++n) {
        const std::uint64_t asked = ctx.repaint_count();
        p.frame();
        if (ctx.repaint_count() == asked) return;
    }
    ADD_FAILURE() << "frames asked for without end";
}

}  // namespace

// An xlsx export refused for a cell too long for Excel: the dialog that
// says why comes over the export window at once, with the keyboard, and the
// status line's failure goes with the next click.
TEST(ToolsFrame, ExportRefusalIsExplainedOverTheWindowAtOnce) {
    tools_test::Program p;
    auto& a = p.a();
    const std::size_t i = result_tab(p, "long", {"note"}, {}, 0, 0);
    db::ResultSet& rs = *p.tab(i).outcome->result;
    rs.rows.begin_row();
    rs.rows.add_cell(std::string(75000, 'x'));
    p.tab(i).grid.reset(&rs);
    open_export(p, settings::ExportExtractor::Excel);
    p.answer.reset();  // shown, not answered
    a.save_export((p.dir / "long.xlsx").string());
    ASSERT_TRUE(p.pump([&] { return a.status == "Export failed"; })) << a.status;
    frames_asked(p);
    ASSERT_EQ(a.dialogs.size(), 1u);
    EXPECT_NE(a.dialogs.front()->text.find("An Excel cell holds at most 32,767 characters"), std::string::npos);
    ImGuiWindow* dialog = ImGui::FindWindowByID(native_window::viewport_id("message_dialog"));
    ImGuiWindow* window = ImGui::FindWindowByID(native_window::viewport_id("export_data"));
    ASSERT_TRUE(dialog && window);
    EXPECT_TRUE(dialog->Active && !dialog->Hidden);
    EXPECT_TRUE(window->Active);
    auto& order = ImGui::GetCurrentContext()->Windows;
    auto at = [&](ImGuiWindow* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_GT(at(dialog), at(window)) << "the dialog is under the export window";
    EXPECT_EQ(native_window::focused_viewport(), native_window::viewport_id("message_dialog"));
    EXPECT_TRUE(a.export_dialog);
    // OK, a click: the dialog goes, and the failure leaves the status line.
    a.dialogs.answer(0);
    p.ui.click(ImVec2(640, 790), [&] { a.ui(); });
    EXPECT_EQ(a.status, "Ready");
}

// The question whether to replace a file stays above the export window and
// blocks it until answered: the window asked to the front (Ctrl+Shift+E)
// brings the question instead, and its buttons do nothing meanwhile.
TEST(ToolsFrame, ExportWaitsForItsQuestion) {
    tools_test::Program p;
    auto& a = p.a();
    result_tab(p, "fruit", {"name"}, {}, 0);
    open_export(p, settings::ExportExtractor::Csv);
    p.answer.reset();  // shown, not answered
    const std::string there = (p.dir / "there.csv").string();
    std::ofstream(there) << "old";
    a.save_export(there);
    ASSERT_EQ(a.dialogs.size(), 1u);
    frames_asked(p);
    native_window::bring_to_front("export_data");
    a.open_export();
    for (int n = 0; n < 3; ++n) p.frame();
    ImGuiWindow* dialog = ImGui::FindWindowByID(native_window::viewport_id("message_dialog"));
    ImGuiWindow* window = ImGui::FindWindowByID(native_window::viewport_id("export_data"));
    ASSERT_TRUE(dialog && window);
    auto& order = ImGui::GetCurrentContext()->Windows;
    auto at = [&](ImGuiWindow* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_GT(at(dialog), at(window)) << "the export window came over its question";
    EXPECT_EQ(native_window::focused_viewport(), native_window::viewport_id("message_dialog"));
    click_text(p, "CopytoClipboard", "Export Data###export_data");
    p.frame();
    EXPECT_FALSE(a.export_writing) << "the window worked under its question";
    // Answered, the window is itself again.
    a.dialogs.answer(0);
    for (int n = 0; n < 3; ++n) p.frame();
    click_text(p, "CopytoClipboard", "Export Data###export_data");
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status.rfind("Copied 2 rows", 0), 0u) << a.status;
}

// While the Replace File question waits, the export window can't be closed
// under it: not by its close button, nor by Escape or Ctrl+W after a click
// on it (those answer the question, Cancel). Replace then writes the file.
TEST(ToolsFrame, ExportWindowStaysUnderItsQuestionUntilItIsAnswered) {
    tools_test::Program p;
    auto& a = p.a();
    result_tab(p, "fruit", {"name"}, {}, 0);
    open_export(p, settings::ExportExtractor::Csv);
    p.answer.reset();  // shown, not answered
    const fs::path there = p.dir / "there.csv";
    std::ofstream(there) << "old";
    auto ask = [&] {
        a.save_export(there.string());
        ASSERT_EQ(a.dialogs.size(), 1u);
        frames_asked(p);
        ASSERT_EQ(native_window::focused_viewport(), native_window::viewport_id("message_dialog"));
    };
    auto draw = [&] { a.ui(); };
    ImGuiWindow* window = ImGui::FindWindowByID(native_window::viewport_id("export_data"));
    ASSERT_TRUE(window);
    const ImRect bar = window->TitleBarRect();
    const float button = ImGui::GetFontSize();
    const ImVec2 close(bar.Max.x - ImGui::GetStyle().FramePadding.x - button / 2, bar.GetCenter().y);
    const ImVec2 title(bar.GetCenter().x, bar.GetCenter().y);

    ask();
    p.ui.click(close, draw);
    frames_asked(p);
    EXPECT_TRUE(a.export_dialog) << "its close button closed the window under its question";
    EXPECT_EQ(a.dialogs.size(), 1u);

    struct Case {
        const char* what;
        std::function<void()> close;
    } cases[] = {
        {"Escape", [&] { p.ui.key(ImGuiKey_Escape, draw); }},
        {"Ctrl+W",
         [&] {
             a.focused = app::Focused::Export;  // as the window last had it
             a.execute(menu::Command::CloseTab);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (a.dialogs.empty()) ask();
        p.ui.click(title, draw);
        frames_asked(p);
        EXPECT_EQ(native_window::focused_viewport(), native_window::viewport_id("message_dialog"))
            << "a click on the window took the keys from its question";
        c.close();
        frames_asked(p);
        EXPECT_TRUE(a.export_dialog) << "the window closed under its question";
        EXPECT_TRUE(a.dialogs.empty()) << "the question wasn't answered";
        EXPECT_EQ(contents(there), "old");
        EXPECT_FALSE(a.export_writing);
    }

    ask();
    auto cancel = ui_test::find_text("Cancel", "Replace File###message_dialog");
    ASSERT_TRUE(cancel);
    p.ui.click(ImVec2(cancel->x + 96 + ImGui::GetStyle().ItemSpacing.x, cancel->y), draw);
    ASSERT_TRUE(p.pump([&] { return !a.export_dialog; }));
    EXPECT_EQ(a.status, "Exported 2 rows to " + there.string());
    EXPECT_NE(contents(there).find("name2"), std::string::npos) << contents(there);
}
