#include "mock_data_plan_load.h"

namespace mock_data {

std::optional<db::RowLoad> bulk_load(const Plan& plan, const std::vector<GeneratedRow>& rows) {
    if (!db::has_bulk_path(plan.dialect)) return std::nullopt;
    db::RowLoad load{plan.schema, plan.table, {}, {}};
    const auto written = plan.filled();
    for (std::size_t i : written) load.columns.push_back(plan.columns[i].name);
    load.rows.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        cells.reserve(written.size());
        for (std::size_t i : written) cells.push_back(row[i].sql(plan.dialect));
        load.rows.push_back(std::move(cells));
    }
    if (!db::loadable(load.rows)) return std::nullopt;
    return load;
}

}  // namespace mock_data
