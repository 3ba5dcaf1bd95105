// The catalog of a MongoDB database: databases, collections and views with
// their document counts, the completion picture from samples, relation
// details from samples and indexes, and the statements that re-create a
// collection. The server calls are mongo.cpp's; this file composes them.
#include <algorithm>
#include <limits>

#include "db/mongo.h"
#include "mql/format.h"
#include "mql/lex.h"
#include "mql/refs.h"
#include "mql/value.h"

namespace db::mongo {

namespace {

// Gives an empty string both for a missing field and for one of another type, so callers can
// compare the result at once but can't tell the two cases apart.
std::string text_field(const Doc& d, std::string_view key) {
    auto v = d.get(key);
    return v && v->type() == BSON_TYPE_UTF8 ? std::string(v->string()) : std::string();
}

// Works like text_field, with an empty document as the fallback; ddl_text relies on that when a
// collection reports no options.
Doc doc_field(const Doc& d, std::string_view key) {
    auto v = d.get(key);
    return v && v->type() == BSON_TYPE_DOCUMENT ? v->doc() : Doc();
}

// A listing is done on the session's own database; sampling stops here.
constexpr std::size_t kSampledCollections = 200;

}  // namespace

// The dot is part of the prefix: "system.views" is hidden, "systems" and "my.system.x" are not.
bool hidden_system_name(std::string_view name) { return name.size() >= 7 && name.starts_with("system."); }

// Every successful result holds the session's own database, even when the server or the filter
// left it out: own "app" with only "test" listed gives "app", "test".
std::expected<std::vector<std::string>, std::string> database_list(std::expected<std::vector<std::string>, DbError> listed,
                                                                   std::string_view own, bool show_system) {
    // The refusal is recognised by the tail of the message text, so a change in how error messages
    // are worded would turn this fallback into a plain error.
    if (!listed) {
        // Not authorised to list databases: the connection's own one.
        if (listed.error().message.ends_with(", code 13)")) return std::vector<std::string>{std::string(own)};
        return std::unexpected(std::move(listed.error().message));
    }
    auto names = show_system ? std::move(*listed) : user_databases(std::move(*listed), own);
    // Has to come after the filter, which may drop the own database, and before the sort, which
    // puts the added name in its place.
    if (std::find(names.begin(), names.end(), own) == names.end()) names.emplace_back(own);
    std::sort(names.begin(), names.end());
    return names;
}

// Without show_all the server isn't asked at all. The session is held by reference while the
// coroutine is suspended, so it must outlive the awaitable.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(const MongoSession& session,
                                                                                    bool show_all, bool show_system) {
    if (!show_all) co_return std::vector<std::string>{session.database};
    co_return database_list(co_await database_names(session), session.database, show_system);
}

// Splits the entries into two groups and asks for the counts one after another, so the time taken
// grows with the number of collections. The database name is taken by value because the coroutine
// needs it after each suspension.
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(const MongoSession& session, std::string database,
                                                                        bool include_system) {
    auto entries = co_await collections(session, database);
    if (!entries) co_return std::unexpected(std::move(entries.error().message));
    ObjectGroup colls{std::string(group::collections), {}};
    ObjectGroup views{std::string(group::views), {}};
    for (auto& e : *entries) {
        if (!include_system && hidden_system_name(e.name)) continue;
        DbObject o;
        o.schema = database;
        // Copied, not moved: the count below still needs the entry's name.
        o.name = e.name;
        if (e.view) {
            o.kind = ObjKind::View;
            views.objects.push_back(std::move(o));
            continue;
        }
        o.kind = ObjKind::Table;
        // A count that can't be read leaves the detail empty.
        if (auto n = co_await estimated_count(session, database, e.name))
            o.detail = "~" + human_count(static_cast<double>(*n)) + " docs";
        colls.objects.push_back(std::move(o));
    }
    // Both groups are returned even when empty, collections first.
    co_return SchemaObjects{std::move(colls), std::move(views)};
}

asio::awaitable<std::expected<std::string, std::string>> server_label(const MongoSession& session) {
    auto v = co_await server_version(session);
    if (!v) co_return std::unexpected(std::move(v.error().message));
    co_return "MongoDB " + (v->empty() ? std::string("(unknown version)") : *v);
}

