#include "mql/parse.h"

#include <gtest/gtest.h>

using namespace mql::parse;

namespace {

// Compact S-expression of a tree, for table-driven expectations.
std::string show(const Expr& e) {
    struct V {
        std::string operator()(const Ident& x) { return x.name; }
        std::string operator()(const Str& x) { return "'" + x.value + "'"; }
        std::string operator()(const Number& x) { return "#" + x.text; }
        std::string operator()(const Bool& x) { return x.value ? "true" : "false"; }
        std::string operator()(const Null&) { return "null"; }
        std::string operator()(const Undefined&) { return "undefined"; }
        std::string operator()(const Regex& x) { return "/" + x.pattern + "/" + x.flags; }
        std::string operator()(const Object& x) {
            std::string s = "{";
            for (auto& en : x.entries) s += (s.size() > 1 ? " " : "") + en.key + ":" + show(en.value);
            return s + "}";
        }
        std::string operator()(const Array& x) { return "[" + list(x.items) + "]"; }
        std::string operator()(const Member& x) { return "(. " + show(*x.object) + " " + x.name + ")"; }
        std::string operator()(const Index& x) { return "(idx " + show(*x.object) + " " + show(*x.index) + ")"; }
        std::string operator()(const Call& x) { return "(call " + show(*x.callee) + (x.args.empty() ? "" : " ") + list(x.args) + ")"; }
        std::string operator()(const New& x) { return "(new " + show(*x.callee) + (x.args.empty() ? "" : " ") + list(x.args) + ")"; }
        std::string operator()(const Unary& x) { return std::string("(") + x.op + " " + show(*x.operand) + ")"; }
        std::string operator()(const Binary& x) { return std::string("(") + x.op + " " + show(*x.left) + " " + show(*x.right) + ")"; }
        std::string list(const std::vector<Expr>& v) {
            std::string s;
            for (auto& i : v) s += (s.empty() ? "" : " ") + show(i);
            return s;
        }
    };
    return std::visit(V{}, e.node);
}

// All statements of a script the way the command reader drives the parser.
std::string parse_all(std::string_view src) {
    Parser p(src);
    std::string out;
    while (!p.done()) {
        auto e = p.expr();
        if (!e) return "ERR " + e.error().message + " @" + std::to_string(e.error().start) + "-" + std::to_string(e.error().end);
        if (auto s = p.end_statement(); !s) return "ERR " + s.error().message + " @" + std::to_string(s.error().start);
        if (!out.empty()) out += " ; ";
        out += show(*e);
    }
    return out;
}

TEST(Parse, Trees) {
    struct Case {
        std::string src, want;
    } cases[] = {
        {"db.c.find({a: 1}).limit(5)", "(call (. (call (. (. db c) find) {a:#1}) limit) #5)"},
        {"db.c\n  .find()", "(call (. (. db c) find))"},
        {"db.c.find()\n(1)", "(call (. (. db c) find)) ; #1"},
        {"a\n[1]", "a ; [#1]"},
        {"1 - 2 - 3", "(- (- #1 #2) #3)"},
        {"1 + 2 * 3", "(+ #1 (* #2 #3))"},
        {"-x.y", "(- (. x y))"},
        {"!-+1", "(! (- (+ #1)))"},
        {"new Date('2024-01-01')", "(new Date '2024-01-01')"},
        {"new Date", "(new Date)"},
        {"new bson.ObjectId\n()", "(new (. bson ObjectId))"},
        {"db.c.drop\r()", "(call (. (. db c) drop))"},
        {"db.c.drop\u2028()", "(call (. (. db c) drop))"},
        {"db.c.drop\n()", "ERR Unexpected ) @11-12"},
        {"{'a b': 1, 2: /x/i, 1.50: true,}", "{a b:#1 2:/x/i 1.50:true}"},
        {"[1, 'x', null, undefined, false]", "[#1 'x' null undefined false]"},
        {"a?.b", "(. a b)"},
        {"x; y", "x ; y"},
        {"x\ny", "x ; y"},
        {"f(1,)", "(call f #1)"},
        {"db['orders'].find()", "(call (. (idx db 'orders') find))"},
        {"(1 + 2) * 3", "(* (+ #1 #2) #3)"},
        {"`multi\nline`", "'multi\nline'"},
        {";x", "ERR Unexpected ; @0-1"},
        {"{a: 1", "ERR Expected a , or } to close the object but the text ended @5-5"},
        {"{a: 1,", "ERR This { isn't closed @6-6"},
        {"{a 1}", "ERR Expected a : after “a” but found 1 @3-4"},
        {"find(a == b)", "ERR Expected a , or ) to close the arguments but found == @7-9"},
        {"x y", "ERR Expected the statement to end (with ; or a new line) before y @2"},
        {"[1,,2]", "ERR Unexpected , @3-4"},
        {"{...a}", "ERR Spreading (...) isn't supported @1-4"},
        {"{[k]: 1}", "ERR Computed keys ([…]) aren't supported @1-2"},
        {"{,}", "ERR Expected a field name but found , @1-2"},
        {"{a}", "ERR Expected a : after “a” but found } @2-3"},
        {"'abc", "ERR This string isn't closed @0-4"},
        {"`a${b}`", "ERR Template strings with ${…} aren't supported @0-7"},
        {"a.", "ERR Expected a name after . @2-2"},
        {"a.(", "ERR Expected a name after . @2-3"},
        {"a.1", "ERR Expected the statement to end (with ; or a new line) before .1 @1"},
        {"f(1", "ERR Expected a , or ) to close the arguments but the text ended @3-3"},
        {"(1", "ERR Expected ) but the text ended @2-2"},
        {"a[1", "ERR Expected ] but the text ended @3-3"},
        {"x => 1", "ERR Expected the statement to end (with ; or a new line) before => @2"},
        {"1 +  // c\n", "ERR Expected a value but the text ended @3-3"},
    };
    for (auto& c : cases) EXPECT_EQ(parse_all(c.src), c.want) << c.src;
}

TEST(Parse, Spans) {
    std::string src = "db.c.find({a: 1})";
    Parser p(src);
    auto e = p.expr();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->start, 0u);
    EXPECT_EQ(e->end, src.size());
    auto* call = e->as<Call>();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args[0].start, 10u);
    EXPECT_EQ(call->args[0].end, 16u);
    auto paren = parse_value(" (1) ");
    ASSERT_TRUE(paren);
    EXPECT_EQ(paren->start, 1u);
    EXPECT_EQ(paren->end, 4u);
}

