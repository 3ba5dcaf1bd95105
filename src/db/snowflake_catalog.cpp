// The Snowflake catalog: information_schema queries and SHOW ... KEYS
// commands mapped onto the catalog records. Every statement is sent as
// exactly one statement, and names enter it only as escaped literals or
// quoted identifiers.
#include <algorithm>
#include <charconv>

#include "config.h"
#include "db/snowflake.h"
#include "rt/asio.h"
#include "strutil.h"

namespace db::snowflake {

namespace {

// A position past the end of the row and a NULL cell both read as empty text, so callers can index
// a fixed select position without checking the row's width first.
std::string cell(const std::vector<std::optional<std::string>>& row, std::size_t i) {
    return i < row.size() && row[i] ? *row[i] : std::string();
}

// Keeps NULL apart from empty text, which cell() merges. The view points into the row's own
// string, so copy it before the row goes away.
std::optional<std::string_view> opt_cell(const std::vector<std::optional<std::string>>& row, std::size_t i) {
    if (i < row.size() && row[i]) return std::string_view(*row[i]);
    return std::nullopt;
}

// SHOW rows are maps keyed by column name, where query rows go by position. A column the row lacks
// reads as empty text.
std::string value(const std::map<std::string, std::string>& row, const std::string& key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->second;
}

// Each part is quoted by itself, so a dot inside a name stays within its part of the three-part
// name.
std::string full_name(const SfSession& s, std::string_view schema, std::string_view name) {
    const Dialect d = Dialect::Snowflake;
    return d.quote_ident(s.database) + "." + d.quote_ident(schema) + "." + d.quote_ident(name);
}

// Undoes a join with ", ". In "A, B" the separator is at 1, so "A" is taken, three characters are
// removed and "B" is the last piece. Empty input gives an empty list, and empty pieces are
// dropped.
std::vector<std::string> split_columns(std::string_view joined) {
    std::vector<std::string> out;
    while (!joined.empty()) {
        auto at = joined.find(", ");
        std::string_view part = joined.substr(0, at);
        if (!part.empty()) out.emplace_back(part);
        if (at == std::string_view::npos) break;
        joined.remove_prefix(at + 2);
    }
    return out;
}

}  // namespace

// Folds rows that hold one key column each into one entry per constraint, its columns in key
// order. Rows (K1, 2, B) and (K1, 1, A) become K1 with A, B. Constraints come out in the order
// their names first appear, so two calls over the same rows with different value columns list the
// same constraints.
std::vector<std::pair<std::string, std::vector<std::string>>> group_keys(const KeyRows& rows, std::string_view name_col,
                                                                         std::string_view value_col) {
    std::vector<std::pair<std::string, std::vector<std::pair<std::int64_t, std::string>>>> groups;
    for (const auto& row : rows) {
        const std::string name = value(row, std::string(name_col));
        std::int64_t pos = 0;
        const std::string seq = value(row, "key_sequence");
        std::string_view digits = seq;
        // from_chars accepts a leading minus but not a plus, so the plus is removed first.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        // The whole text has to be a number. For "2x" from_chars stores 2 and stops at the x, so a
        // leftover tail resets the position to 0 as well. Such rows sort ahead of those with a
        // positive position.
        if (auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pos);
            ec != std::errc() || p != digits.data() + digits.size())
            pos = 0;
        // A linear search over a vector keeps the first-seen order, which a map keyed by name
        // would lose.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (it == groups.end()) it = groups.insert(groups.end(), {name, {}});
        it->second.emplace_back(pos, value(row, std::string(value_col)));
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (auto& [name, pairs] : groups) {
        // Pairs compare by position first and by text when positions are equal.
        std::stable_sort(pairs.begin(), pairs.end());
        std::vector<std::string> values;
        for (auto& p : pairs) values.push_back(std::move(p.second));
        out.emplace_back(name, std::move(values));
    }
    return out;
}

// The session is held by reference across each co_await, here and in the functions below, so the
// caller has to keep it alive until the result is in.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(const SfSession& s, bool show_system) {
    auto rows = co_await query(s, "SELECT schema_name FROM information_schema.schemata ORDER BY schema_name");
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    std::vector<std::string> out;
    for (const auto& row : *rows) {
        if (row.empty() || !row[0]) continue;
        if (!show_system && *row[0] == "INFORMATION_SCHEMA") continue;
        out.push_back(*row[0]);
    }
    co_return out;
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(const SfSession& s,
                                                                                     const config::ConnectionConfig& c) {
    // A configured database answers without sending a statement, unless the connection asks to see
    // them all.
    if (!c.show_all_databases && !strutil::is_blank(c.database))
        co_return std::vector<std::string>{stored_name(c.database)};
    auto rows = co_await show(s, "SHOW TERSE DATABASES");
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    std::vector<std::string> out;
    for (const auto& row : *rows)
        if (auto it = row.find("name"); it != row.end()) out.push_back(it->second);
    // SHOW gives the names in its own order, so the list is sorted here; the information_schema
    // queries sort in their SQL instead.
    std::sort(out.begin(), out.end());
    co_return out;
}

// The schema is taken by value because it is read again after the co_await, when a caller's
// temporary could be gone.
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(const SfSession& s, std::string schema) {
    auto rows = co_await query(s,
                               "SELECT table_name, table_type, row_count, comment FROM information_schema.tables "
                               "WHERE table_schema = " + literal(schema) + " ORDER BY table_name");
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    // Both groups are returned even when no object falls into them.
    ObjectGroup tables{std::string(group::tables), {}}, views{std::string(group::views), {}};
    for (const auto& row : *rows) {
        if (row.empty() || !row[0]) continue;
        DbObject o;
        o.schema = schema;
        o.name = *row[0];
        const std::string type = cell(row, 1);
        // The type texts are compared exactly, and whatever isn't listed, such as "BASE TABLE",
        // counts as a plain table. External tables get their own kind but still go into the tables
        // group, since the choice below moves views and materialized views alone.
        o.kind = type == "VIEW"                ? ObjKind::View
                 : type == "MATERIALIZED VIEW" ? ObjKind::MatView
                 : type == "EXTERNAL TABLE"    ? ObjKind::ForeignTable
                                               : ObjKind::Table;
        // A NULL row count leaves the detail unset, which is why this reads opt_cell and not cell:
        // empty text would hide the difference.
        if (auto count = opt_cell(row, 2)) o.detail = count_detail(*count);
        if (auto comment = opt_cell(row, 3); comment && !comment->empty()) o.comment = std::string(*comment);
        (o.kind == ObjKind::View || o.kind == ObjKind::MatView ? views : tables).objects.push_back(std::move(o));
    }
    co_return SchemaObjects{std::move(tables), std::move(views)};
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(const SfSession& s, std::string schema,
                                                                             std::string name) {
    // The loop over cols at the end reads these eight columns by position, 0 to 7, so a change to
    // the select list has to be matched there.
    auto cols = co_await query(s,
                               "SELECT column_name, data_type, is_nullable, column_default, comment, "
                               "character_maximum_length, numeric_precision, numeric_scale FROM "
                               "information_schema.columns WHERE table_schema = " + literal(schema) +
                                   " AND table_name = " + literal(name) + " ORDER BY ordinal_position");
    if (!cols) co_return std::unexpected(std::move(cols.error()));
    const std::string table = full_name(s, schema, name);
    // A SHOW the role may not run gives no keys of that kind.
    auto keys_of = [](std::expected<KeyRows, std::string> r) { return r ? std::move(*r) : KeyRows{}; };
    // The three SHOW commands run one after another on the same quoted name. Unlike the column
    // query above, a failure in one of them doesn't fail the call.
    const KeyRows primary = keys_of(co_await show(s, "SHOW PRIMARY KEYS IN TABLE " + table));
    const KeyRows unique = keys_of(co_await show(s, "SHOW UNIQUE KEYS IN TABLE " + table));
    const KeyRows imported = keys_of(co_await show(s, "SHOW IMPORTED KEYS IN TABLE " + table));

    RelationDetails d;
    d.dialect = Dialect::Snowflake;
    std::vector<std::string> pk_columns;
    for (auto& [kname, columns] : group_keys(primary, "constraint_name", "column_name")) {
        // The names are copied here because the KeyInfo below takes the vector over. pk_columns is
        // what marks the primary key columns in the last loop.
        pk_columns.insert(pk_columns.end(), columns.begin(), columns.end());
        std::string def = "PRIMARY KEY (" + strutil::join(columns, ", ") + ")";
        d.keys.push_back(KeyInfo{kname, KeyKind::Primary, std::move(columns), std::nullopt, std::nullopt, std::move(def)});
    }
    for (auto& [kname, columns] : group_keys(unique, "constraint_name", "column_name")) {
        std::string def = "UNIQUE (" + strutil::join(columns, ", ") + ")";
        d.keys.push_back(KeyInfo{kname, KeyKind::Unique, std::move(columns), std::nullopt, std::nullopt, std::move(def)});
    }
    // Both groupings come from the same rows under the same fk_name, one collecting the referenced
    // columns and one the local ones. Sorting each by key_sequence lets the first local column
    // stand against the first referenced column, and so on.
    const auto referenced = group_keys(imported, "fk_name", "pk_column_name");
    for (auto& [kname, columns] : group_keys(imported, "fk_name", "fk_column_name")) {
        // The rows of one foreign key share the referenced table, so the first row with this name
        // is enough to find it.
        auto row = std::find_if(imported.begin(), imported.end(), [&](const auto& r) { return value(r, "fk_name") == kname; });
        const std::string ref_schema = row == imported.end() ? "" : value(*row, "pk_schema_name");
        const std::string ref_table = row == imported.end() ? "" : value(*row, "pk_table_name");
        // Rows that name no referenced table give an empty reference and no target.
        const bool named = !ref_schema.empty() || !ref_table.empty();
        const std::string target = named ? ref_schema + "." + ref_table : "";
        auto ref = std::find_if(referenced.begin(), referenced.end(), [&](const auto& g) { return g.first == kname; });
        const std::string ref_cols = ref == referenced.end() ? "" : strutil::join(ref->second, ", ");
        KeyInfo k;
        k.name = kname;
        k.kind = KeyKind::Foreign;
        // For columns A, B that refer to PUBLIC.T this reads "FOREIGN KEY (A, B) REFERENCES
        // PUBLIC.T (X, Y)". The text is for display: its names are not quoted.
        k.definition = "FOREIGN KEY (" + strutil::join(columns, ", ") + ") REFERENCES " + target + " (" + ref_cols + ")";
        k.references = target + " (" + ref_cols + ")";
        if (named) k.target = FkTarget{ref_schema, ref_table, split_columns(ref_cols)};
        // Moved last, because the definition above still needs the column names.
        k.columns = std::move(columns);
        d.keys.push_back(std::move(k));
    }
    for (const auto& row : *cols) {
        ColumnInfo c;
        c.name = cell(row, 0);
        // Length, precision and scale are passed as optionals so that column_type can leave out
        // the brackets when they are NULL.
        c.data_type = column_type(cell(row, 1), opt_cell(row, 5), opt_cell(row, 6), opt_cell(row, 7));
        // The catalog answers YES or NO; a missing or NULL answer leaves the column nullable.
        c.not_null = cell(row, 2) == "NO";
        if (auto def = opt_cell(row, 3)) c.default_ = std::string(*def);
        if (auto comment = opt_cell(row, 4); comment && !comment->empty()) c.comment = std::string(*comment);
        // The comparison is exact, because both names come from Snowflake in their stored case.
        c.primary_key = std::find(pk_columns.begin(), pk_columns.end(), c.name) != pk_columns.end();
        d.columns.push_back(std::move(c));
    }
    co_return d;
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(const SfSession& s, std::string schema,
                                                                   DbObject object) {
    // Materialized views are asked for as VIEW, and the other kinds, external tables included, as
    // TABLE.
    const bool view = object.kind == ObjKind::View || object.kind == ObjKind::MatView;
    // The name is wrapped twice: quoted as an identifier, and that text escaped as a string
    // literal, because GET_DDL takes the object name as a string.
    auto rows = co_await query(s, "SELECT GET_DDL(" + literal(view ? "VIEW" : "TABLE") + ", " +
                                      literal(full_name(s, schema, object.name)) + ")");
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    // No row gives empty text, not an error.
    if (rows->empty()) co_return std::string();
    co_return cell(rows->front(), 0);
}

asio::awaitable<std::expected<std::string, std::string>> server_version(const SfSession& s) {
    auto rows = co_await query(s, "SELECT CURRENT_VERSION()");
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    co_return "Snowflake " + (rows->empty() ? std::string() : cell(rows->front(), 0));
}

// Three statements run in turn, and the first failure ends the load, so a partial catalog is not
// returned. The tables are placed first and the column rows are then attached to them through an
// index.
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(const SfSession& s, bool show_system) {
    auto schemas = co_await list_schemas(s, show_system);
    if (!schemas) co_return std::unexpected(std::move(schemas.error()));
    auto tables = co_await query(s, "SELECT table_schema, table_name, table_type FROM information_schema.tables");
    if (!tables) co_return std::unexpected(std::move(tables.error()));
    auto columns = co_await query(s,
                                  "SELECT table_schema, table_name, column_name, data_type FROM "
                                  "information_schema.columns ORDER BY table_schema, table_name, ordinal_position");
    if (!columns) co_return std::unexpected(std::move(columns.error()));
    complete::Catalog cat;
    cat.dialect = Dialect::Snowflake;
    // Maps (schema, table) to a position in cat.tables. Positions stay right while the vector
    // grows, where pointers to its elements would not.
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (const auto& row : *tables) {
        std::string schema = cell(row, 0);
        // A table skipped here gets no index entry, so its column rows find nothing below and are
        // dropped as well.
        if (!show_system && schema == "INFORMATION_SCHEMA") continue;
        const std::string type = cell(row, 2);
        complete::Table t;
        t.schema = std::move(schema);
        t.name = cell(row, 1);
        t.kind = type == "VIEW" ? 'v' : type == "MATERIALIZED VIEW" ? 'm' : type == "EXTERNAL TABLE" ? 'f' : 'r';
        // The size before the push is the position the table is about to take. The key has to be
        // copied before t is moved from.
        index.emplace(std::pair{t.schema, t.name}, cat.tables.size());
        cat.tables.push_back(std::move(t));
    }
    for (const auto& row : *columns) {
        auto it = index.find({cell(row, 0), cell(row, 1)});
        // The query orders by ordinal_position, so appending keeps the columns in table order.
        if (it != index.end()) cat.tables[it->second].columns.emplace_back(cell(row, 2), cell(row, 3));
    }
    cat.schemas = std::move(*schemas);
    cat.search_path = {"PUBLIC"};
    co_return cat;
}

}  // namespace db::snowflake
