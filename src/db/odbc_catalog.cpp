/*
 * Reads the catalog of an ODBC data source (schemas, tables, views, columns, keys, indexes)
 * through the driver's catalog functions and rebuilds a CREATE TABLE text from the answers. A
 * *_blocking function takes the connection lock through locked, opens a statement with a catalog
 * call, fetches its rows and turns them into result structs. The helpers below them get the bare
 * connection handle and take no lock: conn_mutex is not recursive, so calling locked again inside
 * a job must not happen. The awaitable functions at the end hand the same work to blocking, and
 * ddl builds its text from what relation_details returned.
 */
#include "db/odbc_catalog.h"
#include "strutil.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "db/odbc_util.h"
#include "db/odbc_with.h"
#include "persist.h"

namespace db::odbc {

namespace {

using detail::ok;
using detail::Stmt;

// Changes only the bytes A to Z ('A' is 65, 65 + 32 = 97 is 'a'), so the bytes of multi-byte UTF-8
// characters pass through untouched and the locale plays no part.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// A text column of a catalog row, read into a buffer of `size` bytes (its
// terminating NUL included), so longer names are cut. NULL, a failed read
// or bytes that are not UTF-8 (a cut through a character too) read as none.
std::optional<std::string> text_at(SQLHSTMT st, SQLUSMALLINT col, std::size_t size) {
    std::string buf(size, '\0');
    SQLLEN ind = 0;
    if (!ok(SQLGetData(st, col, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(size), &ind)) || ind == SQL_NULL_DATA)
        return std::nullopt;
    // Cuts the buffer at the first NUL. Without this the result would carry the padding up to
    // `size` and compare unequal to the same name held elsewhere.
    buf.resize(std::strlen(buf.c_str()));
    if (strutil::lossy_utf8(buf) != buf) return std::nullopt;
    return buf;
}

std::string text_or_empty(SQLHSTMT st, SQLUSMALLINT col, std::size_t size) { return text_at(st, col, size).value_or(""); }

// Lets the driver convert the column to a 32-bit integer. NULL and a failed read both give none,
// so a caller can tell a missing value from a real 0.
std::optional<std::int32_t> int_at(SQLHSTMT st, SQLUSMALLINT col) {
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    if (!ok(SQLGetData(st, col, SQL_C_SLONG, &v, sizeof v, &ind)) || ind == SQL_NULL_DATA) return std::nullopt;
    return v;
}

// A name argument of a catalog call: null when absent.
struct Arg {
    // Owns the bytes ptr() points at, so the Arg has to outlive the driver call. A present but
    // empty text gives a non-null pointer with length 0, which ODBC doesn't treat like the null
    // pointer of an absent one.
    std::optional<std::string> text;
    SQLCHAR* ptr() { return text ? reinterpret_cast<SQLCHAR*>(text->data()) : nullptr; }
    SQLSMALLINT len() const { return text ? static_cast<SQLSMALLINT>(text->size()) : 0; }
};

// Empty text becomes an absent argument, so an unreadable current catalog ("") puts no restriction
// on the search instead of asking for objects that have no catalog.
Arg arg(std::string_view s) { return Arg{s.empty() ? std::nullopt : std::optional<std::string>(s)}; }

// A name passed where the driver expects a search pattern, escaped so that
// "_" and "%" in it match only themselves.
std::string literal_pattern(SQLHDBC dbc, std::string_view name) {
    char esc[8] = {};
    SQLSMALLINT len = 0;
    // Without a known escape the name goes out unchanged and its "_" and "%" still act as
    // wildcards. Callers therefore compare the names in the returned rows as well.
    if (!ok(SQLGetInfo(dbc, SQL_SEARCH_PATTERN_ESCAPE, esc, sizeof esc, &len)) || !esc[0]) return std::string(name);
    std::string_view e(esc, std::strlen(esc));
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // With the escape "\", "a_b" becomes "a\_b" and "a\b" becomes "a\\b": the escape itself
        // has to be escaped too, or it would swallow the character after it.
        if (name[i] == '_' || name[i] == '%' || name.substr(i).starts_with(e)) out += e;
        out += name[i];
    }
    return out;
}

// Has to be called before the statement is used again, since the next ODBC call on a handle
// discards its diagnostics.
std::string message(SQLHSTMT st, std::string_view function) { return err(SQL_HANDLE_STMT, st, function).message; }

// Starts a table listing on the caller's statement, which then stands before the first row. The
// arguments are search patterns. The table type is passed as null, so rows of every type come back
// and callers sort them out by column 4.
std::expected<void, std::string> tables(SQLHDBC dbc, Stmt& st, Arg catalog, Arg schema, Arg table) {
    // There is no statement handle to ask when its allocation fails, so the diagnostics come from
    // the connection.
    if (!st.alloc(dbc)) return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLAllocHandle").message);
    if (!ok(SQLTables(st.h, catalog.ptr(), catalog.len(), schema.ptr(), schema.len(), table.ptr(), table.len(), nullptr, 0)))
        return std::unexpected(message(st.h, "SQLTables"));
    return {};
}

// Like tables, but with one row per column; the "%" asks for every column of the matching tables.
// ODBC orders the answer by catalog, schema, table and position, which load_catalog_blocking
// relies on.
std::expected<void, std::string> columns(SQLHDBC dbc, Stmt& st, Arg catalog, Arg schema, Arg table) {
    if (!st.alloc(dbc)) return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLAllocHandle").message);
    Arg column{std::string("%")};
    if (!ok(SQLColumns(st.h, catalog.ptr(), catalog.len(), schema.ptr(), schema.len(), table.ptr(), table.len(),
                       column.ptr(), column.len())))
        return std::unexpected(message(st.h, "SQLColumns"));
    return {};
}

// The five full names match in any ASCII case, so "INFORMATION_SCHEMA" counts too. The prefixes
// are tested against the name as given and cover numbered schemas such as "pg_temp_3".
bool is_system_schema(std::string_view name) {
    std::string l = lower_ascii(name);
    return l == "sys" || l == "mysql" || l == "pg_catalog" || l == "information_schema" || l == "performance_schema" ||
           name.starts_with("pg_toast") || name.starts_with("pg_temp");
}

// One column of a primary key. `seq` is its place in the key, counted from 1 by ODBC and 0 when
// unreadable; `name` is the key's name, repeated on each row and empty when the driver gives none.
struct PkRow {
    std::string column;
    std::int32_t seq = 0;
    std::string name;
};

// One column pair of a foreign key; a key over two columns arrives as two rows. The optional
// fields keep "not reported" apart from a real value, which matters for the sort and for the
// delete rule.
struct FkRow {
    std::optional<std::string> name;
    std::optional<std::string> pk_schema;
    std::optional<std::string> pk_table;
    std::optional<std::int32_t> seq;
    std::string fk_column;
    std::string pk_column;
    std::optional<std::int32_t> delete_rule;
};

// Fetches the pairs, sorts them and folds them into one KeyInfo per key. A failed call gives an
// empty list and no error, so the caller can still show the rest of the relation.
std::vector<KeyInfo> foreign_keys(SQLHDBC dbc, Arg catalog, Arg schema, Arg table) {
    std::vector<FkRow> rows;
    Stmt st;
    if (!st.alloc(dbc)) return {};
    // The first three names are the referenced side and stay null; the table goes into the second
    // three. This asks for the keys the table holds, not for those of other tables pointing at it.
    if (!ok(SQLForeignKeys(st.h, nullptr, 0, nullptr, 0, nullptr, 0, catalog.ptr(), catalog.len(), schema.ptr(),
                           schema.len(), table.ptr(), table.len())))
        return {};
    while (true) {
        SQLRETURN rc = SQLFetch(st.h);
        if (rc == SQL_NO_DATA) break;
        if (!ok(rc)) continue;
        FkRow r;
        // ODBC's fixed positions: 2, 3 and 4 are the referenced schema, table and column, 8 is
        // this table's column, 9 the place in the key, 11 the delete rule, 12 the key's name.
        r.pk_schema = text_at(st.h, 2, 128);
        r.pk_table = text_at(st.h, 3, 255);
        r.pk_column = text_or_empty(st.h, 4, 255);
        r.fk_column = text_or_empty(st.h, 8, 255);
        r.seq = int_at(st.h, 9);
        r.delete_rule = int_at(st.h, 11);
        r.name = text_at(st.h, 12, 128);
        rows.push_back(std::move(r));
    }
    // Brings the pairs of a key into `seq` order, because the grouping below only appends. An
    // absent value sorts before a present one.
    std::stable_sort(rows.begin(), rows.end(), [](const FkRow& a, const FkRow& b) {
        return std::tie(a.name, a.pk_table, a.seq) < std::tie(b.name, b.pk_table, b.seq);
    });
    struct Group {
        std::string name, schema, table;
        std::vector<std::string> fk_columns, pk_columns;
        std::optional<std::int32_t> delete_rule;
    };
    std::vector<Group> groups;
    // Rows (fk, t, 1, x to a) and (fk, t, 2, y to b) end as one group with fk_columns {x, y} and
    // pk_columns {a, b}. The two lists must stay the same length, since position pairs them up.
    for (auto& r : rows) {
        std::string name = r.name.value_or(""), schema_text = r.pk_schema.value_or(""), table_text = r.pk_table.value_or("");
        // One key per (name, referenced table): two keys of one name that
        // reference different tables stay apart.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
            return x.name == name && x.schema == schema_text && x.table == table_text;
        });
        if (g == groups.end()) {
            groups.push_back(Group{name, schema_text, table_text, {}, {}, r.delete_rule});
            // push_back may have moved the vector's storage, so the iterator from find_if can't be
            // used any more.
            g = groups.end() - 1;
        }
        g->fk_columns.push_back(r.fk_column);
        g->pk_columns.push_back(r.pk_column);
    }
    std::vector<KeyInfo> keys;
    for (auto& g : groups) {
        std::string target = g.schema.empty() ? g.table : g.schema + "." + g.table;
        std::string action;
        // SQL_CASCADE is 0, so the comparison has to be made on the optional: an unreported rule
        // equals none of these and adds no text, as do the no-action and restrict rules.
        if (g.delete_rule == SQL_CASCADE) action = " ON DELETE CASCADE";
        else if (g.delete_rule == SQL_SET_NULL) action = " ON DELETE SET NULL";
        else if (g.delete_rule == SQL_SET_DEFAULT) action = " ON DELETE SET DEFAULT";
        KeyInfo k;
        k.name = g.name;
        k.kind = KeyKind::Foreign;
        k.columns = g.fk_columns;
        k.definition = "FOREIGN KEY (" + strutil::join(g.fk_columns, ", ") + ") REFERENCES " + target + "(" +
                       strutil::join(g.pk_columns, ", ") + ")" + action;
        k.target = FkTarget{g.schema, g.table, g.pk_columns};
        keys.push_back(std::move(k));
    }
    return keys;
}

