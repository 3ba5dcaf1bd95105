// The operator behind a name at a place, and the signature box of the
// operator or method call around the cursor.
#include <algorithm>

#include "mql/complete.h"

namespace mql::complete {

using lex::Token;
using lex::TokenKind;

namespace {

using List = std::span<const Op>;

// The order of the lists decides: a name found in several resolves to the earliest one.
const Op* search(std::initializer_list<List> lists, std::string_view name) {
    for (auto l : lists)
        if (const Op* op = guide::find_in(l, name)) return op;
    return nullptr;
}

bool is_word_char(char32_t c) { return c == '_' || lex::is_alphabetic(c) || lex::is_numeric(c); }

// A name present in more than one table gets the collection method's help first, then the
// cursor's.
std::optional<std::string_view> method_help(std::string_view name) {
    for (Pairs table : {COLLECTION_METHODS, CURSOR_METHODS, DB_METHODS})
        for (const auto& m : table)
            if (m.name == name) return m.help;
    return std::nullopt;
}

::complete::Signature method_signature(std::string_view name, std::string_view help, std::size_t index) {
    ::complete::Signature sig;
    // No value means the help is prose. The label then has empty parentheses and the help goes
    // into doc.
    auto params = method_params(help);
    std::string list;
    if (params)
        for (std::size_t i = 0; i < params->size(); ++i) {
            if (i) list += ", ";
            list += (*params)[i];
        }
    sig.label = std::string(name) + "(" + list + ")";
    sig.code = {sig.label};
    // Moves the names out, so the label above has to be built before this.
    if (params)
        for (auto& p : *params) sig.params.emplace_back(std::move(p), "");
    sig.highlight = !sig.params.empty();
    // Arguments beyond the last parameter keep the last one active: with two parameters, index 3
    // gives 1. The empty case is split off because size() - 1 would wrap.
    sig.active = sig.params.empty() ? 0 : std::min(index, sig.params.size() - 1);
    if (!params) sig.doc = std::string(help);
    return sig;
}

// Each side is stripped on its own because a key being typed, such as "fro, has its opening quote
// but no closing one.
std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return s;
}

}  // namespace

// The role chooses which lists are searched first, so that a name used both as a stage and as an
// update operator resolves to the meaning that fits its place.
const Op* find_op(std::string_view name, const Role& role) {
    using namespace guide;
    using K = Role::Kind;
    const Op* op = nullptr;
    switch (role.kind) {
    case K::Query: op = search({QUERY_OPS, FIELD_QUERY_OPS}, name); break;
    case K::FieldQuery: op = search({FIELD_QUERY_OPS, QUERY_OPS}, name); break;
    case K::Update: op = search({UPDATE_OPS}, name); break;
    case K::Stage: op = search({STAGES}, name); break;
    case K::Group:
    case K::Accumulator: op = search({ACCUMULATORS, EXPRESSION_OPS}, name); break;
    default:
        op = search({EXPRESSION_OPS, ACCUMULATORS, STAGES, FIELD_QUERY_OPS, QUERY_OPS, UPDATE_OPS}, name);
        break;
    }
    if (op) return op;
    // A name that does not belong at this place is still looked up everywhere, so the user gets a
    // signature for it.
    return search({STAGES, EXPRESSION_OPS, ACCUMULATORS, FIELD_QUERY_OPS, QUERY_OPS, UPDATE_OPS}, name);
}

::complete::Signature op_signature(const Op& op, std::optional<std::string_view> key) {
    ::complete::Signature sig;
    sig.label = std::string(op.name);
    sig.note = std::string(op.summary);
    sig.code = guide::syntax(op);
    for (const auto& k : op.keys) sig.params.emplace_back(k.name, k.help);
    sig.doc = std::string(op.description);
    // The key must match exactly here; prefixes are resolved by signature(). Without a match no
    // parameter is highlighted.
    if (key)
        for (std::size_t i = 0; i < op.keys.size(); ++i)
            if (op.keys[i].name == *key) {
                sig.highlight = true;
                sig.active = i;
                break;
            }
    return sig;
}

std::optional<::complete::Signature> signature(std::string_view text, std::size_t cursor) {
    cursor = std::min(cursor, text.size());
    const auto tokens = lex::tokens(text);
    // Moves back to the start of the word the cursor is in or directly behind, so the unfinished
    // word is not taken for a finished token by context().
    std::size_t p = cursor;
    for (const auto& t : tokens) {
        if (t.start >= cursor) break;
        if (cursor > t.end) continue;
        if (t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment) return std::nullopt;
        if (t.kind == TokenKind::Ident || t.kind == TokenKind::Str || t.kind == TokenKind::Number ||
            t.kind == TokenKind::Regex)
            p = t.start;
    }
    // The catalog is left null because brackets and names are enough here; field names are not
    // looked up.
    const Ctx ctx = context(text, tokens, p, nullptr);
    const auto frames = std::span<const Frame>(ctx.frames);
    // Goes outwards from the innermost bracket, and the first one with a known operator or method
    // decides.
    for (std::size_t i = frames.size(); i-- > 0;) {
        const Frame& f = frames[i];
        // Covers a value written without a bracket of its own, as in {$size: 3. The key stands
        // inside this object, so the role includes frame i; for an owner key below, the role is
        // that of the frames outside it.
        if (f.open == '{' && !f.at_key && f.key && f.key->starts_with("$"))
            if (const Op* op = find_op(*f.key, role(frames.first(i + 1)))) return op_signature(*op, std::nullopt);
        if (f.owner_key && f.owner_key->starts_with("$"))
            if (const Op* op = find_op(*f.owner_key, role(frames.first(i)))) {
                std::optional<std::string_view> key;
                if (f.open == '{' && f.key) {
                    key = *f.key;
                } else if (f.open == '{' && f.at_key && p < cursor) {
                    // A partly typed key selects the first key of the operator that starts with
                    // it. If a quote is all that was typed, the prefix is empty and the first key
                    // is taken.
                    const std::string_view typed = strip_quotes(text.substr(p, cursor - p));
                    for (const auto& k : op->keys)
                        if (k.name.starts_with(typed)) {
                            key = k.name;
                            break;
                        }
                }
                return op_signature(*op, key);
            }
        if (f.open == '(' && f.method)
            if (auto help = method_help(*f.method)) return method_signature(*f.method, *help, f.index);
    }
    return std::nullopt;
}

// Splits at ", " and accepts the help as a parameter list when each part is a single word,
// optionally in square brackets. "filter, [options]" gives "filter" and "[options]", brackets
// kept; "sort the result" contains blanks and is rejected, as is an empty help.
std::optional<std::vector<std::string>> method_params(std::string_view help) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        const auto cut = help.find(", ", from);
        std::string_view part = help.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
        std::string_view core = part;
        while (!core.empty() && core.front() == '[') core.remove_prefix(1);
        while (!core.empty() && core.back() == ']') core.remove_suffix(1);
        if (core.empty()) return std::nullopt;
        // Advances by whole characters, so letters of several bytes are tested as one code point.
        for (std::size_t i = 0; i < core.size();) {
            auto c = lex::char_at(core, i);
            if (!is_word_char(c.cp)) return std::nullopt;
            i += c.len;
        }
        out.emplace_back(part);
        if (cut == std::string_view::npos) break;
        from = cut + 2;
    }
    return out;
}

}  // namespace mql::complete