TEST(Parse, CopiesAreDeep) {
    auto e = parse_value("f({a: [1, 2]})");
    ASSERT_TRUE(e);
    Expr copy = *e;
    e.value() = Expr{Null{}, 0, 0};
    EXPECT_EQ(show(copy), "(call f {a:[#1 #2]})");
}

TEST(Parse, ParseValue) {
    struct Case {
        std::string src, want;
        std::size_t at;
    } cases[] = {
        {"", "There's no value", 0},
        {"  // only\n", "There's no value", 10},
        {"1 2", "Expected the value to end here", 2},
        {"{a: 1};", "Expected the value to end here", 6},
        {"1 + 2 * 3", "", 0},
        {"1 - 2 - 3", "", 0},
    };
    for (auto& c : cases) {
        auto r = parse_value(c.src);
        if (c.want.empty()) {
            EXPECT_TRUE(r) << c.src;
        } else {
            ASSERT_FALSE(r) << c.src;
            EXPECT_EQ(r.error().message, c.want);
            EXPECT_EQ(r.error().start, c.at) << c.src;
        }
    }
    auto sum = parse_value("1 + 2 * 3");
    EXPECT_EQ(sum->as<Binary>()->op, '+');
    EXPECT_EQ(sum->as<Binary>()->right->as<Binary>()->op, '*');
    auto diff = parse_value("1 - 2 - 3");
    EXPECT_EQ(diff->as<Binary>()->left->as<Binary>()->op, '-');
}

