// The MongoDB side of a copy: cells into BSON by field type and back, the
// indexes and script of a collection made from a table, and copies into,
// out of and between collections on the MongoDB-wire test server.
#include <gtest/gtest.h>

#include <algorithm>

#include "copy/env.h"
#include "db/mongo.h"
#include "mql/value.h"

using namespace copy_table;
using copy_env::Env;
using copy_env::Place;
using mql::bson::Doc;
using mql::bson::Value;

namespace {

// Parses MongoDB shell text into a value. Text that doesn't parse throws, so a slip in a test's
// own input ends the test there instead of being compared as some other value.
Value shell(std::string_view text) {
    auto v = mql::value::parse(text);
    if (!v) throw std::runtime_error(v.error());
    return *v;
}

// One text per case covers both outcomes: bson_value's result is rendered back to shell text when
// it holds a value, and its message is taken when it doesn't.
TEST(MongoValues, CellsBecomeValuesOfTheFieldsType) {
    struct Case {
        std::string_view type, text;
        Class cls;
        std::string want;  // shell text of the value, or the message
    };
    // Longer than a message quotes: the last case expects only the first 40 of these 50 characters
    // between the quotation marks.
    const std::string long_text(50, 'x');
    // The class decides along with the type. As Boolean, "yes" is 1 for an int, and as Text it is
    // refused. As Binary, "0aFF" is hex for the two bytes 0A FF (Cv8= in base64), while as Text
    // its four characters are themselves the bytes (MGFGRg==). Text for an object that isn't JSON
    // stays a string, quotes and all.
    const std::vector<Case> cases = {
        {"int", "yes", Class::Boolean, "1"},
        {"long", "yes", Class::Boolean, "1"},  // a 32-bit 1, even for long
        {"int", "yes", Class::Text, "\u201cyes\u201d isn't a whole number"},
        {"int", "2147483648", Class::Integer, "\u201c2147483648\u201d is too big for an int"},
        {"long", "2147483648", Class::Integer, "NumberLong(2147483648)"},
        {"int", " 12.0 ", Class::Integer, "12"},
        {"int", "12.5", Class::OtherNumber, "\u201c12.5\u201d isn't a whole number"},
        {"int", "-", Class::Integer, "\u201c-\u201d isn't a whole number"},
        {"bool", "Off", Class::Text, "false"},
        {"bool", "maybe", Class::Text, "\u201cmaybe\u201d isn't true or false"},
        {"date", "2024-03-01 10:00:00", Class::DateTime, "ISODate(\"2024-03-01T10:00:00Z\")"},
        {"date", "2024-03-01 10:00:00+02:00", Class::DateTime, "ISODate(\"2024-03-01T08:00:00Z\")"},
        {"date", "yesterday", Class::Text, "\u201cyesterday\u201d isn't a date"},
        {"double", "1.5", Class::OtherNumber, "1.5"},
        {"double", "1.5x", Class::OtherNumber, "\u201c1.5x\u201d isn't a number"},
        {"decimal", "12.340", Class::OtherNumber, "NumberDecimal(\"12.340\")"},
        {"decimal", "abc", Class::OtherNumber, "\u201cabc\u201d isn't a number"},
        {"object", "{\"a\": [1, {\"$oid\": \"65a1b2c3d4e5f60718293a4b\"}]}", Class::Json,
         "{\"a\": [1, ObjectId(\"65a1b2c3d4e5f60718293a4b\")]}"},
        {"object", "{not json", Class::Text, "\"{not json\""},
        {"object", "1, \"v\": 2", Class::Text, "\"1, \\\"v\\\": 2\""},
        {"binData", "0aFF", Class::Binary, "BinData(0, \"Cv8=\")"},
        {"binData", "0aF", Class::Binary, "\u201c0aF\u201d isn't binary data"},
        {"binData", "0aFF", Class::Text, "BinData(0, \"MGFGRg==\")"},
        {"string", " as is ", Class::Text, "\" as is \""},
        {"long", long_text, Class::Text, "\u201c" + std::string(40, 'x') + "\u201d isn't a whole number"},
    };
    for (const auto& c : cases) {
        auto v = bson_value(c.type, c.text, c.cls);
        EXPECT_EQ(v ? mql::value::render(*v) : v.error(), c.want) << c.type << " " << c.text;
    }
    // The shell text is only a rendering, so the stored BSON type is checked as well: a boolean
    // becomes a 32-bit integer, in a long field too.
    EXPECT_EQ(bson_value("int", "yes", Class::Boolean)->type(), BSON_TYPE_INT32);
    EXPECT_EQ(bson_value("long", "yes", Class::Boolean)->type(), BSON_TYPE_INT32);
}

// The way back, from a field to a cell. The wanted text is optional, which keeps a NULL cell (null
// and undefined) apart from an empty one (binary data of no bytes).
TEST(MongoValues, FieldsBecomeCells) {
    struct Case {
        std::string_view value;
        std::optional<std::string> want;
    };
    // Nested values become compact JSON with their keys in the document's order, z before a. A
    // timestamp keeps its seconds and loses its counter: 1700000000 with counter 3 gives
    // 2023-11-14T22:13:20Z.
    const std::vector<Case> cases = {
        {"1.0", "1.0"},
        {"\"text\"", "text"},
        {"[1, \"a\", {b: null}]", "[1,\"a\",{\"b\":null}]"},
        {"{z: 1, a: {b: true}}", "{\"z\":1,\"a\":{\"b\":true}}"},
        {"true", "true"},
        {"null", std::nullopt},
        {"undefined", std::nullopt},
        {"NumberLong(-5)", "-5"},
        {"Timestamp(1700000000, 3)", "2023-11-14T22:13:20Z"},
        {"BinData(0, \"Cv8=\")", "0AFF"},
        {"BinData(0, \"\")", ""},
        {"ObjectId(\"65a1b2c3d4e5f60718293a4b\")", "65a1b2c3d4e5f60718293a4b"},
        {"ISODate(\"2024-03-01T10:00:00.250Z\")", "2024-03-01T10:00:00.250Z"},
        {"NumberDecimal(\"12.340\")", "12.340"},
        {"/a.c/i", "/a.c/i"},
    };
    // raw() is called on a temporary, which lives until the end of the whole expression and so
    // outlasts the call of field_text.
    for (const auto& c : cases) EXPECT_EQ(field_text(shell(c.value).raw()), c.want) << c.value;
}

// A sampled type lists the types seen in a field, joined by bars, with or without spaces. Null
// adds nothing to the choice, int with long widens to bigint, and types with no common column type
// fall back to text. Names are matched by letter case, so "Int" is unknown and gives text.
TEST(MongoValues, SampledTypesChooseAColumnType) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"int | long | null", "bigint"}, {"int | string", "text"}, {"null", "text"},
        {"date | timestamp", "timestamp with time zone"}, {"int|double", "double precision"},
        {"decimal | int", "numeric"}, {"array | object", "jsonb"}, {"objectId", "varchar(24)"}, {"Int", "text"},
    };
    for (const auto& [sampled, want] : cases) EXPECT_EQ(pg_type_of_field(sampled), want) << sampled;
}

