// The MongoDB operator catalogue (pipeline stages, accumulators, expression,
// query and update operators) and the help built from it: snippet
// expansion, syntax lines, the keys of an operator's object form and the
// typical values of a key. Completion and the signature box both read it.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mql::guide {

struct Key {
    std::string_view name;
    std::string_view help;
};

// One catalogue row; every text is a compiled-in constant.
struct Operator {
    std::string_view name;         // with its "$"
    std::string_view summary;      // a few words beside the name
    std::string_view syntax;       // one object entry as inserted; «…» marks placeholders
    std::string_view description;  // the documentation and the signature box's text
    std::span<const Key> keys;     // the keys of its object form, in order
};

// The six lists, each in its fixed order.
extern const std::span<const Operator> EXPRESSION_OPS;
extern const std::span<const Operator> ACCUMULATORS;
extern const std::span<const Operator> STAGES;
extern const std::span<const Operator> FIELD_QUERY_OPS;
extern const std::span<const Operator> QUERY_OPS;
extern const std::span<const Operator> UPDATE_OPS;

// The row of that name in one list, exact and case-sensitive.
const Operator* find_in(std::span<const Operator> list, std::string_view name);

// The worked syntax examples some operators show instead of a line built
// from their snippet (each example may hold line breaks).
std::span<const std::string_view> examples(std::string_view name);

struct Expanded {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // characters, end exclusive
};

// The snippet without its « » marks and its placeholder ranges.
Expanded expand(std::string_view snippet);
// The syntax lines of the signature box.
std::vector<std::string> syntax(const Operator& op);
// The (key, help) pairs of an operator's object form; empty when it has none.
std::span<const Key> keys_of(std::string_view name);
// Typical values of a key; empty for other keys.
std::span<const std::string_view> values_of(std::string_view key);

}  // namespace mql::guide
