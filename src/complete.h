// The completion catalog: the schemas, tables and columns of one connection
// and database that completion and the editor's inspections look names up in.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "dialect.h"

namespace complete {

struct Table {
    std::string schema;
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;  // name, type text, in column order
    char kind = 'r';  // 'v' view, 'm' materialized view, anything else a table

    bool operator==(const Table&) const = default;
};

struct Catalog {
    std::vector<std::string> schemas;
    std::vector<std::string> search_path;  // tried in order for unqualified names
    std::vector<Table> tables;
    Dialect dialect;
};

}  // namespace complete
