// Grid state: binding to results, the sort and its comparison, column
// order, selected rows and the single table behind a result.
#include "grid/state.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <random>
#include <thread>

#include "grid/grid_testing.h"
#include "mql/cells.h"

using namespace grid_testing;
using grid::GridState;

namespace {

std::vector<Cell> sorted(std::vector<Cell> values, bool descending = false) {
    std::vector<Row> rows;
    for (auto& v : values) rows.push_back({v});
    auto r = result({"v"}, rows);
    GridState g;
    g.reset(&r);
    g.sort_by(r, 0);
    if (descending) g.sort_by(r, 0);
    return column(r, 0, g.row_order);
}

TEST(GridSort, Tables) {
    struct Case {
        std::vector<Cell> in;
        bool descending;
        std::vector<Cell> out;
    };
    std::vector<Case> cases = {
        {{"10", "9", "abc", std::nullopt}, false, {"9", "10", "abc", std::nullopt}},
        {{"10", "9", "abc", std::nullopt}, true, {std::nullopt, "abc", "10", "9"}},
        // Equal numbers keep result order.
        {{"1000", "1e3", "5"}, false, {"5", "1000", "1e3"}},
        {{"1e3", "1000", "5"}, false, {"5", "1e3", "1000"}},
        // The empty text and a leading space are text, before the numbers by bytes.
        {{"0", "", " 5", "-1"}, false, {"", " 5", "-1", "0"}},
        {{"-inf", "inf", "1E308", "-.5", "+2"}, false, {"-inf", "-.5", "+2", "1E308", "inf"}},
        // NaN sorts after every number and before words.
        {{"zeta", "NaN", "3", "nan", "-7"}, false, {"-7", "3", "NaN", "nan", "zeta"}},
        {{std::nullopt, "b", std::nullopt, "a"}, false, {"a", "b", std::nullopt, std::nullopt}},
        // Bytes, not letters: upper case before lower, prefix first.
        {{"b", "B", "ab", "a"}, false, {"B", "a", "ab", "b"}},
    };
    for (auto& c : cases) EXPECT_EQ(sorted(c.in, c.descending), c.out);
}

TEST(GridSort, CompareIsAStrictWeakOrder) {
    std::vector<std::optional<std::string>> pool = {
        std::nullopt, "", " ", " 5", "0", "-0", "00", "1", "1.0", "1e0", "10", "9", "2", "1a", "9a", "abc", "ABC",
        "NaN", "nan", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999", "1e-999", ".5", "5.", "-", "+", "e5",
        "1e", "0x10", "1,000", "é", "\xff", "-x", "$5", "10 ", "+1",
    };
    std::mt19937 rng(12345);
    auto pick = [&] {
        if (rng() % 4 == 0) {
            // Random short texts of digits, signs and letters.
            static const char alphabet[] = "0123456789.-+eEnaifINF x";
            std::string s;
            for (std::size_t n = rng() % 5; n > 0; --n) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
            return std::optional<std::string>(s);
        }
        return pool[rng() % pool.size()];
    };
    auto cmp = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return grid::compare(a ? std::optional<std::string_view>(*a) : std::nullopt,
                             b ? std::optional<std::string_view>(*b) : std::nullopt);
    };
    for (int i = 0; i < 200000; ++i) {
        auto a = pick(), b = pick(), c = pick();
        auto ab = cmp(a, b), ba = cmp(b, a), bc = cmp(b, c), ac = cmp(a, c);
        ASSERT_TRUE(cmp(a, a) == 0);
        ASSERT_EQ(ab < 0, ba > 0) << "antisymmetry: " << a.value_or("NULL") << " / " << b.value_or("NULL");
        if (ab < 0 && bc < 0) ASSERT_TRUE(ac < 0) << "transitivity";
        if (ab == 0 && bc == 0) ASSERT_TRUE(ac == 0) << "equivalence is transitive";
        if (ab == 0 && bc < 0) ASSERT_TRUE(ac < 0) << "incomparability is transitive";
    }
    // The grid's sort agrees with the comparison, ties in result order.
    std::vector<Row> rows;
    for (int i = 0; i < 5000; ++i) rows.push_back({pick(), std::to_string(i)});
    auto r = result({"v", "i"}, rows);
    GridState g;
    g.reset(&r);
    for (bool desc : {false, true}) {
        g.sort = grid::Sort{0, desc ? grid::SortDirection::Descending : grid::SortDirection::Ascending};
        g.resort(r);
        for (std::size_t p = 1; p < g.row_order.size(); ++p) {
            auto c = grid::compare(r.cell(g.row_order[p - 1], 0), r.cell(g.row_order[p], 0));
            ASSERT_TRUE(desc ? c >= 0 : c <= 0) << p;
            if (c == 0) ASSERT_LT(g.row_order[p - 1], g.row_order[p]);
        }
    }
}