// An empty result means either that there is no primary key or that the driver couldn't tell;
// callers treat both alike.
std::vector<PkRow> primary_key(SQLHDBC dbc, Arg catalog, Arg schema, Arg table) {
    std::vector<PkRow> rows;
    Stmt st;
    if (!st.alloc(dbc)) return rows;
    if (!ok(SQLPrimaryKeys(st.h, catalog.ptr(), catalog.len(), schema.ptr(), schema.len(), table.ptr(), table.len())))
        return rows;
    while (true) {
        SQLRETURN rc = SQLFetch(st.h);
        if (!ok(rc)) break;  // the end, or a failure: the rows so far
        PkRow r;
        r.column = text_or_empty(st.h, 4, 255);
        r.seq = int_at(st.h, 5).value_or(0);
        r.name = text_or_empty(st.h, 6, 128);
        rows.push_back(std::move(r));
    }
    // Puts the columns in key order whatever order the driver used; rows with equal `seq`, such as
    // several unreadable ones at 0, keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [](const PkRow& a, const PkRow& b) { return a.seq < b.seq; });
    return rows;
}

}  // namespace

// Builds the type as DDL shows it. "VARCHAR" with size 255 gives "varchar(255)", "NUMERIC" with 10
// and 2 gives "numeric(10,2)", and "INTEGER" with size 10 stays "integer", because its SQL type
// takes no length. A name that already has a "(" is returned as it is, so no second length is
// added.
std::string type_text(std::string_view type_name, std::optional<std::int32_t> size, std::optional<std::int16_t> digits,
                      std::int16_t sql_type) {
    std::string name = lower_ascii(type_name);
    if (name.find('(') != std::string::npos) return name;
    if (size) {
        switch (sql_type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
            // A size of 0 or less states no usable length, so the bare name is returned.
            if (*size > 0) return name + "(" + std::to_string(*size) + ")";
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            if (digits) return name + "(" + std::to_string(*size) + "," + std::to_string(*digits) + ")";
            break;
        default: break;
        }
    }
    return name;
}

