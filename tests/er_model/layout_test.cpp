// Box sizes and positions: golden layouts of small diagrams, shelf packing,
// and properties of random ones (no overlaps, same input same output).
#include <gtest/gtest.h>

#include <random>

#include "diagrams.h"

namespace {

using er_test::boxes;
using er_test::diagram;
using er_test::measure;

er::Diagram laid_out(er::Diagram d, er::Detail detail = er::Detail::AllColumns) {
    d.layout(detail, measure);
    return d;
}

TEST(ErLayout, GoldenArrangements) {
    struct Case {
        const char* what;
        er::Diagram d;
        std::string want;
    };
    std::vector<std::string> five = {"a", "b", "c", "d", "e"};
    const std::vector<Case> cases = {
        {"one table without columns", diagram({"t"}, {}, 0), "t 0,0 130x26"},
        // Referenced tables on the left: a <- b <- c.
        {"chain", diagram({"c", "b", "a"}, {{0, 1}, {1, 2}}), "c 480,0 130x51 b 240,0 130x51 a 0,0 130x51"},
        // Four tables referencing a hub; their layer wraps at 200.3 into two columns.
        {"star", diagram({"hub", "s1", "s2", "s3", "s4"}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}),
         "hub 0,40.5 130x51 s1 240,0 130x51 s2 240,81 130x51 s3 430,0 130x51 s4 430,81 130x51"},
        // a and b reference each other: the walk from a drops b -> a.
        {"two-table cycle", diagram({"a", "b"}, {{0, 1}, {1, 0}}), "a 240,0 130x51 b 0,0 130x51"},
        {"three-table cycle", diagram({"a", "b", "c"}, {{0, 1}, {1, 2}, {2, 0}}),
         "a 480,0 130x51 b 240,0 130x51 c 0,0 130x51"},
        // x references b, y references a and b: the sweep puts y above x (keys 0.25 and 0.5).
        {"barycentres", diagram({"a", "b", "x", "y"}, {{2, 1}, {3, 0}, {3, 1}}),
         "a 0,0 130x51 b 0,81 130x51 x 240,81 130x51 y 240,0 130x51"},
        // A table referencing itself is alone for the layout.
        {"self reference", diagram({"t"}, {{0, 0}}), "t 0,0 130x51"},
        // Unlinked tables: 3 columns of 190-wide cells, rows of 3 and 2.
        {"grid", diagram(five, {}), "a 0,0 130x51 b 190,0 130x51 c 380,0 130x51 d 0,81 130x51 e 190,81 130x51"},
        // A linked pair and the grid of one single table, on shelves 140 apart.
        {"pair and single", diagram({"x", "p", "q"}, {{2, 1}}), "x 0,191 130x51 p 0,0 130x51 q 240,0 130x51"},
    };
    for (const auto& c : cases) EXPECT_EQ(boxes(laid_out(c.d)), c.want) << c.what;
}

TEST(ErLayout, WidthsAndRows) {
    er::Diagram d = diagram({"short", std::string(60, 'n'), "wide"}, {}, 3);
    d.tables[1].other_schema = true;  // titled "s." + name
    d.tables[2].columns[1] = {std::string(20, 'c'), "character varying(200)", false, false};
    d.tables[0].columns[2].fk = true;
    d.layout(er::Detail::AllColumns, measure);
    EXPECT_EQ(d.tables[0].size, (er::Vec2{130, 89}));  // 26 + 3 × 19 + 6
    EXPECT_EQ(d.tables[1].size.x, 380);
    EXPECT_EQ(d.tables[2].size.x, 20 * 7 + 22 * 7 + 54);
    EXPECT_EQ(d.row_y(0, "C1"), d.tables[0].pos.y + 57.5f);
    EXPECT_EQ(d.row_y(0, std::nullopt), d.tables[0].pos.y + 13);
    EXPECT_EQ(d.row_y(0, "missing"), d.tables[0].pos.y + 13);

    d.layout(er::Detail::KeyColumns, measure);  // id (pk) and c2 (fk)
    EXPECT_EQ(d.tables[0].size, (er::Vec2{130, 70}));
    EXPECT_EQ(d.row_y(0, "c1"), d.tables[0].pos.y + 13);
    EXPECT_EQ(d.row_y(0, "c2"), d.tables[0].pos.y + 29 + 1.5f * 19);
    d.layout(er::Detail::TableNames, measure);
    EXPECT_EQ(d.tables[0].size, (er::Vec2{130, 26}));
    EXPECT_EQ(d.row_y(0, "id"), d.tables[0].pos.y + 13);
}

