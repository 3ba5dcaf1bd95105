// The statement walk: statements, the tables the text creates, WITH,
// set operations, SELECT and its FROM items.
#include "inspect/analyzer.h"

#include <algorithm>

#include "strutil.h"

namespace inspect {

// Splits an SQL text into statements and walks each one over its token list, collecting symbols,
// star expansions and problems in one result. A first pass notes the tables and views the text
// creates or alters, and a second pass reads the statements with those names known. Positions are
// token indexes and ranges are half open, so [a, b) leaves out b. Queries recurse through WITH
// bodies, derived tables and parenthesized branches, handing down a stack of scope frames by copy,
// so an inner query's names don't reach its caller. A select reads FROM first, because its list,
// stars and conditions need the sources found there.
bool any_of_words(const complete::Token& t, std::initializer_list<std::string_view> words) {
    auto* w = t.word();
    // A quoted word is a name even when it spells a keyword, so it fails this test.
    if (!w || w->quoted) return false;
    for (auto x : words)
        if (w->text == x) return true;
    return false;
}

namespace {

// Words that join FROM items.
bool join_word(const complete::Token& t) {
    return any_of_words(t, {"join", "left", "full", "inner", "right", "outer", "cross", "apply", "natural", "lateral",
                            "straight_join"});
}

}  // namespace

Analyzer::Analyzer(std::string_view text, const complete::Catalog& catalog)
    : text_(text), cat_(catalog), toks_(complete::tokenize(text, catalog.dialect)) {}

// Past the end or on a token that isn't a word it gives a shared empty string, so the returned
// reference stays valid and callers needn't check bounds first.
const std::string& Analyzer::text_of(Pos i) const {
    static const std::string empty;
    auto* w = i < toks_.size() ? toks_[i].word() : nullptr;
    return w ? w->text : empty;
}

// Quoted words are folded here; unquoted ones come back as the tokenizer stored them, the same
// form the keyword tests compare with lower-case literals.
std::string Analyzer::lower(Pos i) const {
    auto* w = i < toks_.size() ? toks_[i].word() : nullptr;
    if (!w) return {};
    return w->quoted ? complete::lower_utf8(w->text) : w->text;
}

bool Analyzer::literal(Pos i) const {
    return i < toks_.size() && std::holds_alternative<complete::Token::Literal>(toks_[i].value);
}

// The token as typed in the text, for building replacement text, where text_of() gives the word's
// value.
std::string_view Analyzer::raw(Pos i) const {
    if (i >= toks_.size()) return {};
    return text_.substr(toks_[i].start, toks_[i].end - toks_[i].start);
}

// Index of the ")" that matches the first "(" at or after i. For the tokens ( a ( b ) c ) the
// count goes 1, 2, back to 1, and index 6 is returned. An unclosed "(" gives b, so the rest counts
// as inside; callers that go on at the result plus one can then stand at b + 1 and must compare
// with < or >=, not with ==.
Pos Analyzer::close(Pos i, Pos b) const {
    int count = 0;
    for (Pos j = i; j < b && j < toks_.size(); ++j) {
        if (punct(j, '(')) ++count;
        else if (punct(j, ')')) {
            if (count == 1) return j;
            --count;
        }
    }
    return b;
}

// The index returned is how CTEs and sources refer to their symbol. A name used twice gets two
// symbols; nothing is merged here.
std::size_t Analyzer::new_symbol(std::string name, SymbolKind kind, Pos at) {
    Symbol s{std::move(name), {}, kind};
    if (at < toks_.size()) s.occurrences.push_back({toks_[at].start, toks_[at].end});
    out_.symbols.push_back(std::move(s));
    return out_.symbols.size() - 1;
}

std::size_t Analyzer::alias_symbol(Pos at) { return new_symbol(text_of(at), SymbolKind::Alias, at); }

void Analyzer::occurrence(std::size_t symbol, Pos at) {
    if (at >= toks_.size() || symbol >= out_.symbols.size()) return;
    Range r{toks_[at].start, toks_[at].end};
    auto& occ = out_.symbols[symbol].occurrences;
    // A token recorded before isn't added again, so walking the same place twice leaves one
    // occurrence.
    if (std::find(occ.begin(), occ.end(), r) == occ.end()) occ.push_back(r);
}

// Whether the token before i can end an operand, which makes a word at i an alias. In "price
// total" the word before total is a plain name, so the answer is yes; in "a + b" the plus before b
// gives no.
bool Analyzer::operand_before(Pos i) const {
    if (i == 0 || i > toks_.size()) return false;
    const auto& t = toks_[i - 1];
    if (std::holds_alternative<complete::Token::Literal>(t.value)) return true;
    if (auto* w = t.word()) {
        if (w->quoted) return true;
        if (!non_column_word(w->text)) return true;
        // These keywords are values or, like the "end" of a CASE, close one, so an alias may
        // follow them.
        return w->text == "false" || w->text == "null" || w->text == "true" || w->text == "end";
    }
    if (t.is_punct(')')) return true;
    // A star ends an operand when it stands for columns, as in "t.*" or "select *"; otherwise it
    // is a multiplication and the next word is its right side.
    if (t.is_punct('*')) return i >= 2 && (punct(i - 2, '.') || word_is(i - 2, "select"));
    return false;
}

bool Analyzer::in_schemas(std::string_view s) const {
    for (const auto& x : cat_.schemas)
        if (strutil::iequals_ascii(x, s)) return true;
    return false;
}

// Catalog::resolve over an index of the names, so that a script with many
// table names stays quick against a catalog of many tables.
namespace {
std::uint64_t name_hash(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        // ASCII case is folded so that names equal under iequals_ascii also get equal hashes;
        // without it the lookup would miss them.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}
}  // namespace

// With a schema given, only a table in that schema will do, else null. Without one the search path
// decides, then catalog order. The index is built on the first call and holds positions in
// cat_.tables, so that list must not change while the analyzer is in use.
const complete::Table* Analyzer::find_table(const std::optional<std::string>& schema, const std::string& name) {
    if (!indexed_) {
        by_name_.reserve(cat_.tables.size());
        for (std::size_t k = 0; k < cat_.tables.size(); ++k)
            by_name_.push_back({name_hash(cat_.tables[k].name), static_cast<std::uint32_t>(k)});
        // Pairs sort by hash and then by position, which keeps tables with the same hash in
        // catalog order.
        std::sort(by_name_.begin(), by_name_.end());
        indexed_ = true;
    }
    auto h = name_hash(name);
    // Position 0 makes this the smallest pair with hash h, so the scan begins at the first
    // candidate.
    auto lo = std::lower_bound(by_name_.begin(), by_name_.end(), std::pair<std::uint64_t, std::uint32_t>{h, 0});
    // Same hash, in catalog order; a name's table must also match by text.
    std::vector<std::uint32_t> ids;
    for (auto it = lo; it != by_name_.end() && it->first == h; ++it)
        if (strutil::iequals_ascii(cat_.tables[it->second].name, name)) ids.push_back(it->second);
    if (ids.empty()) return nullptr;
    if (schema) {
        for (auto k : ids)
            if (strutil::iequals_ascii(cat_.tables[k].schema, *schema)) return &cat_.tables[k];
        return nullptr;
    }
    // The path is the outer loop, so its order beats catalog order: with a.users listed before
    // b.users and the path b, a, the result is b.users.
    for (const auto& entry : cat_.search_path)
        for (auto k : ids)
            if (cat_.tables[k].schema == entry) return &cat_.tables[k];
    return &cat_.tables[ids.front()];
}

// ---- the whole text ----

Analysis Analyzer::run() {
    std::vector<std::pair<Pos, Pos>> statements;
    Pos start = 0;
    // The loop runs one step past the last token to close a statement without a final semicolon.
    // Empty stretches are dropped: "select 1 ; ; select 2" gives [0, 2) and [4, 6). statement()
    // relies on this, as it reads the tokens at a and b - 1.
    for (Pos i = 0; i <= toks_.size(); ++i) {
        if (i == toks_.size() || punct(i, ';')) {
            if (i > start) statements.push_back({start, i});
            start = i + 1;
        }
    }
    // The DDL pass covers the whole text before any statement is walked, so a query can use a
    // table that is created further down.
    for (auto [a, b] : statements) note_ddl(a, b);
    for (auto [a, b] : statements) statement(a, b);

    // The sort is stable and unique() keeps the first of equal starts, so the star recorded first
    // at a place wins.
    std::stable_sort(out_.stars.begin(), out_.stars.end(),
                     [](const Star& x, const Star& y) { return x.range.first < y.range.first; });
    out_.stars.erase(std::unique(out_.stars.begin(), out_.stars.end(),
                                 [](const Star& x, const Star& y) { return x.range.first == y.range.first; }),
                     out_.stars.end());
    std::stable_sort(out_.problems.begin(), out_.problems.end(),
                     [](const Problem& x, const Problem& y) { return x.range.first < y.range.first; });
    // This has to wait until the walk is over, since erasing shifts the indexes that CTEs and
    // sources hold.
    std::erase_if(out_.symbols, [](const Symbol& s) { return s.occurrences.empty(); });
    // The result is moved out, so an analyzer is good for one run.
    return std::move(out_);
}

// Tables created or altered anywhere in the text count everywhere.
void Analyzer::note_ddl(Pos a, Pos b) {
    // The last part of a dotted name in lower case: "a.b.c" gives "c". Created tables are
    // therefore keyed without their schema.
    auto name_at = [&](Pos i) -> std::optional<std::string> {
        if (i >= b || !word(i)) return std::nullopt;
        while (i + 2 < b && punct(i + 1, '.') && word(i + 2)) i += 2;
        return complete::lower_utf8(text_of(i));
    };
    auto last_part = [&](Pos i) {
        while (i + 2 < b && punct(i + 1, '.') && word(i + 2)) i += 2;
        return i;
    };
    if (word_is(a, "alter") && word_is(a + 1, "table")) {
        Pos i = a + 2;
        while (i < b && any_of_words(toks_[i], {"only", "if", "exists"})) ++i;
        // An altered table is known to exist but its columns are no longer certain, so any list
        // noted earlier is replaced by "unknown". Of several statements on one name, the last in
        // the text decides.
        if (auto n = name_at(i)) created_[*n] = std::nullopt;
        return;
    }
    if (!word_is(a, "create")) return;
    Pos i = a + 1;
    while (i < b && any_of_words(toks_[i], {"or", "replace", "temp", "temporary", "local", "global", "unlogged",
                                            "force", "recursive", "materialized"}))
        ++i;
    bool table = word_is(i, "table");
    if (!table && !word_is(i, "view")) return;
    ++i;
    // Steps over the three words "if not exists".
    if (word_is(i, "if")) i += 3;
    auto n = name_at(i);
    if (!n) return;
    Pos after = last_part(i) + 1;
    // Stays empty, meaning the columns are unknown, for a view and for a table without a column
    // list right after its name.
    Cols cols;
    if (table && punct(after, '(')) {
        Pos c = close(after, b);
        cols.emplace();
        bool item_start = true;
        int depth = 0;
        for (Pos j = after + 1; j < c; ++j) {
            // The first word of each list item is a column name unless it opens a table constraint
            // or the like. From "(id int, price numeric(10, 2), primary key (id))" this takes id
            // and price; the comma inside numeric is at depth 1 and starts no item. A quoted
            // "check" is still taken as a column.
            if (item_start && depth == 0 && word(j) &&
                !any_of_words(toks_[j], {"key", "like", "check", "index", "unique", "primary", "foreign", "exclude",
                                         "constraint"}))
                cols->push_back(text_of(j));
            item_start = false;
            if (punct(j, '(')) ++depth;
            else if (punct(j, ')')) --depth;
            else if (depth == 0 && punct(j, ',')) item_start = true;
        }
    }
    created_[*n] = std::move(cols);
}

void Analyzer::statement(Pos a, Pos b) {
    // Table symbols are grouped per statement, so the same table in the next statement starts
    // afresh.
    table_symbols_.clear();
    stmt_ = {toks_[a].start, toks_[b - 1].end};
    Pos p = a;
    // EXPLAIN is stepped over with its option words or a parenthesized option list, so that the
    // statement behind it gets walked. If nothing follows, there is nothing to do.
    if (word_is(p, "explain")) {
        ++p;
        while (true) {
            if (p >= b) return;
            if (any_of_words(toks_[p], {"analyze", "verbose", "query", "plan"})) {
                ++p;
                continue;
            }
            if (punct(p, '(')) p = close(p, b) + 1;
            break;
        }
        if (p >= b) return;
    }
    // WITH ahead of a data-changing statement: its handler reads the WITH
    // clause itself, so the CTEs are in scope for the whole statement.
    if (word_is(p, "with")) {
        auto heads = top_level(p + 1, b, [&](Pos j) {
            return any_of_words(toks_[j], {"select", "values", "table", "insert", "update", "delete"});
        });
        if (!heads.empty()) {
            // The first head decides: in "with x as (...) insert into t select ..." that is
            // insert, although a select comes later.
            if (word_is(heads.front(), "insert")) return insert(p, b);
            if (word_is(heads.front(), "update")) return update(p, b);
            if (word_is(heads.front(), "delete")) return remove(p, b);
        }
    }
    const auto& t = toks_[p];
    if (t.is_punct('(') || any_of_words(t, {"with", "table", "select", "values"})) query(p, b, {});
    else if (t.is_word("insert")) insert(p, b);
    else if (t.is_word("update")) update(p, b);
    else if (t.is_word("delete")) remove(p, b);
    else if (t.is_word("create")) create_as(p, b);
}

// ---- queries ----

Cols Analyzer::query(Pos a, Pos b, const Scopes& scopes) {
    // Starts from a copy of the CTEs visible in the innermost frame. Names this query's own WITH
    // adds go into the copy and end with the query.
    std::vector<Cte> ctes = scopes.empty() ? std::vector<Cte>{} : scopes.back().ctes;
    auto list = with_list(a, b, scopes, ctes);
    // A WITH list that can't be read to its end, as while it is being typed, leaves the query
    // unwalked and its columns unknown.
    if (!list.complete) return std::nullopt;
    Pos i = list.end;
    auto cuts = top_level(i, b, [&](Pos j) {
        return any_of_words(toks_[j], {"union", "except", "intersect", "minus"});
    });
    Cols first;
    Pos from = i;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        Pos end = k < cuts.size() ? cuts[k] : b;
        // Each later branch begins at its set operator, so the operator and "all" or "distinct"
        // are skipped. "select a union all select b" has its cut at 2 and gives the branches [0,
        // 2) and [4, 6).
        Pos s = from;
        while (s < end && any_of_words(toks_[s], {"union", "except", "intersect", "minus", "all", "distinct"})) ++s;
        Cols out = select(s, end, scopes, ctes);
        // The first branch names the columns of the whole set operation; the others are walked for
        // their symbols and problems.
        if (k == 0) first = std::move(out);
        from = end;
    }
    return first;
}

// A WITH list at `i` read into `ctes`. Each name is in scope inside its own
// body, so a recursive CTE sees itself, and in the later ones.
Analyzer::WithList Analyzer::with_list(Pos i, Pos b, const Scopes& scopes, std::vector<Cte>& ctes) {
    // Without a WITH the list counts as complete and empty, so callers needn't test for one.
    if (!word_is(i, "with")) return {i, true};
    ++i;
    if (word_is(i, "recursive")) ++i;
    for (;;) {
        if (i >= b || !word(i)) return {i, false};
        Pos name_at = i;
        std::string name = lower(i);
        ++i;
        Cols explicit_cols;
        if (punct(i, '(')) {
            Pos c = close(i, b);
            explicit_cols.emplace();
            for (Pos j = i + 1; j < c; ++j)
                if (word(j)) explicit_cols->push_back(lower(j));
            i = c + 1;
        }
        if (!word_is(i, "as")) return {i, false};
        ++i;
        while (word_is(i, "not") || word_is(i, "materialized")) ++i;
        if (!punct(i, '(')) return {i, false};
        std::size_t sym = new_symbol(name, SymbolKind::Cte, name_at);
        // Added before the body is read so that the body can refer to it. Until the body is done
        // its columns are unknown unless the name carries a column list.
        ctes.push_back({name, explicit_cols, sym});
        Pos c = close(i, b);
        Scopes inner = scopes;
        inner.push_back(Frame{{}, {}, ctes});
        Cols body = query(i + 1, c, inner);
        // The body worked on copies, so back() is still this CTE. An explicit column list takes
        // precedence over the body's names.
        if (!explicit_cols) ctes.back().columns = std::move(body);
        i = c + 1;
        if (!punct(i, ',') || i >= b) return {i, true};
        ++i;
    }
}

Cols Analyzer::select(Pos a, Pos b, const Scopes& scopes, const std::vector<Cte>& ctes) {
    if (a >= b || a >= toks_.size()) return std::nullopt;
    // The frame of this SELECT on top of the outer ones. An inner query can thus look outwards,
    // and the CTEs travel with the frame.
    auto scope_of = [&](std::vector<Source> sources, std::vector<std::string> aliases = {}) {
        Scopes s = scopes;
        s.push_back(Frame{std::move(sources), std::move(aliases), ctes});
        return s;
    };
    if (punct(a, '(')) {
        Pos c = close(a, b);
        Scopes s = scope_of({});
        Cols out = query(a + 1, c, s);
        check_exprs(c + 1, b, s, false);
        return out;
    }
    // "table t" has the columns of t, as "select * from t" would.
    if (word_is(a, "table")) {
        std::vector<Source> sources;
        from_items(a + 1, b, scope_of({}), sources);
        if (sources.empty()) return std::nullopt;
        return sources.front().columns;
    }
    if (word_is(a, "values")) {
        check_exprs(a + 1, b, scope_of({}), false);
        return std::nullopt;
    }
    if (!word_is(a, "select")) return std::nullopt;

    auto starts = top_level(a + 1, b, [&](Pos j) {
        // In "a is distinct from b" the word belongs to the comparison and starts no FROM clause.
        if (word_is(j, "from")) return !word_is(j - 1, "distinct");
        return any_of_words(toks_[j], {"for", "into", "where", "group", "order", "limit", "fetch", "start", "having",
                                       "window", "offset", "qualify", "connect"});
    });
    auto next_start = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : b; };
    Pos list_end = starts.empty() ? b : starts.front();

