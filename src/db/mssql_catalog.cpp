// The SQL Server catalog over the session's row reader: every operation is a
// fixed set of catalog statements, each one batch, mapped row by row. NULL
// never fails a mapping: names read as empty texts, flags as clear.
#include "db/mssql_catalog.h"

#include <algorithm>
#include <charconv>

#include "config.h"
#include "db/mssql.h"
#include "strutil.h"

namespace db::mssql {

namespace {

// Passed on wherever the dialect matters: quoting, literals, the records handed back and the
// generated table text. Keeping it in one constant stops these from disagreeing.
constexpr Dialect kMs = Dialect::MsSql;

using Row = std::vector<std::optional<std::string>>;

// A row shorter than expected reads like a NULL, so callers can index by position without a bounds
// check. The text is copied, so it outlives the row; use opt_cell where NULL must stay distinct
// from an empty text.
std::string cell(const Row& row, std::size_t i) { return i < row.size() && row[i] ? *row[i] : std::string(); }

// Returns a reference into the row, so it holds only while the row does. The static empty value
// gives a too-short row something lasting to refer to.
const std::optional<std::string>& opt_cell(const Row& row, std::size_t i) {
    static const std::optional<std::string> none;
    return i < row.size() ? row[i] : none;
}

// Bit columns arrive as text and only the exact text "1" counts as set; "0", NULL and a missing
// cell all read as clear.
bool reads_one(const Row& row, std::size_t i) { return cell(row, i) == "1"; }

std::string qualified(std::string_view schema, std::string_view name) {
    // Each part is quoted on its own, so a dot inside a name can't be taken for the separator
    // between schema and object.
    return kMs.quote_ident(schema) + "." + kMs.quote_ident(name);
}

// OBJECT_ID(N'[schema].[name]'): the quoted name inside a literal.
std::string object_expr(std::string_view schema, std::string_view name) {
    // The order of quoting matters: OBJECT_ID parses its argument as a multi-part name, so the
    // parts are quoted as identifiers first and the finished name then becomes one string literal.
    return "OBJECT_ID(" + kMs.string_literal(qualified(schema, name)) + ")";
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + kMs.quote_ident(names[i]);
    return out;
}

// Accepts a whole decimal number with an optional minus sign, such as "-1". Empty text, trailing
// characters and overflow give 0 rather than an error, in keeping with mappings that don't fail.
std::int64_t to_int(std::string_view s) {
    std::int64_t v = 0;
    if (auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v); ec != std::errc() || p != s.data() + s.size())
        return 0;
    return v;
}

// Takes the first column of every row, in order. Rows that are empty or start with NULL are left
// out, so the result can be shorter than the input.
std::vector<std::string> first_values(const TextRows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        if (!row.empty() && row[0]) out.push_back(*row[0]);
    return out;
}

// " ON DELETE SET NULL" from SET_NULL; nothing for NO_ACTION or no action.
std::string action_clause(std::string_view on, const std::optional<std::string>& action) {
    // NO_ACTION is the server's default, so leaving it out doesn't change what the generated
    // constraint means.
    if (!action || action->empty() || *action == "NO_ACTION") return {};
    std::string words = *action;
    std::replace(words.begin(), words.end(), '_', ' ');
    return " ON " + std::string(on) + " " + words;
}

}  // namespace

// ---- statements ----

std::string schemas_sql(bool show_system) {
    // Unless system schemas are asked for, three names are always dropped, while schemas with an
    // id of 16384 or more, or a name starting with "db_", stay only if they own an object. Any
    // other schema is listed even when empty. The brackets in 'db[_]%' make the underscore
    // literal; a bare one would match any character.
    const std::string filter =
        show_system ? ""
                    : "WHERE s.name NOT IN ('sys', 'INFORMATION_SCHEMA', 'guest') AND (s.schema_id < 16384 OR EXISTS "
                      "(SELECT 1 FROM sys.objects o WHERE o.schema_id = s.schema_id)) AND (s.name NOT LIKE 'db[_]%' OR "
                      "EXISTS (SELECT 1 FROM sys.objects o WHERE o.schema_id = s.schema_id))";
    return "SELECT s.name FROM sys.schemas s " + filter + " ORDER BY s.name";
}