// A people table whose primary key the caller chooses, since a key on one column and a key on
// several take different ways into a collection. The other keys and indexes are fixed, and include
// some that a collection must not get.
db::RelationDetails table_details(std::string pk_name, std::vector<std::string> pk) {
    db::RelationDetails d;
    for (std::string n : {"id", "email", "born", "name"})
        d.columns.push_back({.name = n, .data_type = n == "born" ? "DATE" : n == "id" ? "INTEGER" : "TEXT"});
    d.keys.push_back({.name = std::move(pk_name), .kind = db::KeyKind::Primary, .columns = std::move(pk)});
    d.keys.push_back({.name = "people_email_key", .kind = db::KeyKind::Unique, .columns = {"email"}});
    // A foreign key has no counterpart in a collection; the tests expect no index for it.
    d.keys.push_back({.name = "people_fk", .kind = db::KeyKind::Foreign, .columns = {"id"}});
    d.indexes.push_back({.name = "people_born_ix", .definition = "CREATE INDEX people_born_ix ON people (born)", .columns = {"born"}});
    // An index with a condition, which the expected lists leave out.
    d.indexes.push_back({.name = "people_part_ix", .definition = "CREATE INDEX x", .columns = {"name"}, .filter = "name > 'a'"});
    // An index on id alone. Once id has become _id this would repeat the index that MongoDB keeps
    // on _id anyway.
    d.indexes.push_back({.name = "people_id_ix", .definition = "CREATE INDEX y", .columns = {"id"}});
    return d;
}