// Fails only when the collections can't be listed. The samples are read one by one, and the
// session's database serves as the one schema and the whole search path.
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(const MongoSession& session, bool show_system) {
    const std::string database = session.database;
    auto entries = co_await collections(session, database);
    if (!entries) co_return std::unexpected(std::move(entries.error().message));
    complete::Catalog cat;
    cat.dialect = Dialect::Mongo;
    cat.schemas = {database};
    cat.search_path = {database};
    for (auto& e : *entries) {
        if (!show_system && hidden_system_name(e.name)) continue;
        complete::Table t;
        t.schema = database;
        t.name = e.name;
        t.kind = e.view ? 'v' : 'r';
        // Counts the entries already added, views included and hidden names not: the first 200 are
        // sampled, and from the 201st on an entry has its name and kind but no columns.
        if (cat.tables.size() < kSampledCollections) {
            // A sample that fails leaves the collection without columns.
            if (auto docs = co_await sample(session, database, e.name))
                t.columns = field_types(std::span<const Doc>(*docs), std::numeric_limits<std::size_t>::max());
        }
        cat.tables.push_back(std::move(t));
    }
    co_return cat;
}

// Turns each index document into an IndexInfo, and a unique or primary one into a KeyInfo as well.
// With key {a: 1, b: -1} and unique true, both get the columns a and b; the directions survive
// only in the definitions.
void add_indexes(RelationDetails& details, std::string_view collection, const std::vector<Doc>& index_documents) {
    for (const auto& ix : index_documents) {
        Doc keys = doc_field(ix, "key");
        std::string name = text_field(ix, "name");
        auto u = ix.get("unique");
        const bool unique = u && u->type() == BSON_TYPE_BOOL && u->raw().value.v_bool;
        // MongoDB gives the automatic index on _id this fixed name, and its listing carries no
        // unique flag, so the name is what marks the primary key.
        const bool primary = name == "_id_";
        std::vector<std::string> columns;
        keys.each([&](std::string_view k, const bson_value_t&) { columns.emplace_back(k); });
        if (unique || primary) {
            KeyInfo key;
            key.name = name;
            key.kind = primary ? KeyKind::Primary : KeyKind::Unique;
            // A copy, because the same columns are moved into the index further down.
            key.columns = columns;
            mql::value::write_doc(key.definition, keys);
            details.keys.push_back(std::move(key));
        }
        IndexInfo index;
        index.name = name;
        index.definition = index_statement(collection, ix);
        index.columns = std::move(columns);
        if (auto f = ix.get("partialFilterExpression"); f && f->type() == BSON_TYPE_DOCUMENT) {
            std::string text;
            mql::value::write_doc(text, f->doc());
            index.filter = std::move(text);
        }
        index.primary = primary;
        // Uniqueness follows from being primary, as the _id index doesn't report it itself.
        index.unique = primary || unique;
        details.indexes.push_back(std::move(index));
    }
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(const MongoSession& session,
                                                                             std::string database,
                                                                             std::string collection) {
    // The columns come from this sample, so here a failed sample fails the whole call, unlike in
    // load_catalog.
    auto docs = co_await sample(session, database, collection);
    if (!docs) co_return std::unexpected(std::move(docs.error().message));
    RelationDetails d;
    d.dialect = Dialect::Mongo;
    d.columns = collection_columns(*docs);
    // Indexes that can't be listed leave the collection without keys.
    if (auto ix = co_await indexes(session, database, collection)) add_indexes(d, collection, *ix);
    co_return d;
}

// Builds the script from documents already read, without a server call: a comment line with the
// full name, the create statement, then one line per index.
std::string ddl_text(std::string_view database, std::string_view collection, const Doc& info,
                     const std::vector<Doc>& index_documents) {
    Doc options = doc_field(info, "options");
    std::string text = "// " + std::string(database) + "." + std::string(collection) + "\n";
    const std::string name = mql::lex::quote(collection);
    if (text_field(info, "type") == "view") {
        auto pipeline = options.get("pipeline");
        text += "db.createView(" + name + ", " + mql::lex::quote(text_field(options, "viewOn")) + ", " +
                (pipeline ? mql::value::render(*pipeline) : std::string("[]")) + ")\n";
    } else if (!options.empty()) {
        text += "db.createCollection(" + name + ", " + mql::value::render_doc(options) + ")\n";
    } else {
        text += "db.createCollection(" + name + ")\n";
    }
    for (const auto& ix : index_documents) {
        // The server makes the _id index along with the collection, so a statement for it would be
        // redundant.
        if (text_field(ix, "name") == "_id_") continue;
        text += index_statement(collection, ix) + "\n";
    }
    // Text the formatter can't handle is still returned, just unformatted.
    auto formatted = mql::format::format(text);
    return formatted ? std::move(*formatted) : text;
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(const MongoSession& session, std::string database,
                                                                   std::string collection) {
    auto info = co_await collection_info(session, database, collection);
    if (!info) co_return std::unexpected(std::move(info.error().message));
    // The outer result tells a failed call, the inner one a collection that wasn't found; this
    // check has to precede the double dereference below.
    if (!*info) co_return std::unexpected(collection + " no longer exists");
    auto ix = co_await indexes(session, database, collection);
    if (!ix) co_return std::unexpected(std::move(ix.error().message));
    co_return ddl_text(database, collection, **info, *ix);
}

}  // namespace db::mongo
