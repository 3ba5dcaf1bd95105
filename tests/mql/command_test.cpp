#include "mql/command.h"

#include <gtest/gtest.h>

using namespace mql::command;

namespace {

// A one-line summary of each command: target, database, names, arg counts.
std::string shape(const Command& c) {
    struct V {
        std::string operator()(const Show& s) { return "show:" + s.what; }
        std::string operator()(const Use& u) { return "use:" + u.database; }
        std::string operator()(const Db& d) { return "db." + d.method + "/" + std::to_string(d.args.size()); }
        std::string operator()(const Collection& col) {
            std::string s = "coll[" + col.name + "]." + col.method + "/" + std::to_string(col.args.size());
            for (auto& [n, a] : col.chain) s += "." + n + "/" + std::to_string(a.size());
            return s;
        }
        std::string operator()(const Value& v) { return "value@" + std::to_string(v.expr.start) + "-" + std::to_string(v.expr.end); }
    };
    std::string s = std::visit(V{}, c.target);
    if (c.database) s = "(" + *c.database + ")" + s;
    return s;
}

std::string shapes(std::string_view text) {
    auto r = commands(text);
    if (!r) return "ERR " + r.error().message + " @" + std::to_string(r.error().start) + "-" + std::to_string(r.error().end);
    std::string out;
    for (auto& c : *r) out += (out.empty() ? "" : " | ") + shape(c);
    return out;
}

TEST(Command, Shapes) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"", ""},
        {";; // c\n;", ""},
        {"show dbs", "show:dbs"},
        {"show \"dbs\"", "show:dbs"},
        {"show\ndbs", "ERR Unknown name “show”: statements start with db (db.collection.find(…)), show or use @0-4"},
        {"use admin; db.c.find()", "use:admin | coll[c].find/0"},
        {"use 'my db'", "use:my db"},
        // The rest of the line after use is the name, as the shell reads it.
        {"use x y", "use:x y"},
        {"use my-db", "use:my-db"},
        {"use 2024sales", "use:2024sales"},
        {"use my-db; db.c.find()", "use:my-db | coll[c].find/0"},
        {"use my-db // note\ndb.c.find()", "use:my-db | coll[c].find/0"},
        {"use\nx", "ERR Unknown name “use”: statements start with db (db.collection.find(…)), show or use @0-3"},
        {"db.orders.find({}).sort({a: 1}).limit(5)", "coll[orders].find/1.sort/1.limit/1"},
        {"db.orders\n  .find()\n  .limit(1)", "coll[orders].find/0.limit/1"},
        {"db.stats()", "db.stats/0"},
        {"db.runCommand({ping: 1})", "db.runCommand/1"},
        {"db.a.b.c.find()", "coll[a.b.c].find/0"},
        {"db[\"a.b\"].find()", "coll[a.b].find/0"},
        {"db.getCollection(\"a.b\").find()", "coll[a.b].find/0"},
        {"db.getCollection('a b').find(1, 2)", "coll[a b].find/2"},
        {"db.getSiblingDB('admin').getSiblingDB('local').stats()", "(local)db.stats/0"},
        {"db.getSiblingDB('x').orders.find()", "(x)coll[orders].find/0"},
        {"db.getSiblingDB('x').getCollection('y').count()", "(x)coll[y].count/0"},
        {"ObjectId('507f1f77bcf86cd799439011')", "value@0-36"},
        {"ObjectId('507f1f77bcf86cd799439011').toString()", "value@0-47"},
        {"printjson({a: 1})", "value@10-16"},
        {"print(1)", "value@6-7"},
        {"{a: 1}", "value@0-6"},
        {"1 + 2", "value@0-5"},
        {"'s'", "value@0-3"},
        {"new Date()", "value@0-10"},
        {"db.orders.find", "ERR Call a method on the collection, such as db.orders.find.find() @0-14"},
        {"db.orders.find().sort", "ERR Expected a call: .sort() (properties aren't supported) @0-21"},
        {"db.orders.find().sort.x()", "ERR Expected a call: .sort() (properties aren't supported) @0-25"},
        {"db.orders.find()[0]", "ERR Expected a method call @0-19"},
        {"db[\"x\"][\"y\"].find()", "ERR Expected a collection name: db[\"name\"] @8-11"},
        {"db[1].find()", "ERR Expected a collection name: db[\"name\"] @3-4"},
        {"db.getSiblingDB(1).stats()", "ERR Expected the database name as a string @0-26"},
        {"db.getSiblingDB().stats()", "ERR Expected the database name as a string @0-25"},
        {"db.getCollection(5).find()", "ERR Expected the collection name as a string @0-26"},
        {"db.stats().x()", "ERR Nothing can be chained after db.stats() @0-14"},
        {"db()", "ERR db can't be called @0-4"},
        {"db['a']()", "ERR db can't be called @0-9"},
        {"db.getSiblingDB('x')()", "ERR db can't be called @0-22"},
        {"db", "ERR Expected a collection and a method, such as db.orders.find() @0-2"},
        {"db.getSiblingDB('x')", "ERR Expected a collection and a method, such as db.orders.find() @0-20"},
        {"print(1, 2)", "ERR Unknown name “print”: statements start with db (db.collection.find(…)), show or use @0-11"},
        {"printjson(x)", "value@10-11"},
        {"foo.bar()", "ERR Unknown name “foo”: statements start with db (db.collection.find(…)), show or use @0-9"},
        {"db.c.find(", "ERR Expected a value but the text ended @10-10"},
        {"db.c.find() x", "ERR Expected the statement to end (with ; or a new line) before x @12-13"},
    };
    for (auto& c : cases) EXPECT_EQ(shapes(c.text), c.want) << c.text;
}

