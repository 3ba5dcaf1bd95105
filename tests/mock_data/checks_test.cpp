// Rules read from CHECK expressions, the text splitting they use, and how a
// rule narrows a column's generator.
#include "mock_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace mock_data {
// Readable failures: the rule as one line.
void PrintTo(const Rule& r, std::ostream* os) {
    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // Rule. The last branch takes whatever is left to be MaxLen; a further alternative in the
    // variant would make std::get throw there until it gets a branch of its own.
    if (auto* o = std::get_if<Rule::OneOf>(&r.v)) {
        *os << "OneOf";
        for (const auto& v : o->values) *os << " [" << v << "]";
    } else if (auto* l = std::get_if<Rule::Lower>(&r.v)) {
        *os << "Lower " << l->bound << (l->strict ? " strict" : "");
    } else if (auto* u = std::get_if<Rule::Upper>(&r.v)) {
        *os << "Upper " << u->bound << (u->strict ? " strict" : "");
    } else {
        *os << "MaxLen " << std::get<Rule::MaxLen>(r.v).n;
    }
}
}  // namespace mock_data

using namespace mock_data;
using Rules = std::vector<std::pair<std::string, Rule>>;

namespace {

// These four helpers wrap one alternative each in a Rule, which keeps the tables below to one line
// a case.
Rule one_of(std::vector<std::string> v) { return {Rule::OneOf{std::move(v)}}; }
// With strict set the bound itself is excluded: lower(0, true) stands for > 0 and lower(1, false)
// for >= 1.
Rule lower(double b, bool strict) { return {Rule::Lower{b, strict}}; }
Rule upper(double b, bool strict) { return {Rule::Upper{b, strict}}; }
Rule max_len_rule(std::uint64_t n) { return {Rule::MaxLen{n}}; }

// An expression that can't be turned wholly into a rule gives an empty list rather than a guess:
// IN with a bare y, OR over two columns, a lone equality, a minimum length, or a comparison
// without a column.
TEST(MockChecks, RulesFromExpressions) {
    struct Case {
        std::string expression;
        Rules want;
    };
    // Length limits are stored inclusively, so < 51 becomes 50. They are clamped at both ends: < 0
    // and < -4 give 0, and <= 1e30 gives UINT64_MAX. A literal on the left turns the comparison
    // round, so 0 < qty is a lower bound on qty. Column names lose their quotes but keep their
    // case, as "Qty" shows, and a doubled quote in a value is undone, as in it's.
    const std::vector<Case> cases = {
        {"CHECK ((price > (0)::numeric))", {{"price", lower(0, true)}}},
        {"(`status` in (_utf8mb4\\'a\\',_utf8mb4\\'b\\'))", {{"status", one_of({"a", "b"})}}},
        {"([size]='S' OR [size]='M')", {{"size", one_of({"S", "M"})}}},
        {"(status = ANY (ARRAY['a'::text, 'b'::text]))", {{"status", one_of({"a", "b"})}}},
        // PostgreSQL's own text for a varchar column puts the column in parentheses.
        {"CHECK (((status)::text = ANY ((ARRAY['a'::character varying, 'b'::character varying])::text[])))",
         {{"status", one_of({"a", "b"})}}},
        {"((kind) IN ('x', 'y'))", {{"kind", one_of({"x", "y"})}}},
        {"qty BETWEEN 1 AND 10", {{"qty", lower(1, false)}, {"qty", upper(10, false)}}},
        {"0 < qty", {{"qty", lower(0, true)}}},
        {"char_length(name) < 51", {{"name", max_len_rule(50)}}},
        {"len(name) <= 50", {{"name", max_len_rule(50)}}},
        {"LENGTH(name) < 0", {{"name", max_len_rule(0)}}},
        {"length(name) > 3", {}},
        {"x IN (1, 2, y)", {}},
        {"x = 1 OR y = 2", {}},
        {"x = 1", {}},
        {"\"Qty\" >= 1 and \"Qty\" <= N'9'", {{"Qty", lower(1, false)}, {"Qty", upper(9, false)}}},
        {"kind in ('a,b', 'it''s')", {{"kind", one_of({"a,b", "it's"})}}},
        {"(a > 0) AND (b < 5) AND c IN ('x')", {{"a", lower(0, true)}, {"b", upper(5, true)}, {"c", one_of({"x"})}}},
        {"a > inf", {}},
        {"a > 1e999", {}},  // overflows to inf: no bound
        {"len(x) <= 1e30", {{"x", max_len_rule(UINT64_MAX)}}},
        {"len(x) < -4", {{"x", max_len_rule(0)}}},
        {"a > 'abc'", {}},
        {"1 > 2", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Compares the whole list, so a missing, extra or reordered rule fails as well; BETWEEN
        // must give its lower bound before its upper one.
        EXPECT_EQ(check_rules(c.expression), c.want) << c.expression;
    }
}

// A conjunct ended by ")", a line break and AND keeps its ")" and so gives
// its rule.
TEST(MockChecks, SplitAtParenthesisAndLineBreak) {
    // The pieces are views into the text passed in. That works here because a string literal
    // outlives the comparison; a temporary string would not outlive its own statement.
    EXPECT_EQ(split_top("(a > 0)\nAND (b < 5)", "and"), (std::vector<std::string_view>{"(a > 0)", "(b < 5)"}));
    EXPECT_EQ(check_rules("(a > 0)\nAND (b < 5)"), (Rules{{"a", lower(0, true)}, {"b", upper(5, true)}}));
    // Unquoted numbers in an IN list come back as text, and the comma inside the nested
    // parentheses doesn't split the conjunct.
    EXPECT_EQ(check_rules("(x IN (1, 2))\nand (y <= 3)"), (Rules{{"x", one_of({"1", "2"})}, {"y", upper(3, false)}}));
}

TEST(MockChecks, TextSplitting) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(strip_parens(" ((a)) "), "a");
    // The text starts and ends with a parenthesis, but the first one closes before the end, so the
    // two are no pair and must stay.
    EXPECT_EQ(strip_parens("(a > 0) AND (b > 0)"), "(a > 0) AND (b > 0)");
    // A parenthesis inside quotes doesn't count towards the nesting, so the outer pair is still
    // recognised.
    EXPECT_EQ(strip_parens("( ')' )"), "')'");
    EXPECT_EQ(strip_parens("()"), "");
    // Commas inside parentheses, quotes or brackets don't split, and empty pieces are dropped.
    EXPECT_EQ(split_top("a, (b, c), 'd,e', [f,g],, ", ","), (Pieces{"a", "(b, c)", "'d,e'", "[f,g]"}));
    // The word matches in any case, while the quoted ' and ' and the one inside parentheses are
    // left alone.
    EXPECT_EQ(split_top("a > 0 AND b = ' and ' aNd (c and d)", "and"), (Pieces{"a > 0", "b = ' and '", "(c and d)"}));
    // An OR followed by a tab is no split point, so the last two comparisons stay together as one
    // piece.
    EXPECT_EQ(split_top("x = 1 or x = 2 OR\tx = 3", "or"), (Pieces{"x = 1", "x = 2 OR\tx = 3"}));
    EXPECT_EQ(list_values(" a, ,b ,, c d"), (Pieces{"a", "b", "c d"}));
    EXPECT_TRUE(list_values(" , ").empty());
}

// Rules only tighten: a range already inside the bound keeps its text as it was, and Words and
// OneOf columns ignore numeric bounds.
TEST(MockChecks, Narrow) {
    struct Case {
        std::string type;
        Gen gen;
        std::string from, to;
        Rule rule;
        Gen want_gen;
        std::string want_from, want_to;
    };
    // A strict bound on an integer moves to the next whole number, so > 0 gives 1 and < 10 gives
    // 9; a fractional 2.5 rounds up to 3. For the decimal the step is 0.01, from 9.999 to 9.989. A
    // lower bound above the old maximum reopens the range 1000 wide, as 10 to 1010, while an upper
    // bound below the old minimum collapses it onto the bound. A Sequence keeps its kind under a
    // lower bound but turns into Integer under an upper one.
    const std::vector<Case> cases = {
        {"numeric(10,2)", Gen::Decimal, "1", "1000", lower(0, true), Gen::Decimal, "1", "1000"},
        {"text", Gen::Words, "1", "3", lower(0, true), Gen::Words, "1", "3"},
        {"int", Gen::Integer, "5", "20", lower(0, true), Gen::Integer, "5", "20"},
        {"int", Gen::Integer, "-3", "20", lower(0, true), Gen::Integer, "1", "20"},
        {"int", Gen::Sequence, "", "", lower(0, true), Gen::Sequence, "1", ""},
        {"int", Gen::Sequence, "", "", upper(10, true), Gen::Integer, "0", "9"},
        {"int", Gen::Sequence, "", "", upper(0, true), Gen::Integer, "-1", "-1"},
        {"numeric(10,3)", Gen::Decimal, "0", "1000", upper(9.999, true), Gen::Decimal, "0", "9.989"},
        {"int", Gen::Integer, "0", "1000", upper(10, true), Gen::Integer, "0", "9"},
        {"int", Gen::Words, "", "", lower(2.5, false), Gen::Integer, "3", "1003"},
        {"int", Gen::Integer, "0", "5", lower(10, false), Gen::Integer, "10", "1010"},
        {"real", Gen::Decimal, "x", "2", lower(0.5, false), Gen::Decimal, "0.5", "2"},
        {"real", Gen::Decimal, "20", "30", upper(10, false), Gen::Decimal, "10", "10"},
        {"int", Gen::OneOf, "", "", upper(10, false), Gen::OneOf, "", ""},
        {"int", Gen::Integer, "0", "100", upper(1e300, false), Gen::Integer, "0", "100"},
        {"int", Gen::Integer, "0", "100", lower(-2.5, false), Gen::Integer, "0", "100"},
    };
    for (const auto& c : cases) {
        // A fresh plan for each case, because narrow changes the plan in place.
        ColumnPlan col;
        col.type = c.type;
        col.class_ = class_of(c.type);
        col.gen = c.gen;
        col.from = c.from;
        col.to = c.to;
        col.narrow(c.rule);
        std::string where = c.type + " " + std::string(label(c.gen)) + " " + c.from + ".." + c.to;
        // Comparing labels instead of the enum values makes a failure print readable names.
        EXPECT_EQ(label(col.gen), label(c.want_gen)) << where;
        EXPECT_EQ(col.from, c.want_from) << where;
        EXPECT_EQ(col.to, c.want_to) << where;
    }

    // From here one plan takes several rules in turn, so each check depends on the calls before
    // it.
    ColumnPlan col;
    col.class_ = Class::Text;
    col.narrow(one_of({"a", "b"}));
    EXPECT_EQ(col.gen, Gen::OneOf);
    EXPECT_EQ(col.values, "a, b");
    col.narrow(max_len_rule(50));
    EXPECT_EQ(col.max_len, 50u);
    // A looser limit of 60 must not widen the 50 already set; only the smaller 5 below replaces
    // it.
    col.narrow(max_len_rule(60));
    EXPECT_EQ(col.max_len, 50u);
    col.narrow(max_len_rule(5));
    EXPECT_EQ(col.max_len, 5u);
}

}  // namespace
