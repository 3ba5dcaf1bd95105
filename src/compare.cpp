// The structure comparison: pairing, signatures and side texts.
#include "compare.h"

#include "complete.h"
#include "sql_lex.h"
#include "strutil.h"

namespace compare {

namespace {

std::string flag(bool b) { return b ? "true" : "false"; }

// Keeps the given order, so an index on (a, b) differs from one on (b, a).
std::string lowered_list(const std::vector<std::string>& names) {
    return complete::lower_utf8(strutil::join(names, ", "));
}

// The referenced table without its schema or owner, quotes dropped, so a
// key to the same table name in another schema compares equal.
std::string reference_part(const std::optional<std::string>& references) {
    // For `"Sales".Orders ("Id")` the result is `orders (id)`. What follows the opening bracket is
    // kept in full, and a missing reference gives an empty string.
    if (!references) return {};
    std::string_view text = *references;
    std::string_view head = text, tail;
    if (auto p = text.find(" ("); p != std::string_view::npos) {
        head = text.substr(0, p);
        tail = text.substr(p + 2);
    }
    // Only the part before the column list is searched, so a dot inside the list cannot cut it.
    if (auto dot = head.rfind('.'); dot != std::string_view::npos) head = head.substr(dot + 1);
    std::string joined = std::string(head) + " (" + std::string(tail);
    std::erase(joined, '"');
    return complete::lower_utf8(joined);
}

// Calls sig and side once per element, which leaves pair with plain string comparisons.
template <class T, class Sig, class SideOf>
std::vector<Item> items(const std::vector<T>& list, Sig sig, SideOf side) {
    std::vector<Item> out;
    out.reserve(list.size());
    for (const auto& x : list) out.push_back(Item{x.name, sig(x), side(x)});
    return out;
}

}  // namespace

bool TableRef::same(const TableRef& other) const {
    return conn_id == other.conn_id && database == other.database && table.id() == other.table.id();
}

std::string_view to_string(Diff d) {
    switch (d) {
    case Diff::Same: return "Same";
    case Diff::Changed: return "Changed";
    case Diff::OnlyLeft: return "OnlyLeft";
    case Diff::OnlyRight: return "OnlyRight";
    }
    return "Same";
}

std::size_t Comparison::differences() const {
    std::size_t n = 0;
    for (const auto* list : {&columns, &indexes, &keys})
        for (const auto& r : *list) n += r.diff != Diff::Same;
    return n;
}

// Each right item is claimed at most once through used, so repeated names or signatures pair one
// to one and the surplus ends up one-sided.
std::vector<Row> pair(const std::vector<Item>& left, const std::vector<Item>& right, bool by_signature) {
    std::vector<bool> used(right.size(), false);
    std::vector<std::optional<std::size_t>> match(left.size());
    // Plain scans: tables have few items, and this runs every frame without caching.
    std::vector<std::string> right_names;
    right_names.reserve(right.size());
    for (const auto& r : right) right_names.push_back(complete::lower_utf8(r.name));
    // The name pass finishes before signatures are looked at, so an item cannot lose its namesake
    // to another with the same definition.
    for (std::size_t i = 0; i < left.size(); ++i) {
        const std::string name = complete::lower_utf8(left[i].name);
        for (std::size_t j = 0; j < right.size(); ++j)
            if (!used[j] && right_names[j] == name) {
                used[j] = true;
                match[i] = j;
                break;
            }
    }
    // Finds renamed items: ix_a and ix_b with equal signatures become one Same row. Columns skip
    // this pass, since two columns of the same type are not the same column.
    if (by_signature)
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (match[i]) continue;
            for (std::size_t j = 0; j < right.size(); ++j)
                if (!used[j] && right[j].sig == left[i].sig) {
                    used[j] = true;
                    match[i] = j;
                    break;
                }
        }
    std::vector<Row> rows;
    rows.reserve(left.size() + right.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (match[i]) {
            const auto& r = right[*match[i]];
            // The verdict comes from the signatures, not the displayed texts, so a row may read
            // differently on its two sides and still be Same.
            rows.push_back(Row{left[i].side, r.side, left[i].sig == r.sig ? Diff::Same : Diff::Changed});
        } else {
            rows.push_back(Row{left[i].side, std::nullopt, Diff::OnlyLeft});
        }
    }
    for (std::size_t j = 0; j < right.size(); ++j)
        if (!used[j]) rows.push_back(Row{std::nullopt, right[j].side, Diff::OnlyRight});
    return rows;
}

