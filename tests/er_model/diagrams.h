// Synthetic diagrams for the layout and routing tests, measured with a fixed
// advance of 7 units a byte.
#pragma once
#include <string>
#include <vector>

#include "er.h"

namespace er_test {

inline float measure(std::string_view s) { return 7.0f * static_cast<float>(s.size()); }

struct Link {
    std::size_t from, to;
    std::string column = "id";
};

// Each table gets `rows` integer columns: id, c1, c2, …
inline er::Diagram diagram(const std::vector<std::string>& names, const std::vector<Link>& links, int rows = 1) {
    er::Diagram d;
    for (const auto& n : names) {
        er::Table t{.schema = "s", .name = n};
        for (int k = 0; k < rows; ++k) t.columns.push_back({k == 0 ? "id" : "c" + std::to_string(k), "int", k == 0, false});
        d.tables.push_back(std::move(t));
    }
    for (const auto& l : links) d.relations.push_back({"fk", {l.column}, {"id"}, l.from, l.to});
    return d;
}

// A coordinate without trailing zeros.
inline std::string num(float v) {
    std::string s = std::to_string(v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// "name x,y wxh" for every box, in table order.
inline std::string boxes(const er::Diagram& d) {
    std::string out;
    for (const auto& t : d.tables)
        out += (out.empty() ? "" : " ") + t.name + " " + num(t.pos.x) + "," + num(t.pos.y) + " " + num(t.size.x) + "x" +
               num(t.size.y);
    return out;
}

inline std::string points(const er::Route& r) {
    std::string out;
    for (const auto& p : r.points) out += (out.empty() ? "" : " ") + num(p.x) + "," + num(p.y);
    return out + " [" + num(r.start_side) + num(r.end_side) + "]";
}

}  // namespace er_test
