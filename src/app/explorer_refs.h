// The values the object menu hands to the tools it opens: a table picked
// for the compare tools. Pure data and text; no drawing.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/catalog.h"
#include "dialect.h"

namespace app::later {

// A table on a connection, as the compare tools name it.
struct TableRef {
    std::string connection, database, schema;
    db::DbObject object;
    std::string title;

    // Same connection, database and object identity; the title is not compared.
    static bool same(const TableRef& a, const TableRef& b);
};

}  // namespace app::later

namespace app::explorer {

// The two tables to compare: the one other pick on the left, the clicked
// table on the right; otherwise why not.
std::expected<std::pair<later::TableRef, later::TableRef>, std::string> compare_pair(
    const std::vector<std::shared_ptr<later::TableRef>>& picks, const later::TableRef& clicked);

}  // namespace app::explorer
