// How a result's per-column edit answers read in the editable tests.
#pragma once
#include <string>
#include <vector>

#include "db/result.h"

namespace editable_testing {

// Per column "table column [key@index ...]" or the reason.
inline std::vector<std::string> describe(const db::ResultSet& rs) {
    std::vector<std::string> out;
    for (std::size_t c = 0; c < rs.columns.size(); ++c) {
        auto e = rs.cell_target(0, c);
        if (auto* r = std::get_if<std::string>(&e)) {
            out.push_back(*r);
            continue;
        }
        const auto& t = *std::get<std::shared_ptr<const db::EditTarget>>(e);
        std::string s = t.table + " " + t.column + " [";
        for (const auto& k : t.key) s += k.first + "@" + std::to_string(k.second) + " ";
        out.push_back(s + "]");
    }
    return out;
}

}  // namespace editable_testing
