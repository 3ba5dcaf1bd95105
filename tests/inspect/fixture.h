// A small catalog and a text form of an analysis for the inspection tests.
#pragma once
#include <string>
#include <string_view>

#include "inspect/inspect.h"

namespace inspect_test {

// public: t(a, b), orders(id, customer_id, total), customers(id, name),
// "My Table"("Mixed Case", "select"); app: items(id, label); the search path
// is public.
inline complete::Catalog catalog(Dialect d = Dialect::Postgres) {
    complete::Catalog c;
    c.dialect = d;
    c.schemas = {"public", "app"};
    c.search_path = {"public"};
    auto table = [&](std::string schema, std::string name, std::vector<std::string> cols) {
        complete::Table t{std::move(schema), std::move(name), {}, 'r'};
        for (auto& x : cols) t.columns.push_back({x, "int"});
        c.tables.push_back(std::move(t));
    };
    table("public", "t", {"a", "b"});
    table("public", "orders", {"id", "customer_id", "total"});
    table("public", "customers", {"id", "name"});
    table("public", "My Table", {"Mixed Case", "select"});
    table("app", "items", {"id", "label"});
    return c;
}

// Each problem as "text at its range|message", one a line.
inline std::string problems(std::string_view text, const inspect::Analysis& a) {
    std::string out;
    for (const auto& p : a.problems) {
        if (!out.empty()) out += "\n";
        out += std::string(text.substr(p.range.first, p.range.second - p.range.first)) + "|" + p.message;
    }
    return out;
}

}  // namespace inspect_test