// Takes no lock and asks the driver nothing: the catalog read at connect time, else the DBMS name,
// else "ODBC" for a session without an Inner.
std::string database_name(const OdbcSession& s) {
    if (!s.inner) return "ODBC";
    return s.inner->catalog.empty() ? s.inner->dbms : s.inner->catalog;
}

// Collects the distinct schema names from a table listing. The catalog argument is absent, so the
// search isn't limited to in.catalog. Unlike in the key helpers, a failed fetch fails the whole
// call.
std::expected<std::vector<std::string>, std::string> list_schemas_blocking(Inner& in, bool show_system) {
    return locked(in, [&](Handle dbc) -> std::expected<std::vector<std::string>, std::string> {
        Stmt st;
        if (auto r = tables(dbc, st, Arg{}, Arg{std::string("%")}, Arg{}); !r) return std::unexpected(r.error());
        std::vector<std::string> names;
        while (true) {
            SQLRETURN rc = SQLFetch(st.h);
            if (rc == SQL_NO_DATA) break;
            if (!ok(rc)) return std::unexpected(message(st.h, "SQLFetch"));
            auto s = text_at(st.h, 2, 128);
            // A schema can come back once for each of its tables, so repeats are dropped along
            // with NULL and empty names.
            if (!s || s->empty() || std::find(names.begin(), names.end(), *s) != names.end()) continue;
            names.push_back(std::move(*s));
        }
        if (!show_system) std::erase_if(names, [](const std::string& n) { return is_system_schema(n); });
        std::sort(names.begin(), names.end());
        // Runs after the system filter, so a list with nothing but system schemas also ends up
        // with this one entry; a successful result is never empty.
        if (names.empty()) names.emplace_back(kDefaultSchema);
        return names;
    });
}

