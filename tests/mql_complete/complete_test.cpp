// MongoDB completion: the cursor's context and role, the suggestions for
// each place, the operator lookup and the signature boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mql/complete.h"

using namespace mql::complete;
using K = Role::Kind;

namespace {

complete::Catalog shop() {
    complete::Catalog c;
    c.dialect = Dialect::Mongo;
    c.tables = {
        {"", "orders",
         {{"_id", "objectId"}, {"name", "string"}, {"age", "int"}, {"status", "string"}, {"address", "object"},
          {"address.city", "string"}, {"items", "array"}},
         'r'},
        {"", "items", {{"_id", "objectId"}, {"sku", "string"}}, 'r'},
        {"", "order items", {{"_id", "objectId"}}, 'r'},
        {"", "stats", {}, 'r'},
        {"", "big_orders", {{"_id", "objectId"}}, 'v'},
    };
    return c;
}
const complete::Catalog cat = shop();

// A context keeps views of the text and its tokens: keep them together.
struct At {
    std::string text;
    std::vector<mql::lex::Token> tokens;
    Ctx ctx;
    explicit At(std::string t, const complete::Catalog* c = &cat) : text(std::move(t)), tokens(mql::lex::tokens(text)) {
        ctx = context(text, tokens, text.size(), c);
    }
};

std::vector<std::string> labels(const Completion& c) {
    std::vector<std::string> out;
    for (const auto& s : c.suggestions) out.push_back(s.label);
    return out;
}
std::set<std::string> label_set(const Completion& c) {
    auto l = labels(c);
    return {l.begin(), l.end()};
}
std::set<std::string> names(Pairs rows) {
    std::set<std::string> out;
    for (const auto& r : rows) out.emplace(r.name);
    return out;
}
std::set<std::string> names(std::span<const Op> ops) {
    std::set<std::string> out;
    for (const auto& o : ops) out.emplace(o.name);
    return out;
}
const complete::Suggestion* find(const Completion& c, std::string_view label) {
    for (const auto& s : c.suggestions)
        if (s.label == label) return &s;
    return nullptr;
}
Completion at_end(std::string_view text, bool explicit_request = true, const complete::Catalog* c = &cat) {
    return mql::complete::complete(text, text.size(), c, explicit_request);
}

}  // namespace

