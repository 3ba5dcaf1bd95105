// The pair of tables the object menu hands to the compare tools. Pure data
// and text; no drawing.
#pragma once
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compare.h"

namespace app::explorer {

// The two tables to compare: the one other pick on the left, the clicked
// table on the right; otherwise why not.
std::expected<std::pair<compare::TableRef, compare::TableRef>, std::string> compare_pair(
    const std::vector<std::shared_ptr<compare::TableRef>>& picks, const compare::TableRef& clicked);

}  // namespace app::explorer