TEST(MongoPlan, IndexesAndScriptOfACollection) {
    auto plan = CopyPlan::make(Dialect::Sqlite, "main", "people", "", table_details("sqlite_autoindex_people_1", {"id"}));
    // The plan is turned towards MongoDB by hand. The dialect has to be set before
    // translated_columns is called, as the names and types it gives depend on the target.
    plan.target_dialect = Dialect::Mongo;
    plan.target_schema = "app";
    // Spaces around the name are dropped and the one inside stays. Index names follow the copy, so
    // people_email_key becomes "people docs_email_key".
    plan.target_table = " people docs ";
    plan.same_place = false;
    plan.columns = plan.translated_columns();
    for (auto& c : plan.columns) c.target_type = c.source_type == "DATE" ? "date" : "string";
    // The primary key of one column is _id; an index on _id alone is left out.
    EXPECT_EQ(plan.mongo_indexes(), (std::vector<MongoIndex>{{"people docs_email_key", {"email"}, true},
                                                            {"people docs_born_ix", {"born"}, false}}));
    // The script's order is fixed by the comparison below: the collection, a remark standing for
    // the rows, then the indexes. Rows are no statement of the script.
    auto script = plan.script();
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(*script, "db.createCollection(\"people docs\");\n"
                       "// The rows of main.people, a document each, read a page at a time\n"
                       "db.getCollection(\"people docs\").createIndex({email: 1}, {unique: true, name: \"people docs_email_key\"});\n"
                       "db.getCollection(\"people docs\").createIndex({born: 1}, {name: \"people docs_born_ix\"});\n");

    // A key that isn't the one column _id gets an index of its own, named
    // after the copy when the source's name is SQLite's own.
    auto two = CopyPlan::make(Dialect::Sqlite, "main", "people", "", table_details("sqlite_autoindex_people_1", {"id", "email"}));
    two.target_dialect = Dialect::Mongo;
    two.target_table = "p";
    // Turns off the plain indexes only. The unique indexes made from the primary key and the
    // unique key remain, because they carry the table's constraints.
    two.copy_indexes = false;
    two.columns = two.translated_columns();
    EXPECT_EQ(two.mongo_indexes(), (std::vector<MongoIndex>{{"p_pkey", {"id", "email"}, true}, {"p_email_key", {"email"}, true}}));
    // MongoDB keeps names that begin with "system." for itself, so script() gives an error instead
    // of a text.
    two.target_table = "system.p";
    EXPECT_FALSE(two.script());
}

