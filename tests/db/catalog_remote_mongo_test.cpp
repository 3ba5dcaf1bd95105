// The catalog operations on MongoDB through the engine-independent
// dispatch, against the harness's MongoDB-wire server; the parts without a
// server as tables.
#include <gtest/gtest.h>

#include "config.h"
#include "db/catalog.h"
#include "db/mongo.h"
#include "db/session.h"
#include "mql/value.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/ungated.h"

using namespace db;
using mql::bson::Doc;

namespace {

// Parses text in mongo shell form, with unquoted keys and $ operators, so the tables below can be
// written as a user would type them. The text must be a valid document literal, because the result
// is dereferenced right after the expectation.
Doc doc(std::string_view shell) {
    auto v = mql::value::parse(shell);
    EXPECT_TRUE(v.has_value()) << shell;
    return v->doc();
}

// database_list turns the outcome of the listing into what the user sees. The result is sorted,
// the own database is in it even when the server didn't list it, and system databases are dropped
// unless they are asked for or are the own one. A refused listing falls back to the own database
// alone, while another failure passes its message on.
TEST(MongoCatalog, DatabaseList) {
    using Listed = std::expected<std::vector<std::string>, DbError>;
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        Listed listed;
        std::string own;
        bool show_system;
        std::expected<V, std::string> want;
    };
    // Out of order on purpose, so that a sorted result shows database_list does the sorting.
    const V server = {"local", "shop", "admin", "config"};
    std::vector<Case> cases = {
        {"system ones hidden", server, "shop", false, V{"shop"}},
        {"own system one kept", server, "local", false, V{"local", "shop"}},
        {"all with system", server, "shop", true, V{"admin", "config", "local", "shop"}},
        {"own one added, in order", V{"zoo", "alpha"}, "new", false, V{"alpha", "new", "zoo"}},
        {"not authorised", Listed(std::unexpect, DbError("not authorized on admin (Unauthorized, code 13)")), "shop",
         false, V{"shop"}},
        {"other failure", Listed(std::unexpect, DbError("connection refused")), "shop", false,
         std::unexpected(std::string("connection refused"))},
    };
    for (auto& c : cases) EXPECT_EQ(mongo::database_list(c.listed, c.own, c.show_system), c.want) << c.name;
}

// The prefix counts with its dot: "system." is hidden, while "system" and "systems" are ordinary
// names. ObjectsWithCounts checks the same rule with a real collection.
TEST(MongoCatalog, SystemNames) {
    EXPECT_TRUE(mongo::hidden_system_name("system.profile"));
    EXPECT_TRUE(mongo::hidden_system_name("system."));
    EXPECT_FALSE(mongo::hidden_system_name("system"));
    EXPECT_FALSE(mongo::hidden_system_name("systems"));
}

