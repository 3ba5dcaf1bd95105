// Made rows for the engine's bulk path (db::load_rows) instead of INSERT
// statements.
#pragma once
#include <optional>
#include <vector>

#include "db/load_rows.h"
#include "mock_data_plan.h"

namespace mock_data {

// The rows as literals for load_rows, when the plan's engine has a bulk
// path and every value is a plain literal; otherwise nothing, and they go
// in as insert_statements.
std::optional<db::RowLoad> bulk_load(const Plan& plan, const std::vector<GeneratedRow>& rows);

}  // namespace mock_data
