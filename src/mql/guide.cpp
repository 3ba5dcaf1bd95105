// Help built from the operator catalogue: snippet expansion, syntax lines,
// keys and typical values.
#include "mql/guide.h"

#include "mql/lex.h"

namespace mql::guide {

namespace {

// These names serve both "to" and "$type" in the table below, so a change here shows under both
// keys.
constexpr std::string_view type_names[] = {"string", "int",  "long",   "double", "decimal", "bool",
                                           "date",   "objectId", "object", "array",  "null"};
constexpr std::string_view units[] = {"year", "quarter", "month", "week", "day", "hour", "minute", "second", "millisecond"};
constexpr std::string_view methods[] = {"approximate"};
constexpr std::string_view bounds[] = {"full", "partition"};
constexpr std::string_view when_matched[] = {"replace", "keepExisting", "merge", "fail"};
constexpr std::string_view start_of_week[] = {"monday", "sunday", "saturday"};
constexpr std::string_view when_not_matched[] = {"insert", "discard", "fail"};

struct Values {
    std::string_view key;
    std::span<const std::string_view> values;
};

// Keys are matched exactly and without regard to the operator around them, so "unit" gives the
// same nine units everywhere; "$type" keeps its dollar sign.
constexpr Values value_table[] = {
    {"to", type_names},           {"$type", type_names},          {"unit", units},
    {"method", methods},          {"bounds", bounds},             {"whenMatched", when_matched},
    {"startOfWeek", start_of_week}, {"whenNotMatched", when_not_matched},
};

// The accumulators written as objects.
constexpr std::string_view object_accumulators[] = {"$top", "$topN", "$maxN", "$bottom", "$firstN", "$median", "$percentile"};

constexpr std::string_view open_mark = "\u00AB";
constexpr std::string_view close_mark = "\u00BB";

}  // namespace

const Operator* find_in(std::span<const Operator> list, std::string_view name) {
    for (const auto& op : list)
        if (op.name == name) return &op;
    return nullptr;
}

Expanded expand(std::string_view snippet) {
    Expanded out;
    out.text.reserve(snippet.size());
    // A stack, so that nested marks pair up inner first; the ranges therefore come out in the
    // order the marks close.
    std::vector<std::size_t> open;  // starts of the « not yet closed
    // Counts characters while i counts bytes: "$limit: «10»" gives the text "$limit: 10" and the
    // range (8, 10).
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < snippet.size()) {
        if (snippet.substr(i, open_mark.size()) == open_mark) {
            open.push_back(count);
            i += open_mark.size();
        } else if (snippet.substr(i, close_mark.size()) == close_mark) {
            std::size_t start = count;
            // A » with no open « leaves an empty range here; a « that is never closed leaves none.
            if (!open.empty()) {
                start = open.back();
                open.pop_back();
            }
            out.ranges.emplace_back(start, count);
            i += close_mark.size();
        } else {
            const auto c = lex::char_at(snippet, i);
            out.text.append(snippet.substr(i, c.len));
            i += c.len;
            ++count;
        }
    }
    return out;
}

std::vector<std::string> syntax(const Operator& op) {
    std::vector<std::string> lines;
    // Worked examples win over keys, and keys over the snippet: $limit has neither and gives "{
    // $limit: 10 }".
    if (auto ex = examples(op.name); !ex.empty()) {
        for (auto t : ex) lines.emplace_back(t);
        return lines;
    }
    if (!op.keys.empty()) {
        std::string s = "{ " + std::string(op.name) + ": {\n";
        for (std::size_t k = 0; k < op.keys.size(); ++k) {
            if (k > 0) s += ",\n";
            s += "    " + std::string(op.keys[k].name) + ": <…>";
        }
        s += "\n} }";
        lines.push_back(std::move(s));
        return lines;
    }
    lines.push_back("{ " + expand(op.syntax).text + " }");
    return lines;
}

std::span<const Key> keys_of(std::string_view name) {
    // A name may sit in several lists, so a stage without keys doesn't end the search.
    if (const auto* op = find_in(STAGES, name); op && !op->keys.empty()) return op->keys;
    // Each name in this list must have a row in ACCUMULATORS, as the result is dereferenced
    // directly; an accumulator given keys must be added to the list or this step passes it by.
    for (auto a : object_accumulators)
        if (a == name) return find_in(ACCUMULATORS, name)->keys;
    if (const auto* op = find_in(EXPRESSION_OPS, name); op && !op->keys.empty()) return op->keys;
    return {};
}

std::span<const std::string_view> values_of(std::string_view key) {
    for (const auto& v : value_table)
        if (v.key == key) return v.values;
    return {};
}

}  // namespace mql::guide
