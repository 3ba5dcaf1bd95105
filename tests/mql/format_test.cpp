#include "mql/format.h"

#include <gtest/gtest.h>

using mql::format::format;

namespace {

std::string fmt(std::string_view in) {
    auto r = format(in);
    return r ? *r : "ERR " + r.error();
}

TEST(Format, Layouts) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"db.c.find({a:1})", "db.c.find({ a: 1 })"},
        {"db.c.find( { a : [1,2] , b:{} } )", "db.c.find({ a: [1, 2], b: {} })"},
        {"f(a,b)", "f(a, b)"},
        {"x = -1; a - 1; f() - 1; [-1, +2]; !ok", "x = -1;\na - 1;\nf() - 1;\n[-1, +2];\n!ok"},
        {"a?.b...c", "a?.b ...c"},
        {"new Date(1)", "new Date(1)"},
        {"[1,,2]", "[1, , 2]"},
        {"[1, 2,]", "[1, 2]"},
        {"db.c.find()\ndb.d.find()", "db.c.find()\ndb.d.find()"},
        {"a()\n\nb()", "a()\n\nb()"},
        {"a()\n\n\n\nb()", "a()\n\nb()"},
        {"db.c.find()\n.sort({a: 1})", "db.c.find().sort({ a: 1 })"},
        {"db.c.find() // note\ndb.d.find()", "db.c.find() // note\ndb.d.find()"},
        {"a();  // after   \nb()", "a(); // after\nb()"},
        {"a()\n// alone\nb()", "a() // alone\nb()"},
        {"x\n", "x\n"},
        {"x\n\n\n", "x\n"},
        {"", ""},
        {"\n", ""},
        {"1 +\n2", "1 + 2"},
        {"a ==\nb", "a == b"},
        {"/* c */ x", "/* c */ x"},
        {"{ a: 1, // note\nb: 2 }", "{\n  a: 1, // note\n  b: 2\n}"},
        {"find(a == b)", "find(a == b)"},
    };
    for (auto& c : cases) EXPECT_EQ(fmt(c.in), c.want) << c.in;
}

TEST(Format, Errors) {
    EXPECT_EQ(fmt("find({a: 1)"), "ERR Unmatched ): nothing was formatted");
    EXPECT_EQ(fmt("find({a: 1}"), "ERR Unclosed (: nothing was formatted");
    EXPECT_EQ(fmt("x]"), "ERR Unmatched ]: nothing was formatted");
    EXPECT_EQ(fmt("[{"), "ERR Unclosed {: nothing was formatted");
}

TEST(Format, LongChainBreaksBeforeLaterCalls) {
    std::string in =
        "db.orders.find({status: 'shipped', total: {$gt: 100}}).sort({createdAt: -1, customerName: 1}).limit(10)";
    EXPECT_EQ(fmt(in),
              "db.orders.find({ status: 'shipped', total: { $gt: 100 } })"
              "\n  .sort({ createdAt: -1, customerName: 1 })"
              "\n  .limit(10)");
}

TEST(Format, TwoCallsBreakArgumentsInstead) {
    std::string in = "db.orders.find({status: 'shipped', total: {$gt: 100}, customer: 'someone with a long name'}).limit(10)";
    EXPECT_EQ(fmt(in),
              "db.orders.find({\n"
              "  status: 'shipped',\n"
              "  total: { $gt: 100 },\n"
              "  customer: 'someone with a long name'\n"
              "}).limit(10)");
}

TEST(Format, LongFindHugsItsObject) {
    std::string in =
        "db.collection.find({firstField: 'aaaaaaaaaaaaaaa', secondField: 'bbbbbbbbbbbbbbbbbbbb', third: 3})";
    EXPECT_EQ(fmt(in),
              "db.collection.find({\n"
              "  firstField: 'aaaaaaaaaaaaaaa',\n"
              "  secondField: 'bbbbbbbbbbbbbbbbbbbb',\n"
              "  third: 3\n"
              "})");
}

TEST(Format, FormattingIsStable) {
    for (std::string in : {"db.orders.find({status: 'shipped', total: {$gt: 100}}).sort({createdAt: -1, customerName: 1}).limit(10)",
                           "db.c.insertMany([{a: 1, b: [1, 2, 3], c: {d: {e: 'fffffffffffffffffffffffffffffffffffff'}}}, {x: 2}])",
                           "{ a: 1, // note\nb: 2 }\nx()"}) {
        auto once = format(in);
        ASSERT_TRUE(once);
        EXPECT_EQ(fmt(*once), *once) << in;
    }
}

}  // namespace

namespace {

TEST(Format, DeepNestingIsRefused) {
    EXPECT_EQ(fmt(std::string(100000, '(') + std::string(100000, ')')), "ERR Nested too deeply: nothing was formatted");
    EXPECT_TRUE(format(std::string(300, '[') + std::string(300, ']')));
}

}  // namespace
