// The catalog tools' bodies: schemas and the default one, an object found
// by name, a schema's objects and a table's structure, as JSON.
#include <algorithm>

#include "mcp.h"
#include "rt/asio.h"
#include "strutil.h"

namespace mcp {

namespace {

// An optional that holds an empty string stays "" in the reply; the overload below turns empty
// text into null. The type of the catalog field decides which rule applies.
Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
// Catalog texts that are empty when the engine has none.
Json text_or_null(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// The kinds describe accepts; for anything else it answers with an error before relation_details
// is called.
bool is_relation(db::ObjKind k) {
    using db::ObjKind;
    return k == ObjKind::Table || k == ObjKind::PartitionedTable || k == ObjKind::View || k == ObjKind::MatView ||
           k == ObjKind::ForeignTable;
}

// Json is an ordered_json, so the order of the assignments here is the order of the keys the
// client sees.
Json describe_json(const std::string& database, const Found& f, const db::RelationDetails& d) {
    Json r;
    r["database"] = database;
    r["schema"] = f.schema;
    r["name"] = f.object.name;
    r["kind"] = std::string(db::to_string(f.object.kind));
    r["comment"] = text_or_null(f.object.comment);
    // Started as an explicit array, like the three lists below, so that a table with none gives
    // []; a default-constructed Json would be written as null.
    Json columns = Json::array();
    for (const auto& c : d.columns) {
        Json e;
        e["name"] = c.name;
        e["type"] = c.data_type;
        // The catalog's flag is inverted here: not_null true becomes "nullable": false.
        e["nullable"] = !c.not_null;
        e["default"] = text_or_null(c.default_);
        e["primary_key"] = c.primary_key;
        e["comment"] = text_or_null(c.comment);
        columns.push_back(std::move(e));
    }
    Json keys = Json::array();
    for (const auto& k : d.keys) {
        Json e;
        e["name"] = k.name;
        e["kind"] = std::string(db::to_string(k.kind));
        e["columns"] = k.columns;
        e["references"] = text_or_null(k.references);
        e["definition"] = text_or_null(k.definition);
        keys.push_back(std::move(e));
    }
    Json indexes = Json::array();
    for (const auto& i : d.indexes) {
        Json e;
        e["name"] = i.name;
        e["unique"] = i.unique;
        e["primary"] = i.primary;
        e["columns"] = i.columns;
        e["definition"] = text_or_null(i.definition);
        indexes.push_back(std::move(e));
    }
    Json checks = Json::array();
    for (const auto& [name, clause] : d.checks) {
        Json e;
        e["name"] = name;
        e["definition"] = clause;
        checks.push_back(std::move(e));
    }
    r["columns"] = std::move(columns);
    r["keys"] = std::move(keys);
    r["indexes"] = std::move(indexes);
    r["constraints"] = std::move(checks);
    return r;
}

}  // namespace

// On MySQL and MariaDB the session is not used and the list always has exactly one entry, the
// database's own name.
asio::awaitable<Names> schemas(std::string database, db::SessionHandle session, config::ConnectionConfig c) {
    // Schema and database are one thing there.
    if (c.driver == config::Driver::MySql || c.driver == config::Driver::MariaDb)
        co_return std::vector<std::string>{database};
    auto list = db::list_schemas(std::move(session), c.show_system_schemas);
    co_return co_await std::move(list);
}

// Picks by fixed preference, not by list order: audit, main, public gives "public", although main
// is listed earlier. With none of the four names present, Oracle tries the user's own schema, and
// after that the first one listed is taken.
asio::awaitable<std::expected<std::string, std::string>> default_schema(std::string database,
                                                                        db::SessionHandle session,
                                                                        config::ConnectionConfig c) {
    // Copied out first, because c is moved into schemas below and may not be read afterwards.
    auto driver = c.driver;
    auto user = c.user;
    auto listing = schemas(std::move(database), std::move(session), std::move(c));
    auto list = co_await std::move(listing);
    if (!list) co_return std::unexpected(list.error());
    // The comparison is exact in case, which is why both "public" and "PUBLIC" are tried.
    auto has = [&](std::string_view n) { return std::find(list->begin(), list->end(), n) != list->end(); };
    for (std::string_view n : {"public", "dbo", "main", "PUBLIC"})
        if (has(n)) co_return std::string(n);
    if (driver == config::Driver::Oracle) {
        // Oracle stores unquoted names in upper case, so a login of scott has to be looked up as
        // SCOTT.
        std::string own = strutil::ascii_upper(strutil::trim(user));
        if (has(own)) co_return own;
    }
    // Must stay ahead of front(), which is undefined on an empty vector.
    if (list->empty()) co_return std::unexpected(std::string("the database has no schemas; pass schema"));
    co_return list->front();
}

// Resolves the schema first, then looks the name up in that schema's listing. A failure at any
// step comes back as error text, and key is the argument's name, so the message tells the client
// which one is absent.
asio::awaitable<std::expected<Found, std::string>> Server::object(config::ConnectionConfig c, std::string database,
                                                                  Json args, std::string key) {
    std::string scope = "mcp";
    auto get = pool.get(c, database, std::move(scope));
    auto session = co_await std::move(get);
    if (!session) co_return std::unexpected(session.error().message);
    auto name = arg(args, key);
    if (!name) co_return std::unexpected(key + " is required");

    std::string schema;
    // A given schema turns off splitting: with schema "sales", the name "a.b" is searched for
    // whole. Without one, the first dot divides it, so "sales.orders.v1" means orders.v1 in sales.
    if (auto given = arg(args, "schema")) {
        schema = *given;
    } else if (auto dot = name->find('.'); dot != std::string::npos) {
        schema = name->substr(0, dot);
        name = name->substr(dot + 1);
    } else {
        auto fallback = default_schema(database, *session, c);
        auto chosen = co_await std::move(fallback);
        if (!chosen) co_return std::unexpected(chosen.error());
        schema = std::move(*chosen);
    }

    // The last argument is fixed to true here, while list_objects passes the connection's
    // show_system_schemas.
    auto listing = db::list_objects(*session, schema, true);
    auto groups = co_await std::move(listing);
    if (!groups) co_return std::unexpected(groups.error());
    // Points into groups, so it is valid only while groups lives.
    const db::DbObject* hit = nullptr;
    // The exact pass runs over all groups before the loose one starts. With orders listed before
    // Orders, asking for "Orders" gives the second, while "ORDERS" matches neither exactly and
    // gives the first. Among equal names the first listed wins.
    for (const auto& g : *groups)
        for (const auto& o : g.objects)
            if (!hit && o.name == *name) hit = &o;
    for (const auto& g : *groups)
        for (const auto& o : g.objects)
            if (!hit && strutil::iequals_ascii(o.name, *name)) hit = &o;
    if (!hit) co_return std::unexpected(schema + "." + *name + " wasn't found in " + database);
    // The object is copied, since groups ends with this coroutine. Its name has the catalog's
    // spelling, which may differ in case from the client's.
    co_return Found{schema, *session, *hit};
}

asio::awaitable<ToolOutcome> Server::list_objects(config::ConnectionConfig c, std::string database, Json args) {
    std::string scope = "mcp";
    auto get = pool.get(c, database, std::move(scope));
    auto session = co_await std::move(get);
    if (!session) co_return std::unexpected(session.error().message);
    std::string schema;
    if (auto given = arg(args, "schema")) {
        schema = *given;
    } else {
        auto fallback = default_schema(database, *session, c);
        auto chosen = co_await std::move(fallback);
        if (!chosen) co_return std::unexpected(chosen.error());
        schema = std::move(*chosen);
    }
    auto listing = db::list_objects(*session, schema, c.show_system_schemas);
    auto groups = co_await std::move(listing);
    if (!groups) co_return std::unexpected(groups.error());
    // An explicit object, so a schema with nothing in it gives {} and not null.
    Json objects = Json::object();
    for (const auto& g : *groups) {
        if (g.objects.empty()) continue;
        Json entries = Json::array();
        for (const auto& o : g.objects) {
            Json e;
            e["name"] = o.name;
            // Absent details and comments are left out of the entry, whereas describe_json writes
            // null for them.
            if (!o.detail.empty()) e["detail"] = o.detail;
            if (o.comment) e["comment"] = *o.comment;
            entries.push_back(std::move(e));
        }
        // The label is the key, so a second group with the same label would replace the first.
        objects[g.label] = std::move(entries);
    }
    Json r;
    r["database"] = database;
    r["schema"] = schema;
    r["objects"] = std::move(objects);
    co_return r;
}

asio::awaitable<ToolOutcome> Server::describe(config::ConnectionConfig c, std::string database, Json args) {
    auto find = object(c, database, std::move(args), "table");
    auto found = co_await std::move(find);
    if (!found) co_return std::unexpected(found.error());
    if (!is_relation(found->object.kind)) co_return std::unexpected(found->object.name + " is not a table or view");
    // Reads through the session and schema the lookup settled on, so a schema taken from a dotted
    // name or from the default carries over.
    auto read = db::relation_details(found->session, found->schema, found->object);
    auto details = co_await std::move(read);
    if (!details) co_return std::unexpected(details.error());
    co_return describe_json(database, *found, *details);
}

}  // namespace mcp
