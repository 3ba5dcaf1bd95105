// The session side of editable results: the current database and schema,
// the object the query reads and its key, for engines that don't trace
// result columns to tables themselves.
#include <algorithm>

#include "db/catalog.h"
#include "db/credentials.h"
#include "db/edit.h"
#include "db/mysql.h"
#include "db/odbc.h"
#include "db/odbc_catalog.h"
#include "db/run.h"

namespace db::edit {

namespace {

// The first row of a one-row session query; empty on any failure.
asio::awaitable<std::vector<std::optional<std::string>>> first_row(const SessionHandle& session, std::string sql) {
    auto r = co_await run_query(session, std::move(sql), 1);
    if (!r || !r->result || r->result->rows.empty()) co_return std::vector<std::optional<std::string>>{};
    co_return r->result->rows.row_copy(0);
}

// The first cell of a one-row session query; nothing on any failure.
asio::awaitable<std::optional<std::string>> answer(const SessionHandle& session, std::string sql) {
    auto row = co_await first_row(session, std::move(sql));
    if (row.empty()) co_return std::nullopt;
    co_return std::move(row[0]);
}

std::string doubled_quotes(std::string_view s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

bool is_relation(ObjKind k) {
    return k == ObjKind::Table || k == ObjKind::PartitionedTable || k == ObjKind::View || k == ObjKind::MatView ||
           k == ObjKind::ForeignTable;
}

// The object the plan names. Tables and views win over indexes, triggers
// and the like of the same name, which share no namespace with them on
// some engines.
std::optional<DbObject> find_object(const SchemaObjects& groups, std::string_view wanted) {
    for (bool relations : {true, false}) {
        std::vector<std::string> names;
        for (const auto& g : groups)
            for (const auto& o : g.objects)
                if ((!relations || is_relation(o.kind)) && std::find(names.begin(), names.end(), o.name) == names.end())
                    names.push_back(o.name);
        auto chosen = pick(names, wanted);
        if (!chosen) continue;
        for (const auto& g : groups)
            for (const auto& o : g.objects)
                if (o.name == *chosen && (!relations || is_relation(o.kind))) return o;
    }
    return std::nullopt;
}

}  // namespace

asio::awaitable<void> resolve(SessionHandle session, std::string script, ResultSet& rs) {
    const std::size_t n = rs.columns.size();
    const Dialect dialect = rs.dialect;
    auto refuse = [&](std::string_view reason) { rs.edit.assign(n, EditEntry{std::string(reason)}); };
    if (!session) co_return refuse("the table's details couldn't be read");

    // MySQL reads "..." as a string unless the session's sql_mode has
    // ANSI_QUOTES: ask it, with the current database, before reading the text.
    const bool mysql = std::holds_alternative<Session::MySql>(session->engine);
    Dialect reading = dialect;
    std::optional<std::string> mysql_database;
    if (mysql) {
        auto row = co_await first_row(session, "SELECT DATABASE(), @@SESSION.sql_mode");
        if (!row.empty()) mysql_database = row[0];
        reading.ansi_quotes = row.size() > 1 && row[1] && mysql::has_mode(*row[1], "ANSI_QUOTES");
    }

    auto stmt = last_statement(script, reading);
    if (!stmt) co_return refuse("only the results of a SELECT can be edited");
    auto p = plan(*stmt, reading);
    if (!p) co_return refuse(p.error());

    const bool snowflake = std::holds_alternative<Session::Snowflake>(session->engine);
    const bool mssql = std::holds_alternative<Session::MsSql>(session->engine);
    std::optional<std::string> current_db;
    if (snowflake || mssql) {
        current_db = co_await answer(session, snowflake ? "SELECT CURRENT_DATABASE()" : "SELECT DB_NAME()");
        if (!current_db) co_return refuse("the database it's read from isn't known");
    } else if (auto* o = std::get_if<Session::Odbc>(&session->engine)) {
        // The listing reads the catalog the session was opened on; after
        // USE the query reads another one.
        std::expected<bool, std::string> left = true;
        if (o->s) left = co_await odbc::left_catalog(*o->s);
        if (!left || *left) co_return refuse("the connection has switched to another database");
    }

    if (p->database) {
        bool current = false;
        if (mssql) {
            auto a = co_await answer(session, "SELECT CASE WHEN DB_ID(N'" + doubled_quotes(*p->database) +
                                                  "') = DB_ID() THEN 1 ELSE 0 END");
            current = a && *a == "1";
        } else if (snowflake) {
            current = *p->database == *current_db;
        }
        if (!current) co_return refuse("it's read from another database");
    }

    std::optional<std::string> schema = p->schema;
    if (!schema) {
        if (snowflake) schema = co_await answer(session, "SELECT CURRENT_SCHEMA()");
        else if (mysql) schema = mysql_database;
        else if (std::holds_alternative<Session::Oracle>(session->engine))
            schema = co_await answer(session, "SELECT SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') FROM dual");
        else if (mssql) schema = co_await answer(session, "SELECT SCHEMA_NAME()");
        else if (std::holds_alternative<Session::Odbc>(session->engine)) schema = std::string(odbc::kDefaultSchema);
    }
    if (!schema) co_return refuse("the table's schema isn't known");

    auto objects = co_await list_objects(session, *schema, true);
    if (!objects) co_return refuse("the table's details couldn't be read");
    auto object = find_object(*objects, p->table);
    if (!object) co_return refuse("the table wasn't found");
    if (object->kind != ObjKind::Table && object->kind != ObjKind::PartitionedTable) co_return refuse("it's read from a view");
    if (mysql) {
        // A TEMPORARY table hides the base table of its name from this
        // session only: edits are saved on another session, where the same
        // statements would change the base table's rows.
        auto ddl = co_await first_row(session, "SHOW CREATE TABLE " + dialect.qualified(*schema, object->name));
        if (ddl.size() < 2 || !ddl[1]) co_return refuse("the table's details couldn't be read");
        if (credentials::iequals_ascii(std::string_view(*ddl[1]).substr(0, 22), "CREATE TEMPORARY TABLE"))
            co_return refuse("it's read from a temporary table");
    }

    auto details = co_await relation_details(session, *schema, *object);
    if (!details) co_return refuse("the table's details couldn't be read");

    std::vector<std::string> table_columns;
    for (const auto& c : details->columns) table_columns.push_back(c.name);
    std::vector<std::optional<std::string>> entries;
    if (mysql && rs.origins.size() == n) {
        // MySQL names each column's table and column in the result itself,
        // which settles what the text alone can't (a "..." string or a name).
        for (const auto& o : rs.origins) {
            if (o.database == *schema && o.table == object->name && !o.column.empty())
                entries.push_back(pick(table_columns, o.column));
            else entries.emplace_back();
        }
    } else {
        for (const auto& it : p->items) {
            switch (it.kind) {
            case Item::Star: entries.insert(entries.end(), table_columns.begin(), table_columns.end()); break;
            case Item::QualifiedStar: {
                auto same = credentials::iequals_ascii;
                if (same(it.name, p->table) || (p->alias && same(it.name, *p->alias)))
                    entries.insert(entries.end(), table_columns.begin(), table_columns.end());
                else entries.emplace_back();
                break;
            }
            case Item::Column: entries.push_back(pick(table_columns, it.name)); break;
            case Item::Other: entries.emplace_back(); break;
            }
        }
    }
    if (entries.size() != n) co_return refuse("its columns couldn't be matched to the table's");

    auto key_columns = details->primary_key_columns();
    if (key_columns.empty()) co_return refuse("the table has no primary key");
    std::vector<std::pair<std::string, std::size_t>> key;
    for (const auto& k : key_columns) {
        auto at = std::find(entries.begin(), entries.end(), std::optional<std::string>(k));
        if (at == entries.end()) co_return refuse("the table's primary key isn't in the results");
        key.emplace_back(dialect.quote_ident(k), static_cast<std::size_t>(at - entries.begin()));
    }

    std::string table = dialect.qualified(*schema, object->name);
    if (current_db) table = dialect.quote_ident(*current_db) + "." + table;
    rs.key_positions.assign(n, std::nullopt);
    for (std::size_t k = 0; k < key.size(); ++k) rs.key_positions[key[k].second] = static_cast<std::uint32_t>(k);
    rs.edit.clear();
    for (const auto& e : entries) {
        if (e) rs.edit.emplace_back(std::make_shared<const EditTarget>(EditTarget{table, dialect.quote_ident(*e), key}));
        else rs.edit.emplace_back(std::string("it's computed, not a table column"));
    }
    refuse_inexact_keys(dialect, rs.kinds, rs.edit);
}

}  // namespace db::edit