TEST(Parse, Located) {
    struct Case {
        std::string text;
        std::size_t start;
        std::string want;
    } cases[] = {
        {"", 0, "m (line 1, column 1)"},
        {"abc", 99, "m (line 1, column 4)"},
        {"x\nüé z", 5, "m (line 2, column 3)"},
        {"a\n\nb", 3, "m (line 3, column 1)"},
    };
    for (auto& c : cases) EXPECT_EQ((ParseError{"m", c.start, c.start}.located(c.text)), c.want);
    auto r = parse_value("");
    EXPECT_EQ(Parser("").expr().error().located(""), "Expected a value but the text ended (line 1, column 1)");
    (void)r;
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

std::vector<std::string> stmt_texts(std::string_view src) {
    std::vector<std::string> out;
    for (auto [s, e] : statement_ranges(src)) out.emplace_back(src.substr(s, e - s));
    return out;
}

TEST(StatementRanges, Table) {
    using V = std::vector<std::string>;
    struct Case {
        std::string src;
        V want;
    } cases[] = {
        {"db.a.find()\ndb.b.find()", {"db.a.find()", "db.b.find()"}},
        {"db.a.find(); db.b.find();", {"db.a.find()", "db.b.find()"}},
        {"db.a.find()\n  .sort({a: 1})", {"db.a.find()\n  .sort({a: 1})"}},
        {"f(1\n, 2)", {"f(1\n, 2)"}},
        {"db.c.find({a\n: 1})", {"db.c.find({a\n: 1})"}},
        {"db.c.insertOne({\n  a: 1\n})", {"db.c.insertOne({\n  a: 1\n})"}},
        {"1 +\n2", {"1 +\n2"}},
        {"x\n-1", {"x", "-1"}},
        {"[1]\n[2]", {"[1]", "[2]"}},
        {"f()\n(1)", {"f()", "(1)"}},
        {"a() // note\nb()", {"a()", "b()"}},
        {"a() /* x\n y */ b()", {"a()", "b()"}},
        {"a() /* x */ b()", {"a() /* x */ b()"}},
        {"  // lead\n /* c */ x", {"x"}},
        {";;;", {}},
        {"", {}},
        {"// c\n/* d */", {}},
        {"a;;b", {"a", "b"}},
        {"db.c.find({\nx()\ny()", {"db.c.find({\nx()\ny()"}},
        {")\na\nb", {")", "a", "b"}},
        {"`a\nb` c", {"`a\nb` c"}},
        {"show dbs\nuse x", {"show dbs", "use x"}},
        {"a.\nb", {"a.\nb"}},
        {"a;\n;b", {"a", "b"}},
        {"a\n* 2", {"a\n* 2"}},
        {"db.c.count()\n/ 2", {"db.c.count()\n/ 2"}},
        {"a\n% 2\nb", {"a\n% 2", "b"}},
        {"db.a.findOne()\n?.name\nb", {"db.a.findOne()\n?.name", "b"}},
        // Every JavaScript line terminator ends a line, a comment's too.
        {"db.c.find() // x\rdb.c.drop()", {"db.c.find()", "db.c.drop()"}},
        {"db.c.find() // x\u2028db.c.drop()", {"db.c.find()", "db.c.drop()"}},
        {"a()\u2029b()", {"a()", "b()"}},
        {"a()\r\nb()", {"a()", "b()"}},
        {"a()\rb()", {"a()", "b()"}},
        // Only a line feed keeps "(" and "[" from calling and indexing.
        {"db.c.drop\r()", {"db.c.drop\r()"}},
        {"a\r[1]\nb", {"a\r[1]", "b"}},
        {"db.c.drop\r\n()", {"db.c.drop", "()"}},
    };
    for (auto& c : cases) EXPECT_EQ(stmt_texts(c.src), c.want) << c.src;
}

// The parser ends statements where the statement ranges do: a line that
// starts with "*", "/" or "%" continues, one that starts with "+" or "-"
// outside brackets is a signed value of its own.
TEST(StatementRanges, AgreeWithTheParser) {
    struct Case {
        std::string src, trees;
    } cases[] = {
        {"a\n* 2", "(* a #2)"},
        {"a\n/ 2", "(/ a #2)"},
        {"a\n% 2\nb", "(% a #2) ; b"},
        {"a\n?.b\nc", "(. a b) ; c"},
        {"x\n-1", "x ; (- #1)"},
        {"x\n+ 1", "x ; (+ #1)"},
        {"1 +\n2", "(+ #1 #2)"},
        {"f(1\n- 2)", "(call f (- #1 #2))"},
        {"[1\n+ 2]", "[(+ #1 #2)]"},
        {"{a: 1\n- 2}", "{a:(- #1 #2)}"},
        {"(1\n- 2)", "(- #1 #2)"},
        {"a[1\n- 2]", "(idx a (- #1 #2))"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(parse_all(c.src), c.trees) << c.src;
        std::size_t statements = 1;
        for (std::size_t k = 0; k + 2 < c.trees.size(); ++k) statements += c.trees.compare(k, 3, " ; ") == 0;
        EXPECT_EQ(statement_ranges(c.src).size(), statements) << c.src;
    }
    // One value read on its own has no statements to end.
    auto v = parse_value("x\n- 1");
    ASSERT_TRUE(v);
    EXPECT_EQ(show(*v), "(- x #1)");
}

TEST(StatementRanges, StrayCloserKeepsSplitting) {
    // The depth goes below zero after ")" and lines still split.
    EXPECT_EQ(stmt_texts(")\nx\ny\nz"), (std::vector<std::string>{")", "x", "y", "z"}));
    EXPECT_EQ(statement_ranges("  a ; b  "), (Ranges{{2, 3}, {6, 7}}));
}

}  // namespace

namespace {

// Pasted runs of brackets or operators give an error, not a stack overflow.
TEST(Parse, DeepNestingIsRefused) {
    for (std::string text : {std::string(100000, '[') + std::string(100000, ']'), std::string(100000, '!') + "1",
                             "1" + [] { std::string s; for (int i = 0; i < 100000; ++i) s += "+1"; return s; }(),
                             "a" + [] { std::string s; for (int i = 0; i < 100000; ++i) s += ".b"; return s; }(),
                             [] { std::string s; for (int i = 0; i < 100000; ++i) s += "new "; return s + "X"; }(),
                             [] { std::string s; for (int i = 0; i < 100000; ++i) s += "{a:"; return s; }()}) {
        auto r = parse_value(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Nested too deeply (more than 500 levels)");
    }
    std::string ok = std::string(400, '[') + std::string(400, ']');
    EXPECT_TRUE(parse_value(ok));
}

}  // namespace