// objects_from_rows reads these four columns by position: name, type code, row count, comment. A
// type added to the IN list also needs a code in that function's table, or its rows are dropped
// there.
std::string objects_sql(std::string_view schema) {
    // Index ids 0 and 1 are the heap and the clustered index, and a table has one or the other.
    // Summing just these counts each row once over all partitions; including the other indexes
    // would count rows again for each. The minor_id of 0 picks the comment on the object itself,
    // not those on its columns.
    return "SELECT o.name, o.type, (SELECT SUM(p.rows) FROM sys.partitions p WHERE p.object_id = o.object_id AND "
           "p.index_id IN (0, 1)), CAST(ep.value AS nvarchar(4000)) FROM sys.objects o LEFT JOIN "
           "sys.extended_properties ep ON ep.major_id = o.object_id AND ep.minor_id = 0 AND ep.class = 1 AND ep.name "
           "= 'MS_Description' WHERE o.schema_id = SCHEMA_ID(" +
           kMs.string_literal(schema) +
           ") AND o.is_ms_shipped = 0 AND o.type IN ('U', 'V', 'P', 'FN', 'IF', 'TF', 'SO', 'TR') ORDER BY o.name";
}

// The ORDER BY is part of the contract with catalog_from_rows, which starts a new table whenever
// schema or name changes from one row to the next. Without it a table could appear several times,
// each with some of its columns.
std::string catalog_sql(bool show_system) {
    const std::string filter = show_system ? "" : "WHERE c.TABLE_SCHEMA NOT IN ('sys', 'INFORMATION_SCHEMA')";
    return "SELECT c.TABLE_SCHEMA, c.TABLE_NAME, t.TABLE_TYPE, c.COLUMN_NAME, c.DATA_TYPE FROM "
           "INFORMATION_SCHEMA.COLUMNS c JOIN INFORMATION_SCHEMA.TABLES t ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND "
           "t.TABLE_NAME = c.TABLE_NAME " +
           filter + " ORDER BY c.TABLE_SCHEMA, c.TABLE_NAME, c.ORDINAL_POSITION";
}

