// The two editing commands on an analysis: star expansion and rename.
#include <algorithm>

#include "inspect/inspect.h"
#include "strutil.h"

namespace inspect {

// Both commands edit a copy of the text from its end towards its start, because the ranges are
// byte offsets into the unedited text and a replacement shifts only what comes after it.
// expand_stars works on one statement at a time: it replaces the stars in a copy of the statement,
// formats that copy once and puts it back whole. Ranges that don't fit the text are skipped.
std::optional<std::string> expand_stars(std::string_view text, const std::vector<Star>& stars,
                                        const Formatter& format) {
    // Known stars grouped by statement, groups in order of first appearance.
    std::vector<std::pair<Range, std::vector<const Star*>>> groups;
    for (const auto& s : stars) {
        if (!s.columns) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](auto& x) { return x.first == s.statement; });
        if (g == groups.end()) groups.push_back({s.statement, {&s}});
        else g->second.push_back(&s);
    }
    if (groups.empty()) return std::nullopt;
    std::stable_sort(groups.begin(), groups.end(),
                     [](auto& x, auto& y) { return x.first.first > y.first.first; });
    std::string out(text);
    for (auto& [stmt, list] : groups) {
        if (stmt.second > out.size() || stmt.first > stmt.second) continue;
        std::string part = out.substr(stmt.first, stmt.second - stmt.first);
        std::stable_sort(list.begin(), list.end(),
                         [](const Star* x, const Star* y) { return x->range.first > y->range.first; });
        for (const Star* s : list) {
            if (s->range.first < stmt.first || s->range.second > stmt.second) continue;
            // Offsets are rebased to the statement: with a statement at 40, a star at 47 is byte 7
            // of part.
            part.replace(s->range.first - stmt.first, s->range.second - s->range.first,
                         strutil::join(*s->columns, ", "));
        }
        if (format) {
            // When formatting fails, the expanded but unformatted text is kept.
            if (auto f = format(part)) part = std::move(*f);
        }
        out.replace(stmt.first, stmt.second - stmt.first, part);
    }
    return out;
}

std::string rename(std::string_view text, const Symbol& symbol, std::string_view new_name, Dialect dialect) {
    std::string with = dialect.quote_ident(new_name);
    auto ranges = symbol.occurrences;
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& x, const Range& y) { return x.first > y.first; });
    // Equal ranges must be dropped, or the second pass would cut into the new name: "o" renamed to
    // "ord" twice at the same place gives "ordrd".
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    std::string out(text);
    for (const auto& r : ranges) {
        if (r.second > out.size() || r.first > r.second) continue;
        out.replace(r.first, r.second - r.first, with);
    }
    return out;
}

}  // namespace inspect
