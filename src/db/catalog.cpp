// Text forms of the catalog values, the CREATE TABLE writer, and the catalog
// operations that choose their engine by the session's variant.
#include "db/catalog.h"

#include <algorithm>
#include <cstdlib>

#include "config.h"
#include "db/duckdb.h"
#include "db/error.h"
#include "db/mongo.h"
#include "db/mssql_catalog.h"
#include "db/mysql.h"
#include "db/postgres.h"
#include "db/sqlite.h"
#include "db/odbc.h"
#include "db/odbc_catalog.h"
#include "db/oracle_details.h"
#include "db/snowflake.h"
#include "strutil.h"

namespace db {

// The switch has no default, so a compiler with switch warnings on can point at a kind added to
// ObjKind but not here. The views returned refer to string literals, so they stay valid for the
// whole run and callers need not copy them.
std::string_view to_string(ObjKind k) {
    switch (k) {
    case ObjKind::Table: return "Table";
    case ObjKind::PartitionedTable: return "PartitionedTable";
    case ObjKind::View: return "View";
    case ObjKind::MatView: return "MatView";
    case ObjKind::ForeignTable: return "ForeignTable";
    case ObjKind::Sequence: return "Sequence";
    case ObjKind::Function: return "Function";
    case ObjKind::Procedure: return "Procedure";
    case ObjKind::Type: return "Type";
    case ObjKind::Index: return "Index";
    case ObjKind::Trigger: return "Trigger";
    }
    // Reached only by a value that matches none of the cases above, such as an integer cast to
    // ObjKind; it then reads as a plain table instead of running off the end of the function.
    return "Table";
}

// Built like the ObjKind overload: literals with static lifetime, no default case, and a value
// outside the cases falls through to "Primary".
std::string_view to_string(KeyKind k) {
    switch (k) {
    case KeyKind::Primary: return "Primary";
    case KeyKind::Unique: return "Unique";
    case KeyKind::Foreign: return "Foreign";
    }
    return "Primary";
}

// Joins the parts as schema.name:Kind#oid, so table orders in schema public with oid 16384 gives
// "public.orders:Table#16384". Schema and name go in as they are, without quoting, so the result
// is not an SQL identifier.
std::string ObjId::to_string() const {
    std::string out;
    // The extra 32 bytes cover the three separators and the longest kind name, "PartitionedTable"
    // (16), which leaves 13 for the digits of the oid. A longer number only costs another
    // allocation.
    out.reserve(schema.size() + name.size() + 32);
    out += schema;
    out += '.';
    out += name;
    out += ':';
    // The db:: is needed: inside this member function a bare to_string finds the member itself,
    // which hides the namespace's overloads.
    out += db::to_string(kind);
    out += '#';
    out += std::to_string(oid);
    return out;
}

// A negative estimate counts as no estimate and gives an empty string. Zero is a real estimate and
// still gets its "~" text.
std::string estimate_detail(double estimate) {
    if (estimate < 0) return {};
    return "~" + human_count(estimate);
}

// Turns a count that arrived as text into the same "~" form as estimate_detail, or an empty string
// when the text is not a plain decimal number. Accepted are an optional leading minus, at least
// one digit, and optionally a dot with at least one digit after it: "1200", "-5" and "12.5" pass,
// while "", "12.", ".5", "+5" and "1e5" do not.
std::string count_detail(std::string_view count) {
    std::string_view s = count.starts_with('-') ? count.substr(1) : count;
    const auto dot = s.find('.');
    auto digits = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Without a dot, find gives npos, and substr(0, npos) takes the whole text; frac is then left
    // empty on purpose.
    std::string_view whole = s.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    // all_of is true for an empty range, so the digit tests alone would let "" and "12." through.
    // That is why whole is tested for emptiness, and frac too when there was a dot.
    if (whole.empty() || !digits(whole) || !digits(frac) || (dot != std::string_view::npos && frac.empty())) return {};
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy. It
    // parses count and not s, so the minus sign stripped for the check is kept in the value.
    return "~" + human_count(std::strtod(std::string(count).c_str(), nullptr));
}

// Collects the columns of the keys marked Primary, in key order and then in each key's own column
// order. A relation without a primary key gives an empty list.
std::vector<std::string> RelationDetails::primary_key_columns() const {
    std::vector<std::string> out;
    for (const auto& k : keys)
        if (k.kind == KeyKind::Primary) out.insert(out.end(), k.columns.begin(), k.columns.end());
    return out;
}

// Gives text such as "public.users (id, org_id)". Names are not quoted, and an empty column list
// still gets its parentheses: "public.users ()".
std::string references_text(std::string_view schema, std::string_view table,
                            const std::vector<std::string>& columns) {
    std::string out;
    out += schema;
    out += '.';
    out += table;
    out += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ", ";
        out += columns[i];
    }
    out += ')';
    return out;
}

