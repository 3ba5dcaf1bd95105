// The user's preferences: the settings record, its file, and the spacing
// that the density preference gives the toolkit.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql_format.h"

namespace persist {
struct Written;
}

namespace settings {

// Stored by value name; the declaration order is the documented order.
enum class ThemeMode : std::uint8_t { Dark, Light, System };
enum class Density : std::uint8_t { Comfortable, Condensed };
enum class ColumnOrder : std::uint8_t { Natural, Alphabetical };
enum class ExportExtractor : std::uint8_t { Csv, Json, SqlInserts, SqlUpdates, Markdown, Html, Xml, Excel };

using Rgb = std::array<std::uint8_t, 3>;

struct TypeColor {
    bool enabled = true;
    Rgb dark{};
    Rgb light{};
    bool operator==(const TypeColor&) const = default;
};

struct DataSettings {
    TypeColor strings{true, {108, 182, 255}, {5, 80, 174}};
    TypeColor numbers{true, {126, 211, 126}, {17, 99, 41}};
    TypeColor booleans{true, {240, 210, 100}, {138, 97, 0}};
    TypeColor dates{true, {255, 255, 255}, {31, 35, 40}};
    bool local_timestamps = false;
    bool right_align_numbers = true;
    ColumnOrder column_order = ColumnOrder::Natural;
    bool primary_key_first = true;
    bool view_data = false;
    bool value_panel_pinned = true;
    bool run_on_open = true;
    bool operator==(const DataSettings&) const = default;
};

// The export presets and the assistant's record are stored in this file; the
// export and AI modules work on them.

enum class QuoteMode : std::uint8_t { WhenNeeded, Always, Never };
enum class Escape : std::uint8_t { Duplicate, Backslash };

struct Quote {
    std::string open;
    std::string close;  // empty: open also closes
    Escape escape = Escape::Duplicate;
    static Quote make(std::string mark) { return {mark, mark, Escape::Duplicate}; }
    bool operator==(const Quote&) const = default;
};

struct CsvFormat {
    std::string name;
    std::string value_separator;
    std::string row_separator;
    std::string null_text;
    std::string row_prefix;
    std::string row_suffix;
    std::vector<Quote> quotes;
    QuoteMode quote_values = QuoteMode::WhenNeeded;
    bool trim = false;
    bool header = true;

    static CsvFormat with_separator(std::string name, std::string separator);
    // "CSV", "TSV", "Pipe-separated", "Semicolon-separated".
    static std::vector<CsvFormat> builtin();
    bool operator==(const CsvFormat&) const = default;
};

enum class Provider : std::uint8_t { Anthropic, OpenAi, Gemini, Ollama, OpenAiCompatible };

struct AiEngine {
    std::string id;
    std::string name;
    Provider provider = Provider::Anthropic;
    std::string model;
    std::string base_url;
    std::string api_key;  // in memory only: the keychain holds it
    bool enabled = true;

    // A new engine of that kind with a fresh id and the kind's defaults.
    static AiEngine make(Provider provider);
    bool operator==(const AiEngine&) const = default;
};

struct SharedFolder {
    std::string path;
    bool allow_changes = false;
    bool operator==(const SharedFolder&) const = default;
};

struct AiSettings {
    std::vector<AiEngine> engines;
    bool panel_visible = false;
    bool confirm_sql = false;
    std::vector<SharedFolder> shared_folders;
    bool operator==(const AiSettings&) const = default;
};

struct Settings {
    ThemeMode theme = ThemeMode::System;
    Density density = Density::Comfortable;
    std::optional<std::string> ui_font;  // absent: the system font
    float ui_size = 14.0f;
    std::optional<std::string> editor_font;  // absent: the system monospaced font
    float editor_size = 14.0f;
    std::optional<std::string> queries_folder;  // absent or blank: the saved-queries file
    bool check_sql_names = true;
    std::string editor_theme_dark = "Darcula";
    std::string editor_theme_light = "IntelliJ Light";
    DataSettings data;
    std::vector<CsvFormat> csv_formats = CsvFormat::builtin();
    std::uint64_t csv_format = 0;
    ExportExtractor export_extractor = ExportExtractor::Csv;
    std::optional<std::string> export_dir;
    AiSettings ai;
    std::string whats_new_seen;
    sql_format::FormatSettings format;
    std::map<std::string, std::string> dump_tools_folders;  // engine label -> tools folder

    // The file's record, its backup's, or the defaults. Never fails;
    // problems go through persist::report under "Preferences".
    static Settings load();
    // The file's record as it stands, else the defaults: no backup is
    // restored and nothing is reported (what load will say is its own).
    static Settings peek();
    // Writes the whole record (with a backup of the previous file; a backup
    // that failed is said in the result). Callers save when a value has
    // settled, not on every frame of a drag.
    std::expected<persist::Written, std::string> save() const;

    bool operator==(const Settings&) const;
};

std::string_view to_string(ThemeMode v);
std::string_view to_string(Density v);
std::string_view to_string(ColumnOrder v);
std::string_view to_string(ExportExtractor v);
std::string_view to_string(QuoteMode v);
std::string_view to_string(Escape v);
std::string_view to_string(Provider v);

// $QUILVANE_SETTINGS when set (as given), else config::app_file("settings.json").
std::filesystem::path settings_path();

// The file's bytes: pretty-printed, two-space indent, keys in fixed order.
std::string to_json(const Settings& s);
// Reads the file's bytes; anything that does not fit fails the whole record.
std::expected<Settings, std::string> from_json(std::string_view text);

// The toolkit spacing a density gives, in points.
struct Spacing {
    float item_x, item_y;    // between items
    float frame_x, frame_y;  // a button's edge to its text
    float widget_height;     // buttons, text fields, switches
    float window_margin;     // inner margin of windows
    float popup_margin;      // inner margin of menus and popups
};
Spacing spacing(Density d);

// Sets the spacing of both styles (the dark mode's and the light mode's);
// nothing else in them changes. Style is the toolkit's style record (kept a
// template so this header needs no toolkit). The toolkit has no fields of its
// own for the widget height and the popup margin: drawing code that needs
// them reads spacing().
template <class Style>
void apply(Density d, Style& dark, Style& light) {
    const Spacing s = spacing(d);
    for (Style* style : {&dark, &light}) {
        style->ItemSpacing.x = s.item_x;
        style->ItemSpacing.y = s.item_y;
        style->FramePadding.x = s.frame_x;
        style->FramePadding.y = s.frame_y;
        style->WindowPadding.x = s.window_margin;
        style->WindowPadding.y = s.window_margin;
    }
}

}  // namespace settings
