// Fuzzes the showplan XML reader, alone and through the entry point.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "explain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = explain::parse_showplan(text);
    if (!read && !read.error().starts_with("Couldn't read the plan: ")) std::abort();
    std::string cell = "<ShowPlanXML>" + std::string(text) + "</ShowPlanXML>";
    db::ResultSet rs;
    rs.columns = {"plan"};
    rs.rows = db::Rows(1);
    rs.rows.push_row({std::optional<std::string_view>(cell)});
    auto plan = explain::parse(Dialect::MsSql, rs, false);
    if (plan) {
        if (plan->roots.empty()) std::abort();
        for (const auto* n : plan->all()) (void)plan->share(*n);
    }
    return 0;
}
