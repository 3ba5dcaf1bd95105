// Field inference through aggregation stages, stage by stage.
#include <gtest/gtest.h>

#include "complete.h"
#include "mql/pipeline.h"
#include "mql/value.h"

using mql::pipeline::Fields;
using mql::pipeline::fields_after;

namespace {

// Checks which fields, with which type labels, are known after a pipeline has run over a given set
// of input fields. The helper stages turns pipeline text into the list of stage documents that
// fields_after takes, together with the input fields and an optional catalog. A large table covers
// stages that need no catalog, and a separate test covers the joins that read columns from one.
// The last test calls the helpers set, under and names directly.
std::vector<mql::bson::Doc> stages(std::string_view text) {
    auto v = mql::value::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    std::vector<mql::bson::Doc> out;
    // A parse failure has already been recorded above; returning an empty list keeps the failed
    // result from being dereferenced.
    if (!v) return out;
    // The top-level array is walked like a document, whose keys are the element positions and are
    // ignored here.
    v->doc().each([&](std::string_view, const bson_value_t& e) { out.push_back(mql::bson::doc_of(e)); });
    return out;
}

const Fields people{{"_id", "objectId"}, {"name", "string"}, {"age", "int"}};
// Nested fields are entries of their own under dotted paths beside their parent, so a stage that
// drops or replaces address must also take address.city and address.zip with it.
const Fields addressed{{"_id", "objectId"}, {"address", "object"}, {"address.city", "string"}, {"address.zip", "string"}, {"tags", "array"}};

// One table, items, with two columns. The join tests expect these columns again under the name of
// the joined array, such as lines.sku.
complete::Catalog items_catalog() {
    complete::Catalog c;
    c.tables.push_back({"", "items", {{"_id", "objectId"}, {"sku", "string"}}, 'r'});
    return c;
}

}  // namespace

// The labels tell where a field comes from: a field passed through keeps its input type, a
// computed one reads "from" and the stage, and grouping stages label _id as a group key or bucket.
// Malformed arguments differ by stage: $project: 3 and $count: 1 leave the fields as they were,
// while $group: 1 and $facet: 2 leave none.
TEST(Pipeline, FieldsAfterEveryStage) {
    struct Case {
        // For $project, a kept field makes it an inclusion, and _id then stays unless it is set to
        // 0. With { address: 1.0, n: 0 } the inclusion wins and n counts as a computed field,
        // while { name: false, _id: 0 } only removes and leaves age.
        std::string_view pipeline;
        Fields input;
        // Replacing the root by "$address" strips the prefix, so address.city becomes city; a
        // computed root such as $mergeObjects cannot be resolved and leaves the input fields.
        // $bucket without an output gets a count field, whereas $bucketAuto with its own output
        // gets only what that lists.
        Fields expected;
    } cases[] = {
        {"[]", people, people},
        {"[{ $project: { name: 1 } }]", people, {{"_id", "objectId"}, {"name", "string"}}},
        {"[{ $project: { name: 0 } }]", people, {{"_id", "objectId"}, {"age", "int"}}},
        {"[{ $project: { name: false, _id: 0 } }]", people, {{"age", "int"}}},
        {R"([{ $project: { _id: 0, full: { $concat: ["$a", "$b"] } } }])", people, {{"full", "from $project"}}},
        {"[{ $project: { nick: 1 } }]", people, {{"_id", "objectId"}, {"nick", ""}}},
        {"[{ $project: { address: 1.0, n: 0 } }]", addressed,
         {{"_id", "objectId"}, {"address", "object"}, {"address.city", "string"}, {"address.zip", "string"}, {"n", "from $project"}}},
        {"[{ $project: 3 }]", people, people},
        {R"([{ $group: { _id: "$city", total: { $sum: "$amount" } } }])", people, {{"_id", "group key"}, {"total", "from $group"}}},
        {"[{ $group: 1 }]", people, {}},
        {R"([{ $addFields: { name: { $toUpper: "$name" } } }])", people,
         {{"_id", "objectId"}, {"age", "int"}, {"name", "from $addFields"}}},
        {R"([{ $set: { address: "x" } }])", addressed, {{"_id", "objectId"}, {"tags", "array"}, {"address", "from $set"}}},
        {R"([{ $setWindowFields: { output: { run: { $sum: 1 } } } }])", people,
         {{"_id", "objectId"}, {"name", "string"}, {"age", "int"}, {"run", "from $setWindowFields"}}},
        {R"([{ $fill: { output: { age: { value: 0 } } } }])", people, {{"_id", "objectId"}, {"name", "string"}, {"age", "from $fill"}}},
        {R"([{ $unset: ["address.city", "tags"] }])", addressed, {{"_id", "objectId"}, {"address", "object"}, {"address.zip", "string"}}},
        {R"([{ $unset: "address" }])", addressed, {{"_id", "objectId"}, {"tags", "array"}}},
        {R"([{ $bucket: { groupBy: "$price", boundaries: [0, 100] } }])", people, {{"_id", "bucket"}, {"count", "from $bucket"}}},
        {R"([{ $bucketAuto: { groupBy: "$price", buckets: 4, output: { avg: { $avg: "$p" } } } }])", people,
         {{"_id", "bucket"}, {"avg", "from $bucketAuto"}}},
        {R"([{ $count: "n" }])", people, {{"n", "from $count"}}},
        {"[{ $count: 1 }]", people, people},
        {R"([{ $sortByCount: "$tag" }])", people, {{"_id", "group key"}, {"count", "from $sortByCount"}}},
        {R"([{ $facet: { a: [], b: [] } }])", people, {{"a", "array, from $facet"}, {"b", "array, from $facet"}}},
        {"[{ $facet: 2 }]", people, {}},
        {R"([{ $unwind: { path: "$tags", includeArrayIndex: "i" } }])", people,
         {{"_id", "objectId"}, {"name", "string"}, {"age", "int"}, {"i", "from $unwind"}}},
        {R"([{ $unwind: "$tags" }])", addressed, addressed},
        {R"([{ $geoNear: { near: {}, distanceField: "d" } }])", people,
         {{"_id", "objectId"}, {"name", "string"}, {"age", "int"}, {"d", "from $geoNear"}}},
        {R"([{ $replaceRoot: { newRoot: "$address" } }])", addressed, {{"city", "string"}, {"zip", "string"}}},
        {R"([{ $replaceRoot: { newRoot: { a: 1, b: "$x" } } }])", people, {{"a", "from $replaceRoot"}, {"b", "from $replaceRoot"}}},
        {R"([{ $replaceRoot: { newRoot: { $mergeObjects: ["$a"] } } }])", people, people},
        {R"([{ $replaceRoot: {} }])", people, people},
        {R"([{ $replaceWith: "$$ROOT" }])", people, people},
        {R"([{ $replaceWith: "$address" }])", addressed, {{"city", "string"}, {"zip", "string"}}},
        {"[{ $match: { a: 1 } }, { $sort: { a: 1 } }, {}, { $limit: 3 }, { $nope: 1 }]", people, people},
        {R"([{ $group: { _id: "$name", n: { $sum: 1 } } }, { $project: { n: 1 } }])", people,
         {{"_id", "group key"}, {"n", "from $group"}}},
    };
    // Each stage works on the result of the one before: after $group, { $project: { n: 1 } } still
    // shows _id as the group key and n as coming from $group.
    for (const auto& c : cases) EXPECT_EQ(fields_after(stages(c.pipeline), c.input, nullptr), c.expected) << c.pipeline;
}

