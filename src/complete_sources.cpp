// The sources of completion suggestions: tables, schemas, columns,
// qualified names, keywords and functions. Each only appends.
#include <unordered_set>

#include "complete.h"
#include "complete_lists.h"
#include "strutil.h"

namespace complete {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "{} · {}": where a column comes from, then its type.
std::string dotted(std::string_view from, std::string_view type) {
    std::string s(from);
    s += " \u00b7 ";
    s += type;
    return s;
}

// The comparison is exact, while table and schema lookups by typed text ignore ASCII case. Both
// sides here come from the catalog.
bool in_path(const Catalog& cat, std::string_view schema) {
    for (const auto& s : cat.search_path)
        if (s == schema) return true;
    return false;
}

// The label keeps the plain name for reading, and only the inserted text goes through the
// dialect's quoting.
Suggestion column(const Catalog& cat, std::string_view name, std::string detail) {
    return Suggestion{std::string(name), cat.dialect.quote_ident(name), std::move(detail), {}, {}, {}, Kind::Column};
}

void add_columns(const Catalog& cat, const Table& t, Suggestions& out) {
    for (const auto& [name, type] : t.columns) out.push_back(column(cat, name, type));
}

}  // namespace

std::string_view mark(Kind k) {
    switch (k) {
    case Kind::Column: return "\u00b7";
    case Kind::Table: return "\u229e";
    case Kind::View: return "\u25fb";
    case Kind::Schema: return "\U0001F5C0";
    case Kind::Function: return "\u0192";
    case Kind::Keyword: return "#";
    }
    // Reached only when k holds none of the kinds listed above.
    return "";
}

// Returns a pointer into tables, so it holds only while that vector is unchanged. A given schema
// is binding: if the table isn't in it, the result is null, with no search elsewhere.
const Table* Catalog::resolve(std::optional<std::string_view> schema, std::string_view name) const {
    if (schema) {
        for (const auto& t : tables)
            if (strutil::iequals_ascii(t.name, name) && strutil::iequals_ascii(t.schema, *schema)) return &t;
        return nullptr;
    }
    // The path is the outer loop, so its order decides between equal names. With path app, public
    // and a users table in both, app.users wins.
    for (const auto& entry : search_path)
        for (const auto& t : tables)
            if (t.schema == entry && strutil::iequals_ascii(t.name, name)) return &t;
    // A table outside the search path is still found, but only after every path entry has failed.
    // The first one in catalog order wins.
    for (const auto& t : tables)
        if (strutil::iequals_ascii(t.name, name)) return &t;
    return nullptr;
}

Suggestion table_item(const Table& t, bool qualify, Dialect dialect) {
    Suggestion s;
    if (qualify) {
        s.label = t.schema + "." + t.name;
        // Each part is quoted alone so that the dot between them stays a separator.
        s.insert = dialect.quote_ident(t.schema) + "." + dialect.quote_ident(t.name);
    } else {
        s.label = t.name;
        s.insert = dialect.quote_ident(t.name);
    }
    s.detail = t.schema;
    s.kind = (t.kind == 'v' || t.kind == 'm') ? Kind::View : Kind::Table;
    return s;
}

// Gives an entry to each built suggestion that has none yet. With 5 built and taken at 3, it adds
// entries for indexes 3 and 4, so repeated calls add no duplicates.
void Candidates::take_built() {
    for (; taken < built.size(); ++taken) entries.push_back({From::Built, static_cast<std::uint32_t>(taken)});
}

void Candidates::clear() {
    catalog = nullptr;
    built.clear();
    entries.clear();
    // Must go back to zero together with built, or take_built would skip the first suggestions of
    // the next list.
    taken = 0;
}

// Turns a light entry into a full suggestion. A Built entry is moved out, so take it only once;
// the other kinds are made anew from the catalog, which must still be alive.
Suggestion Candidates::take(const Entry& e) {
    switch (e.from) {
    case From::Built: return std::move(built[e.index]);
    case From::Table: return table_item(catalog->tables[e.index], false, catalog->dialect);
    case From::QualifiedTable: return table_item(catalog->tables[e.index], true, catalog->dialect);
    case From::Schema: break;
    }
    const std::string& s = catalog->schemas[e.index];
    return Suggestion{s, catalog->dialect.quote_ident(s), "schema", {}, {}, {}, Kind::Schema};
}

// Runs the Candidates overload and expands each entry at once, so both forms share one order and
// one rule for qualifying names.
void add_tables(const Catalog& cat, Suggestions& out) {
    Candidates refs;
    add_tables(cat, refs);
    out.reserve(out.size() + refs.entries.size());
    for (const auto& e : refs.entries) out.push_back(refs.take(e));
}

