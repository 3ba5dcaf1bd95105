// The export window's small pieces that tests and the CSV Formats editor
// reach: the footer's row count, the copy button's hover text, and the
// numbered preview of the output text.
#pragma once
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"
#include "file_panel.h"

struct ImFont;

namespace export_data {

// "1 row", "0 rows", "12 rows".
std::string rows_label(std::size_t rows);
// The row count, and when the query had more rows than were fetched, that
// only these are exported.
std::string rows_note(const Preview& p);
std::string_view copy_hint(settings::ExportExtractor kind);
// The preview's lines: split at line feeds (a final one makes no empty
// line), tabs shown as "→" and carriage returns as "␍".
std::vector<std::string> split_lines(std::string_view text);
// The text as a numbered, striped grid that scrolls both ways.
void preview_ui(std::string_view text, ImFont* font);

// A drop-down of named values with a "Custom…" entry that lets the user
// type their own; true when the value changed.
bool preset_combo(const char* label, std::string& value, std::span<const std::pair<std::string, std::string>> presets,
                  bool& custom);
// A small glyph button with a hover text; true when clicked.
bool icon(const char* glyph, const char* hover, bool enabled);

// The CSV Formats editor: works on a copy of the presets, handed back only
// when the user presses OK.
namespace formats_act {
struct Nothing {};
struct Cancel {};
struct Apply {};
}  // namespace formats_act
using FormatsAction = std::variant<formats_act::Nothing, formats_act::Cancel, formats_act::Apply>;

struct FormatsDialog {
    std::vector<CsvFormat> formats;
    std::size_t selected = 0;
    std::optional<std::size_t> quote;  // selected in the selected preset's quotes
    bool custom_value_sep = false, custom_row_sep = false, custom_null = false;
    bool affixes = false;

    static FormatsDialog make(std::vector<CsvFormat> presets, std::size_t selected);
    void select(std::size_t i);
    CsvFormat& current() { return formats[selected]; }

    void add();
    void duplicate();
    bool can_remove() const { return formats.size() > 1; }
    void remove();
    void move_up();
    void move_down();

    void add_quote();
    void remove_quote();
    void move_quote_up();
    void move_quote_down();

    // The editor's body: the presets and their fields, and the first 100
    // rows written with the selected one.
    FormatsAction contents(const Preview& p);
};

// "{open}  {close}   Escape: duplicate|backslash".
std::string quote_label(const settings::Quote& q);

struct ExportWindowState {
    file_panel::Panel files{"export"};
    std::optional<FormatsDialog> formats;
};

}  // namespace export_data