DetailStatements details_sql(std::string_view schema, std::string_view table) {
    // The same OBJECT_ID expression goes into all four statements. If the object doesn't exist or
    // can't be seen it yields NULL, the comparison matches nothing, and the statements return no
    // rows instead of an error.
    const std::string obj = object_expr(schema, table);
    DetailStatements s;
    // is_persisted as an eleventh value: a persisted computed column must
    // say so in its DDL.
    s.columns =
        "SELECT c.name, t.name, c.max_length, c.precision, c.scale, c.is_nullable, dc.definition, CAST(ep.value AS "
        "nvarchar(4000)), c.is_identity, cc.definition, cc.is_persisted FROM sys.columns c JOIN sys.types t ON "
        "t.user_type_id = c.user_type_id LEFT JOIN sys.default_constraints dc ON dc.object_id = c.default_object_id "
        "LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id LEFT JOIN "
        "sys.extended_properties ep ON ep.major_id = c.object_id AND ep.minor_id = c.column_id AND ep.class = 1 AND "
        "ep.name = 'MS_Description' WHERE c.object_id = " +
        obj + " ORDER BY c.column_id";
    // One row per key column. A type above 0 leaves out the heap entry, and a key_ordinal above 0
    // leaves out included columns, which would otherwise look like part of the key. Ordering by
    // key_ordinal matters because the mapping appends columns as they arrive.
    s.indexes =
        "SELECT i.name, i.is_primary_key, i.is_unique, i.is_unique_constraint, c.name, ic.is_descending_key, "
        "i.filter_definition, i.type_desc FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id "
        "AND ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
        "WHERE i.object_id = " +
        obj + " AND i.type > 0 AND i.is_hypothetical = 0 AND ic.key_ordinal > 0 ORDER BY i.is_primary_key DESC, "
              "i.name, ic.key_ordinal";
    // One row per column pair. The order by constraint_column_id keeps the referencing and
    // referenced columns of a composite key lined up, since the mapping appends to both lists in
    // step.
    s.foreign_keys =
        "SELECT fk.name, pc.name, OBJECT_SCHEMA_NAME(fk.referenced_object_id), OBJECT_NAME(fk.referenced_object_id), "
        "rc.name, fk.delete_referential_action_desc, fk.update_referential_action_desc FROM sys.foreign_keys fk JOIN "
        "sys.foreign_key_columns k ON k.constraint_object_id = fk.object_id JOIN sys.columns pc ON pc.object_id = "
        "k.parent_object_id AND pc.column_id = k.parent_column_id JOIN sys.columns rc ON rc.object_id = "
        "k.referenced_object_id AND rc.column_id = k.referenced_column_id WHERE fk.parent_object_id = " +
        obj + " ORDER BY fk.name, k.constraint_column_id";
    s.checks = "SELECT name, definition FROM sys.check_constraints WHERE parent_object_id = " + obj + " ORDER BY name";
    return s;
}

// OBJECT_DEFINITION gives NULL for objects without a stored module text, such as sequences, and
// for text the login may not see. object_ddl tells these cases apart by the object's kind.
std::string definition_sql(std::string_view schema, std::string_view name) {
    return "SELECT OBJECT_DEFINITION(" + object_expr(schema, name) + ")";
}

std::string sequence_sql(std::string_view schema, std::string_view name) {
    // Start and increment are stored as sql_variant; the casts turn them into plain text that
    // sequence_ddl can paste into its statement.
    return "SELECT TYPE_NAME(user_type_id), CAST(start_value AS nvarchar(40)), CAST(increment AS nvarchar(40)) FROM "
           "sys.sequences WHERE object_id = " +
           object_expr(schema, name);
}

// ---- rows to records ----

std::string type_text(std::string_view name, std::int64_t max_length, std::string_view precision,
                      std::string_view scale) {
    // Rebuilds the type as it would be written in DDL. Names that match no case below come back
    // bare, for example int, or an alias type.
    const std::string n(name);
    if (n == "char" || n == "binary" || n == "varchar" || n == "varbinary")
        return max_length == -1 ? n + "(max)" : n + "(" + std::to_string(max_length) + ")";
    // The catalog gives lengths in bytes and these types use two per character, so nvarchar with a
    // max_length of 100 becomes nvarchar(50). The -1 that marks (max) is tested first, as halving
    // it would give 0.
    if (n == "nchar" || n == "nvarchar")
        return max_length == -1 ? n + "(max)" : n + "(" + std::to_string(max_length / 2) + ")";
    if (n == "decimal" || n == "numeric") return n + "(" + std::string(precision) + "," + std::string(scale) + ")";
    // A scale of 7 is the default and is left unwritten: datetime2 with scale 7 stays "datetime2",
    // with scale 3 it becomes "datetime2(3)".
    if (n == "time" || n == "datetime2" || n == "datetimeoffset")
        return scale == "7" ? n : n + "(" + std::string(scale) + ")";
    return n;
}

std::vector<std::string> database_names(const TextRows& rows, bool show_system) {
    auto names = first_values(rows);
    // The comparison is exact, including case.
    if (!show_system)
        std::erase_if(names, [](const std::string& n) {
            return n == "master" || n == "model" || n == "msdb" || n == "tempdb";
        });
    return names;
}

