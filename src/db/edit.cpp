#include "db/edit.h"

#include <algorithm>
#include <array>

#include "db/credentials.h"
#include "sql_lex.h"

namespace db::edit {

namespace {

using complete::Token;

using credentials::iequals_ascii;

template <std::size_t N>
bool is_one_of(const Token& t, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return t.is_word(w); });
}

constexpr std::array<std::string_view, 14> kCombining = {"join",   "group",  "union",   "minus",   "pivot",
                                                         "apply",  "having", "except",  "window",  "unpivot",
                                                         "connect", "qualify", "lateral", "intersect"};
constexpr std::array<std::string_view, 9> kNotAlias = {"for",    "with",  "tablesample", "offset", "sample",
                                                       "where",  "order", "limit",       "fetch"};
constexpr std::array<std::string_view, 7> kAfterTable = {"offset", "where", "order", "limit", "fetch", "for", "with"};

constexpr std::array<std::string_view, 16> kEndsFromList = {
    "where",  "group",  "order",  "limit",   "union",     "minus",     "fetch", "having",
    "offset", "window", "except", "select",  "qualify",   "intersect", "returning", "for"};
constexpr std::array<std::string_view, 5> kBeforeTable = {"as", "all", "union", "except", "intersect"};

void read_reference(const std::vector<Token>& toks, std::size_t i, std::vector<std::vector<std::string>>& out) {
    while (i < toks.size() && (toks[i].is_word("only") || toks[i].is_word("lateral"))) ++i;
    if (i >= toks.size() || !toks[i].word()) return;
    std::vector<std::string> parts{toks[i].word()->text};
    ++i;
    while (i + 1 < toks.size() && toks[i].is_punct('.') && toks[i + 1].word()) {
        parts.push_back(toks[i + 1].word()->text);
        i += 2;
    }
    if (i < toks.size() && toks[i].is_punct('(')) return;  // a function call
    out.push_back(std::move(parts));
}

}  // namespace

std::optional<std::string> last_statement(std::string_view script, Dialect dialect) {
    auto stmts = sql_lex::statements(script, dialect);
    if (stmts.empty()) return std::nullopt;
    std::string_view last = stmts.back();
    for (const auto& t : sql_lex::tokens(last, dialect))
        if (!t.is_comment() && t.kind != sql_lex::Kind::BatchSeparator) return std::string(last.substr(t.start));
    return std::nullopt;
}