TEST(GridSort, HeaderClicksAndAddedRows) {
    auto r = result({"a", "b"}, {{"2", "x"}, {"1", "y"}, {"3", "x"}});
    editable(r);
    GridState g;
    g.reset(&r);
    g.add_row(r);
    g.add_row(r);
    g.anchor = g.cursor = grid::Position{0, 0};
    g.sort_by(r, 0);
    EXPECT_EQ(g.row_order, (std::vector<std::size_t>{1, 0, 2, 3, 4}));
    EXPECT_FALSE(g.anchor);
    g.sort_by(r, 0);
    EXPECT_EQ(g.row_order, (std::vector<std::size_t>{2, 0, 1, 3, 4}));
    g.sort_by(r, 0);
    EXPECT_FALSE(g.sort);
    EXPECT_EQ(g.row_order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // Descending on a, then b: ascending on b.
    g.sort_by(r, 0);
    g.sort_by(r, 0);
    g.sort_by(r, 1);
    EXPECT_EQ(g.sort, (grid::Sort{1, grid::SortDirection::Ascending}));
    EXPECT_EQ(g.row_order, (std::vector<std::size_t>{0, 2, 1, 3, 4}));
}

// A result large enough to be sorted in the background: texts in another
// order than the rows, some NULL.
db::ResultSet large_result() {
    std::vector<Row> rows;
    const std::size_t n = grid::kBackgroundRows + 10;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({std::to_string(i), i % 97 == 0 ? Cell() : Cell("v" + std::to_string((i * 7919) % n))});
    auto r = result({"id", "v"}, rows);
    editable(r);
    return r;
}

// The order a sort on the window thread gives.
std::vector<std::size_t> order_now(const db::ResultSet& r, std::optional<grid::Sort> sort) {
    GridState g;
    g.reset(&r);
    g.sort = sort;
    g.resort(r);
    return g.row_order;
}

// A large sort is worked out by a job held on another thread: the grid keeps
// the old order (and a selection made meanwhile) until the job is done, then
// takes the same order a sort in place gives and clears the selection.
TEST(GridBackgroundSort, TheOrderArrivesWhenTheJobEnds) {
    auto r = large_result();
    GridState g;
    g.reset(&r);
    const auto natural = g.row_order;
    g.sort_by(r, 1);
    EXPECT_EQ(g.sort, (grid::Sort{1, grid::SortDirection::Ascending}));
    auto jobs = g.jobs_to_start();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(g.jobs_to_start().empty());  // handed out once
    std::latch go(1);
    std::thread worker([&] {
        go.wait();
        jobs[0]->run();
    });
    g.take_sorted(r);
    EXPECT_EQ(g.row_order, natural);
    g.anchor = g.cursor = grid::Position{3, 0};
    go.count_down();
    worker.join();
    g.take_sorted(r);
    EXPECT_FALSE(g.sorting);
    EXPECT_EQ(g.row_order, order_now(r, grid::Sort{1, grid::SortDirection::Ascending}));
    EXPECT_FALSE(g.anchor);
    EXPECT_FALSE(g.cursor);
}

// The order handed to background work is the grid's: the result's own
// order without a list, a sorted one as a list made once per order (by the
// sort job for its own), each new order replacing it.
TEST(GridBackgroundSort, TheSharedOrderFollowsTheGridsOrder) {
    auto r = large_result();
    GridState g;
    g.reset(&r);
    auto check = [&](bool listed) {
        const grid::SharedOrder s = g.shared_order();
        EXPECT_EQ(s.rows != nullptr, listed);
        ASSERT_EQ(s.size(), g.row_order.size());
        for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], g.row_order[i]) << i;
        EXPECT_EQ(g.shared_order().rows, s.rows);  // shared, not made again
    };
    check(false);
    // Ascending, descending, then unsorted again, each from a job.
    for (bool listed : {true, true, false}) {
        SCOPED_TRACE(listed);
        g.sort_by(r, 1);
        for (auto& job : g.jobs_to_start()) job->run();
        g.take_sorted(r);
        check(listed);
    }
    g.sort_by(r, 1);
    g.take_sorted(r);  // a job nobody started
    check(true);
    // Rows dropped: the grid works the order out again, and the list follows.
    r.rows.truncate(r.row_count() - 3);
    g.resort(r);
    check(true);
    EXPECT_EQ(g.shared_order().size(), r.row_count());
}

