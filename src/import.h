// Importing a delimited text file into a table: reading and parsing the
// file, proposing column types and checking values, the plan of where the
// file's columns go with the check of every row, and the job that runs the
// statements. Reading and parsing are plain functions the import window runs
// on the blocking pool; the rest is pure code except the job.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "db/catalog.h"
#include "db/load_csv.h"
#include "db/load_rows.h"
#include "db/pool.h"
#include "dialect.h"
#include "menu.h"
#include "mock_data.h"

namespace import {

// ---- Reading the file ----

// One data record: the line it begins on (from 1) and its values as read.
struct Record {
    std::uint64_t line = 0;
    std::vector<std::string> values;
    bool operator==(const Record&) const = default;
};

struct Problem {
    std::uint64_t line = 0;
    std::string text;
    bool operator==(const Problem&) const = default;
};

struct Decoded {
    std::string text;           // UTF-8
    std::string_view encoding;  // "UTF-8", "UTF-16" or "Latin-1"
    // Where in the text bytes that the file's byte-order mark promised to be
    // UTF-8 or UTF-16 weren't, each now U+FFFD: their rows can't go in as read.
    std::vector<std::size_t> undecodable;
    // Without a mark: the line of the first byte that made the file Latin-1.
    std::optional<std::uint64_t> not_utf8_line;
};

// A file's decoded text, shared rather than copied by copies of the file
// and by the import that reads its rows again while it loads them. A file
// that is plain UTF-8 is its own text, mapped read-only rather than read
// into memory, so that it takes none of the process's own.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text);
    SharedText(const char* text) : SharedText(std::string(text)) {}
    // The open file's bytes, mapped while any copy of the text lives.
    static std::expected<SharedText, std::string> map(int fd, std::size_t size);
    operator std::string_view() const { return text_ ? *text_ : std::string_view(); }
    std::shared_ptr<const std::string_view> share() const { return text_; }
    // Whether a mapped file was written since it was mapped, so that the
    // text may no longer be what was read and checked; never for a text
    // held in memory.
    bool changed() const { return changed_ && changed_(); }
    std::function<bool()> change_check() const { return changed_; }
    // The open file a mapped text is, kept open while any copy of the text
    // lives, so that the file can be read again by it rather than by its
    // name; -1 for a text held in memory.
    int fd() const { return fd_; }

private:
    std::shared_ptr<const std::string_view> text_;
    std::function<bool()> changed_;
    int fd_ = -1;
};

// Where a data record begins: its line and its first character's place in
// the text, from which it can be read again.
struct RowAt {
    std::uint64_t line = 0;
    std::size_t offset = 0;
    bool operator==(const RowAt&) const = default;
};

class RecordReader;
struct TypeGuess;

struct CsvFile {
    std::filesystem::path path;
    SharedText text;  // kept so that a changed option parses again without reading again
    std::vector<std::string> header;
    // The data records by where they begin: their values are read from the
    // text when needed, so that a big file isn't held twice.
    std::vector<RowAt> rows;
    std::vector<Problem> problems;  // at most one per line, in the order met
    std::string_view encoding;
    std::vector<std::size_t> undecodable;          // as Decoded's
    std::optional<std::uint64_t> not_utf8_line;    // as Decoded's
    char separator = ',';  // of the last parse
    // Per column, what the data records' values allow as the last parse
    // read them, trimmed (the import's default): the types proposed without
    // another pass over the file. None when the parse couldn't tell them.
    std::optional<std::vector<TypeGuess>> guesses;
    // Whether the text may hold a double quote: false only when the last
    // parse found none.
    bool quotes = true;
    // The same for the character U+0000.
    bool nuls = true;

    // Parses `text` again with a separator (an ASCII character) and the
    // header option, replacing header, rows and problems.
    void reparse(char separator, bool header_row);
    // Data record i read from the text.
    Record row(std::size_t i) const;
    // Every data record, read from the text.
    std::vector<Record> records() const;
    // A reader of the data records from i on.
    RecordReader reader(std::size_t i) const;
};