TEST(ErLayout, PackingShelves) {
    auto block = [](float w, float h) { return er::Block{{{0, {0, 0}}}, {w, h}}; };
    const std::vector<er::Block> blocks = {block(100, 50), block(100, 50), block(300, 10)};
    struct Case {
        float gap;
        std::vector<er::Vec2> at;
        er::Vec2 size;
    };
    for (const Case& c : {Case{70, {{0, 0}, {170, 0}, {0, 120}}, {300, 130}},
                          Case{140, {{0, 0}, {0, 190}, {0, 380}}, {300, 390}}}) {
        er::Block out = er::pack(blocks, c.gap);
        ASSERT_EQ(out.tables.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(out.tables[k].second, c.at[k]) << c.gap << " " << k;
        EXPECT_EQ(out.size, c.size);
    }
    EXPECT_EQ(er::pack({block(40, 30)}, 70).size, (er::Vec2{40, 30}));
    EXPECT_EQ(er::pack({}, 70).size, (er::Vec2{0, 0}));
}

// 14 linked tables: the ones that lead to r1 and those that lead to r2 are
// laid out apart and packed 70 apart; a chain of 13 stays whole.
TEST(ErLayout, LargeGroupsSplitByRoots) {
    std::vector<std::string> names = {"r1", "r2", "m"};
    std::vector<er_test::Link> links = {{2, 0}, {2, 1}};
    for (int k = 1; k <= 6; ++k) {
        names.push_back("x" + std::to_string(k));
        links.push_back({names.size() - 1, 0});
    }
    for (int k = 1; k <= 5; ++k) {
        names.push_back("y" + std::to_string(k));
        links.push_back({names.size() - 1, 1});
    }
    er::Diagram d = diagram(names, links);
    std::vector<std::size_t> group(names.size());
    for (std::size_t k = 0; k < group.size(); ++k) group[k] = k;
    er::Links succ(names.size()), pred(names.size());
    for (const auto& r : d.relations) {
        succ[r.from].push_back(r.to);
        pred[r.to].push_back(r.from);
    }
    auto parts = d.clusters(group, succ);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (std::vector<std::size_t>{0, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(parts[1], (std::vector<std::size_t>{1, 9, 10, 11, 12, 13}));
    EXPECT_EQ(boxes(laid_out(d)),
              "r1 0,81 130x51 r2 0,364 130x51 m 240,0 130x51 x1 240,81 130x51 x2 240,162 130x51 "
              "x3 430,0 130x51 x4 430,81 130x51 x5 430,162 130x51 x6 620,81 130x51 y1 240,283 130x51 "
              "y2 240,364 130x51 y3 240,445 130x51 y4 430,323.5 130x51 y5 430,404.5 130x51");

    std::vector<std::string> chain;
    std::vector<er_test::Link> chain_links;
    for (int k = 0; k < 13; ++k) {
        chain.push_back("t" + std::to_string(10 + k));
        if (k) chain_links.push_back({static_cast<std::size_t>(k), static_cast<std::size_t>(k - 1)});
    }
    er::Diagram c = diagram(chain, chain_links);
    er::Links cs(13);
    for (const auto& r : c.relations) cs[r.from].push_back(r.to);
    std::vector<std::size_t> all(13);
    for (std::size_t k = 0; k < 13; ++k) all[k] = k;
    EXPECT_EQ(c.clusters(all, cs).size(), 1u);
}

// Random schemas: boxes never overlap (the gaps keep them 30 apart at
// least), and the same input lays out and routes byte for byte the same.
TEST(ErLayout, RandomDiagramsDontOverlapAndRepeat) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t n = 2 + rng() % 40;
        std::vector<std::string> names;
        for (std::size_t k = 0; k < n; ++k) names.push_back("t" + std::to_string(rng() % 1000));
        std::vector<er_test::Link> links;
        const std::size_t m = rng() % (n * 2);
        for (std::size_t k = 0; k < m; ++k) links.push_back({rng() % n, rng() % n});
        er::Diagram d = diagram(names, links, 1 + static_cast<int>(rng() % 6));
        for (auto& t : d.tables) t.columns.back().data_type = std::string(rng() % 30, 'x');
        const er::Diagram a = laid_out(d), b = laid_out(d);
        ASSERT_EQ(a, b) << seed;
        for (std::size_t i = 0; i < n; ++i) {
            const er::Table& p = a.tables[i];
            EXPECT_GE(p.size.x, 130);
            EXPECT_LE(p.size.x, 380);
            for (std::size_t j = i + 1; j < n; ++j) {
                const er::Table& q = a.tables[j];
                const bool apart = p.pos.x + p.size.x + 30 <= q.pos.x + 0.01f || q.pos.x + q.size.x + 30 <= p.pos.x + 0.01f ||
                                   p.pos.y + p.size.y + 30 <= q.pos.y + 0.01f || q.pos.y + q.size.y + 30 <= p.pos.y + 0.01f;
                EXPECT_TRUE(apart) << "seed " << seed << ": " << p.name << " and " << q.name;
            }
        }
    }
}

}  // namespace