// Four indexes give four index entries but just two keys: _id_ becomes the primary key and
// email_1, with unique: true, a unique key. A non-unique or partial index adds no key.
TEST(MongoCatalog, KeysAndIndexes) {
    std::vector<Doc> ix = {
        doc(R"({v: 2, key: {_id: 1}, name: "_id_"})"),
        doc(R"({v: 2, key: {email: 1}, name: "email_1", unique: true})"),
        doc(R"({v: 2, key: {a: 1, b: -1}, name: "a_1_b_-1", unique: false})"),
        doc(R"({v: 2, key: {s: 1}, name: "s_1", partialFilterExpression: {s: {$gt: 5}}})"),
    };
    RelationDetails d;
    mongo::add_indexes(d, "people", ix);
    ASSERT_EQ(d.keys.size(), 2u);
    EXPECT_EQ(d.keys[0].kind, KeyKind::Primary);
    EXPECT_EQ(d.keys[0].columns, std::vector<std::string>{"_id"});
    EXPECT_EQ(d.keys[1].kind, KeyKind::Unique);
    EXPECT_EQ(d.keys[1].name, "email_1");
    // Key documents are written back as JSON, so the shell's {email: 1} comes out with its field
    // name quoted.
    EXPECT_EQ(d.keys[1].definition, R"({"email": 1})");
    ASSERT_EQ(d.indexes.size(), 4u);
    // The _id_ document has no unique field, yet the index must be reported as unique because it
    // is the primary one.
    EXPECT_TRUE(d.indexes[0].primary && d.indexes[0].unique);
    EXPECT_TRUE(d.indexes[1].unique && !d.indexes[1].primary);
    // unique: false gives an index and no key.
    EXPECT_EQ(d.indexes[2].columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(d.indexes[2].unique);
    EXPECT_FALSE(d.indexes[2].filter);
    // The partial filter is kept as JSON text; an index without one, like a_1_b_-1 above, leaves
    // the field empty.
    EXPECT_EQ(d.indexes[3].filter, R"({"s": {"$gt": 5}})");
    EXPECT_EQ(d.indexes[1].definition, mongo::index_statement("people", ix[1]));
}

TEST(MongoCatalog, DdlText) {
    // With empty options and no index but _id_, the script is one createCollection call without a
    // second argument.
    std::vector<Doc> only_id = {doc(R"({v: 2, key: {_id: 1}, name: "_id_"})")};
    EXPECT_EQ(mongo::ddl_text("shop", "orders", doc(R"({name: "orders", type: "collection", options: {}})"), only_id),
              "// shop.orders\ndb.createCollection(\"orders\")\n");

    // Options that are set go into the second argument of createCollection. Of the two indexes,
    // at_-1 is written out as createIndex.
    auto capped = mongo::ddl_text("shop", "log", doc(R"({name: "log", type: "collection", options: {capped: true, size: 4096}})"),
                                  {doc(R"({v: 2, key: {_id: 1}, name: "_id_"})"), doc(R"({v: 2, key: {at: -1}, name: "at_-1"})")});
    EXPECT_NE(capped.find("db.createCollection(\"log\", {"), std::string::npos) << capped;
    EXPECT_NE(capped.find(R"("capped": true)"), std::string::npos) << capped;
    EXPECT_NE(capped.find("createIndex("), std::string::npos) << capped;
    // MongoDB creates the _id_ index with the collection, so the script must not create it again.
    EXPECT_EQ(capped.find("_id_"), std::string::npos) << capped;

    auto view = mongo::ddl_text("shop", "big", doc(R"({name: "big", type: "view", options: {viewOn: "orders", pipeline: [{$match: {n: {$gt: 1}}}]}})"), {});
    // rfind with position 0 can match at the start alone, so this is a prefix test. The view gets
    // its source and pipeline, and no index statements.
    EXPECT_EQ(view.rfind("// shop.big\ndb.createView(\"big\", \"orders\", [", 0), 0u) << view;
    EXPECT_NE(view.find("$match"), std::string::npos) << view;
    EXPECT_EQ(view.find("createIndex"), std::string::npos) << view;
}

// ---- against the server ----

class MongoCatalogLive : public ::testing::Test {
protected:
    // Declared before session, so it is destroyed after it and the connection is released while
    // the runtime still exists.
    rt::Runtime runtime;
    peers::Peer mg = peers::get("mongo");
    // A database named after the running test, such as qc_DetailsAndDdl, keeps the collections of
    // one test out of another's listing.
    std::string dbname = "qc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    SessionHandle session;

    // Two layers of result meet here. A failure of block_on itself is thrown, which gtest reports
    // as a failed test; the operation's own result, often an expected with a database error, is
    // returned for the test to check.
    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    config::ConnectionConfig record() {
        config::ConnectionConfig c;
        c.id = "mg";
        c.driver = config::Driver::MongoDb;
        c.host = mg["host"];
        c.port = static_cast<std::uint16_t>(mg.port());
        c.ssl_mode = config::SslMode::Disable;
        c.auth = config::AuthSource::NoPassword;
        return c;
    }
    // The session is opened by the mongo layer and then wrapped in the engine variant, since the
    // dispatch functions under test take a SessionHandle. The drop comes last because ok() needs
    // that session; it clears collections left by an earlier run, which would upset the exact
    // lists below.
    void SetUp() override {
        auto s = block(mongo::open(record(), dbname));
        ASSERT_TRUE(s) << s.error().message;
        session = std::make_shared<Session>(Session::Mongo{std::make_shared<mongo::MongoSession>(std::move(*s))});
        ok("db.dropDatabase()");
    }
    // Goes to the mongo layer directly, past the dispatch, to prepare data. ASSERT_TRUE leaves
    // this helper alone, so the calling test goes on after a failed statement.
    void ok(std::string text) {
        auto& m = std::get<Session::Mongo>(session->engine);
        auto r = block(mongo::run_query(*m.s, ungated(text), 100));
        ASSERT_TRUE(r) << text << ": " << r.error().message;
    }
};

TEST_F(MongoCatalogLive, DatabasesSchemasAndVersion) {
    auto c = record();
    c.show_all_databases = true;
    // The own database has no collection yet, so the server doesn't list it.
    auto dbs = block(list_databases(session, c));
    ASSERT_TRUE(dbs) << dbs.error();
    EXPECT_NE(std::find(dbs->begin(), dbs->end(), dbname), dbs->end());
    EXPECT_TRUE(std::is_sorted(dbs->begin(), dbs->end()));
    // show_all_databases by itself doesn't bring in the system databases.
    EXPECT_EQ(std::find(dbs->begin(), dbs->end(), "admin"), dbs->end());
    c.show_all_databases = false;
    // With the flag off, the list shrinks to the database the session was opened on.
    EXPECT_EQ(block(list_databases(session, c)), std::vector<std::string>{dbname});
    // MongoDB has no schemas, so the database name takes the place of the single schema.
    EXPECT_EQ(block(list_schemas(session, false)), std::vector<std::string>{dbname});

    auto v = block(server_version(session));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->rfind("MongoDB ", 0), 0u) << *v;
    // "MongoDB " is 8 characters long, so a longer text has something after the prefix.
    EXPECT_GT(v->size(), 8u);
}

