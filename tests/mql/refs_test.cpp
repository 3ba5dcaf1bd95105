#include "mql/refs.h"

#include <gtest/gtest.h>

#include "mql/value.h"

using mql::bson::Doc;

namespace {

std::vector<Doc> docs(std::initializer_list<std::string_view> texts) {
    std::vector<Doc> out;
    for (auto t : texts) out.push_back(mql::value::parse(t)->doc());
    return out;
}

TEST(Refs, CollectionRef) {
    struct Case {
        std::string name, want;
    } cases[] = {
        {"orders", "db.orders"},
        {"$log", "db.$log"},
        {"_tmp", "db._tmp"},
        {"café2", "db.café2"},
        {"stats", "db.getCollection(\"stats\")"},
        {"getCollectionNames", "db.getCollection(\"getCollectionNames\")"},
        {"Stats", "db.Stats"},
        {"a-b", "db.getCollection(\"a-b\")"},
        {"a.b", "db.getCollection(\"a.b\")"},
        {"a b", "db.getCollection(\"a b\")"},
        {"1abc", "db.getCollection(\"1abc\")"},
        {"", "db.getCollection(\"\")"},
        {"q\"x", "db.getCollection(\"q\\\"x\")"},
    };
    for (auto& c : cases) EXPECT_EQ(db::mongo::collection_ref(c.name), c.want) << c.name;
}

TEST(Refs, Summary) {
    struct Case {
        std::string statement;
        std::vector<std::string_view> output;
        std::string want;
    } cases[] = {
        {"db.c.insertMany([{}, {}, {}])", {"{insertedIds: [1, 2, 3]}"}, "db.c.insertMany(): inserted 3 documents"},
        {"db.c.insert({})", {"{insertedIds: 5}"}, "db.c.insert(): inserted 0 documents"},
        {"db.c.insertOne({})", {"{}"}, "db.c.insertOne(): inserted 1 document"},
        {"db.c.find()", {}, "db.c.find(): 0 document(s)"},
        {"db.c.find()", {"{}", "{}"}, "db.c.find(): 2 document(s)"},
        {"show dbs", {"{}", "{}", "{}"}, "show dbs: 3 document(s)"},
        {"db.c.updateOne({}, {})", {"{matchedCount: 2.0, modifiedCount: NumberLong(1), upsertedCount: 'x'}"},
         "db.c.updateOne(): matched 2, modified 1, upserted 0"},
        {"db.c.replaceOne({}, {})", {}, "db.c.replaceOne(): matched 0, modified 0, upserted 0"},
        {"db.c.deleteMany({})", {"{deletedCount: 4}"}, "db.c.deleteMany(): deleted 4"},
        {"db.stats()", {"{ok: 1}"}, "db.stats(): 1 document(s)"},
        {"ObjectId()", {"{}"}, "A value: 1 document(s)"},
    };
    for (auto& c : cases) {
        auto cmds = mql::command::commands(c.statement);
        ASSERT_TRUE(cmds) << c.statement;
        std::vector<Doc> out;
        for (auto t : c.output) out.push_back(mql::value::parse(t)->doc());
        EXPECT_EQ(db::mongo::summary(cmds->at(0), out), c.want) << c.statement;
    }
}

TEST(Refs, FieldTypes) {
    using L = std::vector<std::pair<std::string, std::string>>;
    auto sample = docs({"{a: 1}", "{a: 'x', b: {c: [{d: 1}]}}"});
    EXPECT_EQ(db::mongo::field_types(sample, 3),
              (L{{"a", "int | string"}, {"b", "object"}, {"b.c", "array"}, {"b.c.d", "int"}}));
    EXPECT_EQ(db::mongo::field_types(sample, 1), (L{{"a", "int | string"}, {"b", "object"}}));
    auto repeats = docs({"{a: 1}", "{a: 2}", "{a: null, t: Timestamp(1, 2)}"});
    EXPECT_EQ(db::mongo::field_types(repeats, 3), (L{{"a", "int | null"}, {"t", "timestamp"}}));
    // Only the first 20 array elements are looked at.
    std::string many = "{arr: [";
    for (int i = 0; i < 20; ++i) many += "1, ";
    many += "{late: 1}]}";
    EXPECT_EQ(db::mongo::field_types(docs({many}), 3), (L{{"arr", "array"}}));
}

}  // namespace