// ---- CREATE TABLE text ----

std::string create_table_text(Dialect dialect, std::string_view schema, const DbObject& object,
                              const RelationDetails& d, const TableExtras& extras) {
    // Only three layouts exist: SQL Server's, the ODBC one, and the Postgres one that every other
    // dialect shares. The layout decides where keys, defaults and comments go, while quoting of
    // names still follows the real dialect through q.
    const Dialect::Value form = dialect == Dialect::MsSql || dialect == Dialect::Odbc ? dialect.value : Dialect::Postgres;
    const Dialect q = dialect;
    // ODBC leaves the joining of schema and name to the dialect's qualified; the other layouts put
    // both quoted parts around a dot.
    const std::string name = form == Dialect::Odbc ? q.qualified(schema, object.name)
                                                   : q.quote_ident(schema) + "." + q.quote_ident(object.name);
    // The per-column lists in extras run parallel to d.columns by index but may be shorter or
    // empty; a missing entry reads as an empty string, so a caller fills only what it needs.
    auto at = [](const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); };
    auto constraint = [&](std::string_view cname, std::string_view body) {
        return "CONSTRAINT " + q.quote_ident(cname) + " " + std::string(body);
    };

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        const auto& c = d.columns[i];
        // The option text is appended straight after the type with no space between, so each entry
        // has to bring its own leading space.
        std::string line = "    " + q.quote_ident(c.name) + " " + c.data_type + at(extras.column_options, i);
        if (form == Dialect::MsSql) {
            // A type text starting with "AS " is a computed column's expression, so neither NULL
            // nor DEFAULT is added to it. For ordinary columns nullability is spelled out both
            // ways, so the result does not hang on the server's default for columns that name
            // neither.
            if (!c.data_type.starts_with("AS ")) {
                line += c.not_null ? " NOT NULL" : " NULL";
                if (c.default_) line += " DEFAULT " + *c.default_;
            }
        } else {
            // An entry in column_defaults replaces the column's own default entirely. It is added
            // as it stands, without the word DEFAULT, so it must hold the full clause with its
            // leading space.
            if (auto own = at(extras.column_defaults, i); !own.empty()) line += own;
            else if (c.default_) line += " DEFAULT " + *c.default_;
            if (c.not_null) line += " NOT NULL";
        }
        lines.push_back(std::move(line));
    }
    // Keys written inside the parentheses: all but foreign ones for SQL Server, all of them for
    // ODBC, where a key without a name goes in as its bare definition. The Postgres layout adds
    // none here and writes its keys as ALTER TABLE statements further down.
    for (const auto& k : d.keys) {
        if (form == Dialect::MsSql && k.kind != KeyKind::Foreign) lines.push_back("    " + constraint(k.name, k.definition));
        if (form == Dialect::Odbc)
            lines.push_back("    " + (k.name.empty() ? k.definition : constraint(k.name, k.definition)));
    }
    // Checks follow the keys inside the parentheses; the ODBC layout leaves them out.
    if (form != Dialect::Odbc)
        for (const auto& [cname, clause] : d.checks) lines.push_back("    " + constraint(cname, clause));

    std::string out = std::string(extras.head) + " " + name + " (\n";
    // Each line but the last ends in a comma, which is why columns, keys and checks are gathered
    // in one list first: the last line may come from any of the three. With no lines at all the
    // result is an empty pair of parentheses over two lines.
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    out += ")" + extras.table_clauses + ";";
    if (form == Dialect::Postgres) out += "\n";

    auto alter = [&](const KeyInfo& k) {
        out += "\nALTER TABLE " + name + " ADD " + constraint(k.name, k.definition) + ";";
    };
    // Tells whether an index shares its name with a key, going by name alone. With foreign_too
    // false, a foreign key of that name does not count.
    auto key_named = [&](const IndexInfo& ix, bool foreign_too) {
        return std::ranges::any_of(d.keys, [&](const KeyInfo& k) {
            return (foreign_too || k.kind != KeyKind::Foreign) && k.name == ix.name;
        });
    };
    // The Postgres layout adds every key after the table, in the order of d.keys. SQL Server gets
    // only its foreign keys here, because the others are already in the body; adding them again
    // would declare them twice.
    if (form == Dialect::Postgres) {
        for (const auto& k : d.keys) alter(k);
        if (!d.keys.empty()) out += "\n";
    } else if (form == Dialect::MsSql) {
        for (const auto& k : d.keys)
            if (k.kind == KeyKind::Foreign) alter(k);
    }
    // An index that a key constraint creates by itself must not be created again. In the Postgres
    // layout a key and an index both named orders_pkey yield only the constraint, while an index
    // orders_date_idx gets its own statement. An index named like a foreign key is still written
    // there but skipped for SQL Server. ODBC goes by the index's primary flag instead of names.
    for (const auto& ix : d.indexes) {
        bool repeat = form == Dialect::Postgres ? !key_named(ix, false)
                      : form == Dialect::MsSql  ? !key_named(ix, true)
                                                : !ix.primary;
        if (repeat) out += "\n" + ix.definition + ";";
    }
    // Postgres has a statement for table comments; SQL Server keeps them as the extended property
    // MS_Description, addressed by schema and table as string literals, not quoted identifiers.
    // The ODBC layout drops the comment.
    if (object.comment) {
        if (form == Dialect::Postgres)
            out += "\n\nCOMMENT ON TABLE " + name + " IS " + quote_literal(*object.comment) + ";";
        else if (form == Dialect::MsSql)
            out += "\nEXEC sp_addextendedproperty 'MS_Description', " + q.string_literal(*object.comment) +
                   ", 'SCHEMA', " + q.string_literal(schema) + ", 'TABLE', " + q.string_literal(object.name) + ";";
    }
    // Appended last and without a separator, so the tail must start with its own line break if it
    // needs one.
    out += extras.tail;
    return out;
}