TEST(MqlContext, RolesAndCollections) {
    struct Case {
        std::string text;
        Role::Kind role;
        std::optional<std::string> collection;
    } cases[] = {
        {"db.orders.find({ status: ", K::Query, "orders"},
        {"db.orders.find({ age: { ", K::FieldQuery, "orders"},
        {"db.orders.find({ $expr: { ", K::Expression, "orders"},
        {"db.orders.find({ $or: [ { ", K::Query, "orders"},
        {"db.orders.find({ tags: { $elemMatch: { ", K::Query, "orders"},
        {"db.orders.find({}, { ", K::Fields, "orders"},
        {"db.orders.find(", K::Other, "orders"},
        {"db.orders.updateOne({}, { ", K::Update, "orders"},
        {"db.orders.updateOne({}, { $set: { ", K::Fields, "orders"},
        {"db.orders.updateOne({}, {}, { ", K::Options, "orders"},
        {"db.orders.replaceOne({}, {}, {}, { ", K::Fields, "orders"},
        {"db.orders.distinct(\"a\", { ", K::Query, "orders"},
        {"db.orders.insertOne({}, { ", K::Fields, "orders"},
        {"db.orders.insertMany([{ ", K::Fields, "orders"},
        {"db.orders.createIndex({ a: 1 }, { ", K::Options, "orders"},
        {"db.orders.aggregate(", K::Stage, "orders"},
        {"db.orders.aggregate([", K::Stage, "orders"},
        {"db.orders.aggregate([{ ", K::Stage, "orders"},
        {"db.orders.aggregate({ $match: {} }, { ", K::Stage, "orders"},
        {"db.orders.aggregate([], { ", K::Options, "orders"},
        {"db.orders.aggregate([{ $match: { ", K::Query, "orders"},
        {"db.orders.aggregate([{ $match: { a: { ", K::FieldQuery, "orders"},
        {"db.orders.aggregate([{ $group: { ", K::Group, "orders"},
        {"db.orders.aggregate([{ $group: { total: { ", K::Accumulator, "orders"},
        {"db.orders.aggregate([{ $group: { _id: { ", K::Expression, "orders"},
        {"db.orders.aggregate([{ $project: { ", K::Fields, "orders"},
        {"db.orders.aggregate([{ $project: { a: { ", K::Expression, "orders"},
        {"db.orders.aggregate([{ $sort: { ", K::Fields, "orders"},
        {"db.orders.aggregate([{ $bucket: { groupBy: \"$a\", output: { n: { ", K::Accumulator, "orders"},
        {"db.orders.aggregate([{ $setWindowFields: { sortBy: { ", K::Expression, "orders"},
        {"db.orders.aggregate([{ $lookup: { ", K::Keys, "orders"},
        {"db.orders.aggregate([{ $facet: { a: [ ", K::Stage, "orders"},
        {"db.orders.aggregate([{ $lookup: { from: \"items\", pipeline: [ { ", K::Stage, "orders"},
        {"db.getSiblingDB(\"shop\").orders.find({ ", K::Query, "orders"},
        {"db.getCollection(\"a b\").find({ ", K::Query, "a b"},
        {"db.system.profile.find({ ", K::Query, "system.profile"},
        {"db.orders", K::Other, std::nullopt},
        {"db.orders.find({\n  status: 1,\n  ", K::Query, "orders"},
        {"db.orders.find({})\ndb.", K::Other, std::nullopt},
        {"db.orders\n  .find({ a: { ", K::FieldQuery, "orders"},
        {"db.orders.find({ a: [1} , { ", K::Query, "orders"},
    };
    for (const auto& c : cases) {
        At a(c.text);
        EXPECT_EQ(role(a.ctx.frames).kind, c.role) << c.text;
        EXPECT_EQ(a.ctx.collection, c.collection) << c.text;
    }
    EXPECT_EQ(role(At("db.orders.updateOne({}, {}, { ").ctx.frames).list.data(), UPDATE_OPTIONS.data());
    EXPECT_EQ(role(At("db.orders.createIndex({}, { ").ctx.frames).list.data(), INDEX_OPTIONS.data());
    EXPECT_EQ(role(At("db.orders.aggregate([], { ").ctx.frames).list.data(), AGGREGATE_OPTIONS.data());
    EXPECT_EQ(role(At("db.c.aggregate([{ $lookup: { ").ctx.frames).list.data(), mql::guide::keys_of("$lookup").data());
}

TEST(MqlContext, Frames) {
    At a("db.orders.find({ status: ");
    ASSERT_EQ(a.ctx.frames.size(), 2u);
    const Frame& call = a.ctx.frames[0];
    EXPECT_EQ(call.open, '(');
    EXPECT_EQ(call.method, "find");
    EXPECT_EQ(call.index, 0u);
    EXPECT_EQ(call.first, '{');
    const Frame& obj = a.ctx.frames[1];
    EXPECT_EQ(obj.open, '{');
    EXPECT_EQ(obj.key, "status");
    EXPECT_FALSE(obj.at_key);
    EXPECT_EQ(obj.start, a.text.find('{'));

    At b("db.c.aggregate([{ $match: { a: 1, ");
    ASSERT_EQ(b.ctx.frames.size(), 4u);
    EXPECT_EQ(b.ctx.frames[3].owner_key, "$match");
    EXPECT_EQ(b.ctx.frames[3].index, 1u);
    EXPECT_TRUE(b.ctx.frames[3].at_key);
    EXPECT_FALSE(b.ctx.frames[3].key);
    EXPECT_EQ(pipeline_at(b.ctx.frames), 1u);

    // A closing bracket of the wrong kind still pops the innermost frame.
    At w("db.c.find({ a: [1} ");
    ASSERT_EQ(w.ctx.frames.size(), 2u);
    EXPECT_EQ(w.ctx.frames[1].open, '{');
}