// The records of a text one at a time, as CsvFile::reparse stores them,
// without a string made per value. A line holding no CR (but a CRLF's) and
// no quoted value that goes on past it, holds a doubled quote or is
// followed by more text is a record by itself, split where it lies: its
// values view the text. Any other record is read character by character
// into a buffer.
class RecordReader {
public:
    // `split_lines` false reads every record character by character.
    RecordReader(std::string_view text, char separator, bool split_lines = true)
        : t_(text), sep_(separator), split_lines_(split_lines && splits(separator)) {}
    // From a record's start, the line it begins on.
    RecordReader(std::string_view text, char separator, RowAt at, bool split_lines = true)
        : t_(text), sep_(separator), split_lines_(split_lines && splits(separator)), i_(at.offset),
          start_(at.offset), line_(at.line), record_(at.line) {}
    // Whether lines are split with this separator: not with one that is a
    // line end or the quote itself.
    static bool splits(char separator) { return separator != '\n' && separator != '\r' && separator != '"'; }
    // The next record; false at the end of the text.
    bool next();
    // The line the record begins on, from 1.
    std::uint64_t line() const { return line_of_record_; }
    // Where it begins.
    RowAt at() const { return {line_of_record_, start_of_record_}; }
    // Its values, viewing the reader's buffer until the next call.
    std::span<const std::string_view> values() const { return views_; }
    // The first parse problem on the record's line.
    std::optional<std::string_view> problem() const { return problem_; }

private:
    std::string_view t_;
    char sep_;
    bool split_lines_;
    std::size_t i_ = 0;
    // Where the searches for a quote and for a CR stopped: none lies
    // between i_ and quote_at_ (cr_at_), which is either one or a place
    // not searched yet, so that the text is searched for them once.
    std::size_t quote_at_ = 0, cr_at_ = 0;
    std::size_t start_ = 0, start_of_record_ = 0;  // where the record being read, and the last one, began
    std::string buf_;                // the record's values one after another
    std::vector<std::size_t> ends_;  // where each finished value ends in buf_
    std::vector<std::string_view> views_;
    std::optional<std::string_view> problem_;
    std::uint64_t line_ = 1;    // the line being read
    std::uint64_t record_ = 1;  // the line the record began on
    std::uint64_t line_of_record_ = 0;
    bool any_ = false, quoted_ = false, after_quote_ = false, done_ = false, handed_ = false;

    bool field_empty() const { return buf_.size() == (ends_.empty() ? 0 : ends_.back()); }
    void note(std::string_view problem) {
        if (!problem_) problem_ = problem;
    }
    bool store();
    bool end_record();
    bool holds(char c, std::size_t& at, std::size_t end);
    bool split_line();
    bool split_quoted(std::size_t stop);
};

// The text of the file's bytes: a BOM's encoding, else UTF-8 when valid,
// else Latin-1 (bytes 0x80-0x9F as Windows-1252 has them, as spreadsheets
// write them).
Decoded decode(std::string_view bytes);
// Comma, tab, semicolon or pipe, judged on the first 20 non-blank lines.
char detect_delimiter(std::string_view text);
// A lower-case name for a table or column from a header text or file name.
std::string identifier(std::string_view text);
// Read, decode, detect the separator and parse with a header row; blocking.
std::expected<CsvFile, std::string> open_file(const std::filesystem::path& path);

// ---- Types and values ----

struct Shape {
    std::uint32_t digits = 0;  // before the point
    std::uint32_t scale = 0;
    bool operator==(const Shape&) const = default;
};

