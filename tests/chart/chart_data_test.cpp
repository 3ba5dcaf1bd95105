// Chart data from a result: which columns hold numbers, which are charted
// by default or by saved choice, and the series, labels, kind and notes
// that preparation makes of the cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart.h"
#include "db/result.h"
#include "result_rows.h"

namespace {

using chart::ChartKind;
using chart_test::Cells;
using chart_test::result;
using Kind = db::ValueKind;
using Points = std::vector<std::pair<double, double>>;

// A declared Integer or Float kind settles the question without reading cells, so an empty column
// and one holding "abc" both count. Boolean and DateTime are refused even when the cell reads as a
// number. Text, Other or an absent kind is judged by the cells: NULLs are passed over, but at
// least one finite number is needed and a single "n/a", "inf" or "NaN" rules the column out.
TEST(ChartData, NumberColumns) {
    struct Case {
        const char* what;
        std::vector<Kind> kinds;
        std::vector<Cells> rows;
        bool number;
    } cases[] = {
        {"integer with no rows", {Kind::Integer}, {}, true},
        {"float whatever it holds", {Kind::Float}, {{"abc"}}, true},
        {"boolean", {Kind::Boolean}, {{"1"}}, false},
        {"date", {Kind::DateTime}, {{"2024"}}, false},
        {"text of numbers and NULL", {Kind::Text}, {{"1"}, {" 2.5 "}, {std::nullopt}}, true},
        {"text with n/a", {Kind::Text}, {{"1"}, {"2.5"}, {"n/a"}}, false},
        {"text of NULLs only", {Kind::Text}, {{std::nullopt}}, false},
        {"text with inf", {Kind::Other}, {{"1"}, {"inf"}}, false},
        {"text with NaN", {Kind::Text}, {{"NaN"}}, false},
        {"no kind given", {}, {{"-3e2"}}, true},
    };
    for (const Case& c : cases) {
        auto rs = result({"c"}, c.kinds, c.rows);
        // The answer is a list of column indexes. With one column in the result, {0} means it
        // holds numbers and an empty list means it doesn't.
        EXPECT_EQ(chart::number_columns(rs) == std::vector<std::size_t>{0}, c.number) << c.what;
    }
}

TEST(ChartData, ChosenColumns) {
    auto text_two_ints = result({"name", "a", "b"}, {Kind::Text, Kind::Integer, Kind::Integer}, {{"x", "1", "2"}});
    // No rows are needed here, since the Float kind alone makes these number columns. X takes
    // column 0, which leaves 1 to 6 for Y.
    auto seven_floats = result({"f0", "f1", "f2", "f3", "f4", "f5", "f6"}, std::vector<Kind>(7, Kind::Float), {});
    using Names = std::optional<std::vector<std::string>>;
    // For Y, an unset choice and an empty list differ: unset asks for the defaults, while an empty
    // list is a choice of no columns. A saved list that finds none of its names goes back to the
    // defaults, but one that finds some keeps just those.
    struct Case {
        const char* what;
        const db::ResultSet* rs;
        std::optional<std::string> x;
        Names y;
        std::size_t want_x;
        std::vector<std::size_t> want_y;
    } cases[] = {
        {"defaults: the text column and both numbers", &text_two_ints, {}, {}, 0, {1, 2}},
        {"all numbers: column 0 and at most six", &seven_floats, {}, {}, 0, {1, 2, 3, 4, 5, 6}},
        {"saved names, in their order", &text_two_ints, "a", Names{{"b", "name"}}, 1, {2, 0}},
        {"saved names gone: defaults", &text_two_ints, "gone", Names{{"gone too"}}, 0, {1, 2}},
        {"a saved empty Y list: no Y", &text_two_ints, {}, Names{std::vector<std::string>{}}, 0, {}},
        {"names partly gone: the ones found", &text_two_ints, {}, Names{{"gone", "b"}}, 0, {2}},
    };
    for (const Case& c : cases) {
        chart::ChartState s;
        s.x = c.x;
        s.y = c.y;
        // Saved choices are names and the answer is indexes into this result, in saved order:
        // {"b", "name"} gives {2, 0}, text column included.
        auto [x, y] = s.columns(*c.rs);
        EXPECT_EQ(x, c.want_x) << c.what;
        EXPECT_EQ(y, c.want_y) << c.what;
    }
}

// With Automatic, the X values decide. Dates give a line, with NULLs ignored, but one unreadable
// value such as "soon" turns the whole column into categories. Numbers give a line while they
// don't fall: 1, 2, 2, 5 passes because equal neighbours are allowed, and 1, 3, 2 becomes a
// scatter at the step from 3 to 2. A chosen kind is kept, and Bar puts even numbers on a category
// axis.
TEST(ChartData, AutomaticKindAndAxis) {
    using A = chart::Axis::Kind;
    struct Case {
        const char* what;
        Kind x_kind;
        std::vector<std::optional<std::string>> xs;
        ChartKind chosen;
        ChartKind kind;
        A axis;
    } cases[] = {
        {"text X", Kind::Text, {"a", "b"}, ChartKind::Automatic, ChartKind::Bar, A::Categories},
        {"dates", Kind::Text, {"2024-03-01", "2024-03-02T10:00", std::nullopt}, ChartKind::Automatic, ChartKind::Line, A::Date},
        {"one date that doesn't read", Kind::Text, {"2024-03-01", "soon"}, ChartKind::Automatic, ChartKind::Bar, A::Categories},
        {"numbers never falling", Kind::Integer, {"1", "2", "2", "5"}, ChartKind::Automatic, ChartKind::Line, A::Number},
        {"numbers falling once", Kind::Integer, {"1", "3", "2"}, ChartKind::Automatic, ChartKind::Scatter, A::Number},
        {"a single row", Kind::Integer, {"7"}, ChartKind::Automatic, ChartKind::Line, A::Number},
        {"line chosen on text", Kind::Text, {"a", "b", "c"}, ChartKind::Line, ChartKind::Line, A::Categories},
        {"bar chosen on numbers", Kind::Integer, {"1", "2"}, ChartKind::Bar, ChartKind::Bar, A::Categories},
    };
    for (const Case& c : cases) {
        std::vector<Cells> rows;
        // Y is the same in each row, so X and the chosen kind alone explain the outcome.
        for (auto& x : c.xs) rows.push_back({x, "1"});
        auto rs = result({"x", "y"}, {c.x_kind, Kind::Integer}, rows);
        auto p = chart::prepare(rs, 0, {1}, c.chosen);
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.axis.kind, c.axis) << c.what;
    }
}