TEST(MqlContext, ChainEntriesAndVariables) {
    struct Case {
        std::string text;
        std::optional<std::string> method;
    } chains[] = {
        {"db.c.find({}).sort({}).", "find"},
        {"db.getCollection(\"c\").", std::nullopt},
        {"db.getSiblingDB(\"x\").c.aggregate([]).", "aggregate"},
        {"db.c.distinct(\"a\").", "distinct"},
    };
    for (const auto& c : chains) {
        auto toks = mql::lex::tokens(c.text);
        std::erase_if(toks, [](const auto& t) { return mql::lex::is_trivia(t.kind); });
        EXPECT_EQ(chain_method(c.text, toks), c.method) << c.text;
    }

    const std::string t = R"({ from: "items", as: 'x', n: { a: 1 }, y: [1, 2], pipeline: [] })";
    auto e = object_entries(t, mql::lex::tokens(t), 0);
    using E = std::vector<std::pair<std::string, std::optional<std::string>>>;
    EXPECT_EQ(e, (E{{"from", "items"}, {"as", "x"}, {"n", std::nullopt}, {"y", std::nullopt}, {"pipeline", std::nullopt}}));
    EXPECT_TRUE(object_entries("{}", mql::lex::tokens("{}"), 0).empty());

    At lookup(R"(db.o.aggregate([{ $lookup: { from: "items", let: { oid: "$_id", n: 1 }, pipeline: [{ $match: { $expr: { )");
    std::vector<std::string> vars;
    for (auto& [n, h] : lookup.ctx.variables()) vars.push_back(n);
    EXPECT_EQ(vars, (std::vector<std::string>{"$$ROOT", "$$CURRENT", "$$NOW", "$$REMOVE", "$$CLUSTER_TIME", "$$oid", "$$n"}));

    At nested(R"(db.o.aggregate([{ $project: { x: { $reduce: { input: "$a", initialValue: 0, in: { $let: { vars: { k: 1 }, in: { )");
    vars.clear();
    for (auto& [n, h] : nested.ctx.variables()) vars.push_back(n);
    EXPECT_EQ(std::vector<std::string>(vars.begin() + 5, vars.end()), (std::vector<std::string>{"$$value", "$$this", "$$k"}));
}