std::expected<SchemaObjects, std::string> list_objects_blocking(Inner& in, const std::string& schema) {
    return locked(in, [&](Handle dbc) -> std::expected<SchemaObjects, std::string> {
        // kDefaultSchema stands for "no particular schema" and is not a name the driver knows. It
        // turns into the pattern "%", and the objects found are labelled with kDefaultSchema, not
        // with their row's schema.
        bool any_schema = schema == kDefaultSchema;
        Stmt st;
        Arg schema_arg{any_schema ? std::string("%") : literal_pattern(dbc, schema)};
        if (auto r = tables(dbc, st, arg(in.catalog), schema_arg, Arg{std::string("%")}); !r) return std::unexpected(r.error());
        ObjectGroup tables_group{std::string(group::tables), {}}, views_group{std::string(group::views), {}};
        while (true) {
            SQLRETURN rc = SQLFetch(st.h);
            if (rc == SQL_NO_DATA) break;
            if (!ok(rc)) return std::unexpected(message(st.h, "SQLFetch"));
            auto row_schema = text_at(st.h, 2, 128);
            auto name = text_at(st.h, 3, 255);
            std::string type = strutil::ascii_upper(text_or_empty(st.h, 4, 255));
            auto remarks = text_at(st.h, 5, 1024);
            if (!name) continue;
            // A driver that ignores the escape can still answer for another
            // schema whose name the pattern matches.
            if (!any_schema && row_schema && *row_schema != schema) continue;
            DbObject o;
            o.schema = schema;
            o.name = std::move(*name);
            if (remarks && !remarks->empty()) o.comment = std::move(*remarks);
            // The substring test also takes types such as "MATERIALIZED VIEW" or "SYSTEM VIEW".
            // Tables need an exact match, so "SYSTEM TABLE", synonyms and the like land in neither
            // group.
            if (type.find("VIEW") != std::string::npos) {
                o.kind = ObjKind::View;
                views_group.objects.push_back(std::move(o));
            } else if (type == "TABLE" || type == "BASE TABLE") {
                tables_group.objects.push_back(std::move(o));
            }
        }
        for (auto* g : {&tables_group, &views_group})
            std::sort(g->objects.begin(), g->objects.end(),
                      [](const DbObject& a, const DbObject& b) { return a.name < b.name; });
        return SchemaObjects{std::move(tables_group), std::move(views_group)};
    });
}

