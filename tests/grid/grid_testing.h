// Small results for the grid's tests: one table "t" keyed by column 0.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/result.h"

namespace grid_testing {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

inline db::ResultSet result(std::vector<std::string> columns, const std::vector<Row>& rows,
                            Dialect dialect = Dialect::Postgres) {
    db::ResultSet r;
    r.columns = std::move(columns);
    // Sizes come from r.columns because the parameter has been moved from by now and its own size
    // can no longer be relied on.
    r.kinds.assign(r.columns.size(), db::ValueKind::Text);
    r.rows = db::Rows(r.columns.size());
    for (auto& row : rows) r.rows.push_row(row);
    r.dialect = dialect;
    return r;
}

// Every column writes to its own name in `table`, keyed by the listed columns.
inline void editable(db::ResultSet& r, std::string table = "public.t", std::vector<std::size_t> key = {0}) {
    for (std::size_t c = 0; c < r.columns.size(); ++c) {
        auto t = std::make_shared<db::EditTarget>();
        t->table = table;
        t->column = r.dialect.quote_ident(r.columns[c]);
        for (std::size_t k : key) t->key.emplace_back(r.dialect.quote_ident(r.columns[k]), k);
        // Entries are appended, one per column, so r.edit must be empty on entry for its indexes
        // to match the columns.
        r.edit.push_back(std::shared_ptr<const db::EditTarget>(std::move(t)));
    }
    // The inverse of `key`: with key {2, 0} column 2 gets 0, column 0 gets 1 and the others stay
    // empty.
    r.key_positions.assign(r.columns.size(), std::nullopt);
    for (std::size_t i = 0; i < key.size(); ++i) r.key_positions[key[i]] = static_cast<std::uint32_t>(i);
}

// `order` lists result rows, as the grid's row_order does, so the cells come back in display
// order; NULL stays distinct from empty text.
inline std::vector<Cell> column(const db::ResultSet& r, std::size_t c, const std::vector<std::size_t>& order) {
    std::vector<Cell> out;
    for (std::size_t row : order) {
        auto v = r.cell(row, c);
        out.push_back(v ? Cell(std::string(*v)) : std::nullopt);
    }
    return out;
}

}  // namespace grid_testing