TEST(MqlContext, FieldsInPipelinesAndSubPipelines) {
    using F = Fields;
    struct Case {
        std::string text;
        F fields;
    } cases[] = {
        {"db.items.find({ ", {{"_id", "objectId"}, {"sku", "string"}}},
        {"db.nothere.find({ ", {}},
        {"db.items.aggregate([{ $project: { sku: 1 } }, { $match: { ", {{"_id", "objectId"}, {"sku", "string"}}},
        {"db.items.aggregate([{ $project: { _id: 0, sku: 1 } }, { $match: { ", {{"sku", "string"}}},
        {"db.items.aggregate([{ $count: \"n\" }, { $match: { a: 1 }, { $sort: { ", {{"n", "from $count"}}},
        {"db.items.aggregate({ $count: \"n\" }, { ", {{"n", "from $count"}}},
        {"db.items.aggregate([{ $group: { _id: \"$sku\", n: { $sum: 1 } } }, { $project: { ", {{"_id", "group key"}, {"n", "from $group"}}},
        {"db.orders.aggregate([{ $lookup: { from: \"items\", pipeline: [ { $match: { ", {{"_id", "objectId"}, {"sku", "string"}}},
        {"db.orders.aggregate([{ $lookup: { from: \"items\", pipeline: [ { $project: { sku: 0 } }, { $match: { ",
         {{"_id", "objectId"}}},
        {"db.orders.aggregate([{ $unionWith: { coll: \"items\", pipeline: [ { $match: { ", {{"_id", "objectId"}, {"sku", "string"}}},
        {"db.items.aggregate([{ $count: \"n\" }, { $facet: { a: [ { $match: { ", {{"n", "from $count"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(At(c.text).ctx.fields(), c.fields) << c.text;
    EXPECT_TRUE(At("db.items.find({ ", nullptr).ctx.fields().empty());
    EXPECT_EQ(stages_in("{ $match: {} }, { $limit: 1 }, { $sort: ").size(), 2u);
    EXPECT_TRUE(stages_in("{ $mat").empty());
}

TEST(MqlComplete, StatementStartsAndMethods) {
    EXPECT_EQ(labels(at_end("")), (std::vector<std::string>{"db", "use", "show"}));
    EXPECT_TRUE(at_end("", false).suggestions.empty());
    EXPECT_TRUE(at_end("db.orders.find({}) ", false).suggestions.empty());

    struct Case {
        std::string text;
        Pairs list;
    } cases[] = {
        {"db.orders.", COLLECTION_METHODS},
        {"db.orders.find({}).", CURSOR_METHODS},
        {"db.orders.find({}).limit(3).", CURSOR_METHODS},
        {"db.orders.aggregate([]).", AGGREGATE_CURSOR_METHODS},
        {"db.getCollection(\"orders\").", COLLECTION_METHODS},
        {"show ", SHOW_TARGETS},
    };
    for (const auto& c : cases) {
        auto r = at_end(c.text);
        EXPECT_EQ(label_set(r), names(c.list)) << c.text;
        EXPECT_EQ(r.suggestions.size(), c.list.size()) << c.text;
    }
    EXPECT_EQ(DB_METHODS.size(), 16u);
    EXPECT_EQ(COLLECTION_METHODS.size(), 26u);
    EXPECT_EQ(CURSOR_METHODS.size(), 15u);
    EXPECT_EQ(AGGREGATE_CURSOR_METHODS.size(), 5u);
    EXPECT_EQ(SHOW_TARGETS.size(), 7u);

    auto fi = at_end("db.orders.fi", false);
    EXPECT_EQ(fi.suggestions.front().label, "find");
    EXPECT_EQ(fi.start, std::string("db.orders.").size());
    EXPECT_EQ(fi.suggestions.front().detail, "filter, projection");
    EXPECT_EQ(fi.suggestions.front().kind, complete::Kind::Function);
}

TEST(MqlComplete, CollectionsAfterDb) {
    auto r = at_end("db.", false);
    EXPECT_FALSE(r.loading);
    struct Want {
        const char* label;
        const char* insert;
        complete::Kind kind;
    } wants[] = {
        {"orders", "orders", complete::Kind::Table},
        {"order items", R"(getCollection("order items"))", complete::Kind::Table},
        {"stats", R"(getCollection("stats"))", complete::Kind::Table},
        {"big_orders", "big_orders", complete::Kind::View},
    };
    for (const auto& w : wants) {
        const auto* s = find(r, w.label);
        ASSERT_TRUE(s) << w.label;
        EXPECT_EQ(s->insert, w.insert);
        EXPECT_EQ(s->kind, w.kind);
    }
    EXPECT_EQ(r.suggestions.front().kind, complete::Kind::Table);  // collections before methods
    std::size_t methods = std::count_if(r.suggestions.begin(), r.suggestions.end(),
                                        [](const auto& s) { return s.kind == complete::Kind::Function; });
    EXPECT_EQ(methods, 16u);

    auto none = at_end("db.", false, nullptr);
    EXPECT_TRUE(none.loading);
    EXPECT_EQ(label_set(none), names(DB_METHODS));
}

TEST(MqlComplete, StageInsertsWithShiftedPlaceholders) {
    using Stops = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        std::string text;
        std::string insert;
        Stops stops;
    } cases[] = {
        {"db.orders.aggregate(", "[{ $match: { <field>: <value> } }]", {{13, 20}, {22, 29}}},
        {"db.orders.aggregate([", "{ $match: { <field>: <value> } }", {{12, 19}, {21, 28}}},
        {"db.orders.aggregate([{ ", "$match: { <field>: <value> }", {{10, 17}, {19, 26}}},
        {"db.orders.aggregate({ $limit: 1 }, ", "{ $match: { <field>: <value> } }", {{12, 19}, {21, 28}}},
    };
    for (const auto& c : cases) {
        auto r = at_end(c.text);
        const auto* m = find(r, "$match");
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->insert, c.insert) << c.text;
        EXPECT_EQ(m->tab_stops, c.stops) << c.text;
        EXPECT_TRUE(r.at_key) << c.text;
        EXPECT_FALSE(r.loading) << c.text;
        EXPECT_EQ(m->detail, "filter documents");
        EXPECT_EQ(m->syntax, "{ $match: { <field>: <value or condition>, … } }");
    }
    const std::string t = "db.orders.aggregate([{ $mat: {} }])";
    auto r = mql::complete::complete(t, t.find(":"), &cat, false);
    ASSERT_FALSE(r.suggestions.empty());
    EXPECT_EQ(r.suggestions[0].insert, "$match");
    EXPECT_TRUE(r.suggestions[0].tab_stops.empty());
    EXPECT_EQ(r.start, t.find("$mat"));
    EXPECT_EQ(r.end, t.find(":"));
}

TEST(MqlComplete, KeysByRole) {
    struct Case {
        std::string text;
        std::set<std::string> expected;
    } cases[] = {
        {"db.orders.find({ ",
         {"_id", "name", "age", "status", "address", "address.city", "items", "$and", "$or", "$nor", "$expr", "$text",
          "$jsonSchema", "$comment"}},
        {"db.orders.find({ age: { $", names(mql::guide::FIELD_QUERY_OPS)},
        {"db.orders.updateOne({}, { $", names(mql::guide::UPDATE_OPS)},
        {"db.orders.aggregate([{ $group: { ", {"_id", "count"}},
        {"db.orders.aggregate([{ $group: { _id: \"$a\", ", {"count"}},
        {"db.orders.aggregate([{ $group: { n: { $", names(mql::guide::ACCUMULATORS)},
        {"db.orders.aggregate([{ $lookup: { from: \"items\", ", {"localField", "foreignField", "as", "let", "pipeline"}},
        {"db.orders.updateOne({}, {}, { ", names(UPDATE_OPTIONS)},
        {"db.orders.insertOne({}, { ", {"_id", "name", "age", "status", "address", "address.city", "items"}},
        {"db.items.aggregate([{ $project: { x: { $da",
         {"$dateToString", "$dateFromString", "$dateTrunc", "$dateAdd", "$dateDiff", "$dayOfMonth", "$dayOfWeek"}},
    };
    for (const auto& c : cases) {
        auto r = at_end(c.text);
        EXPECT_EQ(label_set(r), c.expected) << c.text;
        EXPECT_TRUE(r.at_key) << c.text;
    }

    auto r = at_end("db.orders.find({ ");
    const auto* city = find(r, "address.city");
    ASSERT_TRUE(city);
    EXPECT_EQ(city->insert, R"("address.city")");
    EXPECT_EQ(city->detail, "string");
    EXPECT_EQ(r.suggestions.front().kind, complete::Kind::Column);  // fields before operators
    const auto* expr = find(r, "$expr");
    ASSERT_TRUE(expr);
    EXPECT_EQ(expr->insert, R"($expr: { $gt: ["$<field>", "$<field>"] })");

    auto g = at_end("db.orders.aggregate([{ $group: { ");
    EXPECT_EQ(find(g, "_id")->insert, R"(_id: "$<field>")");
    EXPECT_EQ(find(g, "_id")->tab_stops, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 14}}));
    EXPECT_EQ(find(g, "count")->insert, "count: { $sum: 1 }");

    auto keys = at_end("db.orders.aggregate([{ $lookup: { ");
    EXPECT_EQ(find(keys, "from")->insert, "from: ");
    EXPECT_EQ(find(keys, "from")->detail, "$lookup");
    const std::string colon = "db.orders.aggregate([{ $lookup: { fr: 1 } }])";
    EXPECT_EQ(mql::complete::complete(colon, colon.find("fr") + 2, &cat, false).suggestions.at(0).insert, "from");

    auto waiting = at_end("db.orders.find({ ", true, nullptr);
    EXPECT_TRUE(waiting.loading);
    EXPECT_TRUE(waiting.at_key);
    EXPECT_EQ(label_set(waiting), names(mql::guide::QUERY_OPS));
}

