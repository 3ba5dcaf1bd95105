// The check of every row against the plan, and the rows it lets through:
// as literals for INSERT statements, or read again from the file's text a
// batch at a time for the engines that take rows in bulk, so that no more
// than a batch of them is ever held.
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <set>

#include "complete.h"
#include "import.h"
#include "import_threads.h"
#include "strutil.h"

namespace import {
namespace {

std::string line_message(std::uint64_t line, std::string_view text) {
    return "Line " + std::to_string(line) + ": " + std::string(text);
}

std::string width_message(std::uint64_t line, std::size_t values, std::size_t width) {
    return line_message(line, std::to_string(values) + " values where the file has " + std::to_string(width) +
                                  " columns");
}

std::string cell_message(std::uint64_t line, std::string_view column, std::string_view text) {
    return "Line " + std::to_string(line) + ", " + std::string(column) + ": " + std::string(text);
}

// What checking a row needs of the plan, worked out once.
struct Rules {
    std::vector<Loaded> cols;
    std::vector<mock_data::Class> classes;
    std::vector<ColumnCheck> checks;  // per loaded column
    ImportOptions options;
    Dialect dialect;
    std::size_t width = 0;  // the names the file's header has
    bool fill_short = false;
    bool nuls = true;  // the text may hold a NUL
    // The file's problems, where some come from its decoding rather than
    // from the records the reader sees again.
    std::vector<Problem> decoding;
    // Per loaded column, the declared scale the engine rounds values to.
    std::vector<std::optional<std::uint32_t>> scales;