// ---- the operations ----

namespace {

using Names = std::expected<std::vector<std::string>, std::string>;

// The shared failure result of the operations below: one message when there is no session, another
// naming the engine when no branch took the call. T appears only in the return type, so callers
// have to name it. The null test must come first, because the second message reads the session's
// engine.
template <class T>
std::expected<T, std::string> unavailable(const SessionHandle& s) {
    if (!s) return std::unexpected(std::string("There is no session to read the catalog from"));
    return std::unexpected(not_available(engine_label(s->engine.index())));
}


}  // namespace

// The arguments are taken by value because a coroutine may resume after its caller's variables are
// gone; the copies live in its frame. Every operation here follows one pattern: get_if finds the
// engine the session holds, the second test makes sure its inner session is set, and if either
// fails control falls through to unavailable at the end.
asio::awaitable<Names> list_databases(SessionHandle session, config::ConnectionConfig c) {
    if (!session) co_return unavailable<std::vector<std::string>>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s)
        co_return co_await postgres::list_databases(*p->s, c.show_all_databases, c.show_template_databases);
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s) co_return co_await mysql::list_databases(*m->s, c);
    // SQLite and DuckDB answer with a single name and do not look at their inner session, unlike
    // the other branches. DuckDB's name comes from the connection's settings.
    if (std::holds_alternative<Session::Sqlite>(e)) co_return std::vector<std::string>{"main"};
    if (std::holds_alternative<Session::DuckDb>(e)) co_return std::vector<std::string>{c.default_database()};
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s) co_return std::vector<std::string>{odbc::database_name(*o->s)};
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s) co_return co_await snowflake::list_databases(*f->s, c);
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s)
        co_return co_await mongo::list_databases(*g->s, c.show_all_databases, c.show_system_schemas);
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s) co_return co_await mssql::list_databases(*q->s, c);
    // Not awaited: Oracle's list is returned directly, without suspending here.
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s) co_return oracle::list_databases(*r->s);
    co_return unavailable<std::vector<std::string>>(session);
}

// show_system reaches only the engines whose listing takes it; MySQL, SQLite and MongoDB are asked
// without it. MongoDB's one schema is the database the session is on.
asio::awaitable<Names> list_schemas(SessionHandle session, bool show_system) {
    if (!session) co_return unavailable<std::vector<std::string>>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s) co_return co_await postgres::list_schemas(*p->s, show_system);
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s) co_return mysql::list_schemas(*m->s);
    if (auto* l = std::get_if<Session::Sqlite>(&e); l && l->s) co_return co_await sqlite::list_schemas(*l->s);
    if (auto* d = std::get_if<Session::DuckDb>(&e); d && d->s) co_return co_await duckdb::list_schemas(*d->s, show_system);
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s) co_return co_await odbc::list_schemas(*o->s, show_system);
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s)
        co_return co_await snowflake::list_schemas(*f->s, show_system);
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s) co_return std::vector<std::string>{g->s->database};
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s) co_return co_await mssql::list_schemas(*q->s, show_system);
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s) co_return co_await oracle::list_schemas(*r->s, show_system);
    co_return unavailable<std::vector<std::string>>(session);
}