SchemaObjects objects_from_rows(const std::string& schema, const TextRows& rows) {
    struct Kind {
        std::string_view label;
        ObjKind kind;
        std::vector<std::string_view> codes;
    };
    // The order here is the order of the groups in the result. Each position also indexes the
    // output list, so the two must stay parallel until the rows are placed.
    static const Kind kinds[] = {
        {group::tables, ObjKind::Table, {"U"}},
        {group::views, ObjKind::View, {"V"}},
        {group::sequences, ObjKind::Sequence, {"SO"}},
        {group::functions, ObjKind::Function, {"FN", "IF", "TF"}},
        {group::procedures, ObjKind::Procedure, {"P"}},
        {group::triggers, ObjKind::Trigger, {"TR"}},
    };
    SchemaObjects out;
    // Every group is created up front, even if it stays empty, so that a kind's position can be
    // used directly as an index.
    for (const auto& k : kinds) out.push_back(ObjectGroup{std::string(k.label), {}});
    for (const auto& row : rows) {
        const auto& name = opt_cell(row, 0);
        const auto& type = opt_cell(row, 1);
        if (!name || !type) continue;
        // The type column is a fixed two-character field, so one-letter codes arrive padded: "U "
        // has to become "U" before it can match.
        const std::string_view code = strutil::trim(*type);
        auto k = std::find_if(std::begin(kinds), std::end(kinds), [&](const Kind& k) {
            return std::find(k.codes.begin(), k.codes.end(), code) != k.codes.end();
        });
        if (k == std::end(kinds)) continue;
        DbObject o;
        o.schema = schema;
        o.name = *name;
        o.kind = k->kind;
        // Only tables show a row count. The sum can also be present for an indexed view, which the
        // check on the code ignores.
        if (const auto& count = opt_cell(row, 2); code == "U" && count) o.detail = count_detail(*count);
        if (const auto& comment = opt_cell(row, 3); comment && !comment->empty()) o.comment = *comment;
        out[k - std::begin(kinds)].objects.push_back(std::move(o));
    }
    // Must come after the loop, since erasing shifts positions. Tables and views stay even when
    // empty; the other groups vanish if nothing was put in them.
    std::erase_if(out, [](const ObjectGroup& g) {
        return g.objects.empty() && g.label != group::tables && g.label != group::views;
    });
    return out;
}

complete::Catalog catalog_from_rows(const TextRows& rows) {
    complete::Catalog cat;
    cat.dialect = kMs;
    for (const auto& row : rows) {
        std::string schema = cell(row, 0), name = cell(row, 1);
        // Schemas are listed once each, in order of first appearance. The copy is made here
        // because the local text may be moved into a new table just below.
        if (std::find(cat.schemas.begin(), cat.schemas.end(), schema) == cat.schemas.end()) cat.schemas.push_back(schema);
        // Only consecutive rows of one table are joined: the statement orders them.
        if (cat.tables.empty() || cat.tables.back().schema != schema || cat.tables.back().name != name) {
            complete::Table t;
            t.schema = std::move(schema);
            t.name = std::move(name);
            t.kind = cell(row, 2) == "VIEW" ? 'v' : 'r';
            cat.tables.push_back(std::move(t));
        }
        // The table the row belongs to is the last one by now, whether it was just added or was
        // there already. Rows dbo.a/id, dbo.a/name, dbo.b/id thus give two tables, with two
        // columns and one.
        cat.tables.back().columns.emplace_back(cell(row, 3), cell(row, 4));
    }
    return cat;
}

