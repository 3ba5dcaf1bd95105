// INSERT, UPDATE, DELETE and CREATE ... AS: the target table, the column
// names written against it, and the statement's expressions.
#include <algorithm>

#include "inspect/analyzer.h"
#include "strutil.h"

namespace inspect {

// Checks statements that change data by resolving the table they write to and then looking up
// their column names and expressions in a scope built around it. insert, update and remove first
// read a leading WITH list through leading_with, and return early when the statement has a shape
// they don't follow. target turns the written table into a Source, which goes into a Frame
// together with the statement's other tables. set_list, clauses and check_exprs look names up in
// those Scopes, so the target must be resolved before the clauses that may name its columns.
// create_as has no target to check and hands its body to query.
std::optional<std::pair<Source, Pos>> Analyzer::target(Pos i, Pos end, const Scopes& scopes) {
    if (word_is(i, "only")) ++i;
    if (i >= end || !word(i)) return std::nullopt;
    std::vector<Pos> parts{i};
    while (punct(parts.back() + 1, '.') && parts.back() + 2 < end && word(parts.back() + 2))
        parts.push_back(parts.back() + 2);
    Pos last = parts.back();
    std::string name = lower(last);
    std::optional<std::string> schema;
    // Only the last two parts count: for db.shop.orders the name is orders, the schema is shop,
    // and db is ignored.
    if (parts.size() >= 2) schema = lower(parts[parts.size() - 2]);
    Resolved r = resolve_table(last, schema, name, scopes, false);
    AliasAt al = alias(last + 1, end);
    // A query or clause right after the table is no alias (INSERT INTO t SELECT ...).
    if (al.found && any_of_words(toks_[al.pos], {"select", "table", "default", "overriding", "output"})) al = {false, 0, {}, last + 1};
    Source src;
    if (al.found) {
        src.symbol = new_symbol(lower(al.pos), SymbolKind::Alias, al.pos);
        src.names.push_back(lower(al.pos));
        src.qualifier = std::string(raw(al.pos));
    } else {
        src.symbol = r.symbol;
        src.qualifier = std::string(raw(last));
    }
    // The table's own name selects the source even beside an alias: after "orders o" both o.id and
    // orders.id find it. The alias is pushed first, and the symbol is then the alias's, not the
    // table's.
    src.names.push_back(name);
    src.display = std::move(r.display);
    src.columns = std::move(r.columns);
    return std::pair{std::move(src), al.found ? al.after : last + 1};
}

// Splits the list at its depth-0 commas and each piece at its first depth-0 "=". In "a = f(x, y),
// b = 2" the comma inside f( ) is skipped, which leaves two assignments. A piece without "=", as
// while typing, is passed over.
void Analyzer::set_list(Pos a, Pos b, const Source& tgt, const Scopes& scopes) {
    Pos s = a;
    auto commas = top_level(a, b, [&](Pos j) { return punct(j, ','); });
    // The end of the range acts as a last comma, so the final assignment is handled by the same
    // loop.
    commas.push_back(b);
    for (Pos e : commas) {
        auto eqs = top_level(s, e, [&](Pos j) { return punct(j, '='); });
        if (!eqs.empty()) {
            Pos eq = eqs.front();
            // Each word left of the "=" is taken as a target column, which also covers "(a, b) =
            // ...". A word before a dot is a qualifier and is skipped.
            for (Pos j = s; j < eq; ++j) {
                if (!word(j) || punct(j + 1, '.')) continue;
                std::string name = lower(j);
                if (tgt.columns &&
                    std::none_of(tgt.columns->begin(), tgt.columns->end(),
                                 [&](const std::string& c) { return strutil::iequals_ascii(c, name); }))
                    problem(j, tgt.display + " has no column named " + name);
            }
            // The right side is an ordinary expression and sees the whole scope, not just the
            // target's columns.
            check_exprs(eq + 1, e, scopes, false);
        }
        s = e + 1;
    }
}

std::pair<std::vector<Cte>, Pos> Analyzer::leading_with(Pos i, Pos b) {
    std::vector<Cte> ctes;
    // The list's complete flag is dropped here, so callers must test that their own keyword stands
    // at the returned position.
    Pos end = with_list(i, b, {}, ctes).end;
    return {ctes, end};
}

// Every depth-0 WHERE or RETURNING clause from `from` on.
void Analyzer::clauses(Pos from, Pos end, const Scopes& scopes) {
    auto kws = top_level(from, end, [&](Pos j) { return word_is(j, "where") || word_is(j, "returning"); });
    // A clause runs up to the next such keyword or to the end. RETURNING is checked as a select
    // list, where a word right after an operand is an alias and not a column.
    for (std::size_t k = 0; k < kws.size(); ++k)
        check_exprs(kws[k] + 1, k + 1 < kws.size() ? kws[k + 1] : end, scopes, word_is(kws[k], "returning"));
}

void Analyzer::insert(Pos a, Pos b) {
    auto [ctes, head] = leading_with(a, b);
    if (!word_is(head, "insert")) return;
    Pos i = head + 1;
    // Only these modifiers may stand between INSERT and INTO; with another token there the
    // statement is left unchecked.
    while (i < b && !word_is(i, "into")) {
        if (!any_of_words(toks_[i], {"or", "fail", "abort", "ignore", "replace", "delayed", "rollback", "low_priority",
                               "high_priority"}))
            return;
        ++i;
    }
    if (i >= b) return;
    // This scope holds the CTEs but no sources. unqualified reports nothing without a source, so
    // bare words in VALUES stay quiet while subqueries there can still name the CTEs.
    Scopes empty{Frame{{}, {}, ctes}};
    auto t = target(i + 1, b, empty);
    if (!t) return;
    Source& tgt = t->first;
    Pos p = t->second;
    // A "(" after the table opens a column list unless a query follows it, as in INSERT INTO t
    // (SELECT ...).
    if (punct(p, '(') && !word_is(p + 1, "with") && !word_is(p + 1, "select") && !word_is(p + 1, "values")) {
        Pos c = close(p, b);
        for (Pos j = p + 1; j < c; ++j) {
            if (!word(j)) continue;
            std::string name = lower(j);
            if (tgt.columns && std::none_of(tgt.columns->begin(), tgt.columns->end(), [&](const std::string& x) {
                    return strutil::iequals_ascii(x, name);
                }))
                problem(j, tgt.display + " has no column named " + name);
        }
        p = c + 1;
    }
    // ON ends the data only before DUPLICATE or CONFLICT, because a join in the inserted SELECT
    // has a depth-0 ON of its own.
    auto ends = top_level(p, b, [&](Pos j) {
        return word_is(j, "returning") || (word_is(j, "on") && (word_is(j + 1, "duplicate") || word_is(j + 1, "conflict")));
    });
    Pos data_end = ends.empty() ? b : ends.front();
    if (p < data_end) {
        if (punct(p, '(') || word_is(p, "with") || word_is(p, "table") || word_is(p, "select"))
            query(p, data_end, ctes.empty() ? Scopes{} : empty);
        else if (word_is(p, "values")) check_exprs(p + 1, data_end, empty, false);
    }

    // The row proposed for insertion is modelled as a second source with the target's columns, so
    // excluded.total is checked like a column of the target. It has no symbol, so its uses are not
    // recorded as occurrences.
    Source excluded;
    excluded.names = {"excluded"};
    excluded.display = "excluded";
    excluded.columns = tgt.columns;
    excluded.qualifier = "excluded";
    Scopes scopes{Frame{{tgt, excluded}, {}, {}}};
    auto next_clause = [&](Pos from) {
        auto k = top_level(from, b, [&](Pos j) { return word_is(j, "where") || word_is(j, "returning"); });
        return k.empty() ? b : k.front();
    };
    Pos j = data_end;
    while (j < b) {
        if (punct(j, '(')) {
            Pos c = close(j, b);
            // The list after ON CONFLICT names target columns or expressions over them; other
            // parentheses met here are stepped over whole.
            if (j > 0 && word_is(j - 1, "conflict")) check_exprs(j + 1, c, scopes, false);
            j = c + 1;
        } else if (word_is(j, "update") && word_is(j + 1, "set")) {
            // In DO UPDATE SET the next turn handles SET. ON DUPLICATE KEY UPDATE has no SET, so
            // there the assignments start right after UPDATE.
            ++j;
        } else if (word_is(j, "set") || word_is(j, "update")) {
            Pos e = next_clause(j + 1);
            set_list(j + 1, e, tgt, scopes);
            j = e;
        } else if (word_is(j, "where") || word_is(j, "returning")) {
            Pos e = next_clause(j + 1);
            check_exprs(j + 1, e, scopes, word_is(j, "returning"));
            j = e;
        } else {
            ++j;
        }
    }
}

void Analyzer::update(Pos a, Pos b) {
    auto [ctes, p] = leading_with(a, b);
    if (!word_is(p, "update")) return;
    ++p;
    while (word_is(p, "only") || word_is(p, "ignore") || word_is(p, "low_priority")) ++p;
    Pos tgt_at = p;
    auto sets = top_level(tgt_at, b, [&](Pos j) { return word_is(j, "set"); });
    if (sets.empty()) return;
    Pos set = sets.front();
    // The first WHERE or RETURNING bounds the search for FROM, so a later FROM, as in IS DISTINCT
    // FROM within the condition, is not mistaken for the clause.
    auto ends = top_level(set + 1, b, [&](Pos j) { return word_is(j, "returning") || word_is(j, "where"); });
    Pos clause_end = ends.empty() ? b : ends.front();
    auto froms = top_level(set + 1, clause_end, [&](Pos j) { return word_is(j, "from"); });
    std::optional<Pos> from;
    if (!froms.empty()) from = froms.front();

    Scopes scopes{Frame{{}, {}, ctes}};
    std::vector<Source> from_sources;
    std::vector<std::pair<Pos, Pos>> ons;
    // The FROM items are read before the target, because the target may be just an alias defined
    // among them.
    if (from) ons = from_items(*from + 1, clause_end, scopes, from_sources);
    // A comma or join word before SET means an update of several tables, where one target can't
    // stand for the assigned columns.
    for (Pos j = tgt_at + 1; j < set; ++j)
        if (punct(j, ',') || any_of_words(toks_[j], {"join", "left", "full", "inner", "right", "outer", "cross", "apply",
                                               "natural", "lateral", "straight_join"}))
            return;

    // Handles "UPDATE o SET total = 0 FROM orders o", where o names a FROM item. A catalog table
    // called o takes precedence and goes through target below.
    std::optional<Source> tgt;
    if (word(tgt_at) && !punct(tgt_at + 1, '.')) {
        std::string name = lower(tgt_at);
        for (const auto& s : from_sources)
            if (std::find(s.names.begin(), s.names.end(), name) != s.names.end() &&
                !find_table(std::nullopt, name)) {
                tgt = s;
                break;
            }
    }
    if (!tgt) {
        auto t = target(tgt_at, set, scopes);
        if (!t) return;
        tgt = std::move(t->first);
    }
    Frame frame{{*tgt}, {}, ctes};
    frame.sources.insert(frame.sources.end(), from_sources.begin(), from_sources.end());
    Scopes inner{std::move(frame)};
    set_list(set + 1, from ? *from : clause_end, *tgt, inner);
    // Join conditions wait until the frame is complete, so they can name the target as well as the
    // FROM items.
    for (auto [x, y] : ons) check_exprs(x, y, inner, false);
    clauses(clause_end, b, inner);
}

void Analyzer::remove(Pos a, Pos b) {
    auto [ctes, p] = leading_with(a, b);
    if (!word_is(p, "delete") || !word_is(p + 1, "from")) return;
    Scopes scopes{Frame{{}, {}, ctes}};
    auto t = target(p + 2, b, scopes);
    if (!t) return;
    Pos after = t->second;
    auto kws = top_level(after, b, [&](Pos j) { return word_is(j, "where") || word_is(j, "returning"); });
    Pos first_clause = kws.empty() ? b : kws.front();
    std::vector<Source> sources{t->first};
    std::vector<std::pair<Pos, Pos>> ons;
    // USING items are appended after the target in the same vector, so conditions see both. Other
    // text between the table and the first clause stops the check.
    if (word_is(after, "using")) ons = from_items(after + 1, first_clause, scopes, sources);
    else if (after < first_clause) return;
    Scopes inner{Frame{std::move(sources), {}, ctes}};
    for (auto [x, y] : ons) check_exprs(x, y, inner, false);
    clauses(first_clause, b, inner);
}

void Analyzer::create_as(Pos a, Pos b) {
    // AS counts only right before WITH, SELECT or VALUES, which passes over an AS used for
    // something else.
    auto as = top_level(a + 1, b, [&](Pos j) {
        return word_is(j, "as") && (word_is(j + 1, "with") || word_is(j + 1, "select") || word_is(j + 1, "values"));
    });
    if (as.empty() || a + 1 >= b) return;
    if (!any_of_words(toks_[a + 1], {"or", "view", "temp", "table", "force", "unlogged", "temporary", "recursive",
                               "materialized"}))
        return;
    // The body gets no outer scopes, so its names resolve from its own WITH and FROM or from known
    // tables.
    query(as.front() + 1, b, {});
}

}  // namespace inspect
