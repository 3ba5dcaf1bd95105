// The structure of one Oracle table from the ALL_ dictionary views: the
// three statements (each with a fallback form for older servers and
// narrower grants) and the mappers from their rows to columns, keys,
// checks and indexes.
#include <algorithm>

#include "db/oracle.h"
#include "db/oracle_details.h"
#include "strutil.h"

namespace db::oracle {

namespace {

const Dialect kOracle = Dialect::Oracle;

// A row too short for index i gives the same nullopt as a NULL cell, so the mappers need no length
// check of their own.
std::optional<std::string> opt_cell(const CatalogRow& row, std::size_t i) {
    return i < row.size() ? row[i] : std::nullopt;
}

// NULL and missing both become an empty string here. Use opt_cell where the difference decides
// something, as with the index expression in map_indexes.
std::string cell(const CatalogRow& row, std::size_t i) { return opt_cell(row, i).value_or(std::string()); }

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += kOracle.quote_ident(names[i]);
    }
    return out;
}

// The comparison is exact, case included: Oracle can hold "Id" and "ID" as two columns of one
// table.
bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string literal(std::string_view text) { return kOracle.string_literal(text); }

// The prefix is a table alias from the statement itself and goes in as it stands. With "c", HR and
// EMP the result is c.owner = 'HR' AND c.table_name = 'EMP'. The dictionary compares case too, so
// both names must be spelled as stored.
std::string owner_and_table(std::string_view prefix, std::string_view owner, std::string_view table) {
    std::string p(prefix);
    return p + ".owner = " + literal(owner) + " AND " + p + ".table_name = " + literal(table);
}

}  // namespace

// Takes keys already grouped, so a table without a primary key gives an empty list and map_columns
// then flags no column.
std::vector<std::string> primary_key_columns(const std::vector<KeyTuple>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys)
        if (k.kind == KeyKind::Primary) out.insert(out.end(), k.columns.begin(), k.columns.end());
    return out;
}

