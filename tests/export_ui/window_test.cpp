// The Export Data window in headless frames: each output kind's preview and
// file extension, the SQL table field and key note, the buttons' enabling
// and the actions they answer, the file panel's filter, and closing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "export_ui.h"
#include "file_panel.h"
#include "support/imgui_headless.h"

namespace {

using namespace export_data;
using K = settings::ExportExtractor;

// Cells end in "x" so that a search for "r1x" can't match inside "r10x". The key holds indexes
// into the columns in key order; left empty, the result has no key and UPDATE statements are
// refused.
Preview result(std::size_t rows, std::vector<std::size_t> key = {}) {
    Preview p;
    p.columns = {"id", "name"};
    p.kinds = {db::ValueKind::Integer, db::ValueKind::Text};
    for (std::size_t i = 1; i <= rows; ++i) p.rows.push_back({std::to_string(i), "r" + std::to_string(i) + "x"});
    p.target = {"\"people\"", {"\"id\"", "\"name\""}, std::move(key), Dialect::Postgres};
    return p;
}

// Tooltip text as read back from the glyphs: without blanks.
std::string bare(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    // The test font lacks the ellipsis: it shows as the stand-in '?'.
    for (std::size_t at; (at = out.find("…")) != std::string::npos;) out.replace(at, 3, "?");
    return out;
}

// The built-in presets by index are CSV, TSV, Pipe-separated and Semicolon-separated.
ExportDialog dialog(K kind = K::Csv, std::size_t preset = 0) {
    return ExportDialog::make("tab-1", "people", settings::CsvFormat::builtin(), kind, preset, "/tmp/out");
}

// Drives one export window frame by frame. The dialog is held by reference, so the caller's object
// shows what the window changed and must outlive this one, while the preview is its own copy. The
// draw function captures this, so an instance must stay where it was built. Each frame overwrites
// last.
struct Shown {
    ui_test::Headless ui;
    ExportDialog& d;
    Preview p;
    ExportAction last = act::Nothing{};
    std::vector<menu::Command> edits;
    ui_test::Draw draw = [this] { last = d.show(p, edits).action; };

