// Fuzzes the console-text paths that run on every keystroke: tokens,
// statement ranges, the command reader, problem marks and the formatter.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mql/command.h"
#include "mql/format.h"
#include "mql/lex.h"
#include "mql/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (const auto& t : mql::lex::tokens(text)) {
        if (t.start != at || t.end <= t.start || t.end > text.size()) std::abort();
        at = t.end;
    }
    if (at != text.size()) std::abort();

    std::size_t prev_end = 0;
    for (auto [start, end] : mql::parse::statement_ranges(text)) {
        if (start < prev_end || end <= start || end > text.size()) std::abort();
        prev_end = end;
    }

    auto cmds = mql::command::commands(text);
    if (!cmds) {
        (void)cmds.error().located(text);
    } else {
        for (const auto& c : *cmds) {
            (void)mql::command::is_read(c);
            (void)mql::command::describe(c);
        }
    }
    (void)mql::command::check_read_only(text);

    // Formatting changes only white space (and drops trailing commas): the
    // result lexes to the same tokens, holds as many statements, and formats
    // again.
    if (auto f = mql::format::format(text)) {
        if (mql::format::kept_tokens(*f) != mql::format::kept_tokens(text)) std::abort();
        if (mql::parse::statement_ranges(*f).size() != mql::parse::statement_ranges(text).size()) std::abort();
        if (!mql::format::format(*f)) std::abort();
    }
    return 0;
}
