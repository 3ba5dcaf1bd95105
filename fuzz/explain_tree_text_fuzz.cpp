// Fuzzes MySQL's tree-text plan reader, alone and through the entry point.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "explain.h"

namespace {

std::size_t count(const std::vector<explain::PlanNode>& nodes) {
    std::size_t n = nodes.size();
    for (const auto& c : nodes) {
        // A measured node always knows how often it ran.
        if ((c.actual_rows || c.actual_ms) && !c.loops) std::abort();
        n += count(c.children);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = explain::parse_tree_text(text);
    std::size_t arrows = 0;
    for (std::size_t at = 0; (at = text.find("-> ", at)) != std::string_view::npos; ++at) ++arrows;
    if (count(tree.roots) > arrows) std::abort();  // never more nodes than lines that open one
    if (tree.execution_ms.has_value() == false) {
        for (const auto& r : tree.roots)
            if (r.actual_ms) std::abort();
    }
    db::ResultSet rs;
    rs.columns = {"EXPLAIN"};
    rs.rows = db::Rows(1);
    rs.rows.push_row({std::optional<std::string_view>(text)});
    auto plan = explain::parse(Dialect::MySql, rs, false);
    if (plan && (plan->roots.empty() || plan->raw != text)) std::abort();
    return 0;
}