    // Draws three frames at once, so a test can search for text right after construction.
    Shown(ExportDialog& dialog, Preview preview) : d(dialog), p(std::move(preview)) { ui.frames(3, draw); }
    // Searches one child panel of the window. The search text is written without blanks, because
    // it is compared with the drawn glyphs.
    std::optional<ImVec2> in(std::string_view panel, std::string_view text) {
        return ui_test::find_text(text, "Export Data###export_data/" + std::string(panel));
    }
    // Clicks and returns the action of the frame the click landed in.
    ExportAction click(std::optional<ImVec2> at) {
        EXPECT_TRUE(at);
        if (!at) return act::Nothing{};
        ExportAction got = act::Nothing{};
        // The pointer is moved in a frame of its own first: ImGui works out what is hovered from
        // the windows already laid out.
        ui.move(*at, draw);
        ui.frame([&] {
            ImGui::GetIO().MouseDown[0] = true;
            draw();
        });
        // An ImGui button answers when the mouse is released, so the action is taken from this
        // frame and not from the press.
        ui.frame([&] {
            ImGui::GetIO().MouseDown[0] = false;
            draw();
            if (!std::holds_alternative<act::Nothing>(last)) got = last;
        });
        // One more frame draws what the click opened or closed before the caller looks. It also
        // resets last, which is why the action was put aside in got.
        ui.frame(draw);
        return got;
    }
    std::string hover(std::optional<ImVec2> at) {
        EXPECT_TRUE(at);
        if (!at) return {};
        ui.move(*at, draw);
        // The tooltip appears after a delay, so the pointer has to rest for a while before the
        // text is read.
        ui.wait(1.0f, draw);
        return ui_test::tooltip_text();
    }
    // Picks an entry of the "extractor" drop-down by its label.
    void choose(std::string_view label) {
        // The closed drop-down shows the current entry's name, and clicking that opens it. The
        // list is a separate ImGui popup, so its entries are searched in "##Combo" and not in the
        // panel. A missing entry ends this function only; the calling test goes on.
        click(in("export_settings", d.extractor_name(d.extractor)));
        auto at = ui_test::find_text(label, "##Combo");
        ASSERT_TRUE(at) << label;
        click(at);
    }
};

TEST(ExportWindow, EveryKindPreviewsTenRowsAndNamesTheFile) {
    struct Case {
        // The drop-down's label, which is also the name put into failure messages.
        const char* entry;
        K kind;
        const char* first_line;  // what the preview's first row shows
        const char* ext;
        bool row_a_line;  // all ten rows fit in the preview's height
    };
    // The window opens on CSV, so the list starts with TSV and comes to CSV later; that way each
    // choice changes the entry. One window goes through all cases, so state left over from the
    // previous kind would show.
    const std::vector<Case> cases = {
        {"TSV", K::Csv, "r1x", "tsv", true},
        {"Semicolon-separated", K::Csv, "id;name", "txt", true},
        {"CSV", K::Csv, "id,name", "csv", true},
        {"JSON", K::Json, "[", "json", false},
        {"Markdown Table", K::Markdown, "|id|name|", "md", true},
        {"HTML Table", K::Html, "<!DOCTYPEhtml>", "html", false},
        {"XML", K::Xml, "<?xml", "xml", false},
        {"SQL Inserts", K::SqlInserts, "INSERTINTO", "sql", false},
        {"Excel (xlsx)", K::Excel, "r1x", "xlsx", true},
    };
    auto d = dialog();
    // Fifteen rows, so the cut after ten can be seen.
    Shown s(d, result(15));
    for (const auto& c : cases) {
        s.choose(c.entry);
        EXPECT_EQ(d.extractor.kind, c.kind) << c.entry;
        EXPECT_EQ(d.path, "/tmp/out/people." + std::string(c.ext)) << c.entry;
        EXPECT_TRUE(s.in("export_central", c.first_line)) << c.entry;
        // Ten rows: the tenth is there, the eleventh is not.
        if (c.row_a_line) EXPECT_TRUE(s.in("export_central", "r10x")) << c.entry;
        EXPECT_FALSE(s.in("export_central", "r11x")) << c.entry;
        // Excel has a note of its own about the sheet's cells, and the other kinds have the note
        // about the first ten rows. Each must appear without the other.
        const bool sheet = c.kind == K::Excel;
        EXPECT_EQ(bool(s.in("export_central", "sheet'scells")), sheet) << c.entry;
        EXPECT_EQ(bool(s.in("export_central", "first10rowsareshown")), !sheet) << c.entry;
    }
}

TEST(ExportWindow, RememberedKindAndPresetOpenTheWindow) {
    // No choice is made in this test: the kind and preset given to make must already show in the
    // drop-down, the path and the preview.
    auto d = dialog(K::Csv, 1);
    Shown s(d, result(3));
    EXPECT_TRUE(s.in("export_settings", "TSV"));
    EXPECT_EQ(d.path, "/tmp/out/people.tsv");
    auto x = dialog(K::Xml);
    Shown t(x, result(3));
    EXPECT_TRUE(t.in("export_settings", "XML"));
    EXPECT_TRUE(t.in("export_central", "<?xml"));
}

TEST(ExportWindow, RowCountLabel) {
    for (auto [n, text] : std::vector<std::pair<std::size_t, std::string>>{{0, "0rows"}, {1, "1row"}, {2, "2rows"}}) {
        auto d = dialog();
        Shown s(d, result(n));
        EXPECT_TRUE(s.in("export_footer", text)) << n;
        // Needed because "1row" would also be found inside "1rows".
        if (n == 1) EXPECT_FALSE(s.in("export_footer", "1rows"));
    }
}

TEST(ExportWindow, SqlTableFieldAndKeyNote) {
    auto d = dialog();
    // The key lists column 1 before column 0, so the note must read "name, id" and not follow the
    // order of the columns.
    Shown s(d, result(3, {1, 0}));
    s.choose("SQL Updates");
    // First time: the target's table; the note lists the keys in key order.
    ASSERT_TRUE(d.table);
    EXPECT_EQ(*d.table, "\"people\"");
    EXPECT_TRUE(s.in("export_settings", "Rowsarematchedonname,id"));
    // An empty string differs from an unset table: only the unset one is filled from the target,
    // so a name the user cleared stays cleared.
    d.table = "";
    s.ui.frames(2, s.draw);
    EXPECT_EQ(*d.table, "") << "a cleared name is not filled again";

    // Without keys the writer's message is the preview and both buttons are off.
    auto u = dialog(K::SqlUpdates);
    // No key is passed here, so the render fails and its message takes the preview's place.
    Shown n(u, result(3));
    EXPECT_TRUE(n.in("export_central", "rowscan'tbematchedforUPDATEstatements"));
    EXPECT_FALSE(n.in("export_settings", "Rowsarematchedon"));
    // The label is still found and clicked, but a disabled button gives no action.
    EXPECT_TRUE(std::holds_alternative<act::Nothing>(n.click(n.in("export_footer", "ExporttoFile"))));
    EXPECT_TRUE(std::holds_alternative<act::Nothing>(n.click(n.in("export_footer", "CopytoClipboard"))));
}

TEST(ExportWindow, ButtonsAnswerWithWhatTheyCarry) {
    auto d = dialog();
    Shown s(d, result(25));
    // Blanks around the path are cut in the action, so the caller gets a path it can open.
    d.path = "  /tmp/out/people.csv  ";
    auto w = s.click(s.in("export_footer", "ExporttoFile"));
    ASSERT_TRUE(std::holds_alternative<act::WriteFile>(w));
    EXPECT_EQ(std::get<act::WriteFile>(w).path, "/tmp/out/people.csv");
    EXPECT_TRUE(std::holds_alternative<act::Copy>(s.click(s.in("export_footer", "CopytoClipboard"))));

    // A blank path turns the file button off, not the clipboard's.
    d.path = "   ";
    // Draws the window with the new path before the clicks, since the test changed the field
    // behind its back.
    s.ui.frame(s.draw);
    EXPECT_TRUE(std::holds_alternative<act::Nothing>(s.click(s.in("export_footer", "ExporttoFile"))));
    EXPECT_TRUE(std::holds_alternative<act::Copy>(s.click(s.in("export_footer", "CopytoClipboard"))));

    EXPECT_TRUE(std::holds_alternative<act::Close>(s.click(s.in("export_footer", "Cancel"))));
}

// The frames are handed only the rows they show; the count and the Excel
// limit go by the whole result.
TEST(ExportWindow, CountsTheWholeResultFromItsFirstRows) {
    auto d = dialog();
    Preview p = result(10);
    // Ten rows are handed over, but the total says two million. That is above the 1,048,575 rows
    // of a sheet, so Excel has to be refused although the rows at hand would fit.
    p.total = 2'000'000;
    Shown s(d, p);
    EXPECT_TRUE(s.in("export_footer", "2000000rows"));
    s.choose("Excel (xlsx)");
    EXPECT_TRUE(s.in("export_central", "AnExcelsheetholdsatmost"));
}

TEST(ExportWindow, HoverTexts) {
    struct Case {
        const char* entry;
        const char* copy;
        const char* formats;
    };
    // The copy hint depends on the kind, the hint on the formats button doesn't: none of these
    // kinds has delimited presets to edit.
    const std::vector<Case> cases = {
        {"HTML Table", "Copy as a table that pastes into LibreOffice Writer or a mail program",
         "Choose a delimited format (CSV, TSV, …) to change its settings"},
        {"Excel (xlsx)", "Copy as tab-separated text, which pastes into Excel's cells",
         "Choose a delimited format (CSV, TSV, …) to change its settings"},
        {"JSON", "Copy the text", "Choose a delimited format (CSV, TSV, …) to change its settings"},
    };
    auto d = dialog();
    Shown s(d, result(2));
    for (const auto& c : cases) {
        s.choose(c.entry);
        // The expected text goes through bare() because the tooltip is read back from glyphs,
        // without blanks and with the ellipsis as '?'.
        EXPECT_EQ(s.hover(s.in("export_footer", "CopytoClipboard")), bare(c.copy)) << c.entry;
        EXPECT_EQ(s.hover(s.in("export_settings", "CSVFormats")), bare(c.formats)) << c.entry;
        EXPECT_TRUE(std::holds_alternative<act::Nothing>(s.click(s.in("export_settings", "CSVFormats"))));
    }
}

TEST(ExportWindow, ChooseButtonAsksForTheKindsFile) {
    std::vector<file_panel::Request> asked;
    // Answers in place of the real file panel, so no panel has to open, and records what the
    // window asked for.
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        return std::vector<std::string>{"/home/u/chosen.txt"};
    });
    auto d = dialog(K::Csv, 3);  // semicolons
    Shown s(d, result(2));
    // The folder button ends the row under "Output file:", at the panel's
    // right edge (the test font has no glyph to find it by).
    auto caption = s.in("export_settings", "Outputfile:");
    ASSERT_TRUE(caption);
    // The position found is the middle of the caption, so half its width is taken off to get the
    // left edge that the button is measured from.
    const float left = caption->x - ImGui::CalcTextSize("Output file:").x / 2;
    s.click(ImVec2(left + 400 - 14, caption->y + ImGui::GetFrameHeight() + 2));
    // Taken off before the assertions: a failing ASSERT returns at once and would leave a function
    // that refers to the local list behind for later tests.
    file_panel::set_answerer({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "Semicolon-separated");
    EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"txt"});
    EXPECT_EQ(asked[0].suggested_name, "people.txt");
    EXPECT_EQ(asked[0].start_folder, "/tmp/out");
    // The chosen path is taken as it is.
    EXPECT_EQ(d.path, "/home/u/chosen.txt");
}