    Rules(const ImportPlan& plan, const CsvFile& file)
        : cols(plan.loaded()), options(plan.options), dialect(plan.dialect), width(file.header.size()),
          fill_short(plan.fill_short_rows), nuls(file.nuls) {
        for (const Loaded& c : cols) {
            classes.push_back(mock_data::class_of(c.type));
            checks.emplace_back(classes.back(), c.type, dialect);
            auto& scale = scales.emplace_back();
            if (classes.back() == mock_data::Class::OtherNumber && dialect != Dialect::Sqlite)
                scale = mock_data::precision_scale(strutil::ascii_lower(c.type)).second;
        }
        if (!file.undecodable.empty()) decoding = file.problems;
    }
    // The problem of the record on `line`: the reader's, else the decoding's.
    std::optional<std::string_view> problem(std::uint64_t line, std::optional<std::string_view> read) const {
        if (read || decoding.empty()) return read;
        auto it = std::ranges::lower_bound(decoding, line, {}, &Problem::line);
        if (it != decoding.end() && it->line == line) return it->text;
        return std::nullopt;
    }
};

// A checked row's size in bytes, which the widest row and the server's
// message limit go by; numbers past their column's scale add to `rounded`.
std::size_t row_bytes(const Rules& rules, const std::vector<db::Cell>& cells, std::uint64_t& rounded) {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const db::Cell& c = cells[k];
        bytes += c.text.size();
        if (rules.scales[k] && c.kind == db::Cell::Kind::Number && past_scale(c.text, *rules.scales[k])) ++rounded;
    }
    return bytes;
}

// The values of a row written otherwise than the file has them (zoned
// times in UTC), held while the row's cells view them.
struct Rewritten {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> cells;  // each one's cell and size
};

// One data row checked: its messages added to `messages`, or, when it has
// none, true with one cell per loaded column in `cells` (viewing `values`,
// or `rewritten` for the values written otherwise).
bool check_row(const Rules& r, std::uint64_t line, std::span<const std::string_view> values,
               std::optional<std::string_view> problem, std::vector<std::string>& messages,
               std::vector<db::Cell>& cells, Rewritten& rewritten) {
    const std::size_t before = messages.size();
    // A cell per loaded column, each set in its place: a row with a
    // problem is never loaded, so a cell left as it was doesn't matter.
    cells.resize(r.cols.size());
    rewritten.text.clear();
    rewritten.cells.clear();
    if (problem) messages.push_back(line_message(line, *problem));
    // A short record is most often a value broken by a line end, whose
    // rest would land in the wrong columns: filled only when asked.
    if (values.size() > r.width || (values.size() < r.width && !r.fill_short))
        messages.push_back(width_message(line, values.size(), r.width));
    for (std::size_t k = 0; k < r.cols.size(); ++k) {
        std::string_view value;
        if (r.cols[k].position < values.size()) value = values[r.cols[k].position];
        if (r.options.trim && strutil::has_edge_space(value)) value = strutil::trim(value);
        // The engines' clients end the statement's text at a NUL.
        if (r.nuls && std::ranges::find(value, '\0') != value.end()) {
            messages.push_back(cell_message(line, r.cols[k].name, "holds the character U+0000"));
            continue;
        }
        if (value.empty() && r.options.empty_is_null) {
            if (r.cols[k].required) messages.push_back(cell_message(line, r.cols[k].name, "can't be empty"));
            else cells[k] = db::Cell{};
            continue;
        }
        auto cell = cell_of(value, r.classes[k], r.dialect);
        if (!cell) messages.push_back(cell_message(line, r.cols[k].name, cell.error()));
        else if (auto why = r.checks[k].changed(value))
            messages.push_back(cell_message(line, r.cols[k].name, *why));
        // Only a date and time is ever written in UTC.
        else if (auto utc = r.checks[k].utc(value)) {
            rewritten.cells.emplace_back(k, utc->size());
            rewritten.text += *utc;
            cells[k] = db::Cell{db::Cell::Kind::Text, {}};
        } else cells[k] = *cell;
    }
    std::size_t at = 0;
    for (auto [cell, size] : rewritten.cells) {
        cells[cell].text = std::string_view(rewritten.text).substr(at, size);
        at += size;
    }
    return messages.size() == before;
}

// Calls `good` with the line and cells of every row of the parsed file
// from `from` up to `to` without problems; `bad` with each other row's
// messages.
template <class Good, class Bad, class Short>
void each_row(const Rules& rules, RecordReader r, std::size_t count, Good good, Bad bad, Short shorter) {
    std::vector<std::string> messages;
    std::vector<db::Cell> cells;
    Rewritten rewritten;
    for (std::size_t i = 0; i < count && r.next(); ++i) {
        messages.clear();
        if (r.values().size() < rules.width) shorter(r.line(), r.values().size());
        if (check_row(rules, r.line(), r.values(), rules.problem(r.line(), r.problem()), messages, cells, rewritten))
            good(r.line(), cells, rewritten.cells.size());
        else bad(messages);
    }
}

template <class Good, class Bad, class Short>
void each_row(const Rules& rules, const CsvFile& file, std::size_t from, std::size_t to, Good good, Bad bad,
              Short shorter) {
    each_row(rules, file.reader(from), to - from, good, bad, shorter);
}

// The literals of the good rows, with their lines when asked for.
std::vector<std::vector<std::string>> literals(const ImportPlan& plan, const CsvFile& file,
                                               std::vector<std::uint64_t>* lines) {
    std::vector<std::vector<std::string>> out;
    const Rules rules(plan, file);
    each_row(
        rules, file, 0, file.rows.size(),
        [&](std::uint64_t line, const std::vector<db::Cell>& cells, std::size_t) {
            auto& row = out.emplace_back();
            row.reserve(cells.size());
            for (std::size_t k = 0; k < cells.size(); ++k) {
                if (cells[k].kind == db::Cell::Kind::Null) row.emplace_back("NULL");
                else row.push_back(convert(cells[k].text, rules.classes[k], rules.dialect)->sql(rules.dialect));
            }
            if (lines) lines->push_back(line);
        },
        [](const std::vector<std::string>&) {}, [](std::uint64_t, std::size_t) {});
    return out;
}

// "a, b" split at ", ".
std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(", ", at);
        out.push_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) return out;
        at = comma + 2;
    }
}

// The text between `open` and the first `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close,
                                        std::size_t from = 0) {
    const std::size_t a = text.find(open, from);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string_view::npos) return std::nullopt;
    return text.substr(a + open.size(), b - a - open.size());
}