// The name is left out because pair matches it separately. A missing default and an empty one give
// the same signature; a required INT with default 0 gives "int|true|0".
std::string column_sig(const db::ColumnInfo& c, Dialect d) {
    return complete::lower_utf8(c.data_type) + "|" + flag(c.not_null) + "|" +
           normalize_expr(c.default_.value_or(""), d);
}

// An index without a filter ends in an empty last part, so adding a filter on one side makes the
// row Changed.
std::string index_sig(const db::IndexInfo& i, Dialect d) {
    return flag(i.primary) + "|" + flag(i.unique) + "|" + lowered_list(i.columns) + "|" +
           normalize_expr(i.filter.value_or(""), d);
}

std::string key_sig(const db::KeyInfo& k) {
    return std::string(db::to_string(k.kind)) + "|" + lowered_list(k.columns) + "|" + reference_part(k.references);
}

// This text is for display and keeps the catalog's spelling; the lower-casing happens only in the
// signature.
Side column_side(const db::ColumnInfo& c) {
    std::string text = c.data_type;
    if (c.not_null) text += " NOT NULL";
    if (c.default_) text += " DEFAULT " + *c.default_;
    return {c.name, std::move(text)};
}

// An index that is both primary and unique is labelled PRIMARY alone, though its signature holds
// both flags.
Side index_side(const db::IndexInfo& i) {
    std::string text = i.primary ? "PRIMARY " : i.unique ? "UNIQUE " : "";
    text += "(" + strutil::join(i.columns, ", ") + ")";
    if (i.filter) text += " WHERE " + *i.filter;
    return {i.name, std::move(text)};
}

Side key_side(const db::KeyInfo& k) {
    const std::string cols = strutil::join(k.columns, ", ");
    switch (k.kind) {
    case db::KeyKind::Primary: return {k.name, "PRIMARY KEY (" + cols + ")"};
    case db::KeyKind::Unique: return {k.name, "UNIQUE (" + cols + ")"};
    // Foreign keys are handled after the switch, which also gives a kind outside the enumerators a
    // return value.
    case db::KeyKind::Foreign: break;
    }
    return {k.name, "FOREIGN KEY (" + cols + ") → " + k.references.value_or("?")};
}

// Joins the tokens with single spaces, so `A  >  0` and `a > 0` both become "a > 0".
std::string normalize_expr(std::string_view text, Dialect d) {
    using sql_lex::Kind;
    std::string out;
    for (const auto& t : sql_lex::tokens(text, d)) {
        if (!out.empty()) out += ' ';
        auto s = t.text(text);
        // Case carries meaning in these kinds: 'Yes' and 'yes' are different values and must not
        // compare equal.
        if (t.kind == Kind::QuotedIdent || t.kind == Kind::String || t.kind == Kind::BlockComment) out += s;
        else out += complete::lower_utf8(s);
    }
    return out;
}

// Expressions are normalised with the dialect of the side they came from. Keys need none, as
// key_sig handles no expressions. Indexes and keys may also pair by signature, because the same
// definition can carry another name in each table.
Comparison compare(const db::RelationDetails& left, const db::RelationDetails& right) {
    const Dialect ld = left.dialect, rd = right.dialect;
    Comparison c;
    c.columns = pair(items(left.columns, [&](auto& x) { return column_sig(x, ld); }, column_side),
                     items(right.columns, [&](auto& x) { return column_sig(x, rd); }, column_side), false);
    c.indexes = pair(items(left.indexes, [&](auto& x) { return index_sig(x, ld); }, index_side),
                     items(right.indexes, [&](auto& x) { return index_sig(x, rd); }, index_side), true);
    c.keys = pair(items(left.keys, key_sig, key_side), items(right.keys, key_sig, key_side), true);
    return c;
}

}  // namespace compare