// What the values of a file column seen so far allow, gathered one value at
// a time (and from parts of the file at once, joined).
struct TypeGuess {
    bool any = false, integer = true, decimal = true, boolean = true, date = true, datetime = true;
    bool measured = true, exponent = false;  // every decimal has a shape; one has an exponent
    bool doubles = true;                     // every decimal reads back the same from a double
    std::uint32_t digits = 1, scale = 0;
    std::size_t longest = 0, longest_bytes = 0;
    // Date and time values: the most digits of fraction after the seconds
    // (up to 6), and whether some carry a zone (Z or an offset) and some don't.
    std::uint32_t fraction = 0;
    bool zoned = false, unzoned = false;
    // Every date and time value is one a timestamp type holds as written.
    bool exact_time = true;
    // Values are judged with white space off both ends (the import's trim).
    bool trim = true;
    // Some value has white space at an end.
    bool untrimmed = false;

    // A value as read from the file (trimmed here when `trim`).
    void add(std::string_view value);
    // The same for a value already trimmed and not empty, each check in
    // turn, without add's shortcuts for the common shapes: the tests hold
    // add to it.
    void add_each(std::string_view value);
    void join(const TypeGuess& other);
    std::string type(Dialect d) const;
    bool operator==(const TypeGuess&) const = default;

private:
    bool add_common(std::string_view value);
};

// A record's values added to the guesses of their columns, grown to as
// many as it has.
void guess_record(std::vector<TypeGuess>& guesses, std::span<const std::string_view> values);

// The column type proposed for a file column's values in the dialect; empty
// for MongoDB.
std::string infer_type(Dialect d, std::span<const std::string_view> values);
// The same for every column of the file, or for one.
// `trim`: the values are read with white space off both ends, as the import
// reads them with its trim option on.
std::vector<std::string> column_types(Dialect d, const CsvFile& file, bool trim = true);
std::string column_type(Dialect d, const CsvFile& file, std::size_t column, bool trim = true);
std::optional<Shape> decimal_shape(std::string_view text);
// Whether a number has digits that aren't zero past `scale` after the point.
bool past_scale(std::string_view text, std::uint32_t scale);
// Whether the text writes a whole number ("42", "42.000", "4.2e1").
bool is_whole_number(std::string_view text);
// Why a value the class takes would still be changed by a column of the
// type, where the engine rounds or cuts it rather than refuse it: a date
// and time past microseconds, a number past what SQLite's NUMERIC affinity
// keeps.
std::optional<std::string> changed_by_column(std::string_view text, mock_data::Class cls, std::string_view type,
                                             Dialect d);
// False where changed_by_column answers none for every value of a column
// of the class and type: the row check then needn't ask it value by value.
bool may_change(mock_data::Class cls, std::string_view type, Dialect d);
// A date and time with a zone, for a column of a type that keeps none on
// an engine that would drop the zone or refuse it: the same instant in UTC.
std::optional<std::string> in_utc(std::string_view text, mock_data::Class cls, std::string_view type, Dialect d);
// What checking the values of one column needs of its class and type,
// read from the type once rather than for every value: the answers of
// may_change, changed_by_column and in_utc for the column.
struct ColumnCheck {
    enum class Float { None, Single, Double };

    ColumnCheck(mock_data::Class cls, std::string_view type, Dialect d);
    // Told here for the columns whose values nothing changes: no call for
    // each of their values.
    std::optional<std::string> changed(std::string_view text) const {
        return may_change ? why_changed(text) : std::nullopt;
    }
    std::optional<std::string> utc(std::string_view text) const { return to_utc ? in_utc(text) : std::nullopt; }

    mock_data::Class cls;
    std::string type;
    Dialect dialect;
    bool may_change = false;
    std::optional<std::size_t> kept;           // date and time: digits kept after the seconds
    bool to_utc = false;                       // date and time: a zoned value goes in as UTC
    std::string text_base;                     // MySQL text: the type's name, lower case
    std::optional<std::size_t> bytes, chars;   // MySQL text: the most the type holds
    bool numeric_affinity = false;             // SQLite: NUMERIC affinity
    Float floats = Float::None;                // the float a number column stores

private:
    std::optional<std::string> why_changed(std::string_view text) const;
    std::optional<std::string> in_utc(std::string_view text) const;
};
// The value for a column of the class, or why it can't go there.
std::expected<mock_data::Value, std::string> convert(std::string_view text, mock_data::Class cls, Dialect d);
// The same check, giving the cell the value loads as on the engines with a
// bulk path (db::has_bulk_path), viewing the text.
std::expected<db::Cell, std::string> cell_of(std::string_view text, mock_data::Class cls, Dialect d);