    std::vector<Source> sources;
    // ON conditions are kept as ranges and checked further down, once all sources and select
    // aliases are known.
    std::vector<std::pair<Pos, Pos>> ons;
    {
        Scopes s = scope_of({});
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (word_is(starts[k], "from")) ons = from_items(starts[k] + 1, next_start(k), s, sources);
    }

    // The select list after its modifiers.
    Pos i = a + 1;
    // For "top 10 percent with ties name" this moves past five words and stops at name; "distinct
    // on (...)" is skipped with its parentheses.
    while (i < list_end) {
        if (word_is(i, "all") || word_is(i, "straight_join")) ++i;
        else if (word_is(i, "distinct")) {
            ++i;
            if (word_is(i, "on") && punct(i + 1, '(')) i = close(i + 1, list_end) + 1;
        } else if (word_is(i, "top")) {
            ++i;
            i = punct(i, '(') ? close(i, list_end) + 1 : i + 1;
            if (word_is(i, "percent")) ++i;
            if (word_is(i, "with")) i += 2;
        } else break;
    }
    std::vector<std::pair<Pos, Pos>> items;
    {
        Pos s = i;
        for (Pos c : top_level(i, list_end, [&](Pos j) { return punct(j, ','); })) {
            items.push_back({s, c});
            s = c + 1;
        }
        items.push_back({s, list_end});
    }