// The cell numbers follow the select list of columns_statement; a change to one needs the same
// change in the other.
std::vector<ColumnInfo> map_columns(const CatalogRows& rows, const std::vector<std::string>& pk_columns) {
    std::vector<ColumnInfo> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        ColumnInfo c;
        c.name = cell(row, 0);
        // Length, precision and scale go in as optionals, so type_text can tell a NULL from a
        // given value such as scale 0.
        c.data_type = type_text(cell(row, 1), opt_cell(row, 2), opt_cell(row, 3), opt_cell(row, 4));
        // A NULL or missing flag reads as nullable, since it isn't "N".
        c.not_null = cell(row, 5) == "N";
        c.primary_key = contains(pk_columns, c.name);
        // The dictionary keeps the default as it was typed, so it can end in blanks or a line
        // break. A NULL cell or one of blanks leaves default_ unset, which is also what every
        // column gets from the statement built without defaults.
        if (auto d = opt_cell(row, 6)) {
            std::string_view trimmed = strutil::trim(*d);
            if (!trimmed.empty()) c.default_ = std::string(trimmed);
        }
        if (auto m = opt_cell(row, 7); m && !m->empty()) c.comment = std::move(*m);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<KeyInfo> map_keys(const std::vector<KeyTuple>& keys) {
    std::vector<KeyInfo> out;
    out.reserve(keys.size());
    for (const auto& t : keys) {
        KeyInfo k;
        k.name = t.name;
        k.kind = t.kind;
        k.columns = t.columns;
        // Quoted once here, because each of the three definitions below starts with the same
        // column list.
        const std::string columns = quoted_list(t.columns);
        switch (t.kind) {
        case KeyKind::Primary: k.definition = "PRIMARY KEY (" + columns + ")"; break;
        case KeyKind::Unique: k.definition = "UNIQUE (" + columns + ")"; break;
        case KeyKind::Foreign: {
            k.references = references_text(t.ref_owner, t.ref_table, t.ref_columns);
            // The definition is pasted into DDL: lower-case and special
            // names only survive there quoted.
            k.definition = "FOREIGN KEY (" + columns + ") REFERENCES " + kOracle.quote_ident(t.ref_owner) + "." +
                           kOracle.quote_ident(t.ref_table) + " (" + quoted_list(t.ref_columns) + ")";
            // NO ACTION is what Oracle does without a clause, and its DDL has no words for it. A
            // rule of CASCADE adds " ON DELETE CASCADE".
            if (!t.delete_rule.empty() && t.delete_rule != "NO ACTION") k.definition += " ON DELETE " + t.delete_rule;
            // The same reference again as separate names, so a reader of the key needn't parse
            // them out of the definition.
            k.target = FkTarget{t.ref_owner, t.ref_table, t.ref_columns};
            break;
        }
        }
        out.push_back(std::move(k));
    }
    return out;
}

// ---- statements ----

std::string columns_statement(std::string_view owner, std::string_view table, bool with_default) {
    // Eight cells in the order map_columns reads them. Without the default a literal NULL holds
    // its place, so the comment stays in cell 7. The LEFT JOIN keeps a column that has no comment
    // row, and column_id gives the order of the table itself.
    return std::string("SELECT c.column_name, c.data_type, c.char_length, c.data_precision, c.data_scale, "
                       "c.nullable, ") +
           (with_default ? "c.data_default_vc" : "NULL") +
           ", m.comments FROM all_tab_columns c LEFT JOIN all_col_comments m ON m.owner = c.owner AND "
           "m.table_name = c.table_name AND m.column_name = c.column_name WHERE " +
           owner_and_table("c", owner, table) + " ORDER BY c.column_id";
}

std::string constraints_statement(std::string_view owner, std::string_view table, bool with_checks) {
    // Eight cells, read by number in group_constraints. The LEFT JOINs keep primary keys, unique
    // keys and checks, which refer to no other constraint. Matching rk.position to k.position
    // pairs each column with its own referenced column: without it a two-column foreign key would
    // come back as four rows instead of two.
    std::string sql = std::string(
                          "SELECT c.constraint_name, c.constraint_type, k.column_name, r.owner, r.table_name, "
                          "rk.column_name, c.delete_rule, ") +
                      (with_checks ? "c.search_condition_vc" : "NULL") +
                      " FROM all_constraints c LEFT JOIN all_cons_columns k ON k.owner = c.owner AND "
                      "k.constraint_name = c.constraint_name LEFT JOIN all_constraints r ON r.owner = c.r_owner AND "
                      "r.constraint_name = c.r_constraint_name LEFT JOIN all_cons_columns rk ON rk.owner = r.owner AND "
                      "rk.constraint_name = r.constraint_name AND rk.position = k.position WHERE " +
                      owner_and_table("c", owner, table);
    // The server's own NOT NULL checks carry generated names; they are
    // column flags already.
    if (with_checks)
        sql += " AND (c.constraint_type IN ('P', 'U', 'R') OR (c.constraint_type = 'C' AND (c.generated = 'USER NAME' "
               "OR c.search_condition_vc NOT LIKE '% IS NOT NULL'))) ORDER BY DECODE(c.constraint_type, 'P', 1, "
               "'U', 2, 'R', 3, 4), c.constraint_name, k.position";
    else
        sql += " AND c.constraint_type IN ('P', 'U', 'R') ORDER BY DECODE(c.constraint_type, 'P', 1, 'U', 2, 3), "
               "c.constraint_name, k.position";
    // Both forms order by k.position last, and group_constraints depends on it: it appends columns
    // as they arrive. DECODE puts the primary key first, then unique keys, foreign keys and
    // checks.
    return sql;
}

std::string indexes_statement(std::string_view owner, std::string_view table, bool with_expression) {
    // Five cells for map_indexes. For an expression, all_ind_columns names a hidden generated
    // column, whose default holds the expression text; the join on hidden columns fetches it. A
    // plain column finds no match there, so its cell 3 is NULL. The COUNT gives the number of
    // primary key constraints that use the index.
    return std::string("SELECT i.index_name, i.uniqueness, c.column_name, ") +
           (with_expression ? "h.data_default_vc" : "NULL") +
           ", (SELECT COUNT(*) FROM all_constraints k WHERE k.owner = i.table_owner AND k.table_name = i.table_name "
           "AND k.index_name = i.index_name AND k.constraint_type = 'P') FROM all_indexes i JOIN all_ind_columns c "
           "ON c.index_owner = i.owner AND c.index_name = i.index_name LEFT JOIN all_tab_cols h ON h.owner = "
           "i.table_owner AND h.table_name = i.table_name AND h.column_name = c.column_name AND h.hidden_column = "
           "'YES' WHERE i.table_owner = " +
           literal(owner) + " AND i.table_name = " + literal(table) +
           " AND i.index_type <> 'LOB' ORDER BY i.index_name, c.column_position";
}

// ---- rows ----

Constraints group_constraints(const CatalogRows& rows) {
    // Rows of one key meet by name, and the first row creates it. Rows (FK1, R, A, HR, DEPT, X)
    // and (FK1, R, B, HR, DEPT, Y) become one key with columns A, B and referenced columns X, Y.
    Constraints out;
    for (const auto& row : rows) {
        std::string name = cell(row, 0);
        const std::string type = cell(row, 1);
        // Whatever is not P, U or R is taken as a check further down; constraints_statement lets
        // no type but C through besides these.
        if (type == "P" || type == "U" || type == "R") {
            std::string column = cell(row, 2);
            // An unknown referenced column adds nothing: it would stand in
            // the definition as an empty quoted name.
            std::optional<std::string> ref_column = opt_cell(row, 5);
            // The lookup has to come before the name is moved into a new key below.
            auto it = std::find_if(out.keys.begin(), out.keys.end(), [&](const KeyTuple& k) { return k.name == name; });
            if (it != out.keys.end()) {
                // The referenced column is skipped along with the repeated one, so a repeat can't
                // shift the pairing of the two lists.
                if (contains(it->columns, column)) continue;
                it->columns.push_back(std::move(column));
                if (ref_column) it->ref_columns.push_back(std::move(*ref_column));
                continue;
            }
            KeyTuple k;
            k.name = std::move(name);
            k.kind = type == "P" ? KeyKind::Primary : type == "U" ? KeyKind::Unique : KeyKind::Foreign;
            k.columns.push_back(std::move(column));
            // For primary and unique keys the joins find no referenced constraint, so owner and
            // table stay empty.
            k.ref_owner = cell(row, 3);
            k.ref_table = cell(row, 4);
            if (ref_column) k.ref_columns.push_back(std::move(*ref_column));
            k.delete_rule = cell(row, 6);
            out.keys.push_back(std::move(k));
            continue;
        }
        // A check over several columns comes once per column.
        if (std::none_of(out.checks.begin(), out.checks.end(), [&](const auto& c) { return c.first == name; }))
            out.checks.emplace_back(std::move(name), "CHECK (" + cell(row, 7) + ")");
    }
    return out;
}

std::vector<IndexInfo> map_indexes(const CatalogRows& rows, std::string_view owner, std::string_view table) {
    std::vector<IndexInfo> out;
    for (const auto& row : rows) {
        const std::string name = cell(row, 0);
        std::string part;
        // The expression wins over the column name, because the name is then the hidden generated
        // one. A cell of UPPER("NAME") becomes (UPPER("NAME")).
        if (auto expr = opt_cell(row, 3)) part = "(" + *expr + ")";
        else if (auto column = opt_cell(row, 2)) part = kOracle.quote_ident(*column);
        auto it = std::find_if(out.begin(), out.end(), [&](const IndexInfo& ix) { return ix.name == name; });
        if (it != out.end()) {
            it->columns.push_back(std::move(part));
            continue;
        }
        IndexInfo ix;
        ix.name = name;
        ix.columns.push_back(std::move(part));
        auto backs_pk = opt_cell(row, 4);
        // The count arrives as text: "0" and NULL mean that no primary key uses the index, "1"
        // that one does.
        ix.primary = backs_pk && *backs_pk != "0";
        ix.unique = cell(row, 1) == "UNIQUE";
        out.push_back(std::move(ix));
    }
    // Definitions wait until all rows are read, because a column list is complete only when the
    // last row of its index has been added.
    const std::string on = kOracle.quote_ident(owner) + "." + kOracle.quote_ident(table);
    for (auto& ix : out)
        ix.definition = std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + kOracle.quote_ident(owner) +
                        "." + kOracle.quote_ident(ix.name) + " ON " + on + " (" + strutil::join(ix.columns, ", ") + ")";
    return out;
}

RelationDetails details_from_rows(const CatalogRows& columns, const CatalogRows& constraints,
                                  const CatalogRows& indexes, std::string_view owner, std::string_view table) {
    // Constraints are grouped before the columns are mapped, since the primary key flag of a
    // column comes from the constraint rows and not from its own.
    Constraints grouped = group_constraints(constraints);
    RelationDetails d;
    d.dialect = Dialect::Oracle;
    d.columns = map_columns(columns, primary_key_columns(grouped.keys));
    d.keys = map_keys(grouped.keys);
    d.indexes = map_indexes(indexes, owner, table);
    d.checks = std::move(grouped.checks);
    return d;
}

}  // namespace db::oracle
