// The operator catalogue and its help: every row complete and insertable,
// snippet expansion, syntax lines, keys and typical values.
#include <gtest/gtest.h>

#include <set>

#include "mql/guide.h"
#include "mql/lex.h"
#include "mql/parse.h"

using namespace mql::guide;

namespace {

// Checks the operator tables and the lookups built on them. A Named entry ties each table to a
// label and the row count it must have, and the first test walks the rows of all of them. For each
// row it turns the syntax snippet into plain text with filled, which replays the ranges that
// expand reports, and hands the result to the parser. The remaining tests pin expand, syntax,
// keys_of and values_of to exact results for chosen inputs.
struct Named {
    const char* name;
    std::span<const Operator> list;
    std::size_t size;
};

// Adding or removing a row in a table means changing its size here, and the count of rows with
// keys at the end of the first test if that row has keys.
const Named lists[] = {
    {"EXPRESSION_OPS", EXPRESSION_OPS, 64}, {"ACCUMULATORS", ACCUMULATORS, 18}, {"STAGES", STAGES, 28},
    {"FIELD_QUERY_OPS", FIELD_QUERY_OPS, 17}, {"QUERY_OPS", QUERY_OPS, 7},   {"UPDATE_OPS", UPDATE_OPS, 14},
};

// The snippet with every placeholder replaced by a name, byte for byte.
std::string filled(std::string_view snippet) {
    auto e = expand(snippet);
    std::string out;
    // The ranges count characters while the text is indexed by bytes, so ch and byte must advance
    // together; r is the next range to fill. Ranges have to come in ascending order, since one
    // that starts before ch would never match and would block those after it.
    std::size_t ch = 0, byte = 0, r = 0;
    // The bound includes the end of the text so that an empty placeholder there is still filled:
    // in "≠ × x " the range {6, 6} starts after the last character.
    while (byte <= e.text.size()) {
        // A loop, because an empty range may start exactly where the one before it ended.
        while (r < e.ranges.size() && e.ranges[r].first == ch) {
            out += "x";
            // skip the placeholder's own characters
            for (std::size_t k = e.ranges[r].first; k < e.ranges[r].second; ++k) {
                byte += mql::lex::char_at(e.text, byte).len;
                ++ch;
            }
            ++r;
        }
        // Past the last placeholder there is no character left to decode.
        if (byte >= e.text.size()) break;
        auto c = mql::lex::char_at(e.text, byte);
        out.append(e.text, byte, c.len);
        byte += c.len;
        ++ch;
    }
    return out;
}

}  // namespace

TEST(Guide, EveryRowHasItsTextsAndItsFilledSnippetParses) {
    std::size_t with_keys = 0;
    for (const auto& l : lists) {
        EXPECT_EQ(l.list.size(), l.size) << l.name;
        // A fresh set for each table: a name may recur across tables, as $set does in STAGES and
        // UPDATE_OPS, but not within one.
        std::set<std::string_view> seen;
        for (const auto& op : l.list) {
            SCOPED_TRACE(std::string(l.name) + " " + std::string(op.name));
            EXPECT_TRUE(op.name.starts_with("$"));
            EXPECT_TRUE(seen.insert(op.name).second) << "named twice";
            EXPECT_FALSE(op.summary.empty());
            EXPECT_FALSE(op.description.empty());
            ASSERT_TRUE(op.syntax.starts_with(std::string(op.name) + ": ")) << op.syntax;
            for (const auto& k : op.keys) EXPECT_FALSE(k.help.empty()) << k.name;
            with_keys += !op.keys.empty();
            // The syntax begins with the operator's name and a colon, so the braces make it a
            // one-field document: "$limit: «10»" becomes "{ $limit: x }".
            const std::string text = "{ " + filled(op.syntax) + " }";
            auto v = mql::parse::parse_value(text);
            EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
            EXPECT_FALSE(syntax(op).empty());
        }
    }
    // Counts rows, not distinct names, so an operator with keys in two tables counts twice.
    EXPECT_EQ(with_keys, 37u);
}

