// Edits of a design as the designer window makes them.
#pragma once
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "table_designer.h"

namespace ddl_edit {

inline table_designer::Col& col(table_designer::Design& d, std::string_view name) {
    auto it = std::ranges::find_if(d.columns, [&](const table_designer::Col& c) { return c.name == name; });
    if (it == d.columns.end()) throw std::runtime_error("no column " + std::string(name));
    return *it;
}

// Renames a column and, as the designer does, its entries in keys and indexes.
inline void rename(table_designer::Design& d, std::string_view from, std::string to) {
    for (auto& k : d.keys) std::ranges::replace(k.def.columns, std::string(from), to);
    for (auto& i : d.indexes) std::ranges::replace(i.def.columns, std::string(from), to);
    col(d, from).name = std::move(to);
}

}  // namespace ddl_edit
