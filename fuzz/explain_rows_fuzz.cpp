// Fuzzes the plan-row readers (SQLite, Oracle, Snowflake) and the joining
// of rows into trees. The input is a table: the first line names the
// columns, each further line is a row, cells are split at tabs and a cell
// reading \N is NULL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"

namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lines = split(text, '\n');
    db::ResultSet rs;
    for (auto c : split(lines[0], '\t')) rs.columns.emplace_back(c);
    rs.rows = db::Rows(rs.columns.size());
    for (std::size_t l = 1; l < lines.size(); ++l) {
        auto cells = split(lines[l], '\t');
        rs.rows.begin_row();
        for (std::size_t c = 0; c < rs.columns.size(); ++c) {
            if (c >= cells.size() || cells[c] == "\\N") rs.rows.add_null();
            else rs.rows.add_cell(cells[c]);
        }
    }
    for (Dialect d : {Dialect::Sqlite, Dialect::Oracle, Dialect::Snowflake}) {
        auto plan = explain::parse(d, rs, false);
        if (!plan) continue;
        // Each row is placed at most once, cycles or not.
        if (plan->roots.empty() || plan->all().size() > rs.row_count()) std::abort();
    }
    return 0;
}
