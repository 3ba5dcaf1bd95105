// The file itself for the engine's own reader, where that reader reads it
// as the import does: the rows then needn't be sent from here.
#include <algorithm>

#include "import.h"
#include "import_threads.h"
#include "strutil.h"

namespace import {
namespace {

// Whether some value may begin or end with white space the import trims
// off: a space, tab, vertical tab or form feed next to a separator, a quote,
// a line break or an end of the text. Only then does the reader trim too,
// which costs it much of its speed.
bool edge_spaces(std::string_view text, char separator) {
    auto edge = [&](std::size_t i) {
        if (i >= text.size()) return true;
        const char c = text[i];
        return c == separator || c == '"' || c == '\n' || c == '\r';
    };
    for (char space : {' ', '\t', '\v', '\f'}) {
        if (space == separator) continue;
        for (std::size_t at = text.find(space); at != std::string_view::npos; at = text.find(space, at + 1))
            if (at == 0 || edge(at - 1) || edge(at + 1)) return true;
    }
    return false;
}

// Whether every quote stands where the reader and the import read it
// alike: opening a value right at its start (after a separator or a line
// break), doubled inside it, closing it right before a separator, a line
// break or the end, or in the middle of an unquoted value, where both keep
// it as a character. The reader takes a quote after blanks at a value's
// start for an opening one and drops blanks after a closing one, where the
// import keeps them as characters of the value.
bool plain_quotes(std::string_view text, char separator) {
    auto boundary = [&](std::size_t i) {
        if (i >= text.size()) return true;
        const char c = text[i];
        return c == separator || c == '\n' || c == '\r';
    };
    auto blank = [&](char c) { return c != separator && (c == ' ' || c == '\t' || c == '\v' || c == '\f'); };
    for (std::size_t at = text.find('"'); at != std::string_view::npos;) {
        if (at != 0 && !boundary(at - 1)) {
            // Within an unquoted value: only blanks before it make it differ.
            std::size_t from = at;
            while (from > 0 && blank(text[from - 1])) --from;
            if (from == 0 || boundary(from - 1)) return false;
            at = text.find('"', at + 1);
            continue;
        }
        // Inside the quoted value: doubled quotes, then the closing one.
        std::size_t close = at + 1;
        for (;; close += 2) {
            close = text.find('"', close);
            if (close == std::string_view::npos) return false;
            if (close + 1 >= text.size() || text[close + 1] != '"') break;
        }
        if (!boundary(close + 1)) return false;
        at = text.find('"', close + 1);
    }
    return true;
}

// The file columns holding some value that trimming changes, from the
// records as the import reads them.
// The records in parts on a few threads, as the row check reads them.
std::vector<bool> trimmed_columns(const CsvFile& file) {
    const std::size_t width = file.header.size(), n = file.rows.size();
    // The parse noted them as it guessed at the values.
    if (file.guesses) {
        std::vector<bool> out(width, false);
        for (std::size_t k = 0; k < width && k < file.guesses->size(); ++k) out[k] = (*file.guesses)[k].untrimmed;
        return out;
    }
    const std::size_t count = std::min<std::size_t>(kMostParts, n / 10000 + 1);
    std::vector<std::vector<bool>> parts(count);
    on_threads(count, [&](std::size_t p) {
        std::vector<bool> out(width, false);
        const std::size_t end = n * (p + 1) / count;
        RecordReader r = file.reader(n * p / count);
        for (std::size_t i = n * p / count; i < end && r.next(); ++i) {
            const auto values = r.values();
            for (std::size_t k = 0; k < values.size() && k < width; ++k)
                if (!out[k] && strutil::trim(values[k]).size() != values[k].size()) out[k] = true;
        }
        parts[p] = std::move(out);
    });
    std::vector<bool> out(width, false);
    for (const auto& part : parts)
        for (std::size_t k = 0; k < width; ++k) out[k] = out[k] || part[k];
    return out;
}

}  // namespace

namespace {

// `every_row`: the check lets every record through as read; `padded`: short
// records are filled.
std::optional<db::CsvLoad> load_of(const ImportPlan& plan, const CsvFile& file, bool every_row, bool padded) {
    // Every record goes in as it stands: no problem anywhere, no row left
    // out, no value written otherwise, and the text is the file's own bytes:
    // the file itself, mapped, which the reader reads by its descriptor.
    if (plan.dialect != Dialect::DuckDb || file.text.fd() < 0 || file.rows.empty() || file.encoding != "UTF-8" ||
        !every_row || !file.problems.empty())
        return std::nullopt;
    const std::string_view text = file.text;
    if (file.quotes && !plain_quotes(text, file.separator)) return std::nullopt;
    db::CsvLoad load{.text = file.text.share(),
                     .fd = file.text.fd(),
                     .changed = file.text.change_check(),
                     .separator = file.separator,
                     .header = plan.options.header,
                     .width = file.header.size(),
                     .trim = plan.options.trim,
                     .empty_is_null = plan.options.empty_is_null,
                     .null_padding = padded,
                     .rows = file.rows.size(),
                     .schema = plan.schema,
                     .table = plan.table()};
    for (const Loaded& l : plan.loaded()) {
        load.columns.push_back(l.name);
        load.values.push_back({l.position, mock_data::class_of(l.type) == mock_data::Class::Boolean});
    }
    // A record over several lines (or blank lines between records) takes the
    // reader's slower, single-threaded way through the file.
    const std::uint64_t first = plan.options.header ? 2 : 1;
    load.multi_line = file.rows.front().line != first;
    for (std::size_t i = 1; i < file.rows.size() && !load.multi_line; ++i)
        load.multi_line = file.rows[i].line != file.rows[i - 1].line + 1;
    const std::size_t end = text.find_first_of("\r\n", file.rows.back().offset);
    if (end != std::string_view::npos && text.find_first_not_of("\r\n", end) != std::string_view::npos)
        load.multi_line = true;
    // Values over several lines may hold line breaks at their ends. The
    // parse's guesses tell the columns with a value to trim; without them
    // the text is searched for white space where a value may end.
    if (!file.guesses) load.trim = load.trim && (load.multi_line || edge_spaces(text, file.separator));
    if (load.trim) {
        const std::vector<bool> trimmed = trimmed_columns(file);
        for (db::CsvColumn& v : load.values) v.trim = v.position < trimmed.size() && trimmed[v.position];
    }
    if (!db::readable_as_is(load)) return std::nullopt;
    return load;
}

}  // namespace

std::optional<db::CsvLoad> file_load(const ImportPlan& plan, const CsvFile& file, const Checked& checked) {
    return load_of(plan, file,
                   checked.bad_rows == 0 && checked.lines.size() == file.rows.size() && checked.in_utc == 0,
                   checked.short_rows > 0);
}

std::optional<db::CsvLoad> file_load_beside(const ImportPlan& plan, const CsvFile& file) {
    // Short records are filled only when asked; else the check refuses them.
    auto load = load_of(plan, file, true, plan.fill_short_rows);
    if (load) load->beside = rows_load_as_read(plan, file);
    return load;
}

}  // namespace import
