// A catalog of 20,000 tables of 20 columns in two schemas, for the
// completion and inspection benchmarks; `column` names column k of table t.
#pragma once
#include <string>

#include "complete.h"

inline complete::Catalog big_catalog(std::string (*column)(int t, int k)) {
    complete::Catalog c;
    c.schemas = {"public", "archive"};
    c.search_path = {"public"};
    c.dialect = Dialect::Postgres;
    c.tables.reserve(20000);
    for (int t = 0; t < 20000; ++t) {
        complete::Table tab{t % 4 ? "public" : "archive", "table_" + std::to_string(t), {}, 'r'};
        for (int k = 0; k < 20; ++k) tab.columns.emplace_back(column(t, k), "integer");
        c.tables.push_back(std::move(tab));
    }
    return c;
}