TEST(MongoPlan, RowsAndDocuments) {
    auto plan = CopyPlan::make(Dialect::Postgres, "public", "t", "", table_details("t_pkey", {"id"}));
    plan.target_dialect = Dialect::Mongo;
    plan.columns = plan.translated_columns();
    for (auto& c : plan.columns) c.target_type = c.source_type == "INTEGER" ? "int" : "string";
    // Cells are matched to columns by position. A NULL cell becomes a field holding null, not a
    // missing field, and id arrives under its target name _id.
    auto doc = plan.row_document({"1", std::nullopt, "2024-01-01", "x"});
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(mql::value::render_doc(*doc), "{\"_id\": 1, \"email\": null, \"born\": \"2024-01-01\", \"name\": \"x\"}");
    // The first cell already fails, so the missing others don't matter. The message names the
    // source column, id, and not the field _id.
    auto bad = plan.row_document({"one"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "id: \u201cone\u201d isn't a whole number");

    // In this direction fields are looked up by the source's names, whatever their order. The null
    // email and the absent born both become NULL cells, and the nested document becomes JSON text.
    Doc d = *Doc::from_json("{\"id\": 7, \"email\": null, \"name\": {\"a\": 1}}", nullptr);
    EXPECT_EQ(plan.document_row(d), (Cells{"7", std::nullopt, std::nullopt, "{\"a\":1}"}));
}

// ---- live, on the MongoDB-wire test server ----

db::mongo::MongoSession& mongo(const db::SessionHandle& s) { return *std::get<db::Session::Mongo>(s->engine).s; }

// The object id whose 24 digits are i's decimal digits.
std::string key(int i) {
    std::string k = std::to_string(i);
    // An int has at most 11 characters, so the subtraction can't go below zero. For 3 the result
    // is 23 zeros and a 3.
    return std::string(24 - k.size(), '0') + k;
}
// Decimal digits are valid hex digits too, and with a fixed width the ids sort as their numbers
// do: ...09 comes before ...10. Paging and reading on from an id rely on this.
Value oid(int i) {
    bson_oid_t o;
    bson_oid_init_from_string(&o, key(i).c_str());
    return Value::oid(o);
}

// The test server keeps only object ids (it turns whole numbers into
// them), so the ids here are object ids in the order of their numbers.
void fill_people(Env& env, const Place& m, int n) {
    std::vector<Doc> docs;
    for (int i = 1; i <= n; ++i) {
        Doc d;
        d.append("_id", oid(i));
        d.append("name", Value::str("p" + std::to_string(i)));
        // Fields are left out on purpose: even numbers have no age, and only multiples of 3 have
        // tags. So p3 has both, p2 has neither and p30 has tags alone.
        if (i % 2) d.append("age", Value::int32(i % 90));
        if (i % 3 == 0) d.append("tags", shell("[\"a\", 1]"));
        docs.push_back(std::move(d));
    }
    auto in = env.block(db::mongo::insert_documents(mongo(env.session(m)), m.database, "people", std::move(docs)));
    // An ASSERT in a helper returns from the helper only. The failure is recorded, but the calling
    // test goes on.
    ASSERT_TRUE(in) << in.error();
    // The names p1, p2 and so on are all different, so the unique index can be built. The tests
    // look for people_name again in a copied collection.
    env.run(m, "db.people.createIndex({name: 1}, {unique: true, name: \"people_name\"})");
}

// Sorted, so that comparisons don't depend on the order the server lists indexes in. A failure
// throws, because gtest's ASSERT macros can't be used in a function that returns a value.
std::vector<std::string> index_names(Env& env, const Place& m, const std::string& collection) {
    auto docs = env.block(db::mongo::indexes(mongo(env.session(m)), m.database, collection));
    if (!docs) throw std::runtime_error(docs.error().message);
    std::vector<std::string> out;
    for (const auto& d : *docs) out.emplace_back(d.get("name")->string());
    std::ranges::sort(out);
    return out;
}

TEST(MongoCopy, CollectionIntoTableAndIdPages) {
    Env env;
    Place m = env.make("mongo", "out");
    // One document more than a page of 5000, so the reader has to go on from the last id of the
    // first page.
    fill_people(env, m, 5001);

    Progress progress;
    // Only the reading side of this plan is used, so the target name is never created.
    CopyPlan plan = env.plan(m, "people", m, "unused");
    Reader reader(plan);
    std::vector<std::size_t> sizes;
    // A page has three outcomes: an error ends the test, an empty optional ends the loop, and
    // anything else is a page to count.
    for (;;) {
        auto page = env.block(reader.next_documents(env.session(m), plan, progress));
        ASSERT_TRUE(page) << page.error();
        if (!*page) break;
        sizes.push_back((*page)->size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5000, 1}));

    Place dst = env.make("sqlite", "out");
    CopyPlan into = env.plan(m, "people", dst, "people");
    auto p = std::make_shared<Progress>();
    auto r = env.copy(m, dst, into, p);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, 5001u);
    EXPECT_EQ(p->rows_total, 5001u);
    EXPECT_EQ(env.one(dst, "SELECT count(*) FROM people"), "5001");
    // Document 3 is odd and a multiple of 3, so it has every field: age is 3 % 90 = 3 and the tags
    // arrive as JSON text.
    auto row = env.run(dst, "SELECT name, age, tags FROM people WHERE _id = '" + key(3) + "'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (Cells{"p3", "3", "[\"a\",1]"}));
    // Document 2 has no age, and a field that isn't there arrives as NULL.
    EXPECT_EQ(env.run(dst, "SELECT age FROM people WHERE _id = '" + key(2) + "'")[0][0], std::nullopt);
}

