// The completion list of a MongoDB console: methods, collections, show
// targets, the operators that fit the place, option and operator keys,
// fields, field references, variables and typical values.
#include <algorithm>

#include "mql/complete.h"

namespace mql::complete {

using ::complete::Kind;
using ::complete::Suggestion;
using ::complete::Suggestions;
using lex::Token;
using lex::TokenKind;

namespace {

constexpr guide::Key db_methods[] = {
    {"getCollection", "a collection by name"},
    {"getCollectionNames", "the collections"},
    {"getCollectionInfos", "collections with options"},
    {"createCollection", "name, options"},
    {"createView", "name, source, pipeline"},
    {"dropDatabase", "delete this database"},
    {"runCommand", "a database command"},
    {"adminCommand", "a command on admin"},
    {"stats", "database statistics"},
    {"getSiblingDB", "another database"},
    {"getName", "this database's name"},
    {"version", "the server's version"},
    {"serverStatus", "server statistics"},
    {"hostInfo", "the server's host"},
    {"currentOp", "operations in progress"},
    {"getUsers", "users of this database"},
};
constexpr guide::Key collection_methods[] = {
    {"find", "filter, projection"},
    {"findOne", "filter, projection"},
    {"aggregate", "[pipeline], options"},
    {"countDocuments", "filter"},
    {"estimatedDocumentCount", "fast count from metadata"},
    {"distinct", "field, filter"},
    {"insertOne", "document"},
    {"insertMany", "[documents]"},
    {"updateOne", "filter, update, options"},
    {"updateMany", "filter, update, options"},
    {"replaceOne", "filter, replacement, options"},
    {"deleteOne", "filter"},
    {"deleteMany", "filter"},
    {"findOneAndUpdate", "filter, update, options"},
    {"findOneAndReplace", "filter, replacement, options"},
    {"findOneAndDelete", "filter, options"},
    {"bulkWrite", "[operations]"},
    {"createIndex", "keys, options"},
    {"createIndexes", "[keys], options"},
    {"getIndexes", "the indexes"},
    {"dropIndex", "name or keys"},
    {"dropIndexes", "all but _id"},
    {"drop", "delete the collection"},
    {"renameCollection", "new name"},
    {"stats", "collection statistics"},
    {"count", "filter (deprecated)"},
};
constexpr guide::Key cursor_methods[] = {
    {"sort", "{field: 1 or -1}"},
    {"limit", "how many"},
    {"skip", "how many to pass over"},
    {"project", "{field: 1}"},
    {"projection", "{field: 1}"},
    {"hint", "an index"},
    {"collation", "{locale: …}"},
    {"maxTimeMS", "a time limit"},
    {"batchSize", "documents per batch"},
    {"comment", "for the profiler"},
    {"allowDiskUse", "for large sorts"},
    {"count", "the matching documents"},
    {"explain", "the query plan"},
    {"toArray", "all documents"},
    {"pretty", "as the shell shows them"},
};
constexpr guide::Key aggregate_cursor_methods[] = {
    {"toArray", "all documents"},
    {"explain", "the plan"},
    {"maxTimeMS", "a time limit"},
    {"batchSize", "documents per batch"},
    {"pretty", "as the shell shows them"},
};
constexpr guide::Key show_targets[] = {
    {"dbs", "the databases"},
    {"databases", "the databases"},
    {"collections", "this database's collections"},
    {"tables", "this database's collections"},
    {"users", "this database's users"},
    {"roles", "this database's roles"},
    {"profile", "recent slow operations"},
};
constexpr guide::Key statement_starts[] = {
    {"db", "the current database"},
    {"show", "dbs, collections, …"},
    {"use", "another database"},
};
constexpr guide::Key shell_values[] = {
    {"ObjectId", R"(("hex") or a new id)"},
    {"ISODate", R"(("2024-05-01T10:00:00Z"))"},
    {"NumberLong", "64-bit integer"},
    {"NumberInt", "32-bit integer"},
    {"NumberDecimal", R"(("9.99") exact decimal)"},
    {"Timestamp", "(seconds, increment)"},
    {"UUID", R"(("…"))"},
    {"BinData", R"((subtype, "base64"))"},
    {"RegExp", "(pattern, flags)"},
    {"MinKey", "lower than everything"},
    {"MaxKey", "higher than everything"},
    {"true", ""},
    {"false", ""},
    {"null", ""},
};

Kind kind_of(int k) { return static_cast<Kind>(k); }

void add(Suggestions& out, Pairs rows, int kind) {
    for (const auto& r : rows) {
        Suggestion s;
        s.label = s.insert = std::string(r.name);
        s.detail = std::string(r.help);
        s.kind = kind_of(kind);
        out.push_back(std::move(s));
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) s += '\n';
        s += lines[i];
    }
    return s;
}

void add_ops(Suggestions& out, std::span<const Op> ops, bool full, int wrap) {
    for (const auto& op : ops) {
        Suggestion s;
        s.label = std::string(op.name);
        s.detail = std::string(op.summary);
        s.doc = std::string(op.description);
        s.syntax = joined(guide::syntax(op));
        s.kind = Kind::Keyword;
        if (full && !op.syntax.empty()) {
            auto e = guide::expand(op.syntax);
            const std::uint32_t shift = wrap == 1 ? 2 : wrap == 2 ? 3 : 0;
            s.insert = wrap == 1 ? "{ " + e.text + " }" : wrap == 2 ? "[{ " + e.text + " }]" : std::move(e.text);
            for (auto [a, b] : e.ranges) s.tab_stops.emplace_back(static_cast<std::uint32_t>(a) + shift, static_cast<std::uint32_t>(b) + shift);
        } else {
            s.insert = s.label;
        }
        out.push_back(std::move(s));
    }
}

void add_keys(Suggestions& out, const Ctx& ctx, const Frame& frame, Pairs keys, bool full) {
    const auto written = object_entries(ctx.text, ctx.all_tokens, frame.start);
    for (const auto& k : keys) {
        if (std::any_of(written.begin(), written.end(), [&](const auto& w) { return w.first == k.name; })) continue;
        Suggestion s;
        s.label = std::string(k.name);
        s.insert = full ? s.label + ": " : s.label;
        s.detail = frame.owner_key.value_or("");
        s.doc = std::string(k.help);
        s.kind = Kind::Keyword;
        out.push_back(std::move(s));
    }
}

// `quoted`: names that aren't plain are written as string literals.
void add_fields(Suggestions& out, const Fields& fields, bool dollar, bool quoted = false) {
    for (const auto& [name, type] : fields) {
        Suggestion s;
        s.label = s.insert = dollar ? "$" + name : name;
        if (quoted && !is_plain_name(s.insert) && !s.insert.starts_with('"')) s.insert = lex::quote(s.insert);
        s.detail = type;
        s.kind = Kind::Column;
        out.push_back(std::move(s));
    }
}

void add_group_keys(Suggestions& out, const Ctx& ctx, bool full) {
    const Frame& f = ctx.frames.back();
    const auto written = object_entries(ctx.text, ctx.all_tokens, f.start);
    if (std::none_of(written.begin(), written.end(), [](const auto& w) { return w.first == "_id"; })) {
        Suggestion s;
        s.label = "_id";
        s.detail = "the grouping key";
        s.doc = R"(What to group by: "$field", { a: "$a", b: "$b" } for several fields, or null for one group of everything.)";
        s.kind = Kind::Column;
        if (full) {
            auto e = guide::expand(R"(_id: "$«<field>»")");
            s.insert = std::move(e.text);
            for (auto [a, b] : e.ranges) s.tab_stops.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
        } else {
            s.insert = "_id";
        }
        out.push_back(std::move(s));
    }
    Suggestion c;
    c.label = "count";
    c.detail = "a new field";
    c.doc = "Each field besides _id is a new one, computed with an accumulator such as $sum, $avg, $max or $push.";
    c.kind = Kind::Column;
    c.insert = full ? "count: { $sum: 1 }" : "count";
    out.push_back(std::move(c));
}

bool is_db_method(std::string_view name) {
    return std::any_of(std::begin(db_methods), std::end(db_methods), [&](const auto& m) { return m.name == name; });
}

void add_collections(Suggestions& out, const ::complete::Catalog* catalog, bool by_name) {
    if (!catalog) return;
    for (const auto& t : catalog->tables) {
        Suggestion s;
        s.label = t.name;
        s.insert = by_name || (is_plain_name(t.name) && !is_db_method(t.name)) ? t.name
                                                                                : "getCollection(" + lex::quote(t.name) + ")";
        const bool view = t.kind == 'v';
        s.detail = view ? "view" : "collection";
        s.kind = view ? Kind::View : Kind::Table;
        out.push_back(std::move(s));
    }
}

std::string_view text_of(std::string_view text, const Token& t) { return t.text(text); }

Completion in_string(std::string_view text, std::span<const Token> tokens, const Token& s, std::size_t cursor,
                     const ::complete::Catalog* catalog) {
    Completion r;
    const std::string_view st = s.text(text);
    if (st.size() >= 2 && st.back() == st.front() && cursor == s.end) return {};
    const std::size_t q = s.start + 1;
    const Ctx ctx = context(text, tokens, s.start, catalog);
    const Frame* f = ctx.frames.empty() ? nullptr : &ctx.frames.back();
    const bool quoted_key = f && f->open == '{' && f->at_key;
    std::optional<std::string> owner;
    if (f) {
        if (f->open == '(') {
            if (f->index == 0) owner = f->method;
        } else if (f->open == '[') {
            owner = f->owner_key;
        } else {
            owner = f->key;
        }
    }
    const std::string_view typed = text.substr(q, cursor - std::min(cursor, q));
    const bool waiting = !catalog && ctx.collection.has_value();
    Suggestions& out = r.suggestions;
    if (typed.size() >= 2 && typed.starts_with("$$")) {
        for (auto& [n, h] : ctx.variables()) {
            Suggestion v;
            v.label = v.insert = n;
            v.detail = h;
            v.kind = Kind::Keyword;
            out.push_back(std::move(v));
        }
    } else if (typed.starts_with("$") && !quoted_key) {
        add_fields(out, ctx.fields(), true);
        r.loading = waiting;
    } else if (quoted_key) {
        add_fields(out, ctx.fields(), false);
        if (typed.starts_with("$")) {
            using K = Role::Kind;
            const K k = role(ctx.frames).kind;
            add_ops(out,
                    k == K::FieldQuery   ? guide::FIELD_QUERY_OPS
                    : k == K::Update     ? guide::UPDATE_OPS
                    : k == K::Stage      ? guide::STAGES
                    : k == K::Expression ? guide::EXPRESSION_OPS
                    : k == K::Accumulator ? guide::ACCUMULATORS
                                          : guide::QUERY_OPS,
                    false, 0);
        }
        r.loading = waiting;
    } else if (owner) {
        const std::string& o = *owner;
        if (o == "$unset" || o == "distinct" || o == "path" || o == "field" || o == "localField" ||
            o == "connectFromField" || o == "includeArrayIndex") {
            add_fields(out, ctx.fields(), false);
        } else if (o == "from" || o == "coll" || o == "into" || o == "$out" || o == "$unionWith") {
            add_collections(out, catalog, true);
            r.loading = !catalog;
        } else if (o == "foreignField" || o == "connectToField") {
            for (const auto& [k, v] : object_entries(text, tokens, f->start))
                if (k == "from" && v && !v->empty()) {
                    add_fields(out, Ctx::fields_of(catalog, *v), false);
                    break;
                }
        } else {
            for (auto v : guide::values_of(o)) {
                Suggestion s;
                s.label = s.insert = std::string(v);
                s.detail = o;
                s.kind = Kind::Keyword;
                out.push_back(std::move(s));
            }
        }
    }
    r.start = q;
    const auto close = st.find(st.front(), cursor - s.start);
    r.end = close == std::string_view::npos ? s.end : s.start + close;
    ::complete::rank(out, typed);
    return r;
}

// The length of the word character before byte `i`, or 0.
std::size_t ident_before(std::string_view text, std::size_t i) {
    if (i == 0) return 0;
    std::size_t k = i;
    while (k > 0 && (static_cast<unsigned char>(text[k - 1]) & 0xC0) == 0x80) --k;
    if (k > 0) --k;
    auto c = lex::char_at(text, k);
    return k + c.len == i && lex::is_ident_part(c.cp) ? c.len : 0;
}

}  // namespace

