// Exporting one result: delimited text by a CSV preset, JSON, SQL INSERT and
// UPDATE scripts, Markdown, HTML, XML and xlsx, with the window's preview and
// clipboard texts. Everything here is a pure function of its inputs, so the
// window can run a large export off the user-interface thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/result.h"
#include "menu.h"
#include "native_window.h"
#include "dialect.h"
#include "settings.h"

namespace export_data {

using settings::CsvFormat;
using settings::Escape;
using settings::Quote;
using settings::QuoteMode;
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

// Where a writer puts its output. Writers stream into it, so exporting a
// million rows to a file never builds the whole text in memory.
class Sink {
   public:
    virtual ~Sink() = default;
    virtual void put(std::string_view text) = 0;
};

class StringSink final : public Sink {
   public:
    void put(std::string_view text) override { text_.append(text); }
    std::string& text() { return text_; }

   private:
    std::string text_;
};

// Buffered writes to an open file; the first failure is kept and later
// writes are dropped.
class FileSink final : public Sink {
   public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    ~FileSink() override;
    void put(std::string_view text) override;
    // Writes out what is buffered; false after any failed write.
    bool flush();
    int error() const { return error_; }  // errno of the failed write

   private:
    std::FILE* file_;
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;
};

// One value as the preset writes it (nullopt = NULL).
std::string field(const CsvFormat& f, std::optional<std::string_view> value);
// The header (when on) and the rows, each ended by the row separator.
void write(const CsvFormat& f, std::span<const std::string> columns, std::span<const Row> rows, Sink& out);
std::string write(const CsvFormat& f, std::span<const std::string> columns, std::span<const Row> rows);

// The output kind; `preset` is read only for Csv.
struct Extractor {
    settings::ExportExtractor kind = settings::ExportExtractor::Csv;
    std::size_t preset = 0;
    bool operator==(const Extractor&) const = default;
};

// What the SQL writers need of the result.
struct SqlTarget {
    std::string table;
    std::vector<std::string> columns;  // as written into SQL, one per column
    std::vector<std::size_t> key;      // positions of the key columns; empty when unknown
    Dialect dialect;
};

// The rows to export, in the grid's column and row order.
struct Preview {
    std::vector<std::string> columns;
    std::vector<db::ValueKind> kinds;  // a column past the end counts as Other
    std::vector<Row> rows;
    SqlTarget target;
    bool more = false;  // the query has rows that were never fetched
};

// Said beside the row count when the query had more rows than were fetched.
inline constexpr std::string_view kFetchedOnly = "only the fetched rows are exported; the query has more";

// The kind of a column, Other past the end of the list.
db::ValueKind kind_at(std::span<const db::ValueKind> kinds, std::size_t column);
// Characters (code points) of UTF-8 text.
std::size_t char_count(std::string_view text);
// Without Unicode white space at both ends.
std::string_view trim_white(std::string_view text);

// Letters and digits of any script, blanks, '-', '_' and '.' stay; every
// other character becomes '_'; then trimmed.
std::string file_name(std::string_view base);
std::string_view extension(const Extractor& e, std::span<const CsvFormat> presets);

// ---- Text writers ----
void write_json(std::span<const std::string> columns, std::span<const db::ValueKind> kinds, std::span<const Row> rows,
                Sink& out);
void write_markdown(std::span<const std::string> columns, std::span<const db::ValueKind> kinds,
                    std::span<const Row> rows, Sink& out);
// The <table> element alone (the clipboard's HTML) and the whole page.
void write_html_table(std::span<const std::string> columns, std::span<const db::ValueKind> kinds,
                      std::span<const Row> rows, Sink& out);
void write_html(std::string_view title, std::span<const std::string> columns, std::span<const db::ValueKind> kinds,
                std::span<const Row> rows, Sink& out);
void write_xml(std::span<const std::string> columns, std::span<const Row> rows, Sink& out);
// Control characters other than tab, line feed and carriage return dropped,
// then & < > " escaped.
std::string xml_escape(std::string_view text);
extern const std::string_view kHtmlStyle;

// ---- SQL scripts ----
std::string sql_literal(Dialect d, db::ValueKind kind, std::optional<std::string_view> cell);
void write_inserts(std::string_view table, const SqlTarget& target, std::span<const db::ValueKind> kinds,
                   std::span<const Row> rows, Sink& out);
// Fails, writing nothing, when the target has no key positions.
std::expected<void, std::string> write_updates(std::string_view table, const SqlTarget& target,
                                               std::span<const db::ValueKind> kinds, std::span<const Row> rows,
                                               Sink& out);

// ---- Workbook ----
inline constexpr std::size_t kExcelRows = 1'048'575;  // data rows; the header takes one more
inline constexpr std::size_t kExcelColumns = 16'384;
inline constexpr std::size_t kExcelChars = 32'767;

struct ExcelDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    bool has_time = false;
};
// A date "YYYY-MM-DD", optionally followed by 'T' or a blank and "hh:mm" or
// "hh:mm:ss[.fff]", that a workbook can hold; nullopt for anything else.
std::optional<ExcelDateTime> excel_datetime(std::string_view text);
// The sheet name made from the window's base name.
std::string sheet_name(std::string_view base);
// The message refusing a result too big for one sheet, if it is.
std::optional<std::string> excel_limits(std::size_t rows, std::size_t columns);
// Writes the workbook to `path`; ExportDialog::write_file goes through a
// temporary file, so a refused cell or a full disk leaves no half file.
std::expected<void, std::string> write_xlsx(const std::filesystem::path& path, std::span<const std::string> columns,
                                            std::span<const db::ValueKind> kinds, std::span<const Row> rows,
                                            std::string_view base);