void add_tables(const Catalog& cat, Candidates& out) {
    // Entries for suggestions built earlier must come first, or they would end up behind the
    // tables.
    out.take_built();
    // Only the address is kept, and the entries are indexes into this catalog. It must outlive
    // them and keep its tables and schemas in place.
    out.catalog = &cat;
    out.entries.reserve(out.entries.size() + cat.tables.size() + cat.schemas.size());
    for (std::size_t i = 0; i < cat.tables.size(); ++i)
        out.entries.push_back({in_path(cat, cat.tables[i].schema) ? Candidates::From::Table
                                                                   : Candidates::From::QualifiedTable,
                               static_cast<std::uint32_t>(i)});
    for (std::size_t i = 0; i < cat.schemas.size(); ++i)
        out.entries.push_back({Candidates::From::Schema, static_cast<std::uint32_t>(i)});
}

void add_ref_columns(const Catalog& cat, const std::vector<TableRef>& refs, Suggestions& out) {
    for (const auto& r : refs) {
        const Table* t = cat.resolve(r.schema ? std::optional<std::string_view>(*r.schema) : std::nullopt, r.name);
        // A reference that names no known table adds nothing, but it still counts in refs.size()
        // below.
        if (!t) continue;
        const std::string& prefix = r.alias ? *r.alias : t->name;
        // One reference needs no origin, so the detail is just the type. With orders o and a
        // second table, it reads "o · integer".
        for (const auto& [name, type] : t->columns)
            out.push_back(column(cat, name, refs.size() == 1 ? type : dotted(prefix, type)));
    }
}

void add_path_columns(const Catalog& cat, Suggestions& out) {
    if (cat.search_path.empty()) return;
    // The views point at names inside the catalog, not at the suggestions, so growth of out can't
    // invalidate them.
    std::unordered_set<std::string_view> seen;
    for (const auto& t : cat.tables) {
        if (!in_path(cat, t.schema)) continue;
        // A name shared by several tables is offered once, with the first table in catalog order
        // as its origin.
        for (const auto& [name, type] : t.columns)
            if (seen.insert(name).second) out.push_back(column(cat, name, dotted(t.name, type)));
    }
}

void qualified(const Catalog& cat, const std::vector<std::string>& path, const std::vector<TableRef>& refs,
               Suggestions& out) {
    // A single qualifier is tried as a table reference of the statement, then as a schema, then as
    // a table name. The first that fits ends the search.
    if (path.size() == 1) {
        const std::string& x = path[0];
        for (const auto& r : refs) {
            // An alias hides the table's own name: for orders o, only "o" matches here. This
            // comparison is case-sensitive, unlike the later ones.
            if ((r.alias ? *r.alias : r.name) != x) continue;
            if (const Table* t =
                    cat.resolve(r.schema ? std::optional<std::string_view>(*r.schema) : std::nullopt, r.name)) {
                add_columns(cat, *t, out);
                return;
            }
            break;
        }
        for (const auto& s : cat.schemas) {
            if (!strutil::iequals_ascii(s, x)) continue;
            for (const auto& t : cat.tables)
                if (strutil::iequals_ascii(t.schema, x)) out.push_back(table_item(t, false, cat.dialect));
            // A matching schema ends the search even when it has no tables.
            return;
        }
        if (const Table* t = cat.resolve(std::nullopt, x)) add_columns(cat, *t, out);
    } else if (path.size() == 2) {
        for (const auto& t : cat.tables)
            if (strutil::iequals_ascii(t.name, path[1]) && strutil::iequals_ascii(t.schema, path[0])) {
                add_columns(cat, t, out);
                return;
            }
    }
}

std::string keyword_case(std::string_view word, std::string_view typed) {
    // The first typed character sets the case of the whole word: "Se" gives SELECT, "se" or no
    // text gives select.
    if (!typed.empty() && is_upper(first_char(typed))) return upper_utf8(word);
    return lower_utf8(word);
}

void add_keywords(Suggestions& out, std::string_view typed, Dialect dialect) {
    for (std::string_view k : keyword_list(dialect)) {
        std::string w = keyword_case(k, typed);
        out.push_back(Suggestion{w, w, {}, {}, {}, {}, Kind::Keyword});
    }
}

void add_functions(Suggestions& out, std::string_view typed, Dialect dialect) {
    for (std::string_view f : function_list(dialect)) {
        std::string w = keyword_case(f, typed);
        // The parentheses are only in the label; the inserted text is the bare name.
        out.push_back(Suggestion{w + "()", w, {}, {}, {}, {}, Kind::Function});
    }
}

}  // namespace complete
