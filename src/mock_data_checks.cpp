// Rules read from CHECK constraints, and the text splitting they share.
#include "mock_data.h"
#include "strutil.h"

namespace mock_data {

std::string_view strip_parens(std::string_view text) {
    std::string_view t = strutil::trim(text);
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        int depth = 0;
        bool quoted = false;
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if (c == '\'') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close != t.size() - 1) break;
        t = strutil::trim(t.substr(1, t.size() - 2));
    }
    return t;
}

}  // namespace mock_data