// Reads cells by the column positions of details_sql, so a change to a select list there must be
// matched here. Indexes and keys are handled before the columns, because each column needs to know
// whether it is in the primary key.
RelationDetails details_from_rows(std::string_view schema, std::string_view table, const TextRows& columns,
                                  const TextRows& indexes, const TextRows& foreign_keys, const TextRows& checks) {
    RelationDetails d;
    d.dialect = kMs;

    // Indexes, and the primary and unique keys behind them, in arrival order.
    struct Building {
        IndexInfo info;
        std::vector<std::string> parts;  // quoted, with " DESC"
        bool clustered = false;
    };
    std::vector<Building> ix;
    for (const auto& row : indexes) {
        // Rows are gathered by index name, which is unique within a table. Properties of the whole
        // index come from its first row; each row, the first included, then adds one key column.
        const std::string name = cell(row, 0), column = cell(row, 4);
        auto it = std::find_if(ix.begin(), ix.end(), [&](const Building& b) { return b.info.name == name; });
        if (it == ix.end()) {
            Building b;
            b.info.name = name;
            b.info.primary = reads_one(row, 1);
            b.info.unique = reads_one(row, 2);
            b.info.filter = opt_cell(row, 6);
            // The match is on the whole word, so NONCLUSTERED doesn't count; for that the
            // definition simply leaves the keyword out.
            b.clustered = cell(row, 7) == "CLUSTERED";
            it = ix.insert(ix.end(), std::move(b));
        }
        it->info.columns.push_back(column);
        // The quoted parts serve the definition only, for example "[created] DESC", while
        // info.columns keeps the bare names for comparing with others.
        it->parts.push_back(kMs.quote_ident(column) + (reads_one(row, 5) ? " DESC" : ""));
        // An index behind a primary key or unique constraint is recorded twice: as an index and as
        // a key of the same name. A plain unique index, with is_unique set but not
        // is_unique_constraint, stays an index only.
        if (reads_one(row, 1) || reads_one(row, 3)) {
            auto k = std::find_if(d.keys.begin(), d.keys.end(), [&](const KeyInfo& k) { return k.name == name; });
            if (k == d.keys.end()) {
                KeyInfo key;
                key.name = name;
                key.kind = reads_one(row, 1) ? KeyKind::Primary : KeyKind::Unique;
                k = d.keys.insert(d.keys.end(), std::move(key));
            }
            k->columns.push_back(column);
        }
    }
    for (auto& b : ix) {
        b.info.definition = std::string("CREATE ") + (b.info.unique ? "UNIQUE " : "") + (b.clustered ? "CLUSTERED " : "") +
                            "INDEX " + kMs.quote_ident(b.info.name) + " ON " + qualified(schema, table) + " (" +
                            strutil::join(b.parts, ", ") + ")";
        // The filter is the server's own predicate text and goes in unchanged. It is present only
        // for filtered indexes.
        if (b.info.filter) b.info.definition += " WHERE " + *b.info.filter;
        d.indexes.push_back(std::move(b.info));
    }
    for (auto& k : d.keys)
        k.definition = (k.kind == KeyKind::Primary ? "PRIMARY KEY (" : "UNIQUE (") + quoted_list(k.columns) + ")";

    // Foreign keys grouped by name in arrival order; the referenced side is
    // quoted in the definition so the DDL holds for any name.
    struct Fk {
        std::string name, ref_schema, ref_table;
        std::vector<std::string> columns, ref_columns;
        std::optional<std::string> on_delete, on_update;
    };
    std::vector<Fk> fks;
    for (const auto& row : foreign_keys) {
        const std::string name = cell(row, 0);
        auto it = std::find_if(fks.begin(), fks.end(), [&](const Fk& f) { return f.name == name; });
        // The target table and the actions are the same on every row of a constraint, so they are
        // taken once, from the first row.
        if (it == fks.end())
            it = fks.insert(fks.end(), Fk{name, cell(row, 2), cell(row, 3), {}, {}, opt_cell(row, 5), opt_cell(row, 6)});
        it->columns.push_back(cell(row, 1));
        it->ref_columns.push_back(cell(row, 4));
    }
    for (auto& f : fks) {
        KeyInfo k;
        k.name = f.name;
        k.kind = KeyKind::Foreign;
        k.definition = "FOREIGN KEY (" + quoted_list(f.columns) + ") REFERENCES " + qualified(f.ref_schema, f.ref_table) +
                       " (" + quoted_list(f.ref_columns) + ")" + action_clause("DELETE", f.on_delete) +
                       action_clause("UPDATE", f.on_update);
        // The definition and this text must be built before the moves below, which empty the names
        // and column lists they read.
        k.references = references_text(f.ref_schema, f.ref_table, f.ref_columns);
        k.columns = std::move(f.columns);
        k.target = FkTarget{std::move(f.ref_schema), std::move(f.ref_table), std::move(f.ref_columns)};
        d.keys.push_back(std::move(k));
    }

    // Asked for only now, when the key list is filled; earlier it could not reflect the rows
    // above.
    const auto pk = d.primary_key_columns();
    for (const auto& row : columns) {
        ColumnInfo c;
        c.name = cell(row, 0);
        c.data_type = type_text(cell(row, 1), to_int(cell(row, 2)), cell(row, 3), cell(row, 4));
        // Decided while data_type is still the bare type name. Once " IDENTITY" or a computed
        // expression is in the text, the comparison would no longer hold.
        const bool timestamp = c.data_type == "timestamp" || c.data_type == "rowversion";
        if (reads_one(row, 8)) c.data_type += " IDENTITY";
        // For a computed column the expression replaces the type altogether, since DDL gives no
        // type there: "AS ([qty]*[price]) PERSISTED", for instance.
        if (const auto& computed = opt_cell(row, 9))
            c.data_type = "AS " + *computed + (reads_one(row, 10) ? " PERSISTED" : "");
        // Only an explicit "0" in is_nullable makes the column NOT NULL; a missing value leaves it
        // nullable.
        c.not_null = cell(row, 5) == "0";
        c.default_ = opt_cell(row, 6);
        if (const auto& comment = opt_cell(row, 7); comment && !comment->empty()) c.comment = *comment;
        c.primary_key = std::find(pk.begin(), pk.end(), c.name) != pk.end();
        // Marks the columns whose values the server produces itself: identity, computed and row
        // version columns.
        c.generated = reads_one(row, 8) || opt_cell(row, 9).has_value() || timestamp;
        d.columns.push_back(std::move(c));
    }

    // The stored definition already carries its parentheses, so the keyword alone completes the
    // clause.
    for (const auto& row : checks) d.checks.emplace_back(cell(row, 0), "CHECK " + cell(row, 1));
    return d;
}