TEST_F(MongoCatalogLive, ObjectsWithCounts) {
    ok("db.orders.insertMany([{n: 1}, {n: 2}, {n: 3}])");
    ok("db.createCollection(\"empty\")");
    // No dot follows the word, so this collection must still be listed.
    ok("db.createCollection(\"system\")");
    auto objs = block(list_objects(session, dbname, false));
    ASSERT_TRUE(objs) << objs.error();
    // The views group is there although the database has no view.
    ASSERT_EQ(objs->size(), 2u);
    EXPECT_EQ((*objs)[0].label, "collections");
    EXPECT_EQ((*objs)[1].label, "views");
    std::vector<std::string> names, details;
    for (auto& o : (*objs)[0].objects) {
        names.push_back(o.name);
        details.push_back(o.detail);
        EXPECT_EQ(o.kind, ObjKind::Table);
        EXPECT_EQ(o.schema, dbname);
    }
    // Sorted by name, not by creation: orders was made first.
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "orders", "system"}));
    EXPECT_EQ(details[0], "~0 docs");
    EXPECT_EQ(details[1], "~3 docs");
}

TEST_F(MongoCatalogLive, CompletionCatalogFromSamples) {
    // The second document has a null name and lacks age and addr, so the column list has to be
    // merged from several samples.
    ok("db.a_people.insertMany([{name: \"a\", age: 3, addr: {city: \"x\"}}, {name: null}])");
    // Padding to three digits makes c000 to c199 sort in number order, between a_people and zz.
    for (int i = 0; i < 200; ++i) ok("db.createCollection(\"c" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                     std::to_string(i) + "\")");
    // Holds a document, so its empty column list below can come from the sampling limit alone and
    // not from an empty collection.
    ok("db.zz.insertOne({late: 1})");
    auto cat = block(load_catalog(session, false));
    ASSERT_TRUE(cat) << cat.error();
    EXPECT_EQ(cat->dialect, Dialect::Mongo);
    EXPECT_EQ(cat->schemas, std::vector<std::string>{dbname});
    EXPECT_EQ(cat->search_path, std::vector<std::string>{dbname});
    // a_people, the 200 numbered collections and zz.
    ASSERT_EQ(cat->tables.size(), 202u);
    const auto& people = cat->tables[0];
    ASSERT_EQ(people.name, "a_people");
    // Types seen for one field are joined, as in "string | null", and a nested field follows its
    // parent under a dotted path.
    std::vector<std::pair<std::string, std::string>> want = {
        {"_id", "objectId"}, {"name", "string | null"}, {"age", "int"}, {"addr", "object"}, {"addr.city", "string"}};
    EXPECT_EQ(people.columns, want);
    // Only 200 collections are sampled: the last two have no columns.
    EXPECT_EQ(cat->tables[201].name, "zz");
    EXPECT_TRUE(cat->tables[201].columns.empty());
}

TEST_F(MongoCatalogLive, DetailsAndDdl) {
    ok("db.people.insertOne({name: \"a\", email: \"a@x\", addr: {city: \"x\"}})");
    ok("db.people.createIndex({email: 1}, {unique: true})");
    DbObject o;
    o.name = "people";
    auto d = block(relation_details(session, dbname, o));
    ASSERT_TRUE(d) << d.error();
    std::vector<std::string> cols;
    for (auto& c : d->columns) cols.push_back(c.name);
    // Unlike the completion catalog, the details stop at top-level fields: addr is listed and
    // addr.city is not.
    EXPECT_EQ(cols, (std::vector<std::string>{"_id", "name", "email", "addr"}));
    EXPECT_TRUE(d->columns[0].primary_key && d->columns[0].not_null);
    // Being present in the one stored document doesn't make a field not_null; that is kept for
    // _id.
    EXPECT_FALSE(d->columns[1].not_null);
    ASSERT_EQ(d->keys.size(), 2u);
    EXPECT_EQ(d->keys[1].columns, std::vector<std::string>{"email"});

    auto ddl = block(object_ddl(session, dbname, o));
    ASSERT_TRUE(ddl) << ddl.error();
    EXPECT_EQ(ddl->rfind("// " + dbname + ".people\ndb.createCollection(\"people\")\n", 0), 0u) << *ddl;
    // The index was created without a name, so the server named it email_1 after its field and
    // direction, and the script carries that name.
    EXPECT_NE(ddl->find(R"(createIndex({ "email": 1 }, { "name": "email_1", "unique": true }))"), std::string::npos) << *ddl;

    // A collection that isn't there must give an error and not a createCollection script for it.
    o.name = "gone";
    EXPECT_EQ(block(object_ddl(session, dbname, o)), std::unexpected(std::string("gone no longer exists")));
}

}  // namespace
