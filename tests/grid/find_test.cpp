// Find patterns, the matches over a grid, stepping, and the column filter.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

#include "grid/find.h"
#include "grid/state.h"
#include "grid_testing.h"

namespace {

using grid::Pattern;
using namespace grid_testing;

bool matches(const Pattern& p, std::string_view text) {
    auto m = p.matcher();
    EXPECT_TRUE(m.has_value()) << m.error();
    return m && *m && (*m)->search(text);
}

TEST(FindPattern, LiteralRegexWholeWordAndCase) {
    struct Case {
        Pattern p;
        std::string_view text;
        bool hit;
    };
    auto lit = [](std::string t) { return Pattern{std::move(t)}; };
    auto re = [](std::string t) { return Pattern{std::move(t), false, false, true}; };
    auto word = [](std::string t) { return Pattern{std::move(t), false, true, false}; };
    const Case cases[] = {
        {lit("a.b"), "xa.by", true},
        {lit("a.b"), "axb", false},
        {re("a.b"), "axb", true},
        {lit("(x)"), "f(x)", true},
        {word("id"), "id", true},
        {word("id"), "user id", true},
        {word("id"), "uuid", false},
        {word("id"), "id_1", false},
        // Unicode letters are word characters: no boundary before "é".
        {word("caf"), "café", false},
        {word("café"), "un café noir", true},
        {lit("NULL"), "null", true},
        {Pattern{"NULL", true}, "null", false},
        {lit("straße"), "STRASSE", false},
        {lit("ÉTÉ"), "été", true},
        {word("été"), "L'ÉTÉ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.p, c.text), c.hit) << c.p.text << " in " << c.text;

    EXPECT_FALSE(Pattern{}.matcher()->has_value());
    auto bad = re("(").matcher();
    ASSERT_FALSE(bad.has_value());
    EXPECT_FALSE(bad.error().empty());
    EXPECT_EQ(bad.error().find('\n'), std::string::npos);
    auto bad_word = Pattern{"(", false, true, true}.matcher();
    ASSERT_FALSE(bad_word.has_value());
    EXPECT_EQ(bad_word.error().find('\n'), std::string::npos);
    auto huge = re("((((a{100}){100}){100}){100})").matcher();
    ASSERT_FALSE(huge.has_value());
}

struct Grid {
    db::ResultSet r = result({"id", "name", "ok"}, {{"1", "alpha", "t"},
                                                     {"2", std::nullopt, "f"},
                                                     {"3", "beta", "t"},
                                                     {"4", "alphabet", "f"}});
    grid::GridState g;
    Grid() {
        r.kinds[2] = db::ValueKind::Boolean;
        g.reset(&r);
        g.visible_columns = {0, 1, 2};
    }
    std::vector<grid::Cell> find(std::string text, bool regex = false) {
        g.find.pattern.text = std::move(text);
        g.find.pattern.regex = regex;
        grid::update_matches(g, r);
        return g.find.matches;
    }
};

TEST(FindMatches, CellsBooleansNullsAndHiddenColumns) {
    Grid t;
    using V = std::vector<grid::Cell>;
    EXPECT_EQ(t.find("alpha"), (V{{0, 1}, {3, 1}}));
    EXPECT_EQ(t.g.find.current, 0u);
    EXPECT_EQ(t.g.cursor, grid::Position(0, 1));
    EXPECT_TRUE(t.g.reveal_cursor);
    EXPECT_EQ(t.find("TRUE"), (V{{0, 2}, {2, 2}}));
    EXPECT_EQ(t.find("null"), V{});  // a NULL cell holds no text
    // A hidden column is not searched; showing it again searches it.
    t.g.visible_columns = {0, 2};
    EXPECT_EQ(t.find("beta"), V{});
    t.g.visible_columns = {0, 1, 2};
    EXPECT_EQ(t.find("beta"), (V{{2, 1}}));
    // Invalid: an error, no matches.
    EXPECT_EQ(t.find("(", true), V{});
    EXPECT_TRUE(t.g.find.error.has_value());
    // Emptying the text removes the matches and leaves the cursor.
    t.g.cursor = grid::Position{1, 1};
    EXPECT_EQ(t.find(""), V{});
    EXPECT_FALSE(t.g.find.current.has_value());
    EXPECT_EQ(t.g.cursor, grid::Position(1, 1));
}

TEST(FindMatches, CurrentIsFirstAtOrAfterCursorAndFollowsEdits) {
    Grid t;
    t.g.cursor = grid::Position{1, 0};
    t.find("alpha");
    EXPECT_EQ(t.g.find.current, 1u);
    EXPECT_EQ(t.g.cursor, grid::Position(3, 1));
    // Past the last match it wraps to the first.
    t.g.cursor = grid::Position{3, 2};
    t.g.find.fingerprint = 0;
    grid::update_matches(t.g, t.r);
    EXPECT_EQ(t.g.find.current, 0u);
    // A staged value that matches joins the matches at once.
    t.g.cursor = grid::Position{1, 0};
    t.g.edits[{1, 1}] = std::string("alpha too");
    grid::update_matches(t.g, t.r);
    EXPECT_EQ(t.g.find.matches, (std::vector<grid::Cell>{{0, 1}, {1, 1}, {3, 1}}));
    EXPECT_EQ(t.g.cursor, grid::Position(1, 1));
    // Unchanged inputs: nothing is recomputed, the cursor stays.
    t.g.cursor = grid::Position{0, 0};
    grid::update_matches(t.g, t.r);
    EXPECT_EQ(t.g.cursor, grid::Position(0, 0));
}

TEST(FindMatches, SteppingWraps) {
    Grid t;
    t.find("alpha|beta", true);
    ASSERT_EQ(t.g.find.matches.size(), 3u);
    grid::step_match(t.g, grid::Step::Previous);
    EXPECT_EQ(t.g.find.current, 2u);
    EXPECT_EQ(t.g.cursor, grid::Position(3, 1));
    grid::step_match(t.g, grid::Step::Next);
    EXPECT_EQ(t.g.find.current, 0u);
    EXPECT_EQ(t.g.anchor, grid::Position(0, 1));
    t.find("beta");
    grid::step_match(t.g, grid::Step::Next);
    EXPECT_EQ(t.g.find.current, 0u);
    grid::step_match(t.g, grid::Step::Previous);
    EXPECT_EQ(t.g.find.current, 0u);
    t.find("nothing");
    t.g.cursor = grid::Position{1, 1};
    grid::step_match(t.g, grid::Step::Next);
    EXPECT_EQ(t.g.cursor, grid::Position(1, 1));
}

TEST(ColumnFilter, NarrowsAndClearsSelectionOnChange) {
    Grid t;
    std::vector<std::size_t> order{0, 1, 2};
    EXPECT_EQ(grid::filter_columns(t.r, order, Pattern{"NA"}), (std::vector<std::size_t>{1}));
    EXPECT_EQ(grid::filter_columns(t.r, order, Pattern{"(", false, false, true}), order);
    EXPECT_EQ(grid::filter_columns(t.r, order, Pattern{"zzz"}), std::vector<std::size_t>{});
    t.g.anchor = t.g.cursor = grid::Position{1, 1};
    t.g.dragging = true;
    grid::set_visible_columns(t.g, {0, 1, 2});
    EXPECT_TRUE(t.g.cursor.has_value());
    grid::set_visible_columns(t.g, {1});
    EXPECT_FALSE(t.g.cursor.has_value());
    EXPECT_FALSE(t.g.anchor.has_value());
    EXPECT_FALSE(t.g.dragging);
}

// A result of more cells than a frame searches: texts in another order
// than the rows, some NULL.
struct LargeGrid {
    db::ResultSet r;
    grid::GridState g;
    LargeGrid() {
        std::vector<Row> rows;
        const std::size_t n = grid::kBackgroundCells + 10;  // one column alone is large
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back({std::to_string(i), i % 97 == 0 ? Cell() : Cell("v" + std::to_string((i * 7919) % n))});
        r = result({"id", "v"}, rows);
        g.reset(&r);
        g.visible_columns = {0, 1};
    }
    void find(std::string text) {
        g.find.pattern.text = std::move(text);
        grid::update_matches(g, r);
    }
    // The cells holding the literal text, looked for without the matcher.
    std::vector<grid::Cell> expected(std::string_view text) const {
        std::vector<grid::Cell> out;
        for (std::size_t rp = 0; rp < g.row_order.size(); ++rp)
            for (std::size_t cp = 0; cp < g.visible_columns.size(); ++cp) {
                auto v = g.current_value(r, g.row_order[rp], g.visible_columns[cp]);
                if (v && v->find(text) != std::string_view::npos) out.emplace_back(rp, cp);
            }
        return out;
    }
};

// A large search is worked out by a job held on another thread: the grid
// shows no matches meanwhile, then takes the ones a search in place finds,
// the current one the first at or after the cursor as it is then.
TEST(FindInBackground, TheMatchesArriveWhenTheJobEnds) {
    LargeGrid t;
    t.find("v12");
    ASSERT_TRUE(t.g.find.searching);
    EXPECT_TRUE(t.g.find.matches.empty());
    auto jobs = t.g.jobs_to_start();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(t.g.jobs_to_start().empty());  // handed out once
    std::latch go(1);
    std::thread worker([&] {
        go.wait();
        jobs[0]->run();
    });
    grid::update_matches(t.g, t.r);  // started elsewhere: not run here
    EXPECT_TRUE(t.g.find.searching);
    EXPECT_TRUE(t.g.find.matches.empty());
    t.g.cursor = grid::Position{500, 0};
    go.count_down();
    worker.join();
    grid::update_matches(t.g, t.r);
    EXPECT_FALSE(t.g.find.searching);
    const auto want = t.expected("v12");
    ASSERT_GT(want.size(), 10u);
    EXPECT_EQ(t.g.find.matches, want);
    auto first = std::lower_bound(want.begin(), want.end(), grid::Cell{500, 0});
    ASSERT_NE(first, want.end());
    EXPECT_EQ(t.g.find.current, static_cast<std::size_t>(first - want.begin()));
    EXPECT_EQ(t.g.cursor, *first);
    EXPECT_TRUE(t.g.reveal_cursor);
    EXPECT_FALSE(t.g.find.error);
}

// Whatever the matches depend on changing while a search runs makes its
// answer outdated: the job is told to stop and its answer never shows; the
// search of the new state does. A job nobody started is run by the grid.
TEST(FindInBackground, OutdatedSearchesAreDropped) {
    struct Case {
        const char* name;
        std::function<void(LargeGrid&)> meanwhile;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the text", [](LargeGrid& t) { t.g.find.pattern.text = "v34"; }, "v34"},
        {"a sort", [](LargeGrid& t) { t.g.sort_by(t.r, 1); }, "v12"},
        {"a hidden column", [](LargeGrid& t) { grid::set_visible_columns(t.g, {1}); }, "v12"},
        {"a staged value", [](LargeGrid& t) { t.g.edits[{3, 0}] = std::string("staged v12"); }, "v12"},
        {"a new result",
         [](LargeGrid& t) {
             t.g.reset(&t.r);
             t.g.visible_columns = {0, 1};
         },
         "v12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LargeGrid t;
        t.find("v12");
        auto first = t.g.jobs_to_start();
        ASSERT_EQ(first.size(), 1u);
        auto& job = static_cast<grid::FindJob&>(*first[0]);
        c.meanwhile(t);
        grid::update_matches(t.g, t.r);
        EXPECT_TRUE(job.cancelled.load());
        // The old answer arrives after the change; the grid has moved on.
        job.run();
        EXPECT_FALSE(job.complete);
        ASSERT_TRUE(t.g.find.searching);
        EXPECT_NE(t.g.find.searching.get(), &job);
        grid::update_matches(t.g, t.r);
        EXPECT_FALSE(t.g.find.searching);
        EXPECT_EQ(t.g.find.matches, t.expected(c.text));
    }
}

// Emptying the box or an expression that does not compile needs no search:
// the answer is there at once, and a search still running is dropped.
TEST(FindInBackground, NoSearchForAnEmptyOrInvalidPattern) {
    LargeGrid t;
    t.find("v1");
    ASSERT_TRUE(t.g.find.searching);
    auto job = t.g.find.searching;
    t.find("");
    EXPECT_FALSE(t.g.find.searching);
    EXPECT_TRUE(job->cancelled.load());
    EXPECT_TRUE(t.g.find.matches.empty());
    t.g.find.pattern.regex = true;
    t.find("(");
    EXPECT_FALSE(t.g.find.searching);
    EXPECT_TRUE(t.g.find.error);
}

}  // namespace
