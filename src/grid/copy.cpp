// Copying the selection, or every row, as tab- or comma-separated text.
#include "grid/copy.h"

#include <algorithm>

#include "grid/state.h"
#include "platform/clipboard.h"

namespace grid {

namespace {

// One TSV field: a tab or line feed would split the field or the row.
void append_field(std::string& out, std::optional<std::string_view> v) {
    if (!v) return;
    for (char c : *v) out.push_back(c == '\t' || c == '\n' ? ' ' : c);
}

using Edits = std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>>;

// The cells from `anchor` to `cursor` (row and column positions) as text:
// a single cell as it is, more as tab-separated lines.
template <class Rows>
std::optional<std::string> selected_text(const db::ResultSet& result, const Rows& rows, const Edits& edits,
                                         std::optional<Position> anchor, std::optional<Position> cursor,
                                         const std::vector<std::size_t>& columns) {
    if (!anchor || !cursor) return std::nullopt;
    std::size_t r0 = std::min(anchor->first, cursor->first), r1 = std::max(anchor->first, cursor->first);
    std::size_t c0 = std::min(anchor->second, cursor->second), c1 = std::max(anchor->second, cursor->second);
    auto value = [&](std::size_t rp, std::size_t cp) -> std::optional<std::string_view> {
        if (rp >= rows.size() || cp >= columns.size()) return std::nullopt;
        const std::size_t row = rows[rp], col = columns[cp];
        if (auto e = edits.find({row, col}); e != edits.end()) {
            if (!e->second) return std::nullopt;
            return std::string_view(*e->second);
        }
        if (row >= result.row_count() || col >= result.columns.size()) return std::nullopt;
        return result.cell(row, col);
    };
    if (r0 == r1 && c0 == c1) {
        auto v = value(r0, c0);
        return v ? std::string(*v) : std::string();
    }
    std::string out;
    for (std::size_t rp = r0; rp <= r1; ++rp) {
        if (rp > r0) out.push_back('\n');
        for (std::size_t cp = c0; cp <= c1; ++cp) {
            if (cp > c0) out.push_back('\t');
            append_field(out, value(rp, cp));
        }
    }
    return out;
}

// A header line of the column names, then one line per row.
template <class Rows, class Field>
std::string delimited(const db::ResultSet& result, const Rows& rows, const std::vector<std::size_t>& columns,
                      char sep, Field field) {
    std::string out;
    auto line = [&](auto cell, bool header) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out.push_back(sep);
            if (columns[i] < result.columns.size()) field(out, cell(columns[i]), header);
        }
        out.push_back('\n');
    };
    line([&](std::size_t c) { return std::optional<std::string_view>(result.columns[c]); }, true);
    for (std::size_t rp = 0; rp < rows.size(); ++rp) {
        const std::size_t r = rows[rp];
        line([&](std::size_t c) { return r < result.row_count() ? result.cell(r, c) : std::nullopt; }, false);
    }
    return out;
}

template <class Rows>
std::string tsv_of(const db::ResultSet& result, const Rows& rows, const std::vector<std::size_t>& columns) {
    // Column names are written as they are: only cells lose tabs and line feeds.
    return delimited(result, rows, columns, '\t', [](std::string& out, std::optional<std::string_view> v, bool header) {
        if (header && v) out += *v;
        else append_field(out, v);
    });
}

template <class Rows>
std::string csv_of(const db::ResultSet& result, const Rows& rows, const std::vector<std::size_t>& columns) {
    return delimited(result, rows, columns, ',',
                     [](std::string& out, std::optional<std::string_view> v, bool) { out += csv_escape(v); });
}

}  // namespace

std::optional<std::string> GridState::selection_text(const db::ResultSet& result,
                                                     const std::vector<std::size_t>& columns) const {
    return selected_text(result, row_order, edits, anchor, cursor, columns);
}

std::optional<std::string> GridState::copy_text(const db::ResultSet& result, const std::vector<std::size_t>& columns,
                                                CopyFormat format) {
    std::size_t rows = row_order.size();
    if (format == CopyFormat::Selection) {
        if (!anchor || !cursor) return std::nullopt;
        rows = (anchor->first > cursor->first ? anchor->first - cursor->first : cursor->first - anchor->first) + 1;
    }
    if (rows < kBackgroundRows) {
        if (format == CopyFormat::Tsv) return to_tsv(result, row_order, columns);
        if (format == CopyFormat::Csv) return to_csv(result, row_order, columns);
        return selection_text(result, columns);
    }
    // The copies share the result's rows and the row order; the other lists
    // are short.
    auto job = std::make_shared<CopyJob>();
    job->result = result;
    job->rows = shared_order();
    job->anchor = anchor;
    job->cursor = cursor;
    job->edits = edits;
    job->columns = columns;
    job->format = format;
    copying = std::move(job);
    platform::prepare_clipboard();
    return std::nullopt;
}

std::optional<std::string> GridState::take_copied() {
    if (!copying) return std::nullopt;
    if (!copying->started.exchange(true)) copying->run();
    if (!copying->done.load(std::memory_order_acquire)) return std::nullopt;
    std::shared_ptr<CopyJob> job = std::move(copying);
    // Every whole copy has at least a line: an empty text is a job that ran
    // out of memory, and the clipboard keeps what it had.
    if (job->text.empty()) return std::nullopt;
    return std::move(job->text);
}

void CopyJob::work() {
    try {
        if (format == CopyFormat::Tsv) text = tsv_of(result, rows, columns);
        else if (format == CopyFormat::Csv) text = csv_of(result, rows, columns);
        else text = selected_text(result, rows, edits, anchor, cursor, columns).value_or(std::string());
    } catch (...) {
        text.clear();  // never half a copy
    }
    // The shared rows go back as soon as possible.
    result = db::ResultSet();
    rows = {};
}

std::string csv_escape(std::optional<std::string_view> value) {
    if (!value) return {};
    if (value->find_first_of(",\"\r\n") == std::string_view::npos) return std::string(*value);
    std::string out = "\"";
    for (char c : *value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string to_tsv(const db::ResultSet& result, const std::vector<std::size_t>& rows,
                   const std::vector<std::size_t>& columns) {
    return tsv_of(result, rows, columns);
}

std::string to_csv(const db::ResultSet& result, const std::vector<std::size_t>& rows,
                   const std::vector<std::size_t>& columns) {
    return csv_of(result, rows, columns);
}

}  // namespace grid