// include_system is passed on only to SQLite and MongoDB; for the other engines it has no effect
// at this level. Moving schema in several branches is fine, since each branch returns.
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(SessionHandle session, std::string schema,
                                                                        bool include_system) {
    if (!session) co_return unavailable<SchemaObjects>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s)
        co_return co_await postgres::list_objects(*p->s, std::move(schema));
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s) co_return co_await mysql::objects(*m->s, std::move(schema));
    if (auto* l = std::get_if<Session::Sqlite>(&e); l && l->s)
        co_return co_await sqlite::list_objects(*l->s, std::move(schema), include_system);
    if (auto* d = std::get_if<Session::DuckDb>(&e); d && d->s)
        co_return co_await duckdb::list_objects(*d->s, std::move(schema));
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s) co_return co_await odbc::list_objects(*o->s, std::move(schema));
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s)
        co_return co_await snowflake::list_objects(*f->s, std::move(schema));
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s)
        co_return co_await mongo::list_objects(*g->s, std::move(schema), include_system);
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s) co_return co_await mssql::list_objects(*q->s, std::move(schema));
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s) co_return co_await oracle::list_objects(*r->s, std::move(schema));
    co_return unavailable<SchemaObjects>(session);
}

// ODBC's label comes from the session without a wait; the other engines are awaited.
asio::awaitable<std::expected<std::string, std::string>> server_version(SessionHandle session) {
    if (!session) co_return unavailable<std::string>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s) co_return co_await postgres::server_version(*p->s);
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s) co_return co_await mysql::server_version(*m->s);
    if (auto* l = std::get_if<Session::Sqlite>(&e); l && l->s) co_return co_await sqlite::server_version(*l->s);
    if (auto* d = std::get_if<Session::DuckDb>(&e); d && d->s) co_return co_await duckdb::server_version(*d->s);
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s) co_return o->s->version_label();
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s) co_return co_await snowflake::server_version(*f->s);
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s) co_return co_await mongo::server_label(*g->s);
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s) co_return co_await mssql::server_version(*q->s);
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s) co_return co_await oracle::server_version(*r->s);
    co_return unavailable<std::string>(session);
}

// Six engines build the whole completion catalog themselves. For SQLite, DuckDB and ODBC it is put
// together here from two calls, schemas first, because the table load takes the schema list. If
// either call fails its error is returned and nothing partial gets out.
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(SessionHandle session, bool show_system) {
    if (!session) co_return unavailable<complete::Catalog>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s) co_return co_await postgres::load_catalog(*p->s, show_system);
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s) co_return co_await mysql::load_catalog(*m->s, show_system);
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s)
        co_return co_await snowflake::load_catalog(*f->s, show_system);
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s) co_return co_await mongo::load_catalog(*g->s, show_system);
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s) co_return co_await mssql::load_catalog(*q->s, show_system);
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s) co_return co_await oracle::load_catalog(*r->s, show_system);
    complete::Catalog cat;
    cat.dialect = session->dialect();
    if (auto* l = std::get_if<Session::Sqlite>(&e); l && l->s) {
        auto schemas = co_await sqlite::list_schemas(*l->s);
        if (!schemas) co_return std::unexpected(std::move(schemas.error()));
        auto tables = co_await sqlite::load_catalog(*l->s, *schemas, show_system);
        if (!tables) co_return std::unexpected(std::move(tables.error()));
        // The list may be moved only now, after the table load above has read it.
        cat.schemas = std::move(*schemas);
        cat.tables = std::move(*tables);
        // SQLite looks up an unqualified name in temp before main, so a temporary table hides a
        // main table of the same name; the order here matches that.
        cat.search_path = {"temp", "main"};
        co_return cat;
    }
    if (auto* d = std::get_if<Session::DuckDb>(&e); d && d->s) {
        auto schemas = co_await duckdb::list_schemas(*d->s, show_system);
        if (!schemas) co_return std::unexpected(std::move(schemas.error()));
        // show_system is not passed here: for DuckDB, as for ODBC below, it acts only through the
        // schema list handed in.
        auto tables = co_await duckdb::load_catalog(*d->s, *schemas);
        if (!tables) co_return std::unexpected(std::move(tables.error()));
        cat.schemas = std::move(*schemas);
        cat.tables = std::move(*tables);
        cat.search_path = {"main"};
        co_return cat;
    }
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s) {
        auto schemas = co_await odbc::list_schemas(*o->s, show_system);
        if (!schemas) co_return std::unexpected(std::move(schemas.error()));
        auto tables = co_await odbc::load_catalog(*o->s, *schemas);
        if (!tables) co_return std::unexpected(std::move(tables.error()));
        // The first schema is copied before the list is moved on the next line; the other way
        // round there would be nothing dependable to read. An empty list skips this, since front
        // on an empty vector is undefined, and search_path stays as it was.
        if (!schemas->empty()) cat.search_path = {schemas->front()};
        cat.schemas = std::move(*schemas);
        cat.tables = std::move(*tables);
        co_return cat;
    }
    co_return unavailable<complete::Catalog>(session);
}

