#pragma once
// A result of text cells for the chart tests.
#include <optional>
#include <string>
#include <vector>

#include "db/result.h"

namespace chart_test {

using Cells = std::vector<std::optional<std::string>>;

inline db::ResultSet result(std::vector<std::string> columns, std::vector<db::ValueKind> kinds,
                            std::vector<Cells> rows) {
    db::ResultSet rs;
    rs.rows = db::Rows(columns.size());
    rs.columns = std::move(columns);
    rs.kinds = std::move(kinds);
    for (auto& r : rows) rs.rows.push_row(r);
    return rs;
}

}  // namespace chart_test