// Works in two passes under one lock: the first notes which relations exist and which are views,
// the second reads the columns and keeps those of the noted relations in the requested schemas.
std::expected<std::vector<complete::Table>, std::string> load_catalog_blocking(Inner& in,
                                                                               const std::vector<std::string>& schemas) {
    return locked(in, [&](Handle dbc) -> std::expected<std::vector<complete::Table>, std::string> {
        // psqlODBC answers SQLColumns for indexes too: only the relations
        // SQLTables lists are tables here.
        std::unordered_set<std::string> views, listed;
        {
            Stmt st;
            if (auto r = tables(dbc, st, arg(in.catalog), Arg{std::string("%")}, Arg{std::string("%")}); !r)
                return std::unexpected(r.error());
            while (true) {
                SQLRETURN rc = SQLFetch(st.h);
                if (rc == SQL_NO_DATA) break;
                if (!ok(rc)) continue;
                std::string name = text_or_empty(st.h, 3, 255);
                if (strutil::ascii_upper(text_or_empty(st.h, 4, 255)).find("VIEW") != std::string::npos) views.insert(name);
                listed.insert(std::move(name));
            }
        }
        std::vector<complete::Table> out;
        Stmt st;
        if (auto r = columns(dbc, st, arg(in.catalog), Arg{std::string("%")}, Arg{std::string("%")}); !r)
            return std::unexpected(r.error());
        while (true) {
            SQLRETURN rc = SQLFetch(st.h);
            if (rc == SQL_NO_DATA) break;
            if (!ok(rc)) continue;
            auto schema = text_at(st.h, 2, 128);
            // Rows without a schema are filed under kDefaultSchema, the same entry
            // list_schemas_blocking offers when it finds no schema, so asking for that entry finds
            // these tables.
            if (!schema || schema->empty()) schema = std::string(kDefaultSchema);
            if (std::find(schemas.begin(), schemas.end(), *schema) == schemas.end()) continue;
            std::string table = text_or_empty(st.h, 3, 255);
            if (!listed.contains(table)) continue;
            std::string column = text_or_empty(st.h, 4, 255);
            std::string type = lower_ascii(text_or_empty(st.h, 6, 256));
            // Compares with the last table only, which works because the rows of one table arrive
            // together: (s, a, x), (s, a, y), (s, b, z) give a with x and y, then b with z.
            // Interleaved rows would produce a table twice.
            if (out.empty() || out.back().schema != *schema || out.back().name != table) {
                char kind = views.contains(table) ? 'v' : 'r';
                out.push_back(complete::Table{*schema, table, {}, kind});
            }
            out.back().columns.emplace_back(std::move(column), std::move(type));
        }
        return out;
    });
}

// Folds the one-row-per-column answer into one Index per name. It takes no lock itself, so the
// caller must already hold the connection lock. SQL_INDEX_ALL asks for non-unique indexes too;
// SQL_QUICK spares the server from refreshing its statistics for this.
std::expected<std::vector<Index>, std::string> statistics(Handle dbc, const std::string& catalog, const std::string& schema,
                                                          const std::string& table) {
    Stmt st;
    if (!st.alloc(dbc)) return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLAllocHandle").message);
    Arg c = arg(catalog), s = arg(schema), t{table};
    if (!ok(SQLStatistics(st.h, c.ptr(), c.len(), s.ptr(), s.len(), t.ptr(), t.len(), SQL_INDEX_ALL, SQL_QUICK)))
        return std::unexpected(message(st.h, "SQLStatistics"));
    std::vector<Index> out;
    while (true) {
        SQLRETURN rc = SQLFetch(st.h);
        if (rc == SQL_NO_DATA) break;
        if (!ok(rc)) return std::unexpected(message(st.h, "SQLFetch"));
        // Columns read in ascending order: drivers need not allow any other.
        auto non_unique = text_at(st.h, 4, 16);
        auto name = text_at(st.h, 6, 255);
        auto type = text_at(st.h, 7, 16);
        std::string column = text_or_empty(st.h, 9, 255);
        auto order = text_at(st.h, 10, 8);
        // Type 0 is SQL_TABLE_STAT, a row about the table as a whole and not an index.
        if (type && *type == "0") continue;
        if (!name) continue;
        // Read as text because drivers spell this flag as a number or as a boolean. Anything else,
        // NULL included, counts as not unique.
        bool unique = non_unique && (*non_unique == "0" || *non_unique == "f" || *non_unique == "false" || *non_unique == "FALSE");
        if (order && *order == "D") column += " DESC";
        // Rows (ix, a, "A") and (ix, b, "D") become ix with {"a", "b DESC"}. Uniqueness is taken
        // from the index's first row.
        auto it = std::find_if(out.begin(), out.end(), [&](const Index& i) { return i.name == *name; });
        if (it != out.end()) it->columns.push_back(std::move(column));
        else out.push_back(Index{std::move(*name), unique, {std::move(column)}});
    }
    return out;
}