TEST(MqlComplete, ValuesAndStrings) {
    struct Case {
        std::string text;
        std::set<std::string> expected;
    } cases[] = {
        {"db.orders.find({ name: \"$", {"$_id", "$name", "$age", "$status", "$address", "$address.city", "$items"}},
        {"db.orders.aggregate([{ $lookup: { from: \"", {"orders", "items", "order items", "stats", "big_orders"}},
        {"db.orders.aggregate([{ $lookup: { from: \"items\", foreignField: \"", {"_id", "sku"}},
        {"db.orders.aggregate([{ $unwind: { path: \"", {"_id", "name", "age", "status", "address", "address.city", "items"}},
        {"db.orders.aggregate([{ $project: { x: { $convert: { input: \"$a\", to: \"",
         {"string", "int", "long", "double", "decimal", "bool", "date", "objectId", "object", "array", "null"}},
        {"db.orders.aggregate([{ $project: { x: { $dateTrunc: { date: \"$a\", unit: \"", {"year", "quarter", "month", "week", "day", "hour", "minute", "second", "millisecond"}},
        {"db.orders.aggregate([{ $project: { x: { $map: { input: \"$items\", as: \"it\", in: \"$$",
         {"$$ROOT", "$$CURRENT", "$$NOW", "$$REMOVE", "$$CLUSTER_TIME", "$$it"}},
        {"db.orders.find({ \"", {"_id", "name", "age", "status", "address", "address.city", "items"}},
        {"db.orders.find({ age: { \"$", names(mql::guide::FIELD_QUERY_OPS)},
        {"db.orders.distinct(\"", {"_id", "name", "age", "status", "address", "address.city", "items"}},
        {"db.orders.find({ name: \"jo", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(label_set(at_end(c.text, false)), c.expected) << c.text;

    const std::string t = R"(db.orders.find({ name: "$na" }))";
    auto r = mql::complete::complete(t, t.find("$na") + 3, &cat, false);
    ASSERT_EQ(labels(r), std::vector<std::string>{"$name"});
    EXPECT_EQ(r.suggestions[0].insert, "$name");
    EXPECT_EQ(r.start, t.find("$na"));
    EXPECT_EQ(r.end, t.find("$na") + 3);
    EXPECT_FALSE(r.at_key);

    auto quoted = at_end("db.orders.find({ \"$", false);
    EXPECT_EQ(find(quoted, "$eq"), nullptr);
    EXPECT_EQ(find(quoted, "$and")->insert, "$and");

    EXPECT_TRUE(at_end("db.orders.aggregate([{ $lookup: { from: \"", false, nullptr).loading);

    // "$…" outside a string: field references written as string literals.
    auto refs = at_end("db.orders.aggregate([{ $project: { x: $na", false);
    ASSERT_EQ(labels(refs), std::vector<std::string>{"$name"});
    EXPECT_EQ(refs.suggestions[0].insert, R"("$name")");
    auto values = at_end("db.orders.find({ _id: Obj", false);
    ASSERT_EQ(labels(values), std::vector<std::string>{"ObjectId"});
    EXPECT_FALSE(values.loading);
}

TEST(MqlComplete, NothingInCommentsRegexesOrAfterAClosedString) {
    struct Case {
        std::string text;
        std::size_t cursor;
    } cases[] = {
        {R"(db.orders.find({ name: "x" )", 26},
        {"// db.", 6},
        {"db.orders.find({ /* db. */ })", 23},
        {"db.orders.find({ name: /abc/ })", 25},
        {"db.orders.find({ a: 1x", 22},
    };
    for (const auto& c : cases) {
        auto r = mql::complete::complete(c.text, c.cursor, &cat, true);
        EXPECT_TRUE(r.suggestions.empty()) << c.text;
        EXPECT_FALSE(r.loading) << c.text;
    }
}

TEST(MqlOperators, FindOpByRole) {
    struct Case {
        std::string name;
        Role::Kind role;
        std::span<const Op> list;
    } cases[] = {
        {"$set", K::Update, mql::guide::UPDATE_OPS},
        {"$set", K::Stage, mql::guide::STAGES},
        {"$set", K::Query, mql::guide::STAGES},
        {"$sum", K::Group, mql::guide::ACCUMULATORS},
        {"$sum", K::Expression, mql::guide::EXPRESSION_OPS},
        {"$eq", K::Query, mql::guide::FIELD_QUERY_OPS},
        {"$and", K::FieldQuery, mql::guide::QUERY_OPS},
        {"$add", K::Accumulator, mql::guide::EXPRESSION_OPS},
        {"$count", K::Other, mql::guide::ACCUMULATORS},
        {"$lookup", K::Update, mql::guide::STAGES},
        {"$inc", K::Fields, mql::guide::UPDATE_OPS},
    };
    for (const auto& c : cases) {
        const Op* op = find_op(c.name, Role{c.role});
        ASSERT_TRUE(op) << c.name;
        EXPECT_TRUE(op >= c.list.data() && op < c.list.data() + c.list.size()) << c.name;
    }
    EXPECT_EQ(find_op("$eq", Role{K::Query})->summary, "equal to");
    EXPECT_EQ(find_op("$SUM", Role{K::Group}), nullptr);
    EXPECT_EQ(find_op("match", Role{K::Stage}), nullptr);
}

TEST(MqlOperators, OpSignature) {
    const Op& lookup = *find_op("$lookup", Role{K::Stage});
    auto s = op_signature(lookup, "as");
    EXPECT_TRUE(s.highlight);
    EXPECT_EQ(s.active, 3u);
    EXPECT_EQ(s.label, "$lookup");
    EXPECT_EQ(s.note, "join another collection");
    EXPECT_EQ(s.code, mql::guide::syntax(lookup));
    ASSERT_EQ(s.params.size(), 6u);
    EXPECT_EQ(s.params[0], (std::pair<std::string, std::string>{"from", "The collection to join, in this database."}));
    EXPECT_EQ(s.doc, lookup.description);
    EXPECT_FALSE(op_signature(lookup, "To").highlight);
    EXPECT_FALSE(op_signature(lookup, std::nullopt).highlight);
}

TEST(MqlOperators, SignatureBoxes) {
    struct Case {
        std::string text;
        std::optional<std::string> label;
        std::optional<std::size_t> active;  // none: nothing highlighted
    } cases[] = {
        {"db.c.aggregate([{ $lookup: { fr", "$lookup", 0},
        {"db.c.aggregate([{ $lookup: { \"loc", "$lookup", 1},
        {"db.c.aggregate([{ $lookup: { ", "$lookup", std::nullopt},
        {R"(db.c.aggregate([{ $project: { d: { $dateToString: { format: "%Y", date: )", "$dateToString", 1},
        {"db.c.aggregate([{ $group: { n: { $sum: ", "$sum", std::nullopt},
        {"db.c.find({ $expr: ", "$expr", std::nullopt},
        {"db.c.find({ age: { $gt: 3, ", "find(filter, projection)", 0},
        {"db.c.find(", "find(filter, projection)", 0},
        {"db.c.find({}, ", "find(filter, projection)", 1},
        {"db.c.find({}, {}, ", "find(filter, projection)", 1},
        {"db.c.aggregate([], ", "aggregate([pipeline], options)", 1},
        {"db.c.count(", "count()", std::nullopt},
        {"db.c.find().limit(", "limit()", std::nullopt},
        {"db.createCollection(", "createCollection(name, options)", 0},
        {"db.c.nope(", std::nullopt, std::nullopt},
        {"db.c.find( // x", std::nullopt, std::nullopt},
        {"db.c", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = signature(c.text, c.text.size());
        ASSERT_EQ(s.has_value(), c.label.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->label, *c.label) << c.text;
        EXPECT_EQ(s->highlight, c.active.has_value()) << c.text;
        if (c.active) {
            EXPECT_EQ(s->active, *c.active) << c.text;
        }
    }
    auto est = signature("db.c.estimatedDocumentCount(", 28);
    ASSERT_TRUE(est);
    EXPECT_EQ(est->label, "estimatedDocumentCount()");
    EXPECT_EQ(est->code, std::vector<std::string>{"estimatedDocumentCount()"});
    EXPECT_EQ(est->doc, "fast count from metadata");
    auto find_box = signature("db.c.find(", 10);
    EXPECT_EQ(find_box->params, (std::vector<std::pair<std::string, std::string>>{{"filter", ""}, {"projection", ""}}));
    EXPECT_TRUE(find_box->doc.empty());
}

TEST(MqlOperators, MethodParams) {
    struct Case {
        std::string help;
        std::optional<std::vector<std::string>> params;
    } cases[] = {
        {"keys, options", std::vector<std::string>{"keys", "options"}},
        {"filter, projection", std::vector<std::string>{"filter", "projection"}},
        {"[pipeline], options", std::vector<std::string>{"[pipeline]", "options"}},
        {"document", std::vector<std::string>{"document"}},
        {"名前, größe_2", std::vector<std::string>{"名前", "größe_2"}},
        {"", std::nullopt},
        {"fast count from metadata", std::nullopt},
        {"name or keys", std::nullopt},
        {"[]", std::nullopt},
        {"a,b", std::nullopt},
        {"a, ", std::nullopt},
        {"{field: 1}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(method_params(c.help), c.params) << c.help;
}

TEST(MqlComplete, PlainNames) {
    struct Case {
        std::string_view name;
        bool plain;
    } cases[] = {
        {"orders", true}, {"_x1", true}, {"$a", true}, {"größe", true}, {"", false},
        {"1a", false},    {"a b", false}, {"a.b", false}, {"a-b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
}

TEST(MqlComplete, EveryCursorPositionOfUnfinishedTextIsAnswered) {
    const std::string texts[] = {
        "db.orders.aggregate([{ $lookup: { from: \"items\", pipeline: [{ $facet: { a: [{ $match: { größe: \"$",
        "db.getSiblingDB(\"x\").getCollection('a b').find({ $or: [ { a: /x/ }, { b: `c\n", 
        "use shop\nshow \ndb.c.find({}) // done\n/* open\n db.",
        ")]}, db.c.find({ a: { $in: [1, 'x] } }).sort({ a: -1 }).",
        "db.c.aggregate({ $group: { _id: null, n: { $sum: 1 } } }, { $project: { n: 1 } }, { $replaceRoot: { newRoot: \"$",
    };
    for (const auto& t : texts)
        for (std::size_t c = 0; c <= t.size(); ++c) {
            auto r = mql::complete::complete(t, c, &cat, true);
            EXPECT_LE(r.start, r.end) << t << " @" << c;
            EXPECT_LE(r.end, t.size()) << t << " @" << c;
            (void)signature(t, c);
            (void)mql::complete::complete(t, c, nullptr, false);
        }
}
