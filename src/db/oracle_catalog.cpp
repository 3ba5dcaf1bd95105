// The Oracle arms of the catalog operations: schemas as the users that own
// objects, the objects of a schema, the version from v$version or the login,
// the completion catalog in one query, DDL through DBMS_METADATA and the
// relation details of oracle_details.cpp. Every statement goes through the
// session's row reader one after another.
#include <charconv>

#include "db/error.h"
#include "db/oracle.h"
#include "db/oracle_details.h"
#include "strutil.h"

namespace db::oracle {

namespace {

const Dialect kOracle = Dialect::Oracle;

// A NULL cell and a row too short to have the column both give nullopt. The view points into the
// row, so it must not outlive it.
std::optional<std::string_view> opt_cell(const CatalogRow& row, std::size_t i) {
    if (i < row.size() && row[i]) return std::string_view(*row[i]);
    return std::nullopt;
}

// An owned copy, for values that are kept after the rows are gone; NULL becomes an empty string
// and can no longer be told from one.
std::string cell(const CatalogRow& row, std::size_t i) { return std::string(opt_cell(row, i).value_or("")); }

// "~" and the short count of a row count; empty when the text isn't a
// plain decimal number.
std::string count_detail(std::string_view text) {
    // from_chars alone would also take "inf", "nan" and "1e5", so the characters are checked as
    // well.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    double v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer catches what the character check lets through: "1-2" parses as 1 and stops
    // at the minus, so it gives no detail.
    if (!digits || ec != std::errc() || p != text.data() + text.size()) return {};
    return estimate_detail(v);
}

// Ties an object_type value of all_objects to its group and kind. A type must stand both here and
// in the IN list of objects_statement, or its objects never show.
struct ObjectType {
    std::string_view type;
    std::string_view group;
    ObjKind kind;
};

// In the groups' display order.
constexpr ObjectType kObjectTypes[] = {
    {"TABLE", group::tables, ObjKind::Table},
    {"VIEW", group::views, ObjKind::View},
    {"MATERIALIZED VIEW", group::mat_views, ObjKind::MatView},
    {"SEQUENCE", group::sequences, ObjKind::Sequence},
    {"FUNCTION", group::functions, ObjKind::Function},
    {"PROCEDURE", group::procedures, ObjKind::Procedure},
    {"PACKAGE", group::packages, ObjKind::Procedure},
    {"TYPE", group::types, ObjKind::Type},
    {"TRIGGER", group::triggers, ObjKind::Trigger},
};

}  // namespace

// ---- statements and rows ----

std::string schemas_statement(bool show_system) {
    // The brackets matter: the current schema is joined by OR outside them, so it is listed even
    // when it owns no objects or is a system user that the oracle_maintained test drops.
    return std::string("SELECT u.username FROM all_users u WHERE (EXISTS (SELECT 1 FROM all_objects o WHERE "
                       "o.owner = u.username) ") +
           (show_system ? "" : "AND u.oracle_maintained = 'N'") +
           ") OR u.username = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') ORDER BY u.username";
}

// Yields name, type, row count and comment, the column order group_objects reads by position.
// num_rows comes from the optimizer statistics, so it is an estimate, and NULL for a table without
// statistics and for everything that is not a table.
std::string objects_statement(std::string_view schema) {
    // Recycle-bin tables, partitions and the container tables of
    // materialized views stay out.
    return "SELECT o.object_name, o.object_type, t.num_rows, c.comments FROM all_objects o LEFT JOIN all_tables t ON "
           "t.owner = o.owner AND t.table_name = o.object_name AND o.object_type = 'TABLE' LEFT JOIN "
           "all_tab_comments c ON c.owner = o.owner AND c.table_name = o.object_name WHERE o.owner = " +
           kOracle.string_literal(schema) +
           " AND o.object_type IN ('TABLE', 'VIEW', 'MATERIALIZED VIEW', 'SEQUENCE', 'FUNCTION', 'PROCEDURE', "
           "'PACKAGE', 'TYPE', 'TRIGGER') AND o.object_name NOT LIKE 'BIN$%' AND o.subobject_name IS NULL AND NOT "
           "(o.object_type = 'TABLE' AND EXISTS (SELECT 1 FROM all_mviews m WHERE m.owner = o.owner AND "
           "m.mview_name = o.object_name)) ORDER BY o.object_name";
}

SchemaObjects group_objects(const CatalogRows& rows, std::string_view schema) {
    SchemaObjects groups;
    // One group per table entry, in the same order, so that an entry's position in kObjectTypes is
    // also its group's index.
    for (const auto& t : kObjectTypes) groups.push_back(ObjectGroup{std::string(t.group), {}});
    for (const auto& row : rows) {
        auto name = opt_cell(row, 0);
        auto type = opt_cell(row, 1);
        if (!name || !type) continue;
        const auto* t = std::find_if(std::begin(kObjectTypes), std::end(kObjectTypes),
                                     [&](const ObjectType& ot) { return ot.type == *type; });
        if (t == std::end(kObjectTypes)) continue;
        DbObject o;
        o.schema = schema;
        o.name = *name;
        o.kind = t->kind;
        // This detail is more than display text: packages share ObjKind::Procedure, and
        // metadata_type tells them from procedures by exactly this word.
        if (t->type == "PACKAGE") o.detail = "package";
        else if (auto n = opt_cell(row, 2)) o.detail = count_detail(*n);
        if (auto c = opt_cell(row, 3); c && !c->empty()) o.comment = std::string(*c);
        groups[static_cast<std::size_t>(t - std::begin(kObjectTypes))].objects.push_back(std::move(o));
    }
    // Runs only after all rows are placed, since removing a group shifts the indexes used above.
    // Tables and views stay even when empty: a schema with nothing but one sequence ends with
    // three of the nine groups.
    std::erase_if(groups, [](const ObjectGroup& g) {
        return g.objects.empty() && g.label != group::tables && g.label != group::views;
    });
    return groups;
}

// Prefers a line that begins with "Version ", so a banner ending in "Version 23.5.0.24.07" gives
// "Oracle 23.5.0.24.07". Otherwise the first word with a dot is taken: "Oracle Database 11g
// Release 11.2.0.4.0 - 64bit" gives "Oracle 11.2.0.4.0". With neither, the first line is returned
// as it is.
std::string version_label(std::string_view banner) {
    std::string_view rest = banner;
    std::string_view first_line;
    bool first = true;
    while (true) {
        const auto nl = rest.find('\n');
        // On the last line nl is npos, and substr then takes all that is left.
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (first) first_line = line;
        first = false;
        if (line.starts_with("Version ")) return "Oracle " + std::string(strutil::trim(line.substr(8)));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    rest = banner;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && strutil::is_space(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !strutil::is_space(rest[end])) ++end;
        std::string_view word = rest.substr(start, end - start);
        if (word.find('.') != std::string_view::npos) return "Oracle " + std::string(word);
        // Each turn drops at least one character, a space or part of a word, so the loop ends even
        // on trailing blanks, where word is empty.
        rest.remove_prefix(end);
    }
    return std::string(first_line);
}

// The sort order is part of the contract: catalog_from_rows relies on a table's rows being
// adjacent, and column_id keeps the columns in their declared order. A materialized view has no
// row in all_views and so counts as 'r'.
std::string catalog_statement(bool show_system) {
    return std::string("SELECT c.owner, c.table_name, CASE WHEN v.view_name IS NULL THEN 'r' ELSE 'v' END, "
                       "c.column_name, c.data_type FROM all_tab_columns c LEFT JOIN all_views v ON v.owner = c.owner "
                       "AND v.view_name = c.table_name ") +
           (show_system ? "" : "WHERE c.owner IN (SELECT username FROM all_users WHERE oracle_maintained = 'N') OR "
                               "c.owner = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')") +
           " ORDER BY c.owner, c.table_name, c.column_id";
}

complete::Catalog catalog_from_rows(const CatalogRows& rows) {
    complete::Catalog cat;
    cat.dialect = Dialect::Oracle;
    for (const auto& row : rows) {
        std::string owner = cell(row, 0), table = cell(row, 1);
        if (std::find(cat.schemas.begin(), cat.schemas.end(), owner) == cat.schemas.end()) cat.schemas.push_back(owner);
        // Only the last table is compared, so a new one starts whenever owner or name changes;
        // unsorted rows would split one table into several entries.
        if (cat.tables.empty() || cat.tables.back().schema != owner || cat.tables.back().name != table) {
            complete::Table t;
            t.schema = std::move(owner);
            t.name = std::move(table);
            t.kind = cell(row, 2).starts_with("v") ? 'v' : 'r';
            cat.tables.push_back(std::move(t));
        }
        cat.tables.back().columns.emplace_back(cell(row, 3), cell(row, 4));
    }
    return cat;
}

// The names DBMS_METADATA expects, which differ from those of all_objects: "MATERIALIZED_VIEW" has
// an underscore here and a space there. Kinds without a case are asked for as tables.
std::string_view metadata_type(const DbObject& object) {
    switch (object.kind) {
    case ObjKind::View: return "VIEW";
    case ObjKind::MatView: return "MATERIALIZED_VIEW";
    case ObjKind::Sequence: return "SEQUENCE";
    case ObjKind::Function: return "FUNCTION";
    case ObjKind::Procedure: return object.detail == "package" ? "PACKAGE" : "PROCEDURE";
    case ObjKind::Type: return "TYPE";
    case ObjKind::Index: return "INDEX";
    case ObjKind::Trigger: return "TRIGGER";
    default: return "TABLE";
    }
}

// The schema is the argument, not object.schema. All three values go through string_literal, so a
// quote in a name cannot end the literal early.
std::string ddl_statement(std::string_view schema, const DbObject& object) {
    return "SELECT DBMS_METADATA.GET_DDL(" + kOracle.string_literal(metadata_type(object)) + ", " +
           kOracle.string_literal(object.name) + ", " + kOracle.string_literal(schema) + ") FROM dual";
}

// ---- the operations ----

std::vector<std::string> list_databases(const OraSession& s) { return {s.service}; }

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(OraSession& s, bool show_system) {
    auto rows = co_await s.rows(schemas_statement(show_system));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    std::vector<std::string> out;
    for (auto& row : *rows)
        if (!row.empty() && row[0]) out.push_back(std::move(*row[0]));
    co_return out;
}

// The session is held by reference across the wait, so the caller must keep it alive until the
// result is there; the schema is taken by value because the coroutine body starts only when
// awaited.
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(OraSession& s, std::string schema) {
    auto rows = co_await s.rows(objects_statement(schema));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    co_return group_objects(*rows, schema);
}

asio::awaitable<std::expected<std::string, std::string>> server_version(OraSession& s) {
    // Users without access to v$version get the version the login recorded.
    auto rows = co_await s.rows(std::string(kBannerStatement));
    // A failed query, no rows and a NULL banner all lead to the fallback, so this operation does
    // not report the query's error.
    if (rows && !rows->empty() && !rows->front().empty() && rows->front()[0])
        co_return version_label(*rows->front()[0]);
    std::string recorded;
    {
        // The recorded banner belongs to the shared connection state, so it is copied under the
        // connection's lock, which the inner scope releases before the label is built.
        auto permit = co_await s.conn.inner->lock.lock();
        recorded = s.conn.inner->inner.server_info.banner;
    }
    co_return "Oracle " + recorded;
}

asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(OraSession& s, bool show_system) {
    auto rows = co_await s.rows(catalog_statement(show_system));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    complete::Catalog cat = catalog_from_rows(*rows);
    // A second query, since the catalog rows do not say which schema unqualified names refer to.
    // Its failure fails the whole load, while a NULL answer only leaves search_path as it was.
    auto current = co_await s.rows(std::string(kCurrentSchemaStatement));
    if (!current) co_return std::unexpected(std::move(current.error()));
    if (!current->empty() && !current->front().empty() && current->front()[0])
        cat.search_path = {*current->front()[0]};
    co_return cat;
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(OraSession& s, std::string owner,
                                                                             std::string table) {
    // Each statement falls back once (older servers lack the _vc columns);
    // the second form's error is the one reported.
    std::expected<CatalogRows, std::string> parts[3];
    for (int i = 0; i < 3; ++i) {
        // Any error brings on the second form, not just a missing column, so a successful call
        // sends between three and six statements. The first part that fails in both forms ends the
        // call, without asking for the rest.
        for (bool full : {true, false}) {
            std::string sql = i == 0   ? columns_statement(owner, table, full)
                              : i == 1 ? constraints_statement(owner, table, full)
                                       : indexes_statement(owner, table, full);
            parts[i] = co_await s.rows(std::move(sql));
            if (parts[i]) break;
        }
        if (!parts[i]) co_return std::unexpected(std::move(parts[i].error()));
    }
    co_return details_from_rows(*parts[0], *parts[1], *parts[2], owner, table);
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(OraSession& s, std::string schema,
                                                                   DbObject object) {
    // Once per session; its failure only leaves the server's default
    // transform (segment attributes, no terminators).
    if (!s.ddl_transform_sent.exchange(true)) (void)co_await s.exec(std::string(kDdlTransform));
    auto rows = co_await s.rows(ddl_statement(schema, object));
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    // No row or a NULL text counts as success with an empty string, so callers have to expect
    // empty DDL.
    if (rows->empty() || rows->front().empty() || !rows->front()[0]) co_return std::string();
    co_return std::string(strutil::trim(*rows->front()[0]));
}

}  // namespace db::oracle