TEST(Guide, Expand) {
    struct Case {
        std::string_view in;
        std::string_view text;
        // Half-open character offsets into the expanded text, not the snippet. In "≠ × «x» «»" the
        // x is at 4, although the two symbols before it take five bytes and put it at byte 7. A
        // closing mark without an opening one is dropped and leaves an empty range, as {2, 2} in
        // "a » b".
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
    } cases[] = {
        {"$limit: «10»", "$limit: 10", {{8, 10}}},
        {"$count: {}", "$count: {}", {}},
        {R"($sum: «"$<field>"»)", R"($sum: "$<field>")", {{6, 16}}},
        {"a » b", "a  b", {{2, 2}}},
        {"≠ × «x» «»", "≠ × x ", {{4, 5}, {6, 6}}},
        {R"($group: { _id: "$«<field>»", «total»: { «$sum»: «1» } })",
         R"($group: { _id: "$<field>", total: { $sum: 1 } })",
         {{17, 24}, {27, 32}, {36, 40}, {42, 43}}},
    };
    for (const auto& c : cases) {
        auto e = expand(c.in);
        EXPECT_EQ(e.text, c.text) << c.in;
        EXPECT_EQ(e.ranges, c.ranges) << c.in;
    }
}

TEST(Guide, SyntaxLines) {
    auto limit = syntax(*find_in(STAGES, "$limit"));
    EXPECT_EQ(limit, std::vector<std::string>{"{ $limit: 10 }"});
    auto bucket = syntax(*find_in(STAGES, "$bucket"));
    EXPECT_EQ(bucket, std::vector<std::string>{
                          "{ $bucket: {\n    groupBy: <…>,\n    boundaries: <…>,\n    default: <…>,\n    output: <…>\n} }"});
    auto lookup = syntax(*find_in(STAGES, "$lookup"));
    // Stops here on a wrong count, because the next lines index both forms.
    ASSERT_EQ(lookup.size(), 2u);
    EXPECT_EQ(lookup[0], "{ $lookup: {\n    from: <collection>,\n    localField: <field in these documents>,\n"
                         "    foreignField: <field in the other collection>,\n    as: <new array field>\n} }");
    EXPECT_NE(lookup[1].find("let: { <var>: <expression>, … },"), std::string::npos);
    // The table is keyed by name: the update operator shows both forms too.
    EXPECT_EQ(syntax(*find_in(UPDATE_OPS, "$set")),
              (std::vector<std::string>{"{ $set: { <field>: <expression>, … } }   // stage",
                                        "{ $set: { <field>: <value>, … } }   // update"}));
    EXPECT_EQ(syntax(*find_in(ACCUMULATORS, "$sum")).size(), 3u);
}

TEST(Guide, KeysOf) {
    struct Case {
        std::string_view name;
        // Compared as a vector, so the order of the keys counts too. An unknown name and one in
        // the wrong case both give an empty list, the same as an operator without keys.
        std::vector<std::string_view> keys;
    } cases[] = {
        {"$lookup", {"from", "localField", "foreignField", "as", "let", "pipeline"}},
        {"$top", {"sortBy", "output"}},
        {"$percentile", {"input", "p", "method"}},
        {"$dateTrunc", {"date", "unit", "binSize", "timezone", "startOfWeek"}},
        {"$match", {}},
        {"$sum", {}},
        {"$eq", {}},
        {"$set", {}},
        {"$nope", {}},
        {"$LOOKUP", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> got;
        for (const auto& k : keys_of(c.name)) got.push_back(k.name);
        EXPECT_EQ(got, c.keys) << c.name;
    }
    EXPECT_EQ(keys_of("$lookup")[0].help, "The collection to join, in this database.");
}

TEST(Guide, ValuesOf) {
    auto unit = values_of("unit");
    ASSERT_EQ(unit.size(), 9u);
    EXPECT_EQ(unit.front(), "year");
    EXPECT_EQ(unit.back(), "millisecond");
    EXPECT_TRUE(values_of("Unit").empty());
    EXPECT_TRUE(values_of("units").empty());
    auto to = values_of("to");
    auto type = values_of("$type");
    ASSERT_EQ(to.size(), 11u);
    // The form of std::equal with both ends also compares the lengths, so "$type" must hold the
    // same 11 values in the same order.
    EXPECT_TRUE(std::equal(to.begin(), to.end(), type.begin(), type.end()));
    EXPECT_EQ(values_of("whenNotMatched")[1], "discard");
    EXPECT_EQ(values_of("startOfWeek").size(), 3u);
}
