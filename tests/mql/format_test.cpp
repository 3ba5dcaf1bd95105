#include "mql/format.h"
#include "mql/command.h"
#include "mql/parse.h"

#include <vector>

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
        {"[1,,]", "[1, ,]"},
        {"f(,)", "f(,)"},
        {"[1,, // c\n]", "[\n  1,\n  , // c\n]"},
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
        // A comment that starts the line of the next statement stays with it.
        {"db.a.find()\n/* c */ db.b.find()", "db.a.find()\n/* c */ db.b.find()"},
        {"db.a.find()\n/* c */ /* d */ db.b.find()\n/* e */\ndb.c.find()",
         "db.a.find()\n/* c */ /* d */ db.b.find() /* e */\ndb.c.find()"},
        {"db.a.find()\n/* c */ .count()", "db.a.find() /* c */.count()"},
        // A comma after a line comment starts the next line.
        {"db.c.insertMany([{a: 1} // first\n, {a: 2}])", "db.c.insertMany([\n  { a: 1 } // first\n  , { a: 2 }\n])"},
        {"[1 // one\n, // two\n2 // three\n]", "[\n  1 // one\n  , // two\n  2 // three\n]"},
        {"{ a: 1, // note\nb: 2 }", "{\n  a: 1, // note\n  b: 2\n}"},
        // A comment on a line of its own inside a bracket keeps the indent.
        {"[1,\n// two\n2]", "[\n  1,\n  // two\n  2\n]"},
        {"db.c.insertMany([{a: 1},\n// second\n{a: 2}])", "db.c.insertMany([\n  { a: 1 },\n  // second\n  { a: 2 }\n])"},
        {"find(a == b)", "find(a == b)"},
        // Two signs stay apart where joining them would make another token.
        {"db.c.find({ a: - -1 })", "db.c.find({ a: - -1 })"},
        {"db.c.find({ a: + +1 })", "db.c.find({ a: + +1 })"},
        {"[- -x, + -1, - +1, ! !a]", "[- -x, +-1, -+1, !!a]"},
        {"a - -1", "a - -1"},
        {"1 .toString()", "1 .toString()"},
        {"a ? .5 : 1", "a ? .5: 1"},
        {"... . ..P", "..... .P"},
        {"a . . .b", "a.. .b"},
        // The rest of the line after use is one name.
        {"use my-db", "use my-db"},
        {"use  2024sales ;db.c.find()", "use 2024sales;\ndb.c.find()"},
        {"use my-db // shop\nx", "use my-db // shop\nx"},
        // A line that starts with an operator that can't start a statement continues.
        {"a\n* 2", "a * 2"},
        {"db.c.count()\n  / 2", "db.c.count() / 2"},
        {"x\n-1", "x\n-1"},
        {"db.c.find({aaaaaaaaaaaaaaaaaaaa: 1}) // the long filter is kept on its line\n.sort({b: 1})",
         "db.c.find({\n  aaaaaaaaaaaaaaaaaaaa: 1\n}) // the long filter is kept on its line\n.sort({ b: 1 })"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(fmt(c.in), c.want) << c.in;
        EXPECT_EQ(mql::format::kept_tokens(c.want), mql::format::kept_tokens(c.in)) << c.in;
    }
}

TEST(Format, Errors) {
    EXPECT_EQ(fmt("find({a: 1)"), "ERR Unmatched ): nothing was formatted");
    EXPECT_EQ(fmt("find({a: 1}"), "ERR Unclosed (: nothing was formatted");
    EXPECT_EQ(fmt("x]"), "ERR Unmatched ]: nothing was formatted");
    EXPECT_EQ(fmt("[{"), "ERR Unclosed {: nothing was formatted");
    // An open string or comment would swallow the lines joined to it.
    EXPECT_EQ(fmt("db.c.insertOne({\n  a: \"x,\n  b: 1\n})"), "ERR Unclosed \": nothing was formatted");
    EXPECT_EQ(fmt("a('x\\'\n)"), "ERR Unclosed ': nothing was formatted");
    EXPECT_EQ(fmt("x = `a"), "ERR Unclosed `: nothing was formatted");
    EXPECT_EQ(fmt("f(1) /* note"), "ERR Unclosed /*: nothing was formatted");
    EXPECT_EQ(fmt("f(1) /*/"), "ERR Unclosed /*: nothing was formatted");
    EXPECT_EQ(fmt("/\n@/\n"), "ERR Unclosed /: nothing was formatted");
    EXPECT_EQ(fmt("find(/a\n, /)"), "ERR Unclosed /: nothing was formatted");
    EXPECT_EQ(fmt("x = /["), "ERR Unclosed /: nothing was formatted");
    EXPECT_EQ(fmt("a /\n b / c"), "a / b / c");
}