// ---- The export window's state ----
using Bytes = std::vector<std::uint8_t>;
using Output = std::variant<std::string, Bytes>;  // bytes only for Excel

struct Clipboard {
    std::string text;
    std::optional<std::string> html;  // with `text` as its plain alternative
};

inline constexpr std::size_t kPreviewRows = 10;
inline constexpr std::size_t kAllRows = std::numeric_limits<std::size_t>::max();

// What one frame of the export window asks of the application.
namespace act {
struct Nothing {};
struct Close {};
// The CSV Formats editor saved its presets into the dialog.
struct FormatsChanged {};
struct WriteFile {
    std::string path;
    Bytes contents;
};
struct CopyText {
    std::string text;
};
struct CopyTable {
    std::string html;
    std::string text;
};
}  // namespace act
using ExportAction =
    std::variant<act::Nothing, act::Close, act::FormatsChanged, act::WriteFile, act::CopyText, act::CopyTable>;

// The window's own state (its file panel), kept apart so that the writers
// build without the toolkit.
struct ExportWindowState;

struct ExportDialog {
    Extractor extractor;
    std::string name;  // the base name: default file name, HTML title, sheet name
    std::vector<CsvFormat> presets;
    std::string path;
    std::optional<std::string> table;  // the user's table name for the SQL kinds
    std::string source;                // which result the window exports

    static ExportDialog make(std::string source, std::string name, std::vector<CsvFormat> presets,
                             settings::ExportExtractor kind, std::size_t preset, const std::filesystem::path& folder);
    void set_extractor(settings::ExportExtractor kind, std::size_t preset);
    std::string extractor_name(const Extractor& e) const;
    // The SQL kinds' table name: the user's when set, else the target's, trimmed.
    std::string table_name(const Preview& p) const;

    // The first `limit` rows in the chosen kind.
    std::expected<Output, std::string> render(const Preview& p, std::size_t limit) const;
    // The same for the text kinds, streamed into `out`.
    std::expected<void, std::string> render(const Preview& p, std::size_t limit, Sink& out) const;
    std::expected<std::string, std::string> preview_text(const Preview& p) const;
    std::expected<Clipboard, std::string> clipboard(const Preview& p) const;
    // Every row to `target`, through a temporary file beside it that is
    // renamed into place once complete.
    std::expected<void, std::string> write_file(const Preview& p, const std::filesystem::path& target) const;

    // ---- The window (export_ui.cpp) ----
    std::shared_ptr<ExportWindowState> window;
    // One frame of the "export_data" window; closing it answers Close.
    native_window::WindowOutput<ExportAction> show(const Preview& p, std::vector<menu::Command>& edits);
    // The body inside the current window.
    ExportAction contents(const Preview& p);
    // The Close Window command: true when the export window itself may close.
    bool close_front();
};

}  // namespace export_data
