// The statements that write a grid's staged changes: DELETE, UPDATE and
// INSERT for SQL results, updateOne calls for MongoDB results. Text only.
#include <algorithm>
#include <cctype>
#include <map>

#include "dialect.h"
#include "strutil.h"
#include "grid/reasons.h"
#include "grid/state.h"
#include "mql/cells.h"
#include "mql/lex.h"
#include "mql/value.h"

namespace grid {

namespace {

using Err = std::unexpected<std::string>;
namespace bson = mql::bson;

// `kinds` may be shorter than the columns; Other is not numeric, so such a column skips the
// special handling of numbers.
db::ValueKind kind_of(const db::ResultSet& r, std::size_t c) {
    return c < r.kinds.size() ? r.kinds[c] : db::ValueKind::Other;
}

bool numeric(db::ValueKind k) { return k == db::ValueKind::Integer || k == db::ValueKind::Float; }

// inf, infinity or nan, signed or not, in any letter case.
bool non_finite(std::string_view t) {
    // One sign at most is dropped: "-Inf" is recognised, "+-inf" is not.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    std::string l(t);
    // std::tolower is undefined for negative values, which a plain char may hold for bytes from
    // 0x80; hence the cast to unsigned char.
    for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return l == "inf" || l == "infinity" || l == "nan";
}

// A number written bare would be read as a name ("inf" may be a column):
// quoted where the engine reads the word, refused where it has no such value.
std::expected<std::string, std::string> literal(Dialect d, db::ValueKind kind, std::string_view text) {
    // Postgres and Mongo skip this branch, so their "NaN" goes to d.literal like any other value.
    if (d != Dialect::Postgres && d != Dialect::Mongo && numeric(kind) && non_finite(text)) {
        switch (d) {
        case Dialect::Sqlite:
        case Dialect::MySql:
        case Dialect::MsSql:
            return Err("infinite and NaN numbers can't be written on " + std::string(d.name()));
        default: return d.string_literal(text);
        }
    }
    return d.literal(kind, text);
}

// Used in error messages, which must also be possible for a column out of range; the name is then
// blank.
std::string cell_name(const db::ResultSet& r, std::size_t c) { return c < r.columns.size() ? r.columns[c] : std::string(); }

// The conditions that find the target's row by its key, each exact or refused:
// a table without a key, or a key value the engine can't match exactly,
// would let the statement reach other rows.
std::expected<std::vector<std::string>, std::string> key_conditions(const db::ResultSet& r, const db::EditTarget& t,
                                                                    std::size_t row, bool null_is_no_row) {
    // Without this test the list would come back empty and the statement would have no condition
    // to limit it.
    if (t.key.empty()) return Err(std::string(reason::kNoKey));
    std::vector<std::string> out;
    // A key entry pairs the column's name in the table with its position in the result. A key of
    // several columns gives several conditions, which the callers join with AND.
    for (auto& [name, col] : t.key) {
        std::optional<std::string_view> v;
        if (row < r.row_count() && col < r.columns.size()) v = r.cell(row, col);
        // Updates pass true and report a missing row, deletes pass false. sql_statements compares
        // the second text word for word, so both places must change together.
        if (!v) return Err(null_is_no_row ? std::string(reason::kNoRow) : std::string("a primary key value is NULL"));
        db::ValueKind kind = kind_of(r, col);
        auto lit = literal(r.dialect, kind, *v);
        if (!lit) return Err(lit.error());
        if (numeric(kind)) {
            // same_value is asked here whether an exact comparison exists at all; its text is
            // dropped, and the condition is built from the plain literal below.
            if (auto exact = r.dialect.same_value(kind, name, *v); !exact)
                return Err("its key " + name + " can't be matched exactly (" + exact.error() + ")");
        }
        out.push_back(name + " = " + *lit);
    }
    return out;
}

// The first target's table, or why rows can't be added or deleted.
std::expected<std::shared_ptr<const db::EditTarget>, std::string> single_table(const GridState& g,
                                                                               const db::ResultSet& r) {
    auto t = g.row_table(r);
    if (auto* why = std::get_if<std::string>(&t)) return Err(*why);
    return std::get<std::shared_ptr<const db::EditTarget>>(t);
}


// One UPDATE in the making, shared by the edits that reach the same table row. `keys` and `checks`
// together become its WHERE, `assignments` its SET, as pairs of column and finished literal. `row`
// is the result row of the first edit in the group and serves for sorting.
struct Group {
    std::size_t row;
    std::string table;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> assignments;
    std::vector<std::string> checks;
};

// Builds the deletes, then the updates, then the inserts. The first error returns at once and
// drops what was built so far, so a caller gets the whole list or none of it.
std::expected<std::vector<std::string>, std::string> sql_statements(const GridState& g, const db::ResultSet& r) {
    std::vector<std::string> out;
    const Dialect d = r.dialect;

    if (!g.deleted.empty()) {
        auto table = single_table(g, r);
        if (!table) return Err("Rows can't be deleted: " + table.error());
        // Walking row_order gives the DELETEs in the order of the grid's rows.
        for (std::size_t row : g.row_order) {
            if (!g.deleted.contains(row)) continue;
            auto keys = key_conditions(r, **table, row, false);
            if (!keys) {
                // This message is passed on as it is; the other reasons get the prefix.
                if (keys.error() == "a primary key value is NULL") return Err(keys.error());
                return Err("Rows can't be deleted: " + keys.error());
            }
            out.push_back("DELETE FROM " + (*table)->table + " WHERE " + strutil::join(*keys, " AND "));
        }
    }

    std::vector<Group> groups;
    // Maps a table and its key conditions to an index in `groups`. An index stays good when
    // push_back moves the elements, which a pointer would not. Two rows of a join that both show
    // the table row with id 7 meet in one group here.
    std::map<std::pair<std::string, std::vector<std::string>>, std::size_t> group_of;
    for (auto& [cell, value] : g.edits) {
        auto [row, c] = cell;
        // Edits of added rows become INSERT values further down, and edits of deleted rows have no
        // row left to write to.
        if (g.added.contains(row) || g.deleted.contains(row)) continue;
        auto edit_error = [&](std::string_view why) { return Err("“" + cell_name(r, c) + "” can't be edited: " + std::string(why)); };
        auto t = cell_target(r, row, c);
        if (auto* why = std::get_if<std::string>(&t)) return edit_error(*why);
        const db::EditTarget& target = *std::get<std::shared_ptr<const db::EditTarget>>(t);
        auto keys = key_conditions(r, target, row, true);
        if (!keys) return edit_error(keys.error());
        // groups.size() is the index the new group gets if the key was not there yet; for a known
        // key the map keeps the old index and nothing is pushed.
        auto [at, fresh] = group_of.try_emplace({target.table, *keys}, groups.size());
        if (fresh) groups.push_back(Group{row, target.table, *keys, {}, {}});
        Group& grp = groups[at->second];

        // An edit without a value stages NULL, which is different from an edit to the empty
        // string.
        std::string v = "NULL";
        if (value) {
            auto lit = literal(d, kind_of(r, c), *value);
            if (!lit) return edit_error(lit.error());
            v = *lit;
        }
        // The same table column can be reached twice, through a repeated result column or a joined
        // row. Equal literals fold into one assignment; different ones are refused, since the
        // statement could keep just one of them.
        auto set = std::find_if(grp.assignments.begin(), grp.assignments.end(),
                                [&](const auto& a) { return a.first == target.column; });
        if (set != grp.assignments.end()) {
            if (set->second != v) return Err("“" + cell_name(r, c) + "” is given two different values for the same row");
            continue;
        }
        grp.assignments.emplace_back(target.column, v);
        bool is_key = std::any_of(target.key.begin(), target.key.end(), [&](const auto& k) { return k.second == c; });
        // The key conditions already hold the stored value of a key column. They are built from
        // the result, not from the edits, so changing id 7 to 8 still looks for the row with id 7.
        if (is_key) continue;
        // A check that the row still holds what the grid showed; where the
        // engine can't compare the value exactly there is no check, and the
        // key alone finds the row.
        std::optional<std::string_view> stored = r.cell(row, c);
        db::ValueKind kind = kind_of(r, c);
        // Outside Postgres a stored infinity or NaN gets no check, as literal() has no bare number
        // for it there either.
        if (stored && numeric(kind) && non_finite(*stored) && d != Dialect::Postgres) continue;
        if (auto check = d.same_value(kind, target.column, stored)) grp.checks.push_back(std::move(*check));
    }
    // The edits are ordered by row and column, so groups arise in column order within a row.
    // Sorting by table name too makes the order independent of the columns: for one row,
    // "customers" comes before "orders".
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return std::tie(a.row, a.table) < std::tie(b.row, b.table); });
    for (auto& grp : groups) {
        std::vector<std::string> sets;
        for (auto& [col, v] : grp.assignments) sets.push_back(col + " = " + v);
        // The key conditions come first, then the checks. If a checked value has changed in the
        // table meanwhile, the UPDATE matches no row instead of overwriting the newer value.
        std::vector<std::string> where = grp.keys;
        where.insert(where.end(), grp.checks.begin(), grp.checks.end());
        out.push_back("UPDATE " + grp.table + " SET " + strutil::join(sets, ", ") + " WHERE " + strutil::join(where, " AND "));
    }