// Postgres finds the relation by oid alone, so object.oid must be filled in there and schema is
// not used. The other engines look it up by schema and name, and the object's kind is not passed
// on.
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(SessionHandle session, std::string schema,
                                                                             DbObject object) {
    if (!session) co_return unavailable<RelationDetails>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s)
        co_return co_await postgres::relation_details(*p->s, object.oid);
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s)
        co_return co_await mysql::relation_details(*m->s, std::move(schema), std::move(object.name));
    if (auto* l = std::get_if<Session::Sqlite>(&e); l && l->s)
        co_return co_await sqlite::relation_details(*l->s, std::move(schema), std::move(object.name));
    if (auto* d = std::get_if<Session::DuckDb>(&e); d && d->s)
        co_return co_await duckdb::relation_details(*d->s, std::move(schema), std::move(object.name));
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s)
        co_return co_await odbc::relation_details(*o->s, std::move(schema), std::move(object.name));
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s)
        co_return co_await snowflake::relation_details(*f->s, std::move(schema), std::move(object.name));
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s)
        co_return co_await mongo::relation_details(*g->s, std::move(schema), std::move(object.name));
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s)
        co_return co_await mssql::relation_details(*q->s, std::move(schema), std::move(object.name));
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s)
        co_return co_await oracle::relation_details(*r->s, std::move(schema), std::move(object.name));
    co_return unavailable<RelationDetails>(session);
}

// Engines differ in what they need: most take the schema beside the whole object, SQLite takes the
// name and a flag, and MongoDB only the name.
asio::awaitable<std::expected<std::string, std::string>> object_ddl(SessionHandle session, std::string schema,
                                                                   DbObject object) {
    if (!session) co_return unavailable<std::string>(session);
    auto& e = session->engine;
    if (auto* p = std::get_if<Session::Postgres>(&e); p && p->s) {
        // This engine's call has no separate schema argument, so the schema travels inside the
        // object and replaces whatever object.schema held. The ODBC branch does the same.
        object.schema = std::move(schema);
        co_return co_await postgres::object_ddl(*p->s, std::move(object));
    }
    if (auto* m = std::get_if<Session::MySql>(&e); m && m->s)
        co_return co_await mysql::object_ddl(*m->s, std::move(schema), std::move(object));
    if (auto* l = std::get_if<Session::Sqlite>(&e); l && l->s) {
        // Relies on the declaration order of ObjKind: everything up to and including ForeignTable
        // counts as a relation. Reordering the enumerators, or adding one ahead of ForeignTable,
        // changes what SQLite is told here.
        const bool relation = object.kind <= ObjKind::ForeignTable;
        co_return co_await sqlite::object_ddl(*l->s, std::move(schema), std::move(object.name), relation);
    }
    if (auto* d = std::get_if<Session::DuckDb>(&e); d && d->s)
        co_return co_await duckdb::object_ddl(*d->s, std::move(schema), std::move(object));
    if (auto* o = std::get_if<Session::Odbc>(&e); o && o->s) {
        object.schema = std::move(schema);
        co_return co_await odbc::ddl(*o->s, std::move(object));
    }
    if (auto* f = std::get_if<Session::Snowflake>(&e); f && f->s)
        co_return co_await snowflake::object_ddl(*f->s, std::move(schema), std::move(object));
    if (auto* g = std::get_if<Session::Mongo>(&e); g && g->s)
        co_return co_await mongo::object_ddl(*g->s, std::move(schema), std::move(object.name));
    if (auto* q = std::get_if<Session::MsSql>(&e); q && q->s)
        co_return co_await mssql::object_ddl(*q->s, std::move(schema), std::move(object));
    if (auto* r = std::get_if<Session::Oracle>(&e); r && r->s)
        co_return co_await oracle::object_ddl(*r->s, std::move(schema), std::move(object));
    co_return unavailable<std::string>(session);
}

}  // namespace db