// The key's (column, value) pairs as the failure names them; a column left
// empty when only the value is named.
std::vector<std::pair<std::string, std::string>> named_key(std::string_view failure) {
    std::vector<std::pair<std::string, std::string>> out;
    // PostgreSQL: Key (a, b)=(1, x) already exists.
    if (auto cols = between(failure, "Key (", ")=(")) {
        const std::size_t at = failure.find(")=(") + 3;
        const std::size_t end = failure.find(") already exists", at);
        if (end == std::string_view::npos) return {};
        auto names = split_list(*cols);
        auto values = split_list(failure.substr(at, end - at));
        if (names.size() != values.size()) return {};
        for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], values[i]);
        return out;
    }
    // DuckDB: Duplicate key "a: 1, b: x" violates …
    if (auto pairs = between(failure, "Duplicate key \"", "\" violates")) {
        for (std::string_view pair : split_list(*pairs)) {
            const std::size_t colon = pair.find(": ");
            if (colon == std::string_view::npos) return {};
            out.emplace_back(pair.substr(0, colon), pair.substr(colon + 2));
        }
        return out;
    }
    // MySQL and MariaDB: Duplicate entry '1' for key 'PRIMARY'
    if (auto value = between(failure, "Duplicate entry '", "' for key")) out.emplace_back("", *value);
    return out;
}

// The value a failure names without its row, in DuckDB's words: "Could
// not convert string '…' to …" (in single or double quotes), "date field
// value out of range: "…"" (and its timestamp and format kin), "Type INT64
// with value … can't be cast …".
std::optional<std::string_view> named_value(std::string_view failure) {
    constexpr std::string_view mark = "Could not convert string ";
    if (const std::size_t at = failure.find(mark); at != std::string_view::npos && at + mark.size() < failure.size()) {
        const char quote = failure[at + mark.size()];
        if (quote != '\'' && quote != '"') return std::nullopt;
        const std::size_t from = at + mark.size() + 1;
        const std::size_t end = failure.rfind(std::string{quote} + " to ");
        if (end == std::string_view::npos || end < from) return std::nullopt;
        return failure.substr(from, end - from);
    }
    for (std::string_view field : {" field value out of range: \"", " field format: \""})
        if (auto value = between(failure, field, "\"")) return value;
    return between(failure, " with value ", " can't be cast");
}

// The imported row, counted from 1, that a failure names: MySQL's and
// MariaDB's "at row N" (of the whole load, as the load path tells it) and
// PostgreSQL's "COPY table, line N" of the rows copied.
std::optional<std::uint64_t> loaded_row(std::string_view failure) {
    auto number_after = [&](std::size_t from) -> std::optional<std::uint64_t> {
        std::size_t end = from;
        while (end < failure.size() && failure[end] >= '0' && failure[end] <= '9') ++end;
        if (end == from || end - from > 18) return std::nullopt;
        return std::stoull(std::string(failure.substr(from, end - from)));
    };
    if (const std::size_t at = failure.find("\nCONTEXT: COPY "); at != std::string_view::npos) {
        const std::size_t line = failure.find(", line ", at);
        const std::size_t end_of_context = failure.find('\n', at + 1);
        if (line != std::string_view::npos && (end_of_context == std::string_view::npos || line < end_of_context))
            return number_after(line + 7);
    }
    constexpr std::string_view mark = " at row ";
    if (const std::size_t at = failure.find(mark); at != std::string_view::npos) return number_after(at + mark.size());
    return std::nullopt;
}

}  // namespace

void line_problems(const ImportPlan& plan, const CsvFile& file, Checked& out) {
    auto add = [&](std::string message) {
        if (out.messages.size() < 5) out.messages.push_back(std::move(message));
    };
    // Problems on lines that hold no data row (the header's); rows are in
    // line order.
    auto data_line = [&](std::uint64_t line) {
        auto it = std::ranges::lower_bound(file.rows, line, {}, &RowAt::line);
        return it != file.rows.end() && it->line == line;
    };
    // Bytes that don't decode in the header leave a column named without
    // them: no row can go in as the file has it.
    const std::size_t first_data = file.rows.empty() ? std::numeric_limits<std::size_t>::max() : file.rows.front().offset;
    const bool header_undecodable = plan.options.header && !file.undecodable.empty() && file.undecodable.front() < first_data;
    for (const auto& p : file.problems)
        if (header_undecodable && !out.header_problem && !data_line(p.line)) {
            out.header_problem = line_message(p.line, p.text) + " in the header; mend the file to import it";
        } else if (!data_line(p.line)) {
            ++out.bad_rows;
            add(line_message(p.line, p.text));
        }
}