// Answers that come too late are dropped: a newer sort, a resort (rows
// added), a new result. A job nobody started is worked out by the grid.
TEST(GridBackgroundSort, OutdatedAnswersAreDropped) {
    auto r = large_result();
    const auto ascending = order_now(r, grid::Sort{1, grid::SortDirection::Ascending});
    const auto descending = order_now(r, grid::Sort{1, grid::SortDirection::Descending});
    ASSERT_NE(ascending, descending);
    struct Case {
        const char* name;
        std::function<void(GridState&, db::ResultSet&)> meanwhile;
        std::function<std::vector<std::size_t>(const GridState&, const db::ResultSet&)> expect;
    };
    const std::vector<Case> cases = {
        {"a second click", [](GridState& g, db::ResultSet& r) { g.sort_by(r, 1); },
         [&](const GridState&, const db::ResultSet&) { return descending; }},
        {"a row added",
         [](GridState& g, db::ResultSet& r) { g.add_row(r); },
         [&](const GridState&, const db::ResultSet& r) {
             auto o = ascending;
             o.push_back(r.row_count() - 1);
             return o;
         }},
        {"a new result", [](GridState& g, db::ResultSet& r) { g.reset(&r); },
         [&](const GridState&, const db::ResultSet& r) { return order_now(r, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridState g;
        g.reset(&r);
        g.sort_by(r, 1);
        auto first = g.jobs_to_start();
        ASSERT_EQ(first.size(), 1u);
        c.meanwhile(g, r);
        // The first answer arrives after the change; the grid has moved on.
        first[0]->run();
        for (auto& job : g.jobs_to_start()) job->run();
        g.take_sorted(r);
        EXPECT_FALSE(g.sorting);
        EXPECT_EQ(g.row_order, c.expect(g, r));
        if (r.row_count() > grid::kBackgroundRows + 10) r.rows.truncate(grid::kBackgroundRows + 10);
    }
    // Nobody started it: the grid's next frame works it out.
    GridState g;
    g.reset(&r);
    g.sort_by(r, 1);
    g.take_sorted(r);
    EXPECT_EQ(g.row_order, ascending);
}

// The job reads its own copy of the rows: changing the grid's result while
// it runs neither disturbs it nor shows in its order.
TEST(GridBackgroundSort, TheJobReadsASnapshot) {
    auto r = large_result();
    const auto ascending = order_now(r, grid::Sort{1, grid::SortDirection::Ascending});
    GridState g;
    g.reset(&r);
    g.sort_by(r, 1);
    auto jobs = g.jobs_to_start();
    ASSERT_EQ(jobs.size(), 1u);
    std::latch go(1);
    std::thread worker([&] {
        go.wait();
        jobs[0]->run();
    });
    for (std::size_t i = 0; i < 1000; ++i) r.rows.set_cell(i, 1, "a");
    go.count_down();
    worker.join();
    auto& sorted = static_cast<grid::SortJob&>(*jobs[0]).order;
    EXPECT_EQ(sorted, ascending);
}

TEST(GridState, ResetRefreshAndGenerations) {
    auto r = result({"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
    GridState g, other;
    g.reset(&r);
    other.reset(&r);
    EXPECT_NE(g.generation, 0u);
    EXPECT_NE(g.generation, other.generation);
    auto gen = g.generation;
    g.sort = grid::Sort{1, grid::SortDirection::Descending};
    g.anchor = grid::Position{2, 1};
    g.cursor = grid::Position{1, 0};
    g.edits[{0, 0}] = "q";

    auto fewer = result({"a"}, {{"5"}, {"4"}});
    g.refreshed(fewer);
    EXPECT_EQ(g.generation, gen);
    EXPECT_FALSE(g.sort);  // its column is gone
    EXPECT_TRUE(g.edits.empty());
    EXPECT_EQ(g.anchor, (grid::Position{1, 1}));
    EXPECT_EQ(g.cursor, (grid::Position{1, 0}));
    auto none = result({"a"}, {});
    g.refreshed(none);
    EXPECT_FALSE(g.anchor);
    EXPECT_FALSE(g.cursor);

    // A MongoDB result opens the JSON view; the user's choice then stands.
    auto doc = result({"_id"}, {{"1"}});
    doc.mongo = std::make_shared<mql::cells::MongoMeta>();
    g.reset(&doc);
    EXPECT_TRUE(g.json_view);
    g.json_view = false;
    g.reset(&doc);
    EXPECT_FALSE(g.json_view);
    g.reset(&r);
    EXPECT_FALSE(g.document_result);
    g.reset(nullptr);
    EXPECT_TRUE(g.row_order.empty());
}

TEST(GridState, ColumnOrderSelectionAndRowTable) {
    auto r = result({"b", "A", "a", "id"}, {});
    EXPECT_EQ(grid::column_order(r, true, false), (std::vector<std::size_t>{1, 2, 0, 3}));
    r.key_positions = {std::nullopt, std::nullopt, 1u, 0u};
    EXPECT_EQ(grid::column_order(r, true, true), (std::vector<std::size_t>{3, 2, 1, 0}));
    EXPECT_EQ(grid::column_order(r, false, true), (std::vector<std::size_t>{3, 2, 0, 1}));
    auto greek = result({"Ωb", "ωa"}, {});
    EXPECT_EQ(grid::column_order(greek, true, false), (std::vector<std::size_t>{1, 0}));

    GridState g;
    g.row_order = {6, 5, 4, 3, 2, 1, 0};
    g.anchor = grid::Position{5, 0};
    g.cursor = grid::Position{2, 3};
    EXPECT_EQ(g.selected_rows(), (std::vector<std::size_t>{4, 3, 2, 1}));
    g.anchor = grid::Position{5, 0};
    g.cursor = grid::Position{9, 0};
    EXPECT_EQ(g.selected_rows(), (std::vector<std::size_t>{1, 0}));
    // Transposing draws the same positions elsewhere: the rows stay the rows.
    g.transposed = true;
    EXPECT_EQ(g.selected_rows(), (std::vector<std::size_t>{1, 0}));

    auto join = result({"id", "name", "oid"}, {});
    editable(join);
    auto other = std::make_shared<const db::EditTarget>(db::EditTarget{"public.o", "oid", {{"oid", 2}}});
    join.edit[2] = other;
    EXPECT_EQ(std::get<std::string>(g.row_table(join)), "the results combine rows from more than one table");
    join.edit = {std::string("first reason"), std::string("second")};
    EXPECT_EQ(std::get<std::string>(g.row_table(join)), "first reason");
    EXPECT_EQ(std::get<std::string>(g.row_table(result({}, {}))), "the results can't be edited");
}

}  // namespace