TEST(ExportWindow, PreviewLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A final line break ends the last line and doesn't open an empty one, but an empty line in
    // the middle is kept. Tabs and carriage returns are made visible, so "\r\n" shows its mark at
    // the end of the line.
    const std::vector<Case> cases = {
        {"", {}},
        {"a\tb\n", {"a→b"}},
        {"a\r\nb", {"a␍", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(ExportWindow, EscapeAndCloseFront) {
    auto d = dialog();
    Shown s(d, result(2));
    // True means that nothing stood in front and the export window itself is to be closed. With
    // the formats editor open the answer is false, as the editor tests show.
    EXPECT_TRUE(d.close_front());
    ExportAction got = act::Nothing{};
    // The key press may take several frames, each of which overwrites last, so the Close is kept
    // in got as soon as it shows up.
    s.ui.key(ImGuiKey_Escape, [&] {
        s.draw();
        if (std::holds_alternative<act::Close>(s.last)) got = s.last;
    });
    EXPECT_TRUE(std::holds_alternative<act::Close>(got));
}

}  // namespace

namespace {

// Reduces the list to its names, which is enough to compare order and membership after an edit.
std::vector<std::string> names(const FormatsDialog& f) {
    std::vector<std::string> out;
    for (const auto& p : f.formats) out.push_back(p.name);
    return out;
}

TEST(CsvFormatsEditor, ListAndQuoteEdits) {
    using Edit = std::function<void(FormatsDialog&)>;
    // Each case starts from a fresh built-in list with the given row selected, makes one edit, and
    // checks both the list and where the selection went.
    struct Case {
        const char* what;
        std::size_t start;
        Edit edit;
        std::vector<std::string> names;
        std::size_t selected;
    };
    // The selection follows the preset that was added, copied or moved. After a removal it keeps
    // its index, so the next preset moves under it: removing TSV at 1 selects Pipe-separated.
    // Removing the last, index 3, falls back to 2. Moves past either end change nothing.
    const std::vector<Case> cases = {
        {"add", 0, &FormatsDialog::add, {"CSV", "TSV", "Pipe-separated", "Semicolon-separated", "Format 5"}, 4},
        {"duplicate", 0, &FormatsDialog::duplicate, {"CSV", "CSV copy", "TSV", "Pipe-separated", "Semicolon-separated"}, 1},
        {"remove middle", 1, &FormatsDialog::remove, {"CSV", "Pipe-separated", "Semicolon-separated"}, 1},
        {"remove last", 3, &FormatsDialog::remove, {"CSV", "TSV", "Pipe-separated"}, 2},
        {"up", 2, &FormatsDialog::move_up, {"CSV", "Pipe-separated", "TSV", "Semicolon-separated"}, 1},
        {"up at top", 0, &FormatsDialog::move_up, {"CSV", "TSV", "Pipe-separated", "Semicolon-separated"}, 0},
        {"down", 0, &FormatsDialog::move_down, {"TSV", "CSV", "Pipe-separated", "Semicolon-separated"}, 1},
        {"down at end", 3, &FormatsDialog::move_down, {"CSV", "TSV", "Pipe-separated", "Semicolon-separated"}, 3},
    };
    for (const auto& c : cases) {
        auto f = FormatsDialog::make(settings::CsvFormat::builtin(), c.start);
        c.edit(f);
        EXPECT_EQ(names(f), c.names) << c.what;
        EXPECT_EQ(f.selected, c.selected) << c.what;
    }
    auto added = FormatsDialog::make(settings::CsvFormat::builtin(), 0);
    added.add();
    // A new preset starts with a comma as its separator, not empty.
    EXPECT_EQ(added.current().value_separator, ",");
    EXPECT_EQ(FormatsDialog::make(settings::CsvFormat::builtin(), 9).selected, 3u) << "a stored index past the end";

    // A single preset can't be removed.
    auto one = FormatsDialog::make({settings::CsvFormat::with_separator("Only", ",")}, 0);
    EXPECT_FALSE(one.can_remove());
    // Calling remove anyway must also do nothing, because an editor without a preset would have no
    // current one.
    one.remove();
    EXPECT_EQ(one.formats.size(), 1u);

    // Quotes: added, moved, and removed down to none.
    auto& q = one.current().quotes;
    q = {settings::Quote::make("'")};
    // Selecting again makes the editor's quote selection fit the list that was just replaced from
    // outside.
    one.select(0);
    // Appends a double quote and selects it, so the list is ' then " with index 1 selected. Moving
    // up gives " then ' with index 0, and moving down restores the order.
    one.add_quote();
    EXPECT_EQ(one.quote, 1u);
    one.move_quote_up();
    EXPECT_EQ(q[0].open, "\"");
    EXPECT_EQ(one.quote, 0u);
    one.move_quote_down();
    EXPECT_EQ(q[1].open, "\"");
    // Takes out the double quote at index 1 and the selection falls back to 0. The next call
    // removes the last one, after which no quote is selected at all.
    one.remove_quote();
    EXPECT_EQ(one.quote, 0u);
    one.remove_quote();
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(one.quote);
    EXPECT_EQ(quote_label(settings::Quote{"[", "]", settings::Escape::Backslash}), "[  ]   Escape: backslash");
}

// The editor opened from the export window, both drawn by the host.
struct Editing : Shown {
    // Opens the editor the way a user does, by its button in the settings panel. The dialog has to
    // be on a CSV preset for that, as in all the tests below. Two more frames let the editor lay
    // itself out before its texts are searched.
    Editing(ExportDialog& d, Preview p) : Shown(d, std::move(p)) {
        auto at = in("export_settings", "CSVFormats");
        click(at);
        ui.frames(2, draw);
    }
    // The counterpart of in() for the editor, which is a window of its own with its own panels.
    std::optional<ImVec2> ed(std::string_view panel, std::string_view text) {
        return ui_test::find_text(text, "CSV Formats###csv_formats/" + std::string(panel));
    }
    // Valid only while the editor is open. OK, Cancel and close_front() drop the state behind it,
    // so tests copy what they need before closing.
    FormatsDialog& f() { return *d.window->formats; }
};

TEST(CsvFormatsEditor, OpensOnTheChosenPresetAndCancelKeepsTheOld) {
    auto d = dialog(K::Csv, 2);
    // A copy, to compare with once the editor has been cancelled.
    const auto before = d.presets;
    Editing s(d, result(3));
    ASSERT_TRUE(d.window->formats);
    EXPECT_EQ(s.f().selected, 2u);
    // Both edits go to the editor's own list, and the dialog's presets stay as they were until OK.
    s.f().formats[0].name = "Changed";
    s.f().add();
    EXPECT_TRUE(std::holds_alternative<act::Nothing>(s.click(s.ed("csv_footer", "Cancel"))));
    EXPECT_FALSE(d.window->formats);
    EXPECT_EQ(d.presets, before);

    // The Close Window command closes the editor first.
    Editing again(d, result(3));
    ASSERT_TRUE(d.window->formats);
    EXPECT_FALSE(d.close_front());
    EXPECT_FALSE(d.window->formats);
    // With the editor gone, the second call reaches the export window.
    EXPECT_TRUE(d.close_front());
}

TEST(CsvFormatsEditor, OkHandsBackTheEditedPresets) {
    auto d = dialog(K::Csv, 0);
    Editing s(d, result(3));
    s.click(s.ed("csv_settings", "TSV"));
    EXPECT_EQ(s.f().selected, 1u);
    // Puts the copy of TSV at index 2 and selects it, which explains the extractor expected at the
    // end.
    s.f().duplicate();
    s.f().current().value_separator = ";";
    // Copied before the click, because OK closes the editor and takes its list along.
    const auto edited = s.f().formats;
    auto got = s.click(s.ed("csv_footer", "OK"));
    EXPECT_TRUE(std::holds_alternative<act::FormatsChanged>(got));
    EXPECT_FALSE(d.window->formats);
    EXPECT_EQ(d.presets, edited);
    // The export window switches to the preset that was selected in the editor, not the one it had
    // before.
    EXPECT_EQ(d.extractor, (Extractor{K::Csv, 2}));
    EXPECT_EQ(d.path, "/tmp/out/people.txt") << "the extension follows the preset's separator";
}

TEST(CsvFormatsEditor, ChoicesAffixesAndLivePreview) {
    auto d = dialog(K::Csv, 0);
    // More rows than the hundred that the editor's preview shows.
    auto p = result(150);
    Editing s(d, p);
    // A known separator shows its name; choosing "Custom…" opens a field.
    EXPECT_TRUE(s.ed("csv_settings", "Comma"));
    s.click(s.ed("csv_settings", "Comma"));
    s.click(ui_test::find_text("Semicolon", "##Combo"));
    EXPECT_EQ(s.f().current().value_separator, ";");
    EXPECT_TRUE(s.ed("csv_preview", "id;name")) << "the preview follows at once";
    s.click(s.ed("csv_settings", "Semicolon"));
    s.click(ui_test::find_text("Custom", "##Combo"));
    // Choosing the custom entry keeps the separator and only sets a flag. The flag is needed
    // because ";" is a known separator and would otherwise show as "Semicolon" again.
    EXPECT_TRUE(s.f().custom_value_sep);
    EXPECT_EQ(s.f().current().value_separator, ";");
    s.f().current().value_separator = "::";
    s.ui.frame(s.draw);
    EXPECT_TRUE(s.ed("csv_settings", "Custom"));
    EXPECT_TRUE(s.ed("csv_preview", "id::name"));

    // The affix rows: hidden behind a link until asked for, shown for a preset that has them.
    EXPECT_FALSE(s.ed("csv_settings", "Rowprefix:"));
    s.click(s.ed("csv_settings", "Addrowprefix/suffix"));
    EXPECT_TRUE(s.ed("csv_settings", "Rowprefix:"));
    // Set straight on TSV, so selecting it must show the affix rows without a click on the link.
    s.f().formats[1].row_prefix = "> ";
    s.click(s.ed("csv_settings", "TSV"));
    EXPECT_TRUE(s.ed("csv_settings", "Rowsuffix:"));
    EXPECT_FALSE(s.f().custom_value_sep) << "selecting clears the custom states";
    s.click(s.ed("csv_settings", "Pipe-separated"));
    // This preset has no affixes, so its rows are hidden again; the link clicked earlier for the
    // first preset doesn't count here.
    EXPECT_FALSE(s.ed("csv_settings", "Rowprefix:"));
    EXPECT_TRUE(s.ed("csv_settings", "Addrowprefix/suffix"));

    // No quotes: "No quoting".
    s.f().current().quotes.clear();
    // Selects the same preset again so that the quote selection fits the emptied list before the
    // next frame is drawn.
    s.f().select(s.f().selected);
    s.ui.frame(s.draw);
    EXPECT_TRUE(s.ed("csv_settings", "Noquoting"));

    // At most 100 rows: scrolled to the end, the hundredth is the last.
    auto at = s.ed("csv_preview", "id|name");
    ASSERT_TRUE(at);
    // Scrolls well past the end; further steps have no effect there. The header's position is kept
    // from before, since the header may have scrolled out of view.
    for (int i = 0; i < 40; ++i) s.ui.scroll(*at, -20, s.draw);
    EXPECT_TRUE(s.ed("csv_preview", "r100x"));
    EXPECT_FALSE(s.ed("csv_preview", "r101x"));
}

}  // namespace
