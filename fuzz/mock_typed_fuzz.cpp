// Fuzzes reading typed text for every column class and writing the value in
// every dialect: a number is written bare only when it is a finite number.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dialect.h"
#include "mock_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto cls = static_cast<mock_data::Class>(data[0] % 11);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    mock_data::Value v = mock_data::typed(cls, text);
    if (auto* n = std::get_if<mock_data::Value::Number>(&v.v)) {
        if (n->text != text || !reads_as_finite(text)) std::abort();
    }
    for (int d = 0; d <= Dialect::Mongo; ++d) (void)v.sql(static_cast<Dialect::Value>(d));
    if (!std::holds_alternative<mock_data::Value::Null>(v.v) && !std::holds_alternative<mock_data::Value::Bool>(v.v) &&
        v.display() != text)
        std::abort();
    return 0;
}