    // An empty list means "known so far". Once a star can't be expanded it is reset to unknown and
    // stays so for the later items, because a partial list would give wrong columns.
    Cols out = std::vector<std::string>{};
    std::vector<std::string> aliases;
    for (auto [s, e] : items) {
        if (s >= e) continue;
        std::size_t n = e - s;
        if (n == 1 && punct(s, '*')) {
            add_star(s, e, sources);
            auto sc = star_columns(sources, dialect());
            if (!sc.names || !out) out.reset();
            else out->insert(out->end(), sc.names->begin(), sc.names->end());
        } else if (n == 3 && punct(s + 1, '.') && punct(s + 2, '*')) {
            add_star(s, e, sources);
            std::string q = lower(s);
            const Source* src = nullptr;
            for (const auto& x : sources)
                if (std::find(x.names.begin(), x.names.end(), q) != x.names.end()) {
                    src = &x;
                    break;
                }
            if (!src || !src->columns || !out) out.reset();
            else out->insert(out->end(), src->columns->begin(), src->columns->end());
        } else if (word(e - 1)) {
            // "price * 2 total" has a literal before its last word, so total is an alias. In
            // "t.id" a dot comes before id, so there is no alias, but the output column is still
            // called id.
            bool is_alias = n > 1 && (word_is(e - 2, "as") || operand_before(e - 1));
            if (is_alias) aliases.push_back(text_of(e - 1));
            if (out) out->push_back(text_of(e - 1));
        } else if (out) {
            // An expression without a name gets an empty entry, which keeps the columns in
            // position and stops add_star() from expanding a qualified star over it.
            out->push_back("");
        }
    }