// Gathers columns, keys and indexes under one lock. Only the column query can fail the call; when
// the driver can't answer for keys or indexes, those are simply missing from the result. The
// primary key is read first because each column is marked with whether it belongs to it.
std::expected<RelationDetails, std::string> relation_details_blocking(Inner& in, const std::string& schema_text,
                                                                      const std::string& table) {
    return locked(in, [&](Handle dbc) -> std::expected<RelationDetails, std::string> {
        const Dialect dialect = dialect_for(in.dbms);
        bool no_schema = schema_text.empty() || schema_text == kDefaultSchema;
        std::string schema = no_schema ? "" : schema_text;
        RelationDetails d;
        d.dialect = dialect;

        // The key and index calls take plain names, not patterns, so the table goes in unescaped
        // here. A form like "a\_b" would be looked up with its backslash.
        auto pk = primary_key(dbc, arg(in.catalog), arg(schema), Arg{table});
        std::vector<std::string> pk_columns;
        for (auto& r : pk) pk_columns.push_back(r.column);
        std::string pk_name = pk.empty() ? "" : pk.front().name;

        // Names go to SQLColumns as patterns: escaped, and the answer checked,
        // so "a_b" never brings in the columns of "axb".
        Stmt st;
        Arg schema_arg = no_schema ? Arg{} : Arg{literal_pattern(dbc, schema)};
        if (auto r = columns(dbc, st, arg(in.catalog), schema_arg, Arg{literal_pattern(dbc, table)}); !r)
            return std::unexpected(r.error());
        while (true) {
            SQLRETURN rc = SQLFetch(st.h);
            if (rc == SQL_NO_DATA) break;
            if (!ok(rc)) return std::unexpected(message(st.h, "SQLFetch"));
            auto row_schema = text_at(st.h, 2, 128);
            auto row_table = text_at(st.h, 3, 255);
            if (row_table && *row_table != table) continue;
            if (!no_schema && row_schema && *row_schema != schema) continue;
            ColumnInfo c;
            c.name = text_or_empty(st.h, 4, 255);
            // ODBC's positions again: 5 is the SQL type code, 6 the type's name, 7 the size, 9 the
            // decimal digits, 11 nullability, 12 the remarks and 13 the default.
            auto data_type = int_at(st.h, 5);
            std::string type_name = text_or_empty(st.h, 6, 256);
            auto size = int_at(st.h, 7);
            auto digits = int_at(st.h, 9);
            auto nullable = int_at(st.h, 11);
            auto remarks = text_at(st.h, 12, 1024);
            auto def = text_at(st.h, 13, 4000);
            // A missing type code becomes 0, which matches no case in type_text, so the type's
            // name is shown without a length.
            c.data_type = type_text(type_name, size,
                                    digits ? std::optional<std::int16_t>(static_cast<std::int16_t>(*digits)) : std::nullopt,
                                    static_cast<std::int16_t>(data_type.value_or(0)));
            if (def && !def->empty()) c.default_ = std::move(*def);
            if (remarks && !remarks->empty()) c.comment = std::move(*remarks);
            // SQL_NO_NULLS is 0, and an absent value doesn't equal it: a column counts as NOT NULL
            // only when the driver says so outright.
            c.not_null = nullable == SQL_NO_NULLS;
            c.primary_key = std::find(pk_columns.begin(), pk_columns.end(), c.name) != pk_columns.end();
            d.columns.push_back(std::move(c));
        }

        if (!pk.empty()) {
            KeyInfo k;
            k.name = pk_name;
            k.kind = KeyKind::Primary;
            k.columns = pk_columns;
            k.definition = "PRIMARY KEY (" + strutil::join(pk_columns, ", ") + ")";
            d.keys.push_back(std::move(k));
        }
        for (auto& k : foreign_keys(dbc, arg(in.catalog), arg(schema), Arg{table})) d.keys.push_back(std::move(k));

        std::string qualified = dialect.qualified(schema_text, table);
        // An error is dropped here on purpose of the `if` alone: the details are returned without
        // indexes.
        if (auto indexes = statistics(dbc, in.catalog, schema, table)) {
            for (auto& i : *indexes) {
                std::vector<std::string> quoted;
                for (auto& c : i.columns) {
                    std::string_view v = c;
                    // statistics marks a descending column by the five-byte suffix " DESC". It
                    // comes off before quoting and goes back on after, or the keyword would end up
                    // inside the quoted name. The column list stored in the IndexInfo keeps the
                    // suffix.
                    bool desc = v.ends_with(" DESC");
                    if (desc) v.remove_suffix(5);
                    quoted.push_back(dialect.quote_ident(v) + (desc ? " DESC" : ""));
                }
                IndexInfo x;
                x.definition = "CREATE " + std::string(i.unique ? "UNIQUE " : "") + "INDEX " + dialect.quote_ident(i.name) +
                               " ON " + qualified + " (" + strutil::join(quoted, ", ") + ")";
                // The index sharing the primary key's name is taken as the one behind it; with an
                // unnamed key no index is marked. This and the definition above need i.name, so
                // they come before it is moved away.
                x.primary = !pk_name.empty() && pk_name == i.name;
                x.unique = i.unique;
                x.name = std::move(i.name);
                x.columns = std::move(i.columns);
                d.indexes.push_back(std::move(x));
            }
        }
        return d;
    });
}