TEST(Command, Spans) {
    std::string text = "use admin; db.c.find()";
    auto r = commands(text);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].start, 0u);
    EXPECT_EQ((*r)[0].end, 9u);
    EXPECT_EQ((*r)[1].start, 11u);
    EXPECT_EQ((*r)[1].end, text.size());
}

TEST(Command, IsRead) {
    struct Case {
        std::string text;
        bool read;
    } cases[] = {
        {"show dbs", true},
        {"use x", true},
        {"ObjectId()", true},
        {"db.c.find()", true},
        {"db.c.findOne()", true},
        {"db.c.count()", true},
        {"db.c.countDocuments({})", true},
        {"db.c.estimatedDocumentCount()", true},
        {"db.c.distinct('a')", true},
        {"db.c.getIndexes()", true},
        {"db.c.indexes()", true},
        {"db.c.getIndexKeys()", true},
        {"db.c.stats()", true},
        {"db.c.dataSize()", true},
        {"db.c.storageSize()", true},
        {"db.c.totalSize()", true},
        {"db.c.totalIndexSize()", true},
        {"db.c.isCapped()", true},
        {"db.c.getName()", true},
        {"db.c.exists()", true},
        {"db.c.latencyStats()", true},
        {"db.c.aggregate([{$match: {}}])", true},
        {"db.c.aggregate([{$match: {$outx: 1}}])", true},
        {"db.c.aggregate([{$match: {}}, {$out: 'x'}])", false},
        {"db.c.aggregate([{$facet: {a: [{$merge: 'x'}]}}])", false},
        {"db.c.aggregate([], {'$out': 1})", false},
        {"db.c.aggregate({$match: {}}, {$merge: 'x'})", false},
        {"db.c.Find()", false},
        {"db.c.insertOne({})", false},
        {"db.c.insertMany([])", false},
        {"db.c.insert({})", false},
        {"db.c.updateOne({}, {})", false},
        {"db.c.updateMany({}, {})", false},
        {"db.c.update({}, {})", false},
        {"db.c.replaceOne({}, {})", false},
        {"db.c.deleteOne({})", false},
        {"db.c.deleteMany({})", false},
        {"db.c.remove({})", false},
        {"db.c.findOneAndUpdate({}, {})", false},
        {"db.c.findOneAndReplace({}, {})", false},
        {"db.c.findOneAndDelete({})", false},
        {"db.c.bulkWrite([])", false},
        {"db.c.createIndex({a: 1})", false},
        {"db.c.createIndexes([])", false},
        {"db.c.dropIndex('a_1')", false},
        {"db.c.dropIndexes()", false},
        {"db.c.drop()", false},
        {"db.c.renameCollection('d')", false},
        {"db.stats()", true},
        {"db.getName()", true},
        {"db.getCollectionNames()", true},
        {"db.getCollectionInfos()", true},
        {"db.listCollections()", true},
        {"db.version()", true},
        {"db.hostInfo()", true},
        {"db.serverBuildInfo()", true},
        {"db.isMaster()", true},
        {"db.hello()", true},
        {"db.currentOp()", true},
        {"db.getProfilingStatus()", true},
        {"db.getUsers()", true},
        {"db.getRoles()", true},
        {"db.serverStatus()", true},
        {"db.listCommands()", true},
        {"db.dropDatabase()", false},
        {"db.createCollection('x')", false},
        {"db.createView('v', 'c', [])", false},
        {"db.runCommand('ping')", true},
        {"db.runCommand('drop')", false},
        {"db.runCommand({ping: 1})", true},
        {"db.runCommand({filter: {}, find: 'c'})", false},
        {"db.runCommand({find: 'c', filter: {}})", true},
        {"db.runCommand({aggregate: 'c', pipeline: []})", false},
        {"db.runCommand({explain: {aggregate: 'c', pipeline: [{$out: 'x'}]}})", false},
        {"db.runCommand({explain: {find: 'c'}})", true},
        {"db.adminCommand({listDatabases: 1})", true},
        {"db.adminCommand({})", false},
        {"db.runCommand()", false},
        {"db.runCommand(1)", false},
        // Database calls inside a value or an argument are classified too.
        {"printjson(db.orders.deleteMany({}))", false},
        {"print(db.dropDatabase())", false},
        {"[db.orders.drop()]", false},
        {"({a: db.c.insertOne({})})", false},
        {"db.c.find({a: db.c.drop()})", false},
        {"db.c.find().sort(db.c.remove({}))", false},
        {"db.runCommand({find: 'c', filter: {x: db.c.drop()}})", false},
        {"printjson(db.orders.find())", true},
        {"printjson(db.orders.find().sort({a: 1}).limit(1))", true},
        {"[db.stats(), db.c.count()]", true},
        {"printjson(db.stats().x())", false},
        // validate locks the collection and can repair it: a write either way.
        {"db.runCommand({validate: 'c'})", false},
        {"db.runCommand({validate: 'c', repair: true})", false},
        {"db.c.validate()", false},
        {"db.c.validate({repair: true})", false},
        // Reads that were refused as writes.
        {"db.getUser('u')", true},
        {"db.getRole('r')", true},
        {"db.runCommand({listCommands: 1})", true},
        {"db.c.explain()", true},
        {"db.c.explain('executionStats').find({a: 1})", true},
        {"db.c.explain().aggregate([{$out: 'x'}])", false},
        {"db.printShardingStatus()", true},
        {"db.getProfilingLevel()", true},
    };
    for (auto& c : cases) {
        auto r = commands(c.text);
        ASSERT_TRUE(r && r->size() == 1) << c.text;
        EXPECT_EQ(is_read((*r)[0]), c.read) << c.text;
    }
}

