// The completion catalog of one connection and database: what the catalog
// loaders fill and completion and the inspections read.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "dialect.h"

namespace complete {

struct Table {
    std::string schema;
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;  // name, type text
    char kind = 'r';  // 'v' view, 'm' materialized view, 'f' foreign table, anything else a table

    bool operator==(const Table&) const = default;
};

struct Catalog {
    std::vector<std::string> schemas;
    std::vector<std::string> search_path;
    std::vector<Table> tables;
    Dialect dialect;
};

}  // namespace complete
