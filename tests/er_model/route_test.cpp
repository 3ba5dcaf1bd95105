// Relation lines: golden routes of small scenes, the fallback, the end marks,
// and properties of routes in random laid-out diagrams.
#include <gtest/gtest.h>

#include <random>

#include "diagrams.h"

namespace {

using er_test::diagram;
using er_test::points;

// Boxes placed by hand, 130 wide; `rows` columns each (id, c1, …).
er::Diagram scene(const std::vector<er::Vec2>& at, const std::vector<er_test::Link>& links, int rows = 2) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < at.size(); ++k) names.push_back(std::string(1, static_cast<char>('a' + k)));
    er::Diagram d = diagram(names, links, rows);
    for (std::size_t k = 0; k < at.size(); ++k) {
        d.tables[k].pos = at[k];
        d.tables[k].size = {130, 26 + 19.0f * static_cast<float>(rows) + 6};
    }
    d.route_all();
    return d;
}

TEST(ErRoute, GoldenRoutes) {
    struct Case {
        const char* what;
        er::Diagram d;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"no relations", scene({{0, 0}}, {}), {}},
        // Side by side: straight from a's left edge into b's right edge.
        {"side by side", scene({{240, 0}, {0, 0}}, {{0, 1}}), {"240,38.5 130,38.5 [-11]"}},
        // The same two rows twice: the second line may run on top of the first.
        {"same rows twice", scene({{240, 0}, {0, 0}}, {{0, 1}, {0, 1}}),
         {"240,38.5 130,38.5 [-11]", "240,38.5 130,38.5 [-11]"}},
        // Lower and to the right: one vertical run between the boxes, two bends.
        {"bends", scene({{240, 200}, {0, 0}}, {{0, 1, "c1"}}), {"240,257.5 156,257.5 156,38.5 130,38.5 [-11]"}},
        // A box in the way: the line goes round it, 14 clear of it.
        {"around a box", scene({{480, 0}, {0, 0}, {240, 0}}, {{0, 1}}),
         {"480,38.5 384,38.5 384,84 156,84 156,38.5 130,38.5 [-11]"}},
        // The same line again pays 40 for the one-step run down at x 384 and goes over the top instead.
        {"shared channel", scene({{480, 0}, {0, 0}, {240, 0}}, {{0, 1}, {0, 1}}),
         {"480,38.5 384,38.5 384,84 156,84 156,38.5 130,38.5 [-11]",
          "480,38.5 384,38.5 384,-14 156,-14 156,38.5 130,38.5 [-11]"}},
        // A table's key to itself, between two sides of its own box.
        {"self reference", scene({{0, 0}}, {{0, 0, "c1"}}), {"130,57.5 156,57.5 156,38.5 130,38.5 [11]"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& r : c.d.routes) got.push_back(points(r));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(ErRoute, FallbackRoutes) {
    // Both stubs of the referenced box b lie inside other boxes' margins.
    er::Diagram boxed = scene({{400, 0}, {0, 0}, {-100, 0}, {150, 0}}, {{0, 1}});
    EXPECT_EQ(points(boxed.routes[0]), "400,38.5 265,38.5 265,38.5 130,38.5 [-11]");

    struct Case {
        er::Vec2 from, to;
        std::string want;
    };
    for (const Case& c : {
             Case{{300, 0}, {0, 100}, "300,38.5 215,38.5 215,138.5 130,138.5 [-11]"},  // b left of a
             Case{{0, 100}, {300, 0}, "130,138.5 215,138.5 215,38.5 300,38.5 [1-1]"},  // b right of a
             Case{{0, 200}, {50, 0}, "130,238.5 219,238.5 219,38.5 180,38.5 [11]"},    // overlapping: round the right
             Case{{0, 0}, {170, 300}, "130,38.5 339,38.5 339,338.5 300,338.5 [11]"},   // less than 52 apart
         }) {
        er::Diagram d = scene({c.from, c.to}, {{0, 1}});
        EXPECT_EQ(points(d.simple_route(0)), c.want);
    }
}

// A searched line runs in straight horizontal and vertical pieces and never
// cuts through a box or its 14-unit margin, less `hair`; its own boxes only
// keep it out of their inside, as it leaves and enters them through their
// margins.
void expect_clear_of_boxes(const er::Diagram& d, std::size_t ri, const std::string& where, float hair = 0) {
    const er::Route& r = d.routes[ri];
    const er::Relation& rel = d.relations[ri];
    for (std::size_t k = 0; k + 1 < r.points.size(); ++k) {
        const er::Vec2 p = r.points[k], q = r.points[k + 1];
        ASSERT_TRUE(p.x == q.x || p.y == q.y) << where;
        for (std::size_t t = 0; t < d.tables.size(); ++t) {
            const er::Table& box = d.tables[t];
            const float g = t == rel.from || t == rel.to ? 0 : 14 - hair;
            const float x0 = box.pos.x - g, x1 = box.pos.x + box.size.x + g;
            const float y0 = box.pos.y - g, y1 = box.pos.y + box.size.y + g;
            const bool cuts = p.y == q.y ? y0 < p.y && p.y < y1 && std::max(p.x, q.x) > x0 && std::min(p.x, q.x) < x1
                                         : x0 < p.x && p.x < x1 && std::max(p.y, q.y) > y0 && std::min(p.y, q.y) < y1;
            EXPECT_FALSE(cuts) << where << " cuts " << box.name << " between " << p.x << "," << p.y << " and " << q.x
                               << "," << q.y;
        }
    }
}

// Past the grid's cap every line is still searched, over a corridor or a
// window around its two boxes, and keeps clear of every box on the way.
TEST(ErRoute, LargeDiagramsRouteEveryLine) {
    // 400 boxes on a diagonal: about 1600 channel lines each way.
    std::vector<er::Vec2> at;
    for (int k = 0; k < 400; ++k) at.push_back({k * 200.0f, k * 100.0f});
    er::Diagram diagonal = scene(at, {{1, 0}, {399, 0}, {0, 200}});
    for (std::size_t ri = 0; ri < diagonal.relations.size(); ++ri) {
        EXPECT_NE(diagonal.routes[ri], diagonal.simple_route(ri)) << "diagonal relation " << ri;
        expect_clear_of_boxes(diagonal, ri, "diagonal relation " + std::to_string(ri), 0.01f);
    }

    // One box dragged far off the diagonal: the coarse cells grow so that
    // there are not too many, and its lines are still searched.
    at.push_back({1e6f, 0});
    er::Diagram far = scene(at, {{400, 0}, {400, 399}});
    for (std::size_t ri = 0; ri < far.relations.size(); ++ri) {
        EXPECT_NE(far.routes[ri], far.simple_route(ri)) << "far relation " << ri;
        expect_clear_of_boxes(far, ri, "far relation " + std::to_string(ri), 0.01f);
    }

    // A wall of overlapping boxes: no coarse cell lies wholly in one box, so
    // the first corridors run through the wall and find no path; the line
    // still goes round it. The far diagonal takes the grid past the cap.
    std::vector<er::Vec2> walled = {{1500, 1200}, {2400, 1200}};
    for (int k = 0; k < 60; ++k) walled.push_back({2000, k * 40.0f});
    for (int k = 0; k < 300; ++k) walled.push_back({5000 + k * 200.0f, 3000 + k * 100.0f});
    er::Diagram wall = scene(walled, {{0, 1}});
    EXPECT_NE(wall.routes[0], wall.simple_route(0));
    expect_clear_of_boxes(wall, 0, "round the wall", 0.01f);

    // A schema of 1,000 tables in modules of about a dozen: most keys point
    // into the table's own module, a few into an earlier one.
    std::mt19937 rng(7);
    std::vector<std::string> names;
    std::vector<er_test::Link> links;
    for (std::size_t k = 0; k < 1000; ++k) names.push_back("table_" + std::to_string(k));
    while (links.size() < 1400) {
        const std::size_t from = rng() % names.size();
        if (from % 10 == 9 || from < 2) continue;
        const std::size_t module = from / 12 * 12;
        const std::size_t to = rng() % 5 ? module + rng() % (from - module + 1) : rng() % from;
        if (to % 10 == 9) continue;
        links.push_back({from, to, "c" + std::to_string(1 + rng() % 2)});
    }
    er::Diagram d = diagram(names, links, 10);
    for (auto& t : d.tables) t.columns.resize(3 + rng() % 8);
    d.layout(er::Detail::AllColumns, er_test::measure);
    ASSERT_EQ(d.routes.size(), d.relations.size());
    // A line can have a path unless both stubs at one of its ends lie in a box's margin.
    auto free = [&](er::Vec2 p) {
        return std::ranges::none_of(d.tables, [&](const er::Table& t) {
            return p.x > t.pos.x - 14 + 0.01f && p.x < t.pos.x + t.size.x + 14 - 0.01f && p.y > t.pos.y - 14 + 0.01f &&
                   p.y < t.pos.y + t.size.y + 14 - 0.01f;
        });
    };
    std::size_t routable = 0, searched = 0;
    for (std::size_t ri = 0; ri < d.relations.size(); ++ri) {
        const er::Relation& rel = d.relations[ri];
        const er::Table& a = d.tables[rel.from];
        const er::Table& b = d.tables[rel.to];
        const float y1 = d.row_y(rel.from, rel.from_columns.front()), y2 = d.row_y(rel.to, rel.to_columns.front());
        const bool can = (free({a.pos.x - 26, y1}) || free({a.pos.x + a.size.x + 26, y1})) &&
                         (free({b.pos.x - 26, y2}) || free({b.pos.x + b.size.x + 26, y2}));
        if (!can) continue;
        ++routable;
        const std::string where = "relation " + std::to_string(ri);
        const er::Route& r = d.routes[ri];
        if (r == d.simple_route(ri)) {
            ADD_FAILURE() << where << " took the simple route";
            continue;
        }
        ++searched;
        EXPECT_EQ(r.points.front(), (er::Vec2{r.start_side < 0 ? a.pos.x : a.pos.x + a.size.x, y1})) << where;
        EXPECT_EQ(r.points.back(), (er::Vec2{r.end_side < 0 ? b.pos.x : b.pos.x + b.size.x, y2})) << where;
        expect_clear_of_boxes(d, ri, where, 0.01f);
    }
    EXPECT_GT(routable, 1300u);  // the shape leaves almost every line a path
    EXPECT_EQ(searched, routable);
}

TEST(ErRoute, EndMarks) {
    EXPECT_TRUE(er::route_marks(er::Route{}, 1).empty());
    const er::Route r{{{100, 50}, {60, 50}, {60, 10}, {20, 10}}, -1, 1};
    using P = std::pair<er::Vec2, er::Vec2>;
    // Zoom 2: a crow's foot 24 long and 24 wide, a bar 32 out; bars 18 and 26 out at the other end.
    const std::vector<P> want = {{{76, 50}, {100, 38}}, {{76, 50}, {100, 50}}, {{76, 50}, {100, 62}},
                                 {{68, 38}, {68, 62}},  {{38, -2}, {38, 22}},  {{46, -2}, {46, 22}}};
    EXPECT_EQ(er::route_marks(r, 2), want);
}

// Laid-out random schemas: every searched line leaves and enters its boxes
// on an edge at the key's row, runs in straight horizontal and vertical
// pieces, and never cuts through another box or its 14-unit margin.
TEST(ErRoute, RandomDiagramsRouteAroundBoxes) {
    std::size_t searched = 0;
    for (unsigned seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed * 7919);
        const std::size_t n = 2 + rng() % 30;
        std::vector<std::string> names;
        for (std::size_t k = 0; k < n; ++k) names.push_back("t" + std::to_string(k));
        std::vector<er_test::Link> links;
        for (std::size_t k = 0, m = rng() % (n * 2); k < m; ++k)
            links.push_back({rng() % n, rng() % n, rng() % 2 ? "id" : "c" + std::to_string(1 + rng() % 3)});
        er::Diagram d = diagram(names, links, 4);
        d.layout(er::Detail::AllColumns, er_test::measure);
        ASSERT_EQ(d.routes.size(), d.relations.size());
        for (std::size_t ri = 0; ri < d.relations.size(); ++ri) {
            const er::Route& r = d.routes[ri];
            const er::Relation& rel = d.relations[ri];
            if (r == d.simple_route(ri)) continue;
            ++searched;
            const er::Table& a = d.tables[rel.from];
            const er::Table& b = d.tables[rel.to];
            const std::string where = "seed " + std::to_string(seed) + " relation " + std::to_string(ri);
            ASSERT_GE(r.points.size(), 2u) << where;
            EXPECT_EQ(r.points.front(), (er::Vec2{r.start_side < 0 ? a.pos.x : a.pos.x + a.size.x,
                                                  d.row_y(rel.from, rel.from_columns.front())}))
                << where;
            EXPECT_EQ(r.points.back(), (er::Vec2{r.end_side < 0 ? b.pos.x : b.pos.x + b.size.x,
                                                 d.row_y(rel.to, rel.to_columns.front())}))
                << where;
            expect_clear_of_boxes(d, ri, where);
        }
    }
    EXPECT_GT(searched, 100u);  // the random scenes exercise the search, not only the fallback
}

}  // namespace