    Scopes s = scope_of(sources, aliases);
    check_exprs(i, list_end, s, true);
    for (auto [x, y] : ons) check_exprs(x, y, s, false);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        Pos kw = starts[k], end = next_start(k);
        if (any_of_words(toks_[kw], {"where", "having", "limit", "fetch", "offset", "qualify"})) {
            check_exprs(kw + 1, end, s, false);
        } else if (any_of_words(toks_[kw], {"group", "order"})) {
            check_exprs(word_is(kw + 1, "by") ? kw + 2 : kw + 1, end, s, false);
        } else if (word_is(kw, "window")) {
            // Only the parenthesized definitions hold expressions; the window names and "as"
            // between them are passed over.
            for (Pos j = kw + 1; j < end; ++j)
                if (punct(j, '(')) {
                    Pos c = close(j, end);
                    check_exprs(j + 1, c, s, false);
                    j = c;
                }
        }
    }
    return out;
}

// The star is recorded even when it can't be expanded; its columns then stay unset.
void Analyzer::add_star(Pos a, Pos b, const std::vector<Source>& sources) {
    Star star;
    star.range = {toks_[a].start, toks_[b - 1].end};
    star.statement = stmt_;
    if (b - a == 1) {
        auto sc = star_columns(sources, dialect());
        star.columns = std::move(sc.texts);
        star.reason = std::move(sc.reason);
    } else {
        std::string q = lower(a);
        for (const auto& x : sources) {
            if (std::find(x.names.begin(), x.names.end(), q) == x.names.end()) continue;
            if (x.columns) {
                std::vector<std::string> cols;
                bool ok = true;
                for (const auto& c : *x.columns) {
                    if (c.empty()) ok = false;
                    // The qualifier is repeated as the user typed it and the column is quoted by
                    // the dialect's rules: "u.*" over id and name becomes u.id and u.name, with
                    // quotes where the dialect adds them.
                    cols.push_back(std::string(raw(a)) + "." + dialect().quote_ident(c));
                }
                if (ok) star.columns = std::move(cols);
            }
            break;
        }
    }
    out_.stars.push_back(std::move(star));
}