const Pairs DB_METHODS{db_methods};
const Pairs COLLECTION_METHODS{collection_methods};
const Pairs CURSOR_METHODS{cursor_methods};
const Pairs AGGREGATE_CURSOR_METHODS{aggregate_cursor_methods};
const Pairs SHOW_TARGETS{show_targets};
const Pairs STATEMENT_STARTS{statement_starts};
const Pairs SHELL_VALUES{shell_values};

bool is_plain_name(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        auto c = lex::char_at(text, i);
        if (!(first ? lex::is_ident_start(c.cp) : lex::is_ident_part(c.cp))) return false;
        first = false;
        i += c.len;
    }
    return true;
}

Completion complete(std::string_view text, std::size_t cursor, const ::complete::Catalog* catalog, bool explicit_request) {
    cursor = std::min(cursor, text.size());
    const auto tokens = lex::tokens(text);
    for (const auto& t : tokens) {
        if (t.start >= cursor) break;
        if (t.kind == TokenKind::Str && t.end >= cursor) return in_string(text, tokens, t, cursor, catalog);
        // A line comment runs to the end of its line: its end is still inside it.
        if (t.kind == TokenKind::LineComment && cursor <= t.end) return {};
        if ((t.kind == TokenKind::BlockComment || t.kind == TokenKind::Regex) && cursor < t.end) return {};
    }

    std::size_t w = cursor;
    while (std::size_t n = ident_before(text, w)) w -= n;
    std::size_t e = cursor;
    while (e < text.size()) {
        auto c = lex::char_at(text, e);
        if (!lex::is_ident_part(c.cp)) break;
        e += c.len;
    }
    const std::string_view word = text.substr(w, cursor - w);
    if (explicit_request || !word.empty()) {
        if (!word.empty() && word[0] >= '0' && word[0] <= '9') return {};
    } else if (cursor == 0 || text[cursor - 1] != '.') {
        return {};
    }

    const Ctx ctx = context(text, tokens, w, catalog);
    const std::string_view after = text.substr(e);
    const auto rest = after.find_first_not_of(" \t\r\n\f\v");
    const bool full = rest == std::string_view::npos || after[rest] != ':';
    const bool waiting = !catalog && ctx.collection.has_value();

    Completion r;
    Suggestions& out = r.suggestions;
    auto value_rules = [&] {
        if (word.starts_with("$")) {
            for (const auto& [name, type] : ctx.fields()) {
                Suggestion s;
                s.label = "$" + name;
                s.insert = lex::quote(s.label);
                s.detail = type;
                s.doc = R"(A field's value: "$field" (with quotes).)";
                s.kind = Kind::Column;
                out.push_back(std::move(s));
            }
            r.loading = waiting;
        } else {
            add(out, SHELL_VALUES, 4);
        }
    };

    if (!ctx.frames.empty()) {
        const Frame& f = ctx.frames.back();
        const Role ro = role(ctx.frames);
        using K = Role::Kind;
        if (f.open == '(' || f.open == '[') {
            if (ro.kind == K::Stage) {
                add_ops(out, guide::STAGES, full, f.open == '(' && !f.first ? 2 : 1);
                r.at_key = true;
            } else {
                value_rules();
            }
        } else if (f.at_key) {
            r.at_key = true;
            r.loading = waiting;
            switch (ro.kind) {
            case K::Query:
                add_fields(out, ctx.fields(), false, true);
                add_ops(out, guide::QUERY_OPS, full, 0);
                break;
            case K::FieldQuery: add_ops(out, guide::FIELD_QUERY_OPS, full, 0); break;
            case K::Update: add_ops(out, guide::UPDATE_OPS, full, 0); break;
            case K::Fields:
            case K::Other: add_fields(out, ctx.fields(), false, true); break;
            case K::Stage: add_ops(out, guide::STAGES, full, 0); break;
            case K::Expression:
                add_fields(out, ctx.fields(), false, true);
                add_ops(out, guide::EXPRESSION_OPS, full, 0);
                break;
            case K::Group: add_group_keys(out, ctx, full); break;
            case K::Accumulator: add_ops(out, guide::ACCUMULATORS, full, 0); break;
            case K::Keys: add_keys(out, ctx, f, ro.list, full); break;
            case K::Options: add(out, ro.list, 5); break;
            }
        } else {
            value_rules();
        }
    } else {
        const auto& t = ctx.tokens;
        const std::size_t n = t.size();
        auto is = [&](std::size_t from_end, std::string_view s) {
            return from_end <= n && text_of(text, t[n - from_end]) == s;
        };
        if (n == 0) {
            add(out, STATEMENT_STARTS, 5);
        } else if (is(1, ".") && is(2, "db")) {
            add_collections(out, catalog, false);
            add(out, DB_METHODS, 4);
            r.loading = !catalog;
        } else if (is(4, "db") && is(3, ".") && is(1, ".")) {
            add(out, COLLECTION_METHODS, 4);
        } else if (is(1, ".") && is(2, ")")) {
            auto m = chain_method(text, t);
            add(out, !m ? COLLECTION_METHODS : *m == "aggregate" ? AGGREGATE_CURSOR_METHODS : CURSOR_METHODS, 4);
        } else if (is(1, "show")) {
            add(out, SHOW_TARGETS, 5);
        }
    }
    r.start = w;
    r.end = e;
    ::complete::rank(out, word);
    return r;
}

}  // namespace mql::complete