std::string problem_rows_message(const Checked& c, bool with_messages) {
    std::string out = std::to_string(c.bad_rows) + " row(s) have problems; fix the file or choose to skip them";
    if (with_messages && !c.messages.empty()) out += "\n";
    for (const std::string& m : with_messages ? c.messages : std::vector<std::string>{}) out += "\n" + m;
    return out;
}

Checked check(const ImportPlan& plan, const CsvFile& file) {
    Checked out;
    line_problems(plan, file, out);
    // The rows in parts on a few threads, joined in file order. A part
    // keeps the messages of its first five bad rows only: by then five
    // messages have been told.
    struct Part {
        std::vector<std::uint64_t> lines;
        std::uint64_t bad = 0;
        std::vector<std::vector<std::string>> first;
        std::size_t widest = 0;
        std::uint64_t widest_line = 0;
        std::uint64_t shorter = 0;
        std::vector<std::string> first_short;
        std::uint64_t rounded = 0;
        std::uint64_t in_utc = 0, in_utc_line = 0;
    };
    const Rules rules(plan, file);
    const std::size_t n = file.rows.size();
    const std::size_t count = std::min<std::size_t>(kMostParts, n / 10000 + 1);
    std::vector<Part> parts(count);
    on_threads(count, [&](std::size_t p) {
        // Filled apart from the other parts, which may share its cache lines.
        Part part;
        part.lines.reserve(n * (p + 1) / count - n * p / count);
        each_row(
            rules, file, n * p / count, n * (p + 1) / count,
            [&](std::uint64_t line, const std::vector<db::Cell>& cells, std::size_t rewritten) {
                part.lines.push_back(line);
                if (rewritten > 0 && part.in_utc == 0) part.in_utc_line = line;
                part.in_utc += rewritten;
                const std::size_t bytes = row_bytes(rules, cells, part.rounded);
                if (bytes > part.widest) {
                    part.widest = bytes;
                    part.widest_line = line;
                }
            },
            [&](std::vector<std::string>& messages) {
                if (part.bad++ < 5) part.first.push_back(std::move(messages));
            },
            [&](std::uint64_t line, std::size_t values) {
                if (part.shorter++ < 5) part.first_short.push_back(width_message(line, values, rules.width));
            });
        parts[p] = std::move(part);
    });
    std::size_t good = 0;
    for (const Part& part : parts) good += part.lines.size();
    out.lines.reserve(good);
    for (Part& part : parts) {
        // Each part's lines freed once taken, so that they are never held twice.
        const auto lines = std::move(part.lines);
        out.lines.insert(out.lines.end(), lines.begin(), lines.end());
        out.bad_rows += part.bad;
        if (part.widest > out.widest_bytes) {
            out.widest_bytes = part.widest;
            out.widest_line = part.widest_line;
        }
        for (auto& messages : part.first)
            if (out.messages.size() < 5)
                for (auto& m : messages) out.messages.push_back(std::move(m));
        out.short_rows += part.shorter;
        out.rounded += part.rounded;
        if (part.in_utc > 0 && out.in_utc == 0) out.in_utc_line = part.in_utc_line;
        out.in_utc += part.in_utc;
        for (auto& m : part.first_short)
            if (out.short_messages.size() < 5) out.short_messages.push_back(std::move(m));
    }
    if (out.messages.size() > 5) out.messages.resize(5);
    return out;
}

std::vector<std::vector<std::string>> literal_rows(const ImportPlan& plan, const CsvFile& file) {
    return literals(plan, file, nullptr);
}

db::RowSource good_rows(const ImportPlan& plan, const CsvFile& file) {
    auto check = std::make_shared<LoadCheck>();
    check->refuse = false;
    return checked_rows(plan, file, std::move(check));
}