TEST(MongoCopy, TableIntoCollection) {
    Env env;
    Place src = env.make("sqlite", "in");
    env.run(src, "CREATE TABLE people (id INTEGER PRIMARY KEY, email TEXT UNIQUE, born DATE, doc BLOB, ok BOOLEAN)");
    env.run(src, "CREATE INDEX people_born_ix ON people (born)");
    // 5001 rows made by a recursive query. Odd rows get the two bytes 0A FF and ok = 1; even rows
    // get a NULL blob and ok = 0.
    env.run(src, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 5001) INSERT INTO people "
                 "SELECT i, 'e' || i, '2024-01-02', CASE WHEN i % 2 THEN X'0aff' END, i % 2 FROM s");
    Place m = env.make("mongo", "in");
    CopyPlan plan = env.plan(src, "people", m, "people_docs");
    ASSERT_EQ(plan.columns[0].target_name, "_id");
    auto p = std::make_shared<Progress>();
    auto r = env.copy(src, m, plan, p);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, 5001u);
    // The last stage stays readable after the copy has ended, which shows that the indexes come
    // after the rows.
    EXPECT_EQ(p->stage(), "Adding indexes");
    auto count = env.block(db::mongo::count_documents(mongo(env.session(m)), m.database, "people_docs"));
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 5001);
    // No start id means from the beginning, and at most two documents are asked for: an odd row
    // and an even one.
    auto first = env.block(db::mongo::read_documents(mongo(env.session(m)), m.database, "people_docs", std::nullopt, 2));
    ASSERT_TRUE(first && first->size() == 2);
    Doc no_id;  // the test server makes the id an object id
    (*first)[0].each([&](std::string_view k, const bson_value_t& v) {
        if (k != "_id") no_id.append(k, Value::from(v));
    });
    EXPECT_EQ(mql::value::render_doc(no_id),
              "{\"email\": \"e1\", \"born\": ISODate(\"2024-01-02T00:00:00Z\"), \"doc\": BinData(0, \"Cv8=\"), \"ok\": true}");
    // Row 2 had a NULL blob; the field is written as null and not left out.
    EXPECT_TRUE(mql::value::render_doc((*first)[1]).contains("\"doc\": null"));
    // The index of the UNIQUE column takes SQLite's own name with the table's name swapped inside
    // it. The integer primary key adds nothing beyond _id_.
    EXPECT_EQ(index_names(env, m, "people_docs"),
              (std::vector<std::string>{"_id_", "people_docs_born_ix", "sqlite_autoindex_people_docs_1"}));
}

