// The compare pair.
#include "app/explorer_refs.h"

#include "config.h"

namespace app::later {

bool TableRef::same(const TableRef& a, const TableRef& b) {
    return a.connection == b.connection && a.database == b.database && a.object.id() == b.object.id();
}

}  // namespace app::later

namespace app::explorer {

std::expected<std::pair<later::TableRef, later::TableRef>, std::string> compare_pair(
    const std::vector<std::shared_ptr<later::TableRef>>& picks, const later::TableRef& clicked) {
    std::vector<const later::TableRef*> others;
    for (auto& p : picks)
        if (p && !later::TableRef::same(*p, clicked)) others.push_back(p.get());
    if (others.size() == 1) return std::pair{*others.front(), clicked};
    if (others.empty()) return std::unexpected("Ctrl-click a second table in the explorer to compare it with this one");
    return std::unexpected(std::to_string(others.size() + 1) + " tables are selected: Ctrl-click to leave just two");
}

}  // namespace app::explorer