    // Counts the added rows from 1 for the message about a row without values.
    std::size_t number = 0;
    for (std::size_t row : g.added) {
        ++number;
        std::vector<std::string> names, values;
        for (std::size_t c = 0; c < r.columns.size(); ++c) {
            auto e = g.edits.find({row, c});
            // A cell without an edit is left out of the INSERT, so the database fills in the
            // column's default. An edit to NULL is written as NULL.
            if (e == g.edits.end()) continue;
            auto set_error = [&](std::string_view why) { return Err("“" + cell_name(r, c) + "” can't be set: " + std::string(why)); };
            // `edit` holds, per column, either the reason it can't be edited or its target. It may
            // be shorter than the columns, so the index is checked before the variant is read.
            if (c >= r.edit.size()) return set_error(reason::kUnknown);
            if (auto* why = std::get_if<std::string>(&r.edit[c])) return set_error(*why);
            const auto& target = std::get<std::shared_ptr<const db::EditTarget>>(r.edit[c]);
            // An INSERT can't name a column twice; when two result columns stand for the same
            // table column, the first one with an edit counts.
            if (std::find(names.begin(), names.end(), target->column) != names.end()) continue;
            std::string v = "NULL";
            if (e->second) {
                auto lit = literal(d, kind_of(r, c), *e->second);
                if (!lit) return set_error(lit.error());
                v = *lit;
            }
            names.push_back(target->column);
            values.push_back(std::move(v));
        }
        // The table is looked up after the row's cells, so a problem with a particular column is
        // reported ahead of a general one.
        auto table = single_table(g, r);
        if (!table) return Err("Rows can't be added: " + table.error());
        if (names.empty())
            return Err("New row " + std::to_string(number) + " has no values: fill in at least one column, or delete the row");
        out.push_back("INSERT INTO " + (*table)->table + " (" + strutil::join(names, ", ") + ") VALUES (" + strutil::join(values, ", ") + ")");
    }
    return out;
}