db::RowSource checked_rows(const ImportPlan& plan, const CsvFile& file, std::shared_ptr<LoadCheck> check) {
    struct State {
        std::shared_ptr<const std::string_view> text;
        RecordReader reader;
        Rules rules;
        std::shared_ptr<LoadCheck> check;
        std::size_t left;  // data records still to be read
        std::string held;  // the values read into the reader's buffer, one after another
        std::vector<std::pair<std::size_t, std::size_t>> moved;  // their cells and sizes
        std::vector<std::string> messages;
        std::vector<db::Cell> row;
        Rewritten rewritten;
    };
    // The lines that hold no data row are told first, as the check before
    // the load tells them.
    line_problems(plan, file, check->found);
    auto st = std::make_shared<State>(State{file.text.share(), file.reader(0), Rules(plan, file), std::move(check),
                                            file.rows.size(), {}, {}, {}, {}, {}});
    return [st](std::vector<db::Cell>& cells) -> std::expected<std::size_t, std::string> {
        cells.clear();
        st->held.clear();
        st->moved.clear();
        Checked& found = st->check->found;
        const Rules& rules = st->rules;
        const std::string_view text = st->text ? std::string_view(*st->text) : std::string_view();
        auto in_text = [&](std::string_view v) {
            return std::less_equal<>{}(text.data(), v.data()) &&
                   std::less_equal<>{}(v.data() + v.size(), text.data() + text.size());
        };
        std::size_t n = 0;
        while (n < db::kRowsPerStep && st->left > 0 && st->reader.next()) {
            --st->left;
            st->messages.clear();
            const std::uint64_t line = st->reader.line();
            const std::size_t width = st->reader.values().size();
            if (width < rules.width && found.short_rows++ < 5)
                found.short_messages.push_back(width_message(line, width, rules.width));
            if (!check_row(rules, line, st->reader.values(), rules.problem(line, st->reader.problem()), st->messages,
                           st->row, st->rewritten)) {
                if (found.bad_rows++ < 5)
                    for (auto& m : st->messages)
                        if (found.messages.size() < 5) found.messages.push_back(std::move(m));
                continue;
            }
            // Once a row is refused nothing more goes: the rest is only
            // checked, for the failure to tell every problem.
            if (st->check->refuse && found.bad_rows > 0) continue;
            if (!st->rewritten.cells.empty() && found.in_utc == 0) found.in_utc_line = line;
            found.in_utc += st->rewritten.cells.size();
            const std::size_t bytes = row_bytes(rules, st->row, found.rounded);
            if (bytes > found.widest_bytes) {
                found.widest_bytes = bytes;
                found.widest_line = line;
            }
            if (const std::uint64_t most = st->check->packet; most > 0 && bytes + 16 * st->row.size() + 4096 > most)
                return std::unexpected("Line " + std::to_string(line) + ": its values take " + std::to_string(bytes) +
                                       " bytes, more than the server takes in one message (max_allowed_packet is " +
                                       std::to_string(most) + " bytes)");
            // Values that view the file's text stay there; those in the
            // reader's buffer, which holds one record, move to the batch's
            // own and are viewed there once it stops growing.
            for (const db::Cell& c : st->row) {
                const bool has_text = c.kind == db::Cell::Kind::Number || c.kind == db::Cell::Kind::Text;
                if (has_text && !in_text(c.text)) {
                    st->moved.emplace_back(cells.size(), c.text.size());
                    st->held += c.text;
                }
                cells.push_back(c);
            }
            ++n;
        }
        if (n == 0 && st->check->refuse && found.bad_rows > 0) return std::unexpected(problem_rows_message(found, true));
        std::size_t at = 0;
        for (auto [cell, size] : st->moved) {
            cells[cell].text = std::string_view(st->held).substr(at, size);
            at += size;
        }
        return n;
    };
}

std::function<bool()> rows_load_as_read(const ImportPlan& plan, const CsvFile& file) {
    // The records in parts by where each begins, so that the check beside
    // the load needs nothing else of the file.
    struct Part {
        RowAt at;
        std::size_t count = 0;
    };
    const std::size_t n = file.rows.size();
    const std::size_t count = std::min<std::size_t>(kMostParts, n / 10000 + 1);
    std::vector<Part> parts;
    for (std::size_t p = 0; p < count && n > 0; ++p)
        parts.push_back({file.rows[n * p / count], n * (p + 1) / count - n * p / count});
    return [rules = std::make_shared<const Rules>(plan, file), text = file.text.share(), sep = file.separator,
            parts = std::move(parts)] {
        std::atomic<bool> ok{true};
        const std::string_view t = text ? std::string_view(*text) : std::string_view();
        on_threads(parts.size(), [&](std::size_t p) {
            each_row(
                *rules, RecordReader(t, sep, parts[p].at), parts[p].count,
                [&](std::uint64_t, const std::vector<db::Cell>&, std::size_t rewritten) {
                    if (rewritten > 0) ok.store(false);
                },
                [&](const std::vector<std::string>&) { ok.store(false); }, [](std::uint64_t, std::size_t) {});
        });
        return ok.load();
    };
}