// Appends to the caller's sources, each with flags on how it is joined, and returns the ranges of
// the ON conditions unchecked. Parenthesized joins recurse into the same list.
std::vector<std::pair<Pos, Pos>> Analyzer::from_items(Pos a, Pos b, const Scopes& scopes,
                                                      std::vector<Source>& sources) {
    std::vector<std::pair<Pos, Pos>> ons;
    // USING inside parentheses may only attach to a source read by this call, not to one from
    // outside them.
    const std::size_t first_here = sources.size();
    bool group_start = true, natural = false;
    // The outer scopes with the sources read so far added to the innermost frame. Derived tables
    // and function arguments get this view whether or not LATERAL is written.
    auto with_sources = [&] {
        Scopes s = scopes;
        if (s.empty()) s.emplace_back();
        for (const auto& x : sources) s.back().sources.push_back(x);
        return s;
    };
    // The flags apply to one source and are then cleared. In "a join b, c natural join d", a and c
    // start a group and d alone is natural.
    auto push = [&](Source src) {
        src.join.group_start = group_start;
        src.join.natural = natural;
        group_start = natural = false;
        sources.push_back(std::move(src));
    };
    Pos i = a;
    while (i < b) {
        const auto& t = toks_[i];
        if (t.is_punct(',')) {
            group_start = true;
            ++i;
            continue;
        }
        if (!t.word() && !t.is_punct('(')) {
            ++i;
            continue;
        }
        if (t.is_punct('(')) {
            Pos c = close(i, b);
            // The index is clamped because "(" may be the last token of the text.
            if (any_of_words(toks_[std::min(i + 1, toks_.size() - 1)], {"with", "select", "values", "table"}) ||
                punct(i + 1, '(')) {
                Cols out = query(i + 1, c, with_sources());
                AliasAt al = alias(c + 1, b);
                Source src;
                if (al.found) {
                    src.symbol = alias_symbol(al.pos);
                    src.names.push_back(lower(al.pos));
                    src.qualifier = std::string(raw(al.pos));
                }
                src.display = "subquery";
                src.columns = al.found && al.columns ? al.columns : out;
                push(std::move(src));
                i = al.after;
            } else {
                std::size_t before = sources.size();
                bool starts = group_start;
                auto inner = from_items(i + 1, c, scopes, sources);
                ons.insert(ons.end(), inner.begin(), inner.end());
                for (std::size_t k = before; k < sources.size(); ++k) sources[k].join.nested = true;
                // The inner call marks its first source as a group start. In "a join (b join c)" b
                // continues the group of a, so the value from before the parenthesis is put back.
                if (before < sources.size()) sources[before].join.group_start = starts;
                group_start = natural = false;
                i = c + 1;
                // USING after a parenthesized join merges with the whole group.
                if (word_is(i, "using") && before < sources.size()) sources[before].join.opaque = true;
            }
            continue;
        }
        if (!t.word()->quoted) {
            const std::string& w = t.word()->text;
            if (join_word(t) || w == "only") {
                if (w == "natural") natural = true;
                ++i;
                continue;
            }
            if (w == "on") {
                // The condition ends at a comma or join word outside parentheses. In "on a.id =
                // f(b.x, 1) join c" the comma is at depth 1 and is passed, and "join" ends the
                // range.
                Pos e = i + 1;
                int depth = 0;
                for (; e < b; ++e) {
                    if (punct(e, '(')) ++depth;
                    else if (punct(e, ')')) --depth;
                    else if (depth == 0 && (punct(e, ',') || join_word(toks_[e]))) break;
                }
                ons.push_back({i + 1, e});
                i = e;
                continue;
            }
            if (w == "using") {
                if (!punct(i + 1, '(')) return ons;
                Pos c = close(i + 1, b);
                if (sources.size() > first_here) {
                    std::vector<std::string> cols;
                    for (Pos j = i + 2; j < c; ++j)
                        if (word(j)) cols.push_back(text_of(j));
                    // The last source is the right side of the join that USING belongs to.
                    sources.back().join.using_cols = std::move(cols);
                }
                i = c + 1;
                continue;
            }
            if ((w == "with" || w == "tablesample" || w == "pivot" || w == "unpivot") && punct(i + 1, '(')) {
                i = close(i + 1, b) + 1;
                // Pivoting changes which columns come out, so the lists of all sources read so far
                // are given up.
                if (w == "pivot" || w == "unpivot")
                    for (auto& x : sources) x.columns.reset();
                continue;
            }
            // A clause word ends the FROM list. This matters where the given range runs on, as in
            // "table t order by x".
            if (any_of_words(t, {"for", "set", "from", "into", "where", "group", "order", "limit", "fetch", "start",
                                 "union", "minus", "having", "window", "offset", "except", "values", "qualify",
                                 "connect", "intersect", "returning"}))
                return ons;
        }
        // A name: a table, or a table function when "(" follows.
        // Temporary tables and table variables; some dialects lex the mark into the word.
        bool quiet = (i > 0 && (punct(i - 1, '#') || punct(i - 1, '@'))) || text_of(i).starts_with('#') ||
                     text_of(i).starts_with('@');
        // Token indexes of the name's parts, two apart because of the dots: "db.s.t" starting at 5
        // gives 5, 7, 9. The last is the table and the one before it the schema.
        std::vector<Pos> parts{i};
        while (punct(parts.back() + 1, '.') && parts.back() + 2 < b && word(parts.back() + 2))
            parts.push_back(parts.back() + 2);
        Pos last = parts.back();
        if (punct(last + 1, '(')) {
            Pos c = close(last + 1, b);
            // Arguments may use columns of the sources to the left. The function's own columns
            // stay unknown unless the alias lists them.
            check_exprs(last + 2, c, with_sources(), false);
            AliasAt al = alias(c + 1, b);
            Source src;
            std::string fname = lower(last);
            if (al.found) {
                src.symbol = alias_symbol(al.pos);
                src.names.push_back(lower(al.pos));
                src.qualifier = std::string(raw(al.pos));
                src.columns = al.columns;
            } else {
                src.names.push_back(fname);
            }
            src.display = fname + "()";
            push(std::move(src));
            i = al.after;
            continue;
        }
        std::string name = lower(last);
        std::optional<std::string> schema;
        if (parts.size() >= 2) schema = lower(parts[parts.size() - 2]);
        AliasAt al = alias(last + 1, b);
        Resolved r = resolve_table(last, schema, name, scopes, quiet);
        Source src;
        // An alias hides the table's name, so it becomes the one name that qualifies columns.
        // Without an alias both "t" and "s.t" work, if the schema was written.
        if (al.found) {
            src.symbol = new_symbol(lower(al.pos), SymbolKind::Alias, al.pos);
            src.names.push_back(lower(al.pos));
            src.qualifier = std::string(raw(al.pos));
        } else {
            src.symbol = r.symbol;
            src.names.push_back(name);
            if (schema) src.names.push_back(*schema + "." + name);
            src.qualifier = std::string(raw(last));
        }
        src.display = std::move(r.display);
        src.columns = al.found && al.columns ? al.columns : std::move(r.columns);
        push(std::move(src));
        i = al.after;
    }
    return ons;
}