TEST(ChartData, NumericSeries) {
    // Line: sorted by x, equal x kept in row order; unreadable cells counted
    // once over all series.
    auto rs = result({"x", "y", "z"}, {Kind::Float, Kind::Text, Kind::Float},
                     {{"3", "30", "1"}, {"1", "10", "2"}, {"2", "first", "3"}, {"2", "21", "4"}, {"2", "22", std::nullopt},
                      {std::nullopt, "5", "5"}});
    auto line = chart::prepare(rs, 0, {1, 2}, ChartKind::Line);
    // An assertion that ends the test, because the lines below index both series.
    ASSERT_EQ(line.series.size(), 2u);
    EXPECT_EQ(line.series[0].name, "y");
    // The row with "first" is missing from this series only; the other series keeps its point for
    // that row. At x 2 the order 21, 22 depends on a stable sort.
    EXPECT_EQ(line.series[0].points, (Points{{1, 10}, {2, 21}, {2, 22}, {3, 30}}));
    EXPECT_EQ(line.series[1].points, (Points{{1, 2}, {2, 3}, {2, 4}, {3, 1}}));
    // The four are "first" and the NULL z, plus the last row's NULL x, which costs each of the two
    // series a value.
    EXPECT_EQ(line.notes, std::vector<std::string>{"4 values with no number (NULL) are left out"});
    // Scatter keeps the row order; dates become time values.
    auto scatter = chart::prepare(rs, 0, {2}, ChartKind::Scatter);
    EXPECT_EQ(scatter.series[0].points, (Points{{3, 1}, {1, 2}, {2, 3}, {2, 4}}));
    auto dates = result({"d", "v"}, {Kind::Text, Kind::Integer}, {{"2024-03-02", "2"}, {"2024-03-01", "1"}});
    auto d = chart::prepare(dates, 0, {1}, ChartKind::Automatic);
    // Expected X values come from parse_date itself, so the test doesn't depend on the unit of
    // time. The rows are given latest first and come out sorted.
    EXPECT_EQ(d.series[0].points, (Points{{*chart::parse_date("2024-03-01"), 1}, {*chart::parse_date("2024-03-02"), 2}}));
    EXPECT_TRUE(d.notes.empty());
}