TEST(MongoCopy, CollectionIntoCollection) {
    Env env;
    Place m = env.make("mongo", "cc");
    fill_people(env, m, 30);
    CopyPlan plan = env.plan(m, "people", m, "people_copy");
    auto r = env.copy(m, m, plan);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, 30u);
    EXPECT_EQ(index_names(env, m, "people_copy"), (std::vector<std::string>{"_id_", "people_name"}));
    // Reading starts after the given id, so although up to five documents are asked for, only
    // number 30 is left.
    auto docs = env.block(db::mongo::read_documents(mongo(env.session(m)), m.database, "people_copy", oid(29), 5));
    ASSERT_TRUE(docs && docs->size() == 1);
    // 30 is even, so it has no age. Between collections an absent field stays absent, where a copy
    // through a table would make it NULL.
    EXPECT_EQ(mql::value::render_doc(docs->front()), "{\"_id\": ObjectId(\"" + key(30) + "\"), \"name\": \"p30\", \"tags\": [\"a\", 1]}");

    plan.target_table = "no_indexes";
    plan.copy_indexes = false;
    ASSERT_TRUE(env.copy(m, m, plan));
    // The server makes _id_ by itself for each collection, so it is there even when no indexes are
    // copied.
    EXPECT_EQ(index_names(env, m, "no_indexes"), std::vector<std::string>{"_id_"});
}

TEST(MongoCopy, FailuresDropTheCollectionOrRefuseEarly) {
    Env env;
    Place src = env.make("sqlite", "mf");
    env.run(src, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    env.run(src, "INSERT INTO t VALUES (1, '12'), (2, 'twelve')");
    Place m = env.make("mongo", "mf");
    CopyPlan plan = env.plan(src, "t", m, "t_docs");
    // Makes the second row fail: '12' turns into an int and 'twelve' doesn't. The error then has
    // to leave no collection behind.
    plan.columns[1].target_type = "int";
    auto r = env.copy(src, m, plan);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    EXPECT_EQ(message(r.error()), "v: \u201ctwelve\u201d isn't a whole number");
    EXPECT_FALSE(env.object(m, "t_docs"));

    auto stopped = std::make_shared<Progress>();
    // The stop flag is set before the copy begins, so the copy ends with the stop message however
    // small the table is.
    stopped->stop = true;
    r = env.copy(src, m, env.plan(src, "t", m, "t_docs"), stopped);
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), kStopped);
    EXPECT_FALSE(env.object(m, "t_docs"));

    // The same server and database under another connection id, marked read-only. Whether anything
    // was made is then looked up through the writable connection m.
    Place ro = m;
    ro.conf.read_only = true;
    ro.conf.id += "-ro";
    r = env.copy(src, ro, env.plan(src, "t", ro, "t_docs"));
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    EXPECT_EQ(message(r.error()), "This connection is read-only");
    EXPECT_FALSE(env.object(m, "t_docs"));

    // A collection that was there before is never the copy's to drop.
    env.run(m, "db.kept.insertOne({x: 1})");
    // This plan still asks for an int from 'twelve'. Getting the message about the name instead
    // shows that the name is checked before the rows are converted.
    CopyPlan into_kept = plan;
    into_kept.target_table = "kept";
    r = env.copy(src, m, into_kept);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    EXPECT_EQ(message(r.error()), "A collection of that name is already there");
    auto kept = env.block(db::mongo::count_documents(mongo(env.session(m)), m.database, "kept"));
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, 1);

    CopyPlan sql_target = env.plan(src, "t", m, "t_docs");
    // The plan is for MongoDB but the SQLite session is handed over as the target too. The refusal
    // comes as an ordinary error, with no progress object given.
    r = env.block(copy_table::run(env.session(src), env.session(src), sql_target, nullptr));
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "That isn't a MongoDB connection");
}

}  // namespace