std::vector<std::uint64_t> lines_of_key(const ImportPlan& plan, const CsvFile& file, std::string_view failure) {
    const auto key = named_key(failure);
    if (key.empty()) return {};
    const auto cols = plan.loaded();
    std::vector<std::uint64_t> row_lines;
    const auto rows = literals(plan, file, &row_lines);
    auto holds = [&](const std::vector<std::string>& row, std::size_t k, const std::string& value) {
        return k < row.size() && (row[k] == value || row[k] == plan.dialect.string_literal(value));
    };
    // Each named column's place among the imported ones; a value named
    // without its column is looked for in every column, and counts only
    // when one column alone holds it.
    std::vector<std::size_t> places;
    for (const auto& [name, value] : key) {
        if (name.empty()) continue;
        auto it = std::ranges::find_if(
            cols, [&](const Loaded& c) { return complete::lower_utf8(c.name) == complete::lower_utf8(name); });
        if (it == cols.end()) return {};
        places.push_back(static_cast<std::size_t>(it - cols.begin()));
    }
    std::vector<std::uint64_t> lines;
    if (places.empty()) {
        std::set<std::size_t> columns;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t k = 0; k < cols.size(); ++k)
                if (holds(rows[r], k, key[0].second)) {
                    columns.insert(k);
                    lines.push_back(row_lines[r]);
                    break;
                }
        if (columns.size() != 1) return {};
        return lines;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bool all = true;
        for (std::size_t i = 0; i < places.size() && all; ++i) all = holds(rows[r], places[i], key[i].second);
        if (all) lines.push_back(row_lines[r]);
    }
    return lines;
}

std::vector<std::uint64_t> lines_of_value(const ImportPlan& plan, const CsvFile& file, std::string_view failure) {
    const auto value = named_value(failure);
    if (!value) return {};
    std::vector<std::uint64_t> row_lines, lines;
    const auto rows = literals(plan, file, &row_lines);
    const std::string as_text = plan.dialect.string_literal(*value);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (std::ranges::any_of(rows[r], [&](const std::string& v) { return v == *value || v == as_text; }))
            lines.push_back(row_lines[r]);
    return lines;
}

std::optional<std::uint64_t> line_of_named_row(const ImportPlan& plan, const CsvFile& file, std::string_view failure) {
    const auto row = loaded_row(failure);
    if (!row || *row == 0) return std::nullopt;
    const Checked c = check(plan, file);
    if (*row > c.lines.size()) return std::nullopt;
    return c.lines[*row - 1];
}

std::string naming_lines(const ImportPlan& plan, const CsvFile& file, std::string failure) {
    // A key names every line that holds it, where the row names only one.
    const auto lines = lines_of_key(plan, file, failure);
    if (lines.size() == 1) return failure + "\n\nLine " + std::to_string(lines[0]) + " of the file holds this key.";
    if (lines.size() > 1)
        return failure + "\n\nLines " + std::to_string(lines[0]) + " and " + std::to_string(lines[1]) +
               " of the file hold this key.";
    if (auto line = line_of_named_row(plan, file, failure))
        return failure + "\n\nLine " + std::to_string(*line) + " of the file holds this row.";
    const auto holding = lines_of_value(plan, file, failure);
    if (holding.size() == 1) return failure + "\n\nLine " + std::to_string(holding[0]) + " of the file holds this value.";
    if (holding.size() > 1)
        return failure + "\n\nLines " + std::to_string(holding[0]) + " and " + std::to_string(holding[1]) +
               (holding.size() > 2 ? " (and more)" : "") + " of the file hold this value.";
    return failure;
}

}  // namespace import