TEST(ChartData, Categories) {
    // Sums per label in first-seen order, NULL under its own label.
    auto rs = result({"k", "v", "w"}, {Kind::Text, Kind::Integer, Kind::Text},
                     {{"A", "1", "x"}, {"B", "2", "1"}, {"A", "3", "inf"}, {std::nullopt, "4", "2"}});
    auto bar = chart::prepare(rs, 0, {1, 2}, ChartKind::Bar);
    EXPECT_EQ(bar.axis.labels, (std::vector<std::string>{"A", "B", "NULL"}));
    ASSERT_EQ(bar.series.size(), 2u);
    // A point's first number is the index of its label, and A adds up 1 and 3.
    EXPECT_EQ(bar.series[0].points, (Points{{0, 4}, {1, 2}, {2, 4}}));
    // Neither "x" nor "inf" counts as a number, yet A keeps a point at 0, so both series have one
    // point per label.
    EXPECT_EQ(bar.series[1].points, (Points{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(bar.notes, std::vector<std::string>{"4 rows in 3 categories: rows with the same k are added up"});
    // Labels are the cells as they stand, not trimmed.
    auto spaced = result({"k", "v"}, {Kind::Text, Kind::Integer}, {{"a", "1"}, {" a", "1"}});
    // Trimming would merge the two labels into one category with the sum 2.
    EXPECT_EQ(chart::prepare(spaced, 0, {1}, ChartKind::Bar).axis.labels, (std::vector<std::string>{"a", " a"}));
}

TEST(ChartData, CapsAndPie) {
    std::vector<Cells> rows;
    // Label number, row order and value all agree, so L199 is the 200th label seen and L249 the
    // largest value.
    for (int i = 0; i < 250; ++i) rows.push_back({"L" + std::to_string(i), std::to_string(i)});
    auto many = result({"label", "n"}, {Kind::Text, Kind::Integer}, rows);
    auto bar = chart::prepare(many, 0, {1}, ChartKind::Bar);
    EXPECT_EQ(bar.axis.labels.size(), 200u);
    EXPECT_EQ(bar.axis.labels.back(), "L199");
    // The bar cap keeps the first labels seen, not the largest. No label repeats, so there is no
    // note about adding up.
    EXPECT_EQ(bar.notes, std::vector<std::string>{"Showing the first 200 of 250 categories"});
    auto pie = chart::prepare(many, 0, {1}, ChartKind::Pie);
    // Twelve slices, L249 down to L238, plus one for the remaining 238 labels.
    ASSERT_EQ(pie.axis.labels.size(), 13u);
    EXPECT_EQ(pie.axis.labels.front(), "L249");
    EXPECT_EQ(pie.axis.labels.back(), "Other (238)");
    double folded = 0;
    for (int i = 0; i < 238; ++i) folded += i;
    // The folded slice comes last, at index 12, and holds 0 + 1 + ... + 237 = 28203. Whole numbers
    // of this size are exact in a double, so plain equality works.
    EXPECT_EQ(pie.series[0].points.back(), (std::pair<double, double>{12, folded}));
    EXPECT_TRUE(pie.notes.empty());

    // Largest first, ties in first-seen order, negatives shown as 0 with
    // their note after the categories note; the pie uses the first Y only.
    auto signed_ = result({"k", "v", "w"}, {Kind::Text, Kind::Integer, Kind::Integer},
                          {{"a", "5", "1"}, {"b", "-2", "1"}, {"c", "3", "1"}, {"d", "3", "1"}, {"a", "0", "1"}});
    auto p = chart::prepare(signed_, 0, {1, 2}, ChartKind::Pie);
    EXPECT_EQ(p.kind, ChartKind::Pie);
    ASSERT_EQ(p.series.size(), 1u);
    EXPECT_EQ(p.series[0].name, "v");
    // The sums are a 5, c 3, d 3 and b -2. The negative b keeps its label and its place at the
    // end, with 0 as its value.
    EXPECT_EQ(p.axis.labels, (std::vector<std::string>{"a", "c", "d", "b"}));
    EXPECT_EQ(p.series[0].points, (Points{{0, 5}, {1, 3}, {2, 3}, {3, 0}}));
    EXPECT_EQ(p.notes, (std::vector<std::string>{"5 rows in 4 categories: rows with the same k are added up",
                                                 "Negative values can't be shown in a pie and are left out"}));
}

}  // namespace
