// Fuzzes reading CHECK expressions and narrowing number columns by the rules
// found: nothing may crash, every piece must come from the input, and the
// settings written must be finite numbers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dialect.h"
#include "mock_data.h"

namespace {

void inside(std::string_view piece, std::string_view whole) {
    if (!piece.empty() && (piece.data() < whole.data() || piece.data() + piece.size() > whole.data() + whole.size()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    inside(mock_data::strip_parens(text), text);
    for (std::string_view sep : {",", "and", "or"})
        for (auto piece : mock_data::split_top(text, sep)) inside(piece, text);
    for (auto item : mock_data::list_values(text)) inside(item, text);

    for (const auto& [column, rule] : mock_data::check_rules(text)) {
        if (column.empty()) std::abort();
        for (auto cls : {mock_data::Class::Integer, mock_data::Class::OtherNumber}) {
            mock_data::ColumnPlan col;
            col.class_ = cls;
            col.gen = mock_data::Gen::Words;
            col.narrow(rule);
            if (col.gen != mock_data::Gen::Integer && col.gen != mock_data::Gen::Decimal) continue;
            if (!col.from.empty() && !reads_as_finite(col.from)) std::abort();
            if (!col.to.empty() && !reads_as_finite(col.to)) std::abort();
        }
    }
    return 0;
}