// Pure text work on details already read, with no driver call. A column id of type integer, not
// null, and a primary key on it give two lines between the parentheses, the column's and then the
// key's, joined by ",\n".
std::string ddl_text(const RelationDetails& d, const std::string& schema, const std::string& table) {
    const Dialect dialect = d.dialect;
    std::vector<std::string> lines;
    for (auto& c : d.columns) {
        std::string line = "    " + dialect.quote_ident(c.name) + " " + c.data_type;
        if (c.default_) line += " DEFAULT " + *c.default_;
        if (c.not_null) line += " NOT NULL";
        lines.push_back(std::move(line));
    }
    for (auto& k : d.keys) {
        std::string line = "    ";
        // A key without a name is written without CONSTRAINT, leaving the server to name it.
        if (!k.name.empty()) line += "CONSTRAINT " + dialect.quote_ident(k.name) + " ";
        lines.push_back(line + k.definition);
    }
    std::string out = "CREATE TABLE " + dialect.qualified(schema, table) + " (\n" + strutil::join(lines, ",\n") + "\n);";
    // The primary key's index is left out, since the PRIMARY KEY line already creates it; the
    // others follow as statements of their own.
    for (auto& i : d.indexes)
        if (!i.primary) out += "\n" + i.definition + ";";
    return out;
}

// ---- async operations ----

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(OdbcSession s, bool show_system) {
    // The job carries its own copy of the arguments, because it runs on a blocking thread, apart
    // from the coroutine.
    auto job = [show_system](Inner& in) { return list_schemas_blocking(in, show_system); };
    co_return co_await blocking(s.inner, std::move(job));
}

asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(OdbcSession s, std::string schema) {
    // The schema is moved into the job, which keeps it alive for list_objects_blocking, whose
    // parameter is only a reference.
    auto job = [schema = std::move(schema)](Inner& in) { return list_objects_blocking(in, schema); };
    co_return co_await blocking(s.inner, std::move(job));
}

asio::awaitable<std::expected<std::vector<complete::Table>, std::string>> load_catalog(OdbcSession s,
                                                                                        std::vector<std::string> schemas) {
    auto job = [schemas = std::move(schemas)](Inner& in) { return load_catalog_blocking(in, schemas); };
    co_return co_await blocking(s.inner, std::move(job));
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(OdbcSession s, std::string schema,
                                                                              std::string table) {
    auto job = [schema = std::move(schema), table = std::move(table)](Inner& in) {
        return relation_details_blocking(in, schema, table);
    };
    co_return co_await blocking(s.inner, std::move(job));
}

// Turns down everything but tables before any work is queued. For a table the connection lock is
// held only while relation_details runs its job; the text is put together afterwards, from
// `object`, which the coroutine keeps across the wait.
asio::awaitable<std::expected<std::string, std::string>> ddl(OdbcSession s, DbObject object) {
    if (object.kind != ObjKind::Table) co_return std::unexpected(std::string("ODBC drivers don't provide view definitions"));
    auto d = co_await relation_details(s, object.schema, object.name);
    if (!d) co_return std::unexpected(std::move(d.error()));
    co_return ddl_text(*d, object.schema, object.name);
}

}  // namespace db::odbc