TEST(Pipeline, LookupAddsTheSourceColumnsFromTheCatalog) {
    const auto cat = items_catalog();
    const auto lookup = stages(R"([{ $lookup: { from: "items", localField: "itemId", foreignField: "_id", as: "lines" } }])");
    EXPECT_EQ(fields_after(lookup, people, &cat),
              (Fields{{"_id", "objectId"}, {"name", "string"}, {"age", "int"}, {"lines", "array, from $lookup"},
                      {"lines._id", "objectId"}, {"lines.sku", "string"}}));
    // Without a catalog the array field is still added; only the columns below it are missing.
    EXPECT_EQ(fields_after(lookup, people, nullptr),
              (Fields{{"_id", "objectId"}, {"name", "string"}, {"age", "int"}, {"lines", "array, from $lookup"}}));
    // The target is an existing field here, so the string name must give way to the array and its
    // columns rather than stay beside them.
    const auto graph = stages(R"([{ $graphLookup: { from: "items", as: "name" } }])");
    EXPECT_EQ(fields_after(graph, people, &cat),
              (Fields{{"_id", "objectId"}, {"age", "int"}, {"name", "array, from $graphLookup"}, {"name._id", "objectId"},
                      {"name.sku", "string"}}));
    // With no "as" there is no field to add, even though the source table is known.
    EXPECT_EQ(fields_after(stages(R"([{ $lookup: { from: "items" } }])"), people, &cat), people);
}

TEST(Pipeline, SetUnderNames) {
    Fields f = addressed;
    // Setting a field removes the old entry and everything below it, then adds the new one: three
    // address entries become one.
    mql::pipeline::set(f, "address", "string");
    EXPECT_EQ(f, (Fields{{"_id", "objectId"}, {"tags", "array"}, {"address", "string"}}));
    EXPECT_EQ(mql::pipeline::under(addressed, "address"), (Fields{{"city", "string"}, {"zip", "string"}}));
    // A shared beginning is not enough: "addr" must not match "address", as only whole path
    // segments count.
    EXPECT_TRUE(mql::pipeline::under(addressed, "addr").empty());
    auto arr = mql::value::parse(R"(["a", 1, "b.c", null])");
    ASSERT_TRUE(arr);
    // Only the strings are kept, so 1 and null are dropped, and a dotted name stays in one piece.
    EXPECT_EQ(mql::pipeline::names(arr->raw()), (std::vector<std::string>{"a", "b.c"}));
}