// ---- The plan and the row check ----

struct ImportOptions {
    char separator = ',';
    bool header = true;
    bool empty_is_null = true;
    bool trim = true;
    bool operator==(const ImportOptions&) const = default;
};

struct NewColumn {
    std::string name, type;
    bool operator==(const NewColumn&) const = default;
};

struct TableColumn {
    std::string name, type;
    bool required = false;  // NOT NULL
    bool operator==(const TableColumn&) const = default;
};

struct Target {
    struct New {
        std::string table;
        std::vector<std::optional<NewColumn>> columns;  // per file column; absent = left out
        bool operator==(const New&) const = default;
    };
    struct Existing {
        std::string table;
        std::vector<TableColumn> columns;                 // the importable ones
        std::vector<std::optional<std::size_t>> mapping;  // per file column, into `columns`
        bool operator==(const Existing&) const = default;
    };
    std::variant<New, Existing> v;
    bool operator==(const Target&) const = default;
};

// A file column that receives values.
struct Loaded {
    std::size_t position = 0;
    std::string name, type;
    bool required = false;
};

struct ImportPlan {
    std::string schema;
    Target target;
    ImportOptions options;
    bool skip_problem_rows = false;
    // Records with fewer values than the header imported with the missing
    // ones empty, rather than counted among the rows with problems.
    bool fill_short_rows = false;
    Dialect dialect;

    // A new table in the schema, or the existing table with its details,
    // then matched to the file. Reads every row: run it off the UI thread.
    static ImportPlan build(const CsvFile& file, std::string schema, Dialect dialect, ImportOptions options,
                            const std::optional<std::pair<std::string, db::RelationDetails>>& existing);
    // The per-file-column part of the target rebuilt from the file's header.
    static ImportPlan rematched(ImportPlan plan, const CsvFile& file);

    std::vector<Loaded> loaded() const;
    const std::string& table() const;
    std::optional<std::string> problem() const;
    std::expected<std::vector<std::string>, std::string> create_statements() const;
};

// The outcome of checking every row. The good rows' values aren't kept:
// they are made again from the file a batch at a time when loaded.
struct Checked {
    std::vector<std::uint64_t> lines;   // the file line of each good row
    std::vector<std::string> messages;  // the first five
    std::uint64_t bad_rows = 0;
    // The records with fewer values than the header, whether they are
    // filled or counted among the bad rows, and the first five of them.
    std::uint64_t short_rows = 0;
    std::vector<std::string> short_messages;
    // The values of the good rows the engine rounds to their column's
    // declared scale (every engine here but SQLite, which keeps them).
    std::uint64_t rounded = 0;
    // A problem of the header, which names every column: no row can go in
    // until the file is mended, so it isn't among the rows to skip.
    std::optional<std::string> header_problem;
    // The zoned times of the good rows written in UTC (in_utc), and the
    // first one's line.
    std::uint64_t in_utc = 0;
    std::uint64_t in_utc_line = 0;
    // The good row whose values take the most bytes, and its line.
    std::size_t widest_bytes = 0;
    std::uint64_t widest_line = 0;
};

// Every row of the file checked against the plan.
Checked check(const ImportPlan& plan, const CsvFile& file);
// The SQL literals of the rows without problems, in file order.
std::vector<std::vector<std::string>> literal_rows(const ImportPlan& plan, const CsvFile& file);
// The rows without problems read again from the file's text and checked
// again, a batch at a time: the cells load_stream takes.
db::RowSource good_rows(const ImportPlan& plan, const CsvFile& file);