// Expects the version in the first column and the banner text in the third. No rows give an empty
// label.
std::string version_label(const TextRows& rows) {
    if (rows.empty()) return {};
    const auto& row = rows.front();
    const std::string version = cell(row, 0), banner = cell(row, 2);
    std::string product;
    if (banner.find("Azure") != std::string::npos) {
        product = "Azure SQL";
    } else {
        std::vector<std::string> words;
        std::string_view rest = banner;
        while (true) {
            // Trimming on every pass means the remainder starts with a non-space character, so
            // each word has at least one character and the loop always advances.
            rest = strutil::trim(rest);
            if (rest.empty()) break;
            auto end = std::find_if(rest.begin(), rest.end(), strutil::is_space) - rest.begin();
            words.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        // Skips the banner's first word and joins up to three after it: "A B C D E" gives "B C D".
        // A shorter banner gives fewer words, down to none.
        for (std::size_t i = 1; i < words.size() && i <= 3; ++i) product += (i > 1 ? " " : "") + words[i];
    }
    // The outer trim removes the joining space when either the product or the version is empty.
    return std::string(strutil::trim(product + " " + version));
}

std::string sequence_ddl(std::string_view schema, std::string_view name, const TextRows& rows) {
    const Row none;
    const Row& row = rows.empty() ? none : rows.front();
    return "CREATE SEQUENCE " + qualified(schema, name) + " AS " + cell(row, 0) + " START WITH " + cell(row, 1) +
           " INCREMENT BY " + cell(row, 2) + ";";
}

// ---- the operations ----

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(MsSession& s,
                                                                                     const config::ConnectionConfig& c) {
    // With a database configured and the full list not asked for, the answer comes from the
    // settings without touching the server. The system-name filter isn't applied here, so a
    // configured "master" is still listed.
    if (!c.show_all_databases && !strutil::is_blank(c.database))
        co_return std::vector<std::string>{std::string(strutil::trim(c.database))};
    auto rows = co_await s.rows(std::string(kDatabasesSql));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    co_return database_names(*rows, c.show_system_schemas);
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(MsSession& s, bool show_system) {
    auto rows = co_await s.rows(schemas_sql(show_system));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    co_return first_values(*rows);
}

// The schema is taken by value so that it lives in the coroutine's frame: it is needed again after
// the wait, to label the objects.
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(MsSession& s, std::string schema) {
    auto rows = co_await s.rows(objects_sql(schema));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    co_return objects_from_rows(schema, *rows);
}

asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(MsSession& s, bool show_system) {
    auto rows = co_await s.rows(catalog_sql(show_system));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    // A second batch, run after the first has finished. If it fails the whole load fails, even
    // though the columns have already been read.
    auto path = co_await s.rows(std::string(kSearchPathSql));
    if (!path) co_return std::unexpected(std::move(path.error()));
    complete::Catalog cat = catalog_from_rows(*rows);
    // When the statement yields no value, the catalog's search path is left as it was.
    if (auto own = first(std::move(*path))) cat.search_path = {std::move(*own)};
    co_return cat;
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(MsSession& s, std::string schema,
                                                                             std::string table) {
    DetailStatements sql = details_sql(schema, table);
    TextRows got[4];
    // The order of this array fixes which result lands in which slot of got, and so must match the
    // argument order of details_from_rows.
    std::string* texts[4] = {&sql.columns, &sql.indexes, &sql.foreign_keys, &sql.checks};
    for (int i = 0; i < 4; ++i) {
        // The statements run one after another on the same session. The first failure ends the
        // operation, so partial details are never returned.
        auto rows = co_await s.rows(std::move(*texts[i]));
        if (!rows) co_return std::unexpected(std::move(rows.error()));
        got[i] = std::move(*rows);
    }
    co_return details_from_rows(schema, table, got[0], got[1], got[2], got[3]);
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(MsSession& s, std::string schema, DbObject object) {
    // A table has no stored text to fetch, so its DDL is assembled from the same details that
    // relation_details provides.
    if (object.kind == ObjKind::Table) {
        auto d = co_await relation_details(s, schema, object.name);
        if (!d) co_return std::unexpected(std::move(d.error()));
        co_return create_table_text(kMs, schema, object, *d);
    }
    auto rows = co_await s.rows(definition_sql(schema, object.name));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    // Stored text is returned trimmed and closed with GO, because statements such as CREATE VIEW
    // or CREATE PROCEDURE must stand alone in their batch; text added after it then starts a new
    // one.
    if (auto def = first(std::move(*rows))) co_return std::string(strutil::trim(*def)) + "\nGO";
    // Reached when no definition came back. That is normal for a sequence, which is rebuilt from
    // its properties below; for other kinds it is reported as an error.
    if (object.kind != ObjKind::Sequence) co_return std::unexpected(std::string(kDefinitionHidden));
    auto seq = co_await s.rows(sequence_sql(schema, object.name));
    if (!seq) co_return std::unexpected(std::move(seq.error()));
    co_return sequence_ddl(schema, object.name, *seq);
}

asio::awaitable<std::expected<std::string, std::string>> server_version(MsSession& s) {
    auto rows = co_await s.rows(std::string(kVersionSql));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    co_return version_label(*rows);
}

}  // namespace db::mssql