// After "as" any word is accepted, even a keyword. Without it an unquoted word that can continue
// the statement is refused, or "from t where" would turn "where" into an alias.
AliasAt Analyzer::alias(Pos i, Pos b) const {
    AliasAt out;
    Pos cand = i;
    bool as = word_is(i, "as");
    bool ok = false;
    if (as) {
        cand = i + 1;
        ok = word(cand);
    } else if (word(i)) {
        ok = toks_[i].word()->quoted ||
             !any_of_words(toks_[i], {"on", "for", "set", "from", "into", "join", "left", "full", "with", "where",
                                      "group", "order", "limit", "fetch", "start", "union", "minus", "using", "inner",
                                      "right", "outer", "cross", "apply", "pivot", "having", "window", "offset",
                                      "except", "values", "qualify", "connect", "natural", "lateral", "unpivot",
                                      "intersect", "returning", "partition", "tablesample", "straight_join"});
    }
    if (!ok || cand >= b) {
        // With no alias found the caller resumes at the same token, or just past a dangling "as".
        out.after = as ? i + 1 : i;
        return out;
    }
    out.found = true;
    out.pos = cand;
    out.after = cand + 1;
    // A column list as in "x(a, b)" renames the source's columns, and callers prefer it to the
    // columns they worked out.
    if (punct(cand + 1, '(')) {
        Pos c = close(cand + 1, b);
        out.columns.emplace();
        for (Pos j = cand + 2; j < c; ++j)
            if (word(j)) out.columns->push_back(text_of(j));
        out.after = c + 1;
    }
    return out;
}

Analysis analyze(std::string_view text, const complete::Catalog& catalog) {
    return Analyzer(text, catalog).run();
}

}  // namespace inspect
