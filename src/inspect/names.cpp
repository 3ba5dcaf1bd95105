// How table, CTE and column names resolve, and the problems reported when
// every place a name could come from is known and none has it.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "inspect/analyzer.h"
#include "strutil.h"

namespace inspect {

namespace {

// Resolves names against a stack of scopes and the catalog, and reports those that no known place
// supplies. check_exprs walks an expression token by token, drops words that can't be columns,
// sends parenthesized queries to query and passes the remaining names to unqualified or qualified.
// Those two search the frames from the innermost outwards and rely on the column lists that
// resolve_table gives each source; an unset list means unknown columns and suppresses reports of
// missing ones. Reports go through problem, which keeps one per token. star_columns uses the same
// sources to list what a star stands for.
bool has_ci(const std::vector<std::string>& list, std::string_view name) {
    for (const auto& x : list)
        if (strutil::iequals_ascii(x, name)) return true;
    return false;
}

// Exact comparison, for qualifiers and names that are already in the same case; has_ci serves
// column lists, which keep the catalog's spelling.
bool has(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && strutil::iequals_ascii(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// Keywords, pseudo-columns and type names: never a column where a name
// stands alone.
bool non_column_word(std::string_view w) {
    // The entries are lower-case and the lookup is exact, so w has to arrive lower-cased. The
    // caller also has to rule out quoted words, since a quoted "date" may well be a column.
    static const std::unordered_set<std::string_view> words{
        "all", "and", "any", "array", "as", "asc", "at", "between", "both", "by", "case", "cast", "collate", "cross",
        "current", "default", "desc", "distinct", "else", "end", "escape", "except", "exists", "false", "fetch",
        "filter", "first", "following", "for", "from", "full", "group", "groups", "having", "ilike", "in", "inner",
        "intersect", "interval", "is", "isnull", "join", "last", "lateral", "leading", "left", "like", "limit",
        "natural", "next", "not", "notnull", "null", "nulls", "of", "offset", "on", "only", "or", "order",
        "ordinality", "outer", "over", "overlaps", "partition", "placing", "preceding", "range", "recursive",
        "right", "row", "rows", "select", "similar", "some", "symmetric", "ties", "then", "to", "trailing", "true",
        "unbounded", "union", "unknown", "using", "values", "when", "where", "window", "with", "within", "without",
        "zone", "exclude", "others", "no", "percent", "top", "into", "set", "returning", "conflict", "do",
        "nothing", "excluded", "update", "delete", "insert", "key", "primary", "unique", "references", "local",
        "global", "time", "date", "timestamp", "timestamptz", "year", "month", "day", "hour", "minute", "second",
        "regexp", "rlike", "div", "mod", "xor", "binary", "separator", "straight_join", "sounds", "match",
        "against", "boolean", "mode", "lock", "share", "nowait", "skip", "locked", "qualify", "pivot", "unpivot",
        "apply", "connect", "start", "prior", "nocycle", "siblings", "minus", "uescape", "variadic", "verbose",
        "analyze", "explain", "current_date", "current_time", "current_timestamp", "localtime", "localtimestamp",
        "current_user", "session_user", "user", "current_role", "current_schema", "current_catalog", "system_user",
        "sysdate", "systimestamp", "rownum", "rowid", "level", "connect_by_root", "connect_by_isleaf",
        "sysdatetime", "getdate", "nextval", "currval", "oid", "ctid", "xmin", "xmax", "cmin", "cmax", "tableoid",
        "_rowid_", "infinity", "nan", "utc_timestamp", "utc_date", "utc_time", "unix_timestamp", "dual", "bigint",
        "bigserial", "bit", "bool", "bytea", "char", "character", "varchar", "nvarchar", "nchar", "clob", "blob",
        "text", "decimal", "numeric", "number", "float", "float4", "float8", "real", "double", "precision", "int",
        "int2", "int4", "int8", "integer", "smallint", "tinyint", "mediumint", "serial", "smallserial", "money",
        "json", "jsonb", "xml", "uuid", "inet", "cidr", "macaddr", "point", "line", "lseg", "box", "path",
        "polygon", "circle", "tsvector", "tsquery", "varying", "unsigned", "signed", "datetime", "datetime2",
        "smalldatetime", "datetimeoffset", "uniqueidentifier", "varbinary", "image", "ntext", "varchar2",
        "nvarchar2", "raw", "long", "rowversion", "regclass", "regtype", "regproc", "name", "record", "void",
        "anyelement",
        // Date-part names (MySQL's INTERVAL 1 WEEK, DATEADD(week, …) on SQL
        // Server and Snowflake), GROUPING SETS and WITH ROLLUP, and
        // IGNORE / RESPECT NULLS of the window functions.
        "week", "quarter", "millisecond", "microsecond", "grouping", "rollup", "ignore", "respect"};
    return words.contains(w);
}

bool system_name(Dialect dialect, std::optional<std::string_view> schema, std::string_view name) {
    // An engine schema settles the matter for every dialect. With another schema the name is still
    // tested below, so on Postgres app.pg_x counts as a system name too.
    if (schema) {
        std::string s = strutil::ascii_lower(*schema);
        if (s == "sys" || s == "temp" || s == "mysql" || s == "information_schema" || s == "performance_schema" ||
            s.starts_with("pg_"))
            return true;
    }
    std::string n = strutil::ascii_lower(name);
    switch (dialect) {
        case Dialect::Postgres: return n.starts_with("pg_");
        case Dialect::Sqlite: return n.starts_with("sqlite_") || n == "pragma";
        case Dialect::Oracle:
            return n == "dual" || n.starts_with("all_") || n.starts_with("user_") || n.starts_with("dba_") ||
                   n.starts_with("v$") || n.starts_with("gv$");
        case Dialect::MsSql: return n.starts_with("sys") || n.starts_with("#");
        case Dialect::DuckDb: return n.starts_with("duckdb_") || n.starts_with("pragma_");
        default: return false;
    }
}

void Analyzer::problem(Pos at, std::string message) {
    if (at >= toks_.size()) return;
    // The first report at a token wins; a later one with the same start is dropped, which keeps
    // problems to one per start.
    if (!problem_starts_.insert(toks_[at].start).second) return;
    out_.problems.push_back({{toks_[at].start, toks_[at].end}, std::move(message)});
}

Resolved Analyzer::resolve_table(Pos at, const std::optional<std::string>& schema, const std::string& name,
                                 const Scopes& scopes, bool quiet) {
    // Only a name without a schema can mean a CTE. Inner frames come first, and within a frame the
    // latest definition, so a nearer CTE hides an outer one or a table of the same name.
    if (!schema) {
        for (auto f = scopes.rbegin(); f != scopes.rend(); ++f)
            for (auto c = f->ctes.rbegin(); c != f->ctes.rend(); ++c)
                if (c->name == name) {
                    occurrence(c->symbol, at);
                    return {c->name, c->columns, c->symbol};
                }
    }
    // The key includes the schema as written, so shop.orders and orders are two symbols even if
    // they mean the same table.
    std::string key = schema ? *schema + "." + name : name;
    std::size_t sym;
    if (auto it = table_symbols_.find(key); it != table_symbols_.end()) {
        sym = it->second;
        occurrence(sym, at);
    } else {
        sym = new_symbol(word(at) ? text_of(at) : name, SymbolKind::Table, at);
        table_symbols_.emplace(key, sym);
    }
    // Tables in created_ take precedence over the catalog and are found by bare name. Their
    // columns may be unset, and then no column of theirs is reported as missing.
    if (auto it = created_.find(name); it != created_.end()) return {key, it->second, sym};
    if (const complete::Table* t = find_table(schema, name)) {
        std::vector<std::string> cols;
        cols.reserve(t->columns.size());
        for (const auto& c : t->columns) cols.push_back(c.first);
        return {key, std::move(cols), sym};
    }
    // A missing table is reported only when the catalog could have known it: an empty catalog or
    // an unlisted schema proves nothing, and engine names are exempt.
    bool report = !quiet && !system_name(dialect(), schema, name) && (!schema || in_schemas(*schema)) &&
                  !cat_.tables.empty();
    if (report) {
        out_.unknown_tables.push_back(key);
        if (schema) problem(at, "There's no table or view " + name + " in schema " + *schema);
        else problem(at, "There's no table or view named " + name);
    }
    // The unset columns keep one unknown table from also causing a report for each column used
    // from it.
    return {key, std::nullopt, sym};
}

// The tests run in a fixed order, and each skips a kind of word that is no column. What is left at
// the end goes to unqualified. The range may end inside an unfinished expression, so depth need
// not return to zero.
void Analyzer::check_exprs(Pos a, Pos b, const Scopes& scopes, bool select_list) {
    int depth = 0;
    Pos i = a;
    while (i < b && i < toks_.size()) {
        const auto& t = toks_[i];
        if (t.is_punct('(')) {
            // The subquery gets the current scopes as its outer ones, so a correlated reference to
            // this query's tables resolves. The walk resumes after its closing parenthesis.
            if (word_is(i + 1, "with") || word_is(i + 1, "select") || word_is(i + 1, "values")) {
                Pos c = close(i, b);
                query(i + 1, c, scopes);
                i = c + 1;
                continue;
            }
            ++depth;
            ++i;
            continue;
        }
        if (t.is_punct(')')) {
            --depth;
            ++i;
            continue;
        }
        auto* w = t.word();
        if (!w) {
            ++i;
            continue;
        }
        // Such a word belongs to something else: the rest of a dotted name, a parameter such as
        // :id or @id, or the type in x::my_type.
        if (i > 0 && (punct(i - 1, '.') || punct(i - 1, ':') || punct(i - 1, '@') || punct(i - 1, '#') ||
                      punct(i - 1, '&'))) {
            ++i;
            continue;
        }
        // Covers positional parameters such as $1 and words that begin with a digit.
        if (!w->text.empty() && (w->text[0] == '$' || (w->text[0] >= '0' && w->text[0] <= '9'))) {
            ++i;
            continue;
        }
        // MySQL's charset introducer (_utf8mb4 X'..', _latin1 0x41) names the
        // literal's character set, not a column.
        const bool introducer = dialect() == Dialect::MySql && !w->quoted && w->text.starts_with('_') &&
                                literal(i + 1);
        // Also skipped are function names before "(", words that prefix a quoted literal as in
        // DATE '2024-01-01', and argument names before "=>".
        if (punct(i + 1, '(') || (literal(i + 1) && text_[toks_[i + 1].start] == '\'') || introducer ||
            (punct(i + 1, '=') && punct(i + 2, '>'))) {
            ++i;
            continue;
        }
        // This must come before the keyword test: excluded is in that word list, yet
        // excluded.total has to reach qualified.
        if (punct(i + 1, '.')) {
            i = qualified(i, scopes);
            continue;
        }
        if (!w->quoted && non_column_word(w->text)) {
            ++i;
            continue;
        }
        // After these words comes a name of another kind, such as an output alias or cast type
        // after AS, a window after OVER or a collation after COLLATE.
        if (i > 0 && (word_is(i - 1, "as") || word_is(i - 1, "over") || word_is(i - 1, "into") ||
                      word_is(i - 1, "collate") || word_is(i - 1, "interval"))) {
            ++i;
            continue;
        }
        // Skips the field in EXTRACT(epoch FROM ts), which is no column. A depth above zero means
        // a "(" was already passed in this range, so i - 1 is valid.
        if (depth > 0 && punct(i - 1, '(') && (word_is(i + 1, "in") || word_is(i + 1, "from"))) {
            ++i;
            continue;
        }
        // In a select list an alias may follow its expression without AS: in "price total" the
        // word total is a new name, not a column.
        if (select_list && operand_before(i)) {
            ++i;
            continue;
        }
        unqualified(i, scopes);
        ++i;
    }
}

// Returns at the first frame that has the name or might have it, and reports only after all frames
// have been ruled out.
void Analyzer::unqualified(Pos i, const Scopes& scopes) {
    std::string name = lower(i);
    bool any_source = false;
    for (auto f = scopes.rbegin(); f != scopes.rend(); ++f) {
        if (has_ci(f->aliases, name)) return;
        if (f->sources.empty()) continue;
        any_source = true;
        bool unknown = false;
        for (const auto& s : f->sources) {
            // A bare source name is accepted too, since PostgreSQL lets a table name or alias
            // stand for its whole row.
            if ((s.columns && has_ci(*s.columns, name)) || has(s.names, name)) return;
            if (!s.columns) unknown = true;
        }
        // A source with unknown columns might hold the name, so neither this frame nor an outer
        // one can prove it missing.
        if (unknown) return;
    }
    if (!any_source) return;
    // The message describes the innermost frame only, even though outer ones were searched. scopes
    // can't be empty here, because any_source is set. With orders and users as sources, totl gives
    // "No table in this query (orders, users) has a column named totl".
    const auto& inner = scopes.back().sources;
    if (inner.empty()) problem(i, "No table in this query has a column named " + name);
    else if (inner.size() == 1) problem(i, inner.front().display + " has no column named " + name);
    else {
        std::vector<std::string> shown;
        for (const auto& s : inner) shown.push_back(s.display);
        problem(i, "No table in this query (" + strutil::join(shown, ", ") + ") has a column named " + name);
    }
}

// A dotted name starting at i; returns the position after its last part.
Pos Analyzer::qualified(Pos i, const Scopes& scopes) {
    std::vector<Pos> parts{i};
    while (punct(parts.back() + 1, '.') && (word(parts.back() + 2) || punct(parts.back() + 2, '*')))
        parts.push_back(parts.back() + 2);
    Pos last = parts.back();
    // A dotted function call is no column; returning the position of "(" lets check_exprs go on to
    // the arguments.
    if (punct(last + 1, '(')) return last + 1;
    // A dot with nothing after it, as while typing "o.", leaves one part and nothing to check.
    if (parts.size() < 2) return i + 1;
    std::size_t n = parts.size();
    auto text = [&](Pos p) { return punct(p, '*') ? std::string("*") : lower(p); };
    std::string column = text(last);
    // For o.id the qualifier is o. For shop.orders.id it is shop.orders, table_part is orders, and
    // the occurrence is recorded at the token orders; parts further left are ignored.
    std::string qualifier = n == 2 ? text(parts[0]) : text(parts[n - 3]) + "." + text(parts[n - 2]);
    std::string table_part = text(parts[n - 2]);
    Pos qualifier_at = n == 2 ? parts[0] : parts[n - 2];
    const Source* found = nullptr;
    // The innermost match wins, so an alias reused in a subquery hides the outer one. With three
    // or more parts the table name alone is enough to match.
    for (auto f = scopes.rbegin(); f != scopes.rend() && !found; ++f)
        for (const auto& s : f->sources)
            if (has(s.names, qualifier) || (n > 2 && has(s.names, table_part))) {
                found = &s;
                break;
            }
    bool sequence = column == "nextval" || column == "currval";
    if (found) {
        if (found->symbol) occurrence(*found->symbol, qualifier_at);
        // A star names no single column and is exempt. On Oracle nextval and currval after a name
        // read a sequence, even when a table has the same name.
        if (column != "*" && found->columns && !has_ci(*found->columns, column) &&
            !(dialect() == Dialect::Oracle && sequence))
            problem(last, found->display + " has no column named " + column);
        return last + 1;
    }
    bool any_source = std::any_of(scopes.begin(), scopes.end(), [](const Frame& f) { return !f.sources.empty(); });
    const std::string& first = qualifier;
    // Only a two-part name is reported, and only when its first part can't be a schema, a
    // sequence, an engine name or one of the row names used by triggers, upserts and OUTPUT.
    if (any_source && n == 2 && !in_schemas(first) && !sequence && !system_name(dialect(), std::nullopt, first) &&
        first != "new" && first != "old" && first != "deleted" && first != "excluded" && first != "inserted")
        problem(parts[0], "There's no table or alias named " + first + " in this query");
    return last + 1;
}

// The columns behind a lone "*". Joins with USING or NATURAL list each
// merged column once, first, and then the other columns of both sides;
// that is how PostgreSQL orders them, so other engines keep such a star
// unexpanded rather than guess.
StarColumns star_columns(const std::vector<Source>& sources, Dialect dialect) {
    StarColumns out;
    if (sources.empty()) {
        // An empty list differs from an unset one: it says the star is known to yield no columns.
        out.names.emplace();  // nothing to list, and nothing to write
        return out;
    }
    // One source with unknown columns makes the whole list unknown, because its place and length
    // in the list can't be filled in.
    for (const auto& s : sources)
        if (!s.columns) return out;
    bool merges = std::any_of(sources.begin(), sources.end(),
                              [](const Source& s) { return s.join.natural || s.join.using_cols || s.join.opaque; });
    auto insertable = [&](const std::string& c) { return dialect.quote_ident(c); };
    // A column without a name still counts in names, but there is no way to write it, so texts
    // stay unset.
    bool unnamed = false;
    for (const auto& s : sources)
        for (const auto& c : *s.columns)
            if (c.empty()) unnamed = true;
    if (!merges) {
        out.names.emplace();
        for (const auto& s : sources) out.names->insert(out.names->end(), s.columns->begin(), s.columns->end());
        if (unnamed) return out;
        out.texts.emplace();
        for (const auto& s : sources) {
            // With several sources each column needs its qualifier. If one is lacking, texts are
            // dropped while names stay known for the outer query.
            if (sources.size() > 1 && !s.qualifier) {
                out.texts.reset();
                break;
            }
            for (const auto& c : *s.columns)
                out.texts->push_back(sources.size() == 1 ? insertable(c) : *s.qualifier + "." + insertable(c));
        }
        return out;
    }
    if (unnamed) return out;
    const std::string why = "A join with USING or NATURAL merges columns behind this *, so it isn't expanded";
    if (dialect != Dialect::Postgres) {
        out.reason = why;
        return out;
    }
    // One item per output column: its name and whether it is a merged one.
    struct Item {
        std::string name;
        const Source* from = nullptr;  // none: merged, written unqualified
    };
    // group collects the items joined since the last comma, and all holds the finished groups.
    // Merging looks only within group, since a join doesn't reach across a comma.
    std::vector<Item> all, group;
    auto flush = [&] {
        all.insert(all.end(), group.begin(), group.end());
        group.clear();
    };
    for (const auto& s : sources) {
        bool merge = s.join.natural || s.join.using_cols;
        // A merging join needs a left side, so one marked as the first item of its group can't be
        // followed; neither can one inside a parenthesized join.
        if (s.join.opaque || (merge && (s.join.nested || s.join.group_start))) {
            out.reason = why;
            return out;
        }
        if (s.join.group_start) flush();
        if (!s.qualifier) {
            out.reason = why;
            return out;
        }
        std::vector<std::string> shared;
        // USING gives the merged names in written order, NATURAL takes the names both sides have
        // in the order of the left side.
        if (s.join.using_cols) shared = *s.join.using_cols;
        else if (s.join.natural)
            for (const auto& it : group)
                if (has(*s.columns, it.name) && !has(shared, it.name)) shared.push_back(it.name);
        for (const auto& u : shared) {
            auto left = std::count_if(group.begin(), group.end(), [&](const Item& it) { return it.name == u; });
            // Each merged name must occur exactly once on both sides, otherwise it isn't clear
            // which columns are merged.
            if (left != 1 || std::count(s.columns->begin(), s.columns->end(), u) != 1) {
                out.reason = why;
                return out;
            }
        }
        // Rebuilds the group in output order. For a(id, x) JOIN b(id, y) USING (id) it is id, a.x,
        // b.y; a further JOIN c(y, z) USING (y) makes it y, id, a.x, c.z. The from pointers refer
        // to elements of sources, which must not move while the items are in use.
        std::vector<Item> next;
        for (const auto& u : shared) next.push_back({u, nullptr});
        for (const auto& it : group)
            if (!has(shared, it.name)) next.push_back(it);
        for (const auto& c : *s.columns)
            if (!has(shared, c)) next.push_back({c, &s});
        group = std::move(next);
    }
    // The last group has no following comma to flush it.
    flush();
    // A merged name written unqualified must not also name a column of
    // another item, or the engine would find it ambiguous.
    for (const auto& it : all)
        if (!it.from &&
            std::count_if(all.begin(), all.end(), [&](const Item& o) { return o.name == it.name; }) != 1) {
            // For "a JOIN b USING (id), c" where c also has an id, the bare id counts twice and
            // the star stays unexpanded.
            out.reason = why;
            return out;
        }
    out.names.emplace();
    out.texts.emplace();
    // names and texts grow together, so both hold the same columns in the same order.
    for (const auto& it : all) {
        out.names->push_back(it.name);
        out.texts->push_back(it.from ? *it.from->qualifier + "." + insertable(it.name) : insertable(it.name));
    }
    return out;
}

}  // namespace inspect