// The row check made as the rows load, each record read and checked once:
// what it found, read once the load has ended.
struct LoadCheck {
    // A row with problems fails the load (rolled back whole), after every
    // row has been checked so that the failure tells them all.
    bool refuse = true;
    // MySQL and MariaDB: the server's max_allowed_packet, read before the
    // rows go; a good row whose values can't fit in one message fails the
    // load. 0: no limit.
    std::uint64_t packet = 0;
    bool packet_limited = false;  // the limit is to be read
    Checked found;                // its lines aren't kept
};
// The rows of the file checked as they are read, a batch at a time: the
// good ones' cells, the others counted and told in `check`.
db::RowSource checked_rows(const ImportPlan& plan, const CsvFile& file, std::shared_ptr<LoadCheck> check);
// Whether every record of the file passes the row check as read (none
// written otherwise), checked on a few threads when called.
std::function<bool()> rows_load_as_read(const ImportPlan& plan, const CsvFile& file);
// The message of a row check that found rows with problems.
std::string problem_rows_message(const Checked& c, bool with_messages);
// The problems of the lines that hold no data row (the header's), into `out`.
void line_problems(const ImportPlan& plan, const CsvFile& file, Checked& out);
// The file lines of the imported rows that hold the key a failure names (a
// duplicate key as PostgreSQL, MySQL and DuckDB word it); none when the
// text names no row or no imported row holds it.
std::vector<std::uint64_t> lines_of_key(const ImportPlan& plan, const CsvFile& file, std::string_view failure);
// The file line of the imported row a failure names by its place in the
// load (MySQL's "at row N", PostgreSQL's COPY line); none when it names none.
std::optional<std::uint64_t> line_of_named_row(const ImportPlan& plan, const CsvFile& file, std::string_view failure);
// The file lines of the imported rows that hold the value a failure names
// without its row (DuckDB's failed conversions).
std::vector<std::uint64_t> lines_of_value(const ImportPlan& plan, const CsvFile& file, std::string_view failure);
// The failure text, with the file line of the row it names, or the file
// lines that hold its key or the value it names.
std::string naming_lines(const ImportPlan& plan, const CsvFile& file, std::string failure);
// The file parsed again with changed reading options and the plan rematched
// to it (the options copied in). Reads every row: run it off the UI thread.
ImportPlan reparsed(CsvFile& file, ImportPlan plan, const ImportOptions& options);

// The file for the engine's own reader (DuckDB's read_csv), when every
// record loads and the reader would read them as the import does.
std::optional<db::CsvLoad> file_load(const ImportPlan& plan, const CsvFile& file, const Checked& checked);
// The same before the rows are checked: the row check runs beside the
// engine's reader, which commits only when every record loads as read.
std::optional<db::CsvLoad> file_load_beside(const ImportPlan& plan, const CsvFile& file);

// ---- The job ----

struct Cleanup {
    std::size_t creates = 0;  // leading CREATE statements
    std::string drop;         // removes the new table again
};

// The row whose values take the most bytes: its size and file line.
struct WidestRow {
    std::size_t bytes = 0;
    std::uint64_t line = 0;
};

struct ImportSteps {
    std::vector<std::string> statements;  // CREATE statements, then the INSERTs
    // The rows, where the engine takes them in bulk (then no INSERTs
    // above), read from the file as they load.
    std::optional<db::RowStream> stream;
    // Where the stream checks the rows as they load (no check was made
    // before): what it finds.
    std::shared_ptr<LoadCheck> check;
    // The same rows as the file itself, where the engine's own reader can
    // take it; the stream is the way when it can't.
    std::optional<db::CsvLoad> file;
    std::optional<Cleanup> cleanup;
    std::uint64_t rows = 0;
    // MySQL and MariaDB, existing table: reads its storage engine, which
    // decides whether a failed load leaves rows behind.
    std::optional<std::string> engine_query;
    // MySQL and MariaDB: checked against the server's max_allowed_packet
    // before anything runs.
    std::optional<WidestRow> widest;
    // True when the file was written since it was read, so that its rows
    // are no longer the ones checked: the load then keeps nothing.
    std::function<bool()> file_changed;