// Sets key to value in a list that keeps first-seen order.
void put(std::vector<std::pair<std::string, bson::Value>>& fields, const std::string& key, bson::Value value) {
    for (auto& f : fields)
        if (f.first == key) {
            // Replacing in place keeps the field's position, so "_id" stays first in the filter,
            // and the document never has the same field twice.
            f.second = std::move(value);
            return;
        }
    fields.emplace_back(key, std::move(value));
}

bson::Doc doc_of(const std::vector<std::pair<std::string, bson::Value>>& fields) {
    bson::Doc doc;
    for (auto& [k, v] : fields) doc.append(k, v);
    return doc;
}

// Turns each run of edits with the same row into one updateOne: the filter holds _id and the old
// values, $set the new ones. As with SQL, the first error ends the whole call.
std::expected<std::vector<std::string>, std::string> mongo_statements(const GridState& g, const db::ResultSet& r) {
    using mql::cells::CellType;
    // A cell without a recorded type counts as Other, so callers need no bounds checks of their
    // own.
    auto type_at = [&](std::size_t row, std::size_t c) {
        if (r.mongo && row < r.mongo->types.size() && c < r.mongo->types[row].size()) return r.mongo->types[row][c];
        return CellType::Other;
    };
    std::vector<std::string> out;
    auto it = g.edits.begin();
    // The edits are ordered by row, so the cells of a row lie side by side and `end` marks the
    // first cell of the next row. The loop over the cells moves `it` up to `end`, which is what
    // brings this loop forward.
    while (it != g.edits.end()) {
        std::size_t row = it->first.first;
        auto end = it;
        while (end != g.edits.end() && end->first.first == row) ++end;

        std::size_t first = it->first.second;
        if (first >= r.edit.size()) return Err("“" + cell_name(r, first) + "” can't be edited: " + std::string(reason::kUnknown));
        if (auto* why = std::get_if<std::string>(&r.edit[first]))
            return Err("“" + cell_name(r, first) + "” can't be edited: " + *why);
        // The target of the row's first edited column supplies the collection and the _id for the
        // whole row.
        const auto& target = *std::get<std::shared_ptr<const db::EditTarget>>(r.edit[first]);
        if (target.key.empty()) return Err("a document's _id is missing");
        std::size_t id_col = target.key[0].second;
        std::optional<std::string_view> id_text;
        if (row < r.row_count() && id_col < r.columns.size()) id_text = r.cell(row, id_col);
        if (!id_text) return Err("a document's _id is missing");
        // MongoDB compares _id by type as well as content, so the text is turned back into a value
        // with the help of the cell's recorded type.
        auto id = mql::cells::cell_value(kind_of(r, id_col), type_at(row, id_col), *id_text);
        if (!id) return Err(id.error());

        std::vector<std::pair<std::string, bson::Value>> filter{{"_id", *id}}, set;
        for (; it != end; ++it) {
            std::size_t c = it->first.second;
            std::string n = cell_name(r, c);
            CellType t = type_at(row, c);
            db::ValueKind kind = kind_of(r, c);
            bson::Value nv = bson::Value::null();
            if (it->second) {
                // The new text is read with the type the cell had before.
                auto v = mql::cells::cell_value(kind, t, *it->second);
                if (!v) return Err("“" + n + "”: " + v.error());
                nv = std::move(*v);
            }
            put(set, n, std::move(nv));
            // The stored type decides how the filter checks that the field still holds what the
            // grid showed.
            switch (t) {
            case CellType::Missing: {
                bson::Doc exists;
                // A condition of null would also match a field that is there and holds null;
                // $exists false matches just an absent one.
                exists.append("$exists", bson::Value::boolean(false));
                put(filter, n, bson::Value::document(exists));
                break;
            }
            case CellType::Null: put(filter, n, bson::Value::null()); break;
            case CellType::Double: break;  // floating-point values are not compared for equality
            default: {
                auto stored = r.cell(row, c);
                if (!stored) break;
                // An old value that can't be turned back into BSON adds no condition, and the rest
                // of the filter finds the document.
                if (auto v = mql::cells::cell_value(kind, t, *stored)) put(filter, n, std::move(*v));
                break;
            }
            }
        }
        // An edit of age from 30 to 31 gives a filter with _id and age 30, and a $set with age 31.
        // Fields not in $set stay as they are in the document.
        bson::Doc update;
        update.append("$set", bson::Value::document(doc_of(set)));
        std::string s = "db.getCollection(" + mql::lex::quote(target.table) + ").updateOne(";
        mql::value::write_doc(s, doc_of(filter));
        s += ", ";
        mql::value::write_doc(s, update);
        s += ")";
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> GridState::update_statements(const db::ResultSet& result) const {
    // The presence of `mongo` in the result chooses the form, not the dialect.
    if (result.mongo) return mongo_statements(*this, result);
    return sql_statements(*this, result);
}

}  // namespace grid
