// Fuzzes reading CHECK constants, and the length cut and date reader that
// share their input: a bare constant reads as a number, a cut keeps to its
// length, and a date read is written back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialect.h"
#include "mock_data.h"
#include "mql/lex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view inner = mock_data::strip_parens(text);
    auto lit = mock_data::literal(text);
    bool string_form = inner.starts_with('\'') || inner.starts_with("N'");
    if (lit && !string_form && !reads_as_float(*lit)) std::abort();

    std::uint64_t max = size ? data[0] % 16 : 0;
    std::string cut = mock_data::fit(std::string(text), max, text.substr(0, std::min<std::size_t>(size, 3)));
    if (mql::lex::char_count(cut) > max) std::abort();

    if (auto day = mock_data::parse_date(text)) {
        if (mock_data::parse_date(mock_data::format_date(*day)) != day) std::abort();
    }
    return 0;
}