std::optional<std::string> name(std::string_view statement, const Token& token, Dialect dialect) {
    auto* w = token.word();
    if (!w) return std::nullopt;
    if (w->quoted) return w->text;
    std::string out(statement.substr(token.start, token.end - token.start));
    if (dialect == Dialect::Snowflake || dialect == Dialect::Oracle)
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::size_t> top(const std::vector<Token>& tokens, std::size_t first, std::size_t end,
                             const std::function<bool(const Token&)>& test) {
    std::vector<std::size_t> out;
    std::size_t depth = 0;
    for (std::size_t i = first; i < end && i < tokens.size(); ++i) {
        if (tokens[i].is_punct(')') && depth > 0) --depth;
        if (depth == 0 && test(tokens[i])) out.push_back(i);
        if (tokens[i].is_punct('(')) ++depth;
    }
    return out;
}

std::optional<std::string> pick(const std::vector<std::string>& candidates, std::string_view wanted) {
    for (const auto& c : candidates)
        if (c == wanted) return c;
    std::optional<std::string> found;
    for (const auto& c : candidates) {
        if (!iequals_ascii(c, wanted)) continue;
        if (found) return std::nullopt;  // two that differ only in case: neither
        found = c;
    }
    return found;
}

Item item(std::string_view statement, Dialect dialect, const std::vector<Token>& tokens, std::size_t first,
          std::size_t end) {
    auto nm = [&](std::size_t i) { return name(statement, tokens[i], dialect); };
    std::size_t n = end - first;
    if (n >= 3 && tokens[end - 2].is_word("as") && nm(end - 1)) end -= 2;
    else if (n >= 2 && nm(end - 2) && nm(end - 1)) end -= 1;
    n = end - first;
    if (n == 1) {
        if (tokens[first].is_punct('*')) return {Item::Star, {}};
        if (auto a = nm(first)) return {Item::Column, *a};
    } else if (n == 3 && tokens[first + 1].is_punct('.')) {
        auto a = nm(first);
        if (a && tokens[first + 2].is_punct('*')) return {Item::QualifiedStar, *a};
        if (auto b = nm(first + 2); a && b) return {Item::Column, *b};
    } else if (n == 5 && tokens[first + 1].is_punct('.') && tokens[first + 3].is_punct('.')) {
        if (auto c = nm(first + 4); c && nm(first) && nm(first + 2)) return {Item::Column, *c};
    }
    return {Item::Other, {}};
}

std::expected<Plan, std::string> plan(std::string_view statement, Dialect dialect) {
    auto toks = complete::tokenize(statement, dialect);
    std::size_t end = toks.size();
    while (end > 0 && toks[end - 1].is_punct(';')) --end;
    auto at = [&](std::size_t i) -> const Token* { return i < end ? &toks[i] : nullptr; };
    auto word_at = [&](std::size_t i, std::string_view w) { return i < end && toks[i].is_word(w); };

    if (!word_at(0, "select")) return std::unexpected("only the results of a SELECT can be edited");
    std::size_t i = 1;
    if (word_at(i, "all")) ++i;
    else if (word_at(i, "distinct") || word_at(i, "unique")) return std::unexpected("DISTINCT results can't be edited");
    if (word_at(i, "top")) {
        ++i;
        if (at(i) && at(i)->is_punct('(')) {
            while (i < end && !toks[i].is_punct(')')) ++i;
            ++i;
        } else {
            ++i;
        }
        if (word_at(i, "percent")) ++i;
        if (word_at(i, "with") && word_at(i + 1, "ties")) i += 2;
    }
    const std::size_t list_start = i;

    auto froms = top(toks, list_start, end, [](const Token& t) { return t.is_word("from"); });
    if (froms.empty()) return std::unexpected("it isn't read from a table");
    const std::size_t from = froms.front();
    auto combining = top(toks, from + 1, end, [](const Token& t) { return t.is_punct(',') || is_one_of(t, kCombining); });
    if (!combining.empty()) return std::unexpected("it combines rows or tables (a join, GROUP BY, UNION, …)");

    std::vector<std::string> parts;
    std::size_t p = from + 1;
    for (;;) {
        auto part = p < end ? name(statement, toks[p], dialect) : std::nullopt;
        if (!part) return std::unexpected("it isn't read from a table");
        parts.push_back(std::move(*part));
        ++p;
        if (at(p) && at(p)->is_punct('(')) return std::unexpected("it's read from a function, not a table");
        if (!(at(p) && at(p)->is_punct('.'))) break;
        ++p;
    }
    if (parts.size() > 3) return std::unexpected("it's read through a linked server");

    Plan out;
    out.table = parts.back();
    if (parts.size() >= 2) out.schema = parts[parts.size() - 2];
    if (parts.size() == 3) out.database = parts[0];

    if (word_at(p, "as")) ++p;
    if (auto* t = at(p); t && t->word() && (t->word()->quoted || !is_one_of(*t, kNotAlias))) {
        out.alias = t->word()->text;
        ++p;
    }
    if (p < end && !is_one_of(toks[p], kAfterTable)) return std::unexpected("it isn't a plain read of one table");

    std::size_t start = list_start;
    auto commas = top(toks, list_start, from, [](const Token& t) { return t.is_punct(','); });
    commas.push_back(from);
    for (std::size_t c : commas) {
        out.items.push_back(item(statement, dialect, toks, start, c));
        start = c + 1;
    }
    return out;
}

std::vector<std::vector<std::string>> table_reads(std::string_view text, Dialect dialect) {
    auto toks = complete::tokenize(text, dialect);
    std::vector<std::vector<std::string>> out;
    std::vector<bool> in_from{false};
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.is_punct('(')) {
            in_from.push_back(false);
        } else if (t.is_punct(')')) {
            if (in_from.size() > 1) in_from.pop_back();
        } else if (t.is_word("from") || t.is_word("join")) {
            in_from.back() = true;
            read_reference(toks, i + 1, out);
        } else if (t.is_punct(',')) {
            if (in_from.back()) read_reference(toks, i + 1, out);
        } else if (t.is_word("table")) {
            if (i == 0 || toks[i - 1].is_punct('(') || is_one_of(toks[i - 1], kBeforeTable))
                read_reference(toks, i + 1, out);
        } else if (is_one_of(t, kEndsFromList)) {
            in_from.back() = false;
        }
    }
    return out;
}

std::optional<std::string> read_once(const std::vector<std::vector<std::string>>& reads, std::string_view schema,
                                     std::string_view table) {
    auto n = std::count_if(reads.begin(), reads.end(), [&](const std::vector<std::string>& r) {
        if (r.empty() || !iequals_ascii(r.back(), table)) return false;
        return r.size() == 1 || iequals_ascii(r[r.size() - 2], schema);
    });
    if (n == 1) return std::nullopt;
    return n == 0 ? "its table couldn't be found in the query" : "the query reads its table more than once";
}

void refuse_all(ResultSet& rs, std::string_view reason) {
    rs.edit.assign(rs.columns.size(), EditEntry(std::string(reason)));
}

void refuse_inexact_keys(Dialect dialect, const std::vector<ValueKind>& kinds, std::vector<EditEntry>& edit) {
    // A fractional probe: kinds the dialect matches exactly only for some
    // values (floating point outside PostgreSQL and SQLite) fail it too.
    auto exact = [&](std::size_t col) {
        auto kind = col < kinds.size() ? kinds[col] : ValueKind::Other;
        return dialect.same_value(kind, "k", "0.5").has_value();
    };
    for (auto& e : edit) {
        auto* t = std::get_if<std::shared_ptr<const EditTarget>>(&e);
        if (!t || !*t) continue;
        const auto& key = (*t)->key;
        if (key.empty()) e = std::string("the table has no primary key");
        else if (!std::all_of(key.begin(), key.end(), [&](const auto& k) { return exact(k.second); }))
            e = std::string("its table's key can't be matched exactly");
    }
}

}  // namespace db::edit
