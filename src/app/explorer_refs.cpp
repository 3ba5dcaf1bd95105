// The compare pair.
#include "app/explorer_refs.h"

namespace app::explorer {

// The clicked table may or may not be among the picks; the result is the same, since it is left
// out of the count and added back as the right-hand side.
std::expected<std::pair<compare::TableRef, compare::TableRef>, std::string> compare_pair(
    const std::vector<std::shared_ptr<compare::TableRef>>& picks, const compare::TableRef& clicked) {
    std::vector<const compare::TableRef*> others;
    for (auto& p : picks)
        if (p && !p->same(clicked)) others.push_back(p.get());
    if (others.size() == 1) return std::pair{*others.front(), clicked};
    if (others.empty()) return std::unexpected("\u2318-click a second table in the explorer to compare it with this one");
    // The added one is the clicked table: two others read as "3 tables are selected".
    return std::unexpected(std::to_string(others.size() + 1) + " tables are selected: \u2318-click to leave just two");
}

}  // namespace app::explorer