TEST(Command, Describe) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"show dbs", "show dbs"},
        {"use shop", "use shop"},
        {"db.createCollection('x')", "db.createCollection()"},
        {"db.getSiblingDB('y').orders.find({a: 1})", "db.orders.find()"},
        {"[1]", "A value"},
    };
    for (auto& c : cases) EXPECT_EQ(describe(commands(c.text)->at(0)), c.want) << c.text;
}

TEST(Command, CheckReadOnly) {
    struct Case {
        std::string text;
        std::optional<std::string> refusal;
    } cases[] = {
        {"", std::nullopt},
        {"db.c.find(); show dbs\nuse x", std::nullopt},
        {"db.c.find(); db.c.drop()", "db.c.drop() changes data or collections, and this connection only reads"},
        {"db.c.find() // x\rdb.c.drop()", "db.c.drop() changes data or collections, and this connection only reads"},
        {"db.c.find() // x\u2029db.c.drop()", "db.c.drop() changes data or collections, and this connection only reads"},
        {"db.c.insertOne({})\ndb.d.deleteMany({})", "db.c.insertOne() changes data or collections, and this connection only reads"},
        {"db.dropDatabase()", "db.dropDatabase() changes data or collections, and this connection only reads"},
        {"printjson(db.orders.deleteMany({}))", "db.orders.deleteMany() changes data or collections, and this connection only reads"},
        {"[db.c.find(), db.orders.drop()]", "db.orders.drop() changes data or collections, and this connection only reads"},
        {"print(db.stats().x())", "A database call changes data or collections, and this connection only reads"},
        {"db.c.find(\n  {a: 1} x)", "Expected a , or ) to close the arguments but found x (line 2, column 10)"},
        {"db.c.find()\nfoo()", "Unknown name “foo”: statements start with db (db.collection.find(…)), show or use (line 2, column 1)"},
    };
    for (auto& c : cases) {
        auto r = check_read_only(c.text);
        if (!c.refusal) {
            EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), *c.refusal);
        }
    }
}

}  // namespace
