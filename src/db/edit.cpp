#include "db/edit.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "sql_lex.h"

namespace db::edit {

namespace {

// A token as the reference walk sees it: names with their text, symbols by
// their character, literals as nothing in particular.
struct Tok {
    enum Kind : std::uint8_t { Word, Quoted, Literal, Symbol } kind = Literal;
    std::string text;  // Word: lower case; Quoted: unquoted; Symbol: one character
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<Tok> walk_tokens(std::string_view text, Dialect dialect) {
    std::vector<Tok> out;
    for (const auto& t : sql_lex::tokens(text, dialect)) {
        auto s = t.text(text);
        switch (t.kind) {
        case sql_lex::Kind::LineComment:
        case sql_lex::Kind::BlockComment:
        case sql_lex::Kind::BatchSeparator: break;
        case sql_lex::Kind::Word:
        case sql_lex::Kind::Param: out.push_back({Tok::Word, lower(s)}); break;
        case sql_lex::Kind::QuotedIdent: out.push_back({Tok::Quoted, sql_lex::unquote(s)}); break;
        case sql_lex::Kind::String:
        case sql_lex::Kind::Number: out.push_back({Tok::Literal, {}}); break;
        default:
            // Operators may span several characters; each is one symbol.
            for (char c : s) out.push_back({Tok::Symbol, std::string(1, c)});
            break;
        }
    }
    return out;
}

bool is_word(const Tok& t, std::string_view w) { return t.kind == Tok::Word && t.text == w; }
bool is_symbol(const Tok& t, char c) { return t.kind == Tok::Symbol && t.text.size() == 1 && t.text[0] == c; }
bool is_name(const Tok& t) { return t.kind == Tok::Word || t.kind == Tok::Quoted; }

template <std::size_t N>
bool is_one_of(const Tok& t, const std::array<std::string_view, N>& words) {
    return t.kind == Tok::Word && std::find(words.begin(), words.end(), t.text) != words.end();
}

constexpr std::array<std::string_view, 16> kEndsFromList = {
    "where", "group", "order",  "limit",  "union",  "minus",   "fetch",     "having",
    "offset", "window", "except", "select", "qualify", "intersect", "returning", "for"};
constexpr std::array<std::string_view, 5> kBeforeTable = {"as", "all", "union", "except", "intersect"};

void read_reference(const std::vector<Tok>& toks, std::size_t i, std::vector<std::vector<std::string>>& out) {
    while (i < toks.size() && (is_word(toks[i], "only") || is_word(toks[i], "lateral"))) ++i;
    if (i >= toks.size() || !is_name(toks[i])) return;
    std::vector<std::string> parts{toks[i].text};
    ++i;
    while (i + 1 < toks.size() && is_symbol(toks[i], '.') && is_name(toks[i + 1])) {
        parts.push_back(toks[i + 1].text);
        i += 2;
    }
    if (i < toks.size() && is_symbol(toks[i], '(')) return;  // a function call
    out.push_back(std::move(parts));
}

}  // namespace

std::vector<std::vector<std::string>> table_reads(std::string_view text, Dialect dialect) {
    auto toks = walk_tokens(text, dialect);
    std::vector<std::vector<std::string>> out;
    std::vector<bool> in_from{false};
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (is_symbol(t, '(')) {
            in_from.push_back(false);
        } else if (is_symbol(t, ')')) {
            if (in_from.size() > 1) in_from.pop_back();
        } else if (is_word(t, "from") || is_word(t, "join")) {
            in_from.back() = true;
            read_reference(toks, i + 1, out);
        } else if (is_symbol(t, ',')) {
            if (in_from.back()) read_reference(toks, i + 1, out);
        } else if (is_word(t, "table")) {
            if (i == 0 || is_symbol(toks[i - 1], '(') || is_one_of(toks[i - 1], kBeforeTable))
                read_reference(toks, i + 1, out);
        } else if (is_one_of(t, kEndsFromList)) {
            in_from.back() = false;
        }
    }
    return out;
}

}  // namespace db::edit