    // The steps progress counts to: statements and batches of rows.
    std::size_t count() const;
};

// The text a failed load names when the file changed under it.
inline constexpr std::string_view kFileChanged =
    "The file was changed while it was imported, so its rows were no longer the ones checked; nothing of it "
    "was kept. Open it again to import what it holds now.";

namespace failure {
// Nothing stays imported.
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
// The new table couldn't be dropped after the load failed.
struct TableLeft {
    std::string message;
    bool operator==(const TableLeft&) const = default;
};
// The table's engine can't roll back: rows before the failure stayed.
struct RowsKept {
    std::string message;
    bool operator==(const RowsKept&) const = default;
};
}  // namespace failure
using ImportFailure = std::variant<failure::Failed, failure::TableLeft, failure::RowsKept>;

using Progress = std::shared_ptr<std::atomic<std::uint64_t>>;

// Runs the steps on a pooled "edit" session of the connection.
asio::awaitable<std::expected<void, ImportFailure>> run(config::ConnectionConfig config, std::string database,
                                                        db::Pool pool, ImportSteps steps, Progress progress);

// ---- The window's record ----

struct Running {
    Progress done;
    std::size_t statements = 0;
    std::uint64_t rows = 0;
};

namespace act {
struct Cancel {};
struct Import {};
}  // namespace act
using ImportAction = std::variant<act::Cancel, act::Import>;

// The window's own state (file panel, the file being read), kept apart so
// that the model builds without the toolkit.
struct ImportWindowState;

struct ImportDialog {
    std::string connection_id, database, schema;
    std::optional<db::DbObject> chosen_table;  // absent: a new table
    std::optional<CsvFile> file;
    std::optional<ImportPlan> plan;
    std::optional<std::pair<ImportPlan, Checked>> check;  // the plan the check was made for
    std::optional<std::string> error;
    ImportOptions options;
    std::optional<Running> running;
    bool pick_on_open = true;
    Dialect dialect;

    // A file opened and its plan built: the plan's options become the
    // window's; no cached check and no error.
    void use(CsvFile opened, ImportPlan built);
    // The same with the plan built here, into the chosen table when its
    // details are given, with the detected separator.
    void use_file(CsvFile opened, const db::RelationDetails* details);
    // A reading option changed: reparsed with the window's options.
    void reread();
    // The check of every row, cached while the plan's target and reading
    // options stay the same; none without a file or plan.
    const Checked* checked();
    std::expected<ImportSteps, std::string> steps();
    // The steps whose stream checks the rows as they load.
    std::expected<ImportSteps, std::string> steps_checked_beside();
    std::string table_name() const;
    bool is_for(std::string_view conn, const std::optional<db::ObjId>& table) const;

    // ---- The window (import_ui.cpp) ----
    std::shared_ptr<ImportWindowState> window;
    struct Shown {
        std::optional<ImportAction> action;
        bool focused = false;
    };
    // One frame of the "import_data" window; closing it answers Cancel.
    // `details`: the chosen table's, once loaded.
    Shown show(std::vector<menu::Command>& edits, const db::RelationDetails* details);
    std::optional<ImportAction> contents(const db::RelationDetails* details);
    std::string title() const;
    // Opens the file panel; the chosen file is read on the blocking pool.
    void pick_file();
    // Reads and parses `path` off this thread; its result lands in a later frame.
    void read_file(std::filesystem::path path, const db::RelationDetails* details);
    // True while a file is being read or parsed again.
    bool reading() const;
    // Takes a finished read or parse into the window; true when one landed.
    bool take_read();
};

}  // namespace import