// Only white space changes, and trailing commas go: the formatted text lexes
// to the same tokens as the input, and formatting it again changes nothing.
TEST(Format, KeepsTheTokens) {
    std::vector<std::string> corpus = {
        "db.c.find({a:1})",
        "x = -1; a - 1; f() - 1; [-1, +2]; !ok",
        "a?.b...c",
        "[1,,2]",
        "[1, 2,]",
        "db.c.find()\n.sort({a: 1})",
        "a();  // after   \nb()",
        "{ a: 1, // note\nb: 2 }",
        "db.c.find({ a: - -1 })",
        "db.c.find({ a: + +1, b: - - - 2, c: ! ! !d, e: - + - 1 })",
        "1 .toString(); 1. .x; .5 .y; a . . . b; ... . ..P",
        "a / /re/; a / /[/]/g; x = /a/ / 2",
        "use my-db\nuse 2024sales\nshow dbs",
        "a = b == c != d === e !== f <= g >= h && i || j ?? k => l ++ m -- n",
        "db.orders.find({status: 'shipped', total: {$gt: 100}}).sort({createdAt: -1, customerName: 1}).limit(10)",
        "db.c.insertMany([{a: 1, b: [1, 2, 3], c: {d: {e: 'fffffffffffffffffffffffffffffffffffff'}}}, {x: 2}],)",
        "db.c.aggregate([\n  { $match: { a: { $in: [1, 2, 3,] } } }, // first\n  { $group: { _id: '$a', n: { $sum: 1 } } }\n])",
        "a\n* 2\nb\n- 1\nc\n/ 3",
        "f(a, /* c */ b)\n\n\ng( - 1 , + 2 )",
        "x = 'it\\'s'; y = \"a\\\"b\"; z = `multi\nline`",
        "[1, // one\n]; [1,\n// alone\n]; f(1,\n); g(1, /* c */); h(,); i(x,,); [1,,,]",
        "db.c.insertMany([{a: 1} // first\n, {a: 2} // second\n,, // third\n{a: 3}\n\n, {a: 4}])",
        "db.a.find()\n/* c */ db.b.find()\n\n/* d */ /* e */ db.c.find() /* f */\n.count()",
    };
    // A line ended by a carriage return, U+2028 or U+2029 stays a line of
    // its own: joined, the next statement would be another one's argument or
    // part of a comment.
    for (std::string in : {"db.c.find() // x\rdb.c.drop()", "db.c.find()\u2028db.c.drop()", "a() // x\u2029b()"}) {
        auto once = format(in);
        ASSERT_TRUE(once) << in << ": " << once.error();
        EXPECT_EQ(mql::parse::statement_ranges(*once).size(), 2u) << *once;
    }
    for (const auto& in : corpus) {
        auto once = format(in);
        ASSERT_TRUE(once) << in << ": " << once.error();
        EXPECT_EQ(mql::format::kept_tokens(*once), mql::format::kept_tokens(in)) << in << "\n=>\n" << *once;
        EXPECT_EQ(fmt(*once), *once) << in;
    }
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

namespace {

// What the console's reader makes of a text: each command's target and
// chain, and the tokens of each argument; or its refusal.
std::string reading(std::string_view text) {
    auto cmds = mql::command::commands(text);
    if (!cmds) return "ERR " + cmds.error().message;
    auto tokens = [&](const mql::parse::Expr& e) {
        std::string out;
        for (auto& [kind, t] : mql::format::kept_tokens(text.substr(e.start, e.end - e.start))) out += t + " ";
        return out;
    };
    auto args = [&](const std::vector<mql::parse::Expr>& list) {
        std::string out = "(";
        for (const auto& a : list) out += tokens(a) + ", ";
        return out + ")";
    };
    std::string out;
    for (const auto& c : *cmds) {
        out += mql::command::describe(c) + " on " + c.database.value_or("-");
        if (auto* col = std::get_if<mql::command::Collection>(&c.target)) {
            out += args(col->args);
            for (const auto& [name, more] : col->chain) out += "." + name + args(more);
        } else if (auto* db = std::get_if<mql::command::Db>(&c.target)) {
            out += args(db->args);
        } else if (auto* v = std::get_if<mql::command::Value>(&c.target)) {
            out += tokens(v->expr);
        }
        out += ";\n";
    }
    return out;
}

}  // namespace

// A formatted copy reads as the original: the same commands with the same
// arguments, or the same refusal. A carriage return (U+2028, U+2029) before
// a call or an index doesn't end the statement, so the formatter keeps the
// call in it.
TEST(Format, ReadsAsTheOriginal) {
    const std::string cases[] = {
        "db.c.drop\r()",
        "db.c.find\r({})",
        "db.c.updateOne\r({a: 1}, {$set: {b: 2}})",
        "db.c.find()\r[0]",
        "db.c.find\xE2\x80\xA8({a: 1})",
        "db.c.find\r\r({a: 1}).sort\r({a: 1})",
        "db.c.drop // gone\r()",
        "db.c.drop /* c */\r()",
        "db.c.drop\n()",
        "db.c.find()\n[0]",
        "db.c.find({a: 1})\r\ndb.c.drop()",
        "db.c.find({a: 1}) // x\rdb.c.drop()",
        "db.c.insertOne({a: 1})\rdb.c.find()\r.limit(1)",
    };
    for (const std::string& in : cases) {
        SCOPED_TRACE(in);
        auto once = format(in);
        ASSERT_TRUE(once) << once.error();
        EXPECT_EQ(reading(*once), reading(in)) << *once;
        EXPECT_EQ(fmt(*once), *once);
    }
}
