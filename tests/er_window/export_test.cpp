// The diagram's SVG byte for byte, read back by librsvg's own tools, and the
// PNG rasterised from it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "er.h"
#include "er_window/sample.h"
#include "support/peers.h"

namespace {

// Checks both exports of a diagram: the SVG as text, against stored files and single fragments,
// and the PNG by decoding it with cairo and looking at its size and pixels. fixture() and
// palette() give the fixed input behind the golden files, so a change to either changes the
// expected text too. read() takes files in binary so that bytes compare exactly, and gives an
// empty string for one that can't be opened, which makes a missing golden file show up as a
// mismatch.
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixed colours keep the golden files independent of any ImGui style. The ink test below also
// relies on them: its threshold has to lie between body (27) and weak (140). Members not set here,
// such as pk, keep their defaults.
er::Palette palette() {
    er::Palette p;
    p.background = {10, 10, 10, 255};
    p.body = {27, 27, 27, 255};
    p.header = er::scaled({0, 92, 128, 255}, 0.55f);
    p.border = {60, 60, 60, 255};
    p.strong = {255, 255, 255, 255};
    p.weak = {140, 140, 140, 255};
    p.line = {120, 120, 120, 255};
    return p;
}

// Two tables of the window's schema, one of another, odd characters in names.
er::Diagram fixture(er::Detail detail) {
    // Positions, sizes and routes are set by hand and layout() isn't called, so the expected text
    // depends on the SVG writer and not on the layout. The detail level changes only d.detail; the
    // boxes keep the same size at all three levels.
    er::Diagram d;
    d.detail = detail;
    d.tables.push_back(er_test::orders());
    d.tables.push_back({.schema = "s",
                        .name = "a<b&\"c'",
                        .columns = {{"id", "int", true, false}, {"x&y", "varchar(<10>)"}},
                        .pos = {300.4f, 20},
                        .size = {180, 76}});
    d.tables.push_back({.schema = "audit",
                        .name = "customer",
                        .columns = {{"id", "bigint", true, false}},
                        .pos = {-10, 160},
                        .size = {150, 57},
                        .other_schema = true});
    // The two numbers are indexes into d.tables, so the tables must keep their order: this one
    // runs from orders (0) to audit.customer (2).
    d.relations.push_back({"orders_customer_fk", {"customer_id"}, {"id"}, 0, 2});
    d.relations.push_back({"fk \"<odd>\"", {"id"}, {"id"}, 1, 0});
    d.relations.push_back({"unrouted", {"id"}, {"id"}, 1, 2});  // more relations than routes
    // Routes pair with relations by position. This one leaves orders at its left edge, x = 0, at
    // the height of the customer_id row (26 + 3 + 19 * 1.5 = 57.5), and ends at customer's left
    // edge, x = -10. The last two numbers agree with the sides touched, -1 for left and 1 for
    // right: the next route ends at x = 200, the right edge of orders.
    d.routes.push_back({{{0, 57.5f}, {-20, 57.5f}, {-20, 188.5f}, {-10, 188.5f}}, -1, -1});
    d.routes.push_back({{{300.4f, 57.5f}, {200, 38.5f}}, -1, 1});
    return d;
}

std::filesystem::path golden(std::string_view name) { return std::filesystem::path(ER_WINDOW_TEST_DIR) / "golden" / name; }

TEST(ErSvg, MatchesGoldenFilesAtEveryDetailLevel) {
    const std::pair<er::Detail, const char*> cases[] = {{er::Detail::AllColumns, "all_columns.svg"},
                                                        {er::Detail::KeyColumns, "key_columns.svg"},
                                                        {er::Detail::TableNames, "table_names.svg"}};
    for (auto [detail, file] : cases) {
        const std::string text = er::svg(fixture(detail), palette());
        // With the variable set, to whatever value, the files are rewritten before they are
        // compared. The temporary stream closes at the end of this statement, so read() sees the
        // whole text; such a run renews the files and can't reveal a change.
        if (std::getenv("ER_UPDATE_GOLDEN")) std::ofstream(golden(file), std::ios::binary) << text;
        EXPECT_EQ(text, read(golden(file))) << file;
    }
}

TEST(ErSvg, EscapesNamesAndDashesOtherSchemas) {
    const std::string text = er::svg(fixture(er::Detail::AllColumns), palette());
    // The leading > and the closing tag pin the whole content of the element, so a name escaped
    // twice or only in part isn't found.
    EXPECT_NE(text.find(">a&lt;b&amp;&quot;c'</text>"), std::string::npos);
    EXPECT_NE(text.find(">x&amp;y</text>"), std::string::npos);
    EXPECT_NE(text.find(">varchar(&lt;10&gt;)</text>"), std::string::npos);
    EXPECT_NE(text.find("<title>fk &quot;&lt;odd&gt;&quot;</title>"), std::string::npos);
    // The third relation has no route, so not even its title may be written.
    EXPECT_EQ(text.find("unrouted"), std::string::npos);
    // 186 is the customer box's top, 160, plus the 26 of its header, and -10 its left edge.
    // Finding the dash attribute directly before that path ties the dashed outline to the table of
    // the other schema.
    EXPECT_NE(text.find("stroke-dasharray=\"5 3\"/><path d=\"M-10.0,186.0"), std::string::npos);
    EXPECT_NE(text.find(">audit.customer</text>"), std::string::npos);
    // One newline in all, and it is the last character: the document is a single line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ErSvg, RootSpansTheTablesWithAMargin) {
    er::Diagram d;
    d.tables.push_back({.name = "a", .pos = {-100, 40}, .size = {100, 60}});
    d.tables.push_back({.name = "b", .pos = {400, 300}, .size = {200, 180}});
    const std::string text = er::svg(d, palette());
    // The boxes span x from -100 to 600 and y from 40 to 480, which is 700 by 440. A margin of 30
    // on each side makes 760 by 500 with its origin at (-130, 10).
    EXPECT_TRUE(text.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"500\" "
                                 "viewBox=\"-130.0 10.0 760.0 500.0\""))
        << text;
    // Without tables only the margins remain, 60 by 60 around (0, 0).
    EXPECT_TRUE(er::svg(er::Diagram{}, palette()).starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" "
                                                              "height=\"60\" viewBox=\"-30.0 -30.0 60.0 60.0\""));
}

TEST(ErSvg, ColoursAreWrittenOpaque) {
    const std::pair<er::Rgba, const char*> cases[] = {
        {{120, 120, 120, 255}, "#787878"},
        {{214, 165, 40, 255}, "#d6a528"},
        {{0, 0, 0, 0}, "#000000"},
        {{12, 34, 56, 0}, "#0c2238"},       // no alpha keeps its channels
        {{255, 255, 255, 128}, "#ffffff"},  // capped at white
    };
    for (auto [c, want] : cases) EXPECT_EQ(er::hex(c), want);
    // Premultiplied channels come back near the colour they were made from.
    const er::Rgba header = er::scaled({0, 92, 128, 255}, 0.55f);
    // 92 * 0.55 = 50.6 rounds to 51, 128 * 0.55 = 70.4 to 70 and 255 * 0.55 = 140.25 to 140.
    // Dividing by the alpha again gives about 93 and 127.5, hence near and not equal.
    EXPECT_EQ((er::Rgba{0, 51, 70, 140}), header);
}

// The written SVG read back by librsvg's converter and by an XML parser.
TEST(ErSvg, OtherReadersTakeItWithoutComplaint) {
    peers::TempDir dir;
    const auto svg = dir / "d.svg";
    ASSERT_TRUE(er::write_text(er::svg(fixture(er::Detail::AllColumns), palette()), svg.string()));
    const std::string cmds[] = {"rsvg-convert -o " + (dir / "d.png").string() + " " + svg.string(),
                                "xmllint --noout " + svg.string()};
    for (const auto& cmd : cmds) {
        const auto err = dir / "err.txt";
        const int rc = std::system((cmd + " 2>" + err.string()).c_str());
        EXPECT_EQ(rc, 0) << cmd;
        // A reader can warn and still exit with 0, so its error output has to be empty as well.
        // Each command overwrites err.txt, which is why it is read inside the loop.
        EXPECT_EQ(read(err), "") << cmd;
    }
    EXPECT_TRUE(std::filesystem::file_size(dir / "d.png") > 0);
}

TEST(ErPng, PixelSizeFollowsTheScaleRule) {
    // The scale is 2 unless that takes the long side over 16000. For 12060 by 3060 it would be
    // 24120, so the scale drops to 16000 / 12060, about 1.327, and the short side becomes 4060. An
    // empty picture still gets one pixel.
    const std::tuple<int, int, int, int> cases[] = {
        {760, 500, 1520, 1000}, {12060, 3060, 16000, 4060}, {3060, 12060, 4060, 16000}, {1, 1, 2, 2}, {0, 0, 1, 1}};
    for (auto [w, h, pw, ph] : cases) {
        const auto s = er::png_size(w, h);
        EXPECT_EQ(s.width, pw) << w << "x" << h;
        EXPECT_EQ(s.height, ph) << w << "x" << h;
    }
}

TEST(ErPng, WritesATransparentPictureAtTwiceTheSize) {
    peers::TempDir dir;
    const auto path = (dir / "d.png").string();
    // No background: what the diagram leaves uncovered stays transparent.
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\" viewBox=\"0 0 40 30\">"
                             "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" fill=\"#ff0000\"/></svg>\n";
    auto done = er::write_png(text, path);
    ASSERT_TRUE(done) << done.error();
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 80);
    EXPECT_EQ(cairo_image_surface_get_height(s), 60);
    // cairo asks for a flush before the pixels are read directly.
    cairo_surface_flush(s);
    const auto* px = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Rows are stride bytes apart, which may be more than four times the width. A pixel is one
    // native 32-bit word with alpha on top, so opaque red reads 0xffff0000 whatever the byte
    // order.
    auto at = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(px + y * stride + x * 4); };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(79, 59), 0u);
    // At twice the size the rectangle covers x from 20 to 60 and y from 20 to 40, so this is its
    // centre.
    EXPECT_EQ(at(40, 30), 0xffff0000u);
    cairo_surface_destroy(s);

    // The diagram itself, background included.
    ASSERT_TRUE(er::write_png(er::svg(fixture(er::Detail::AllColumns), palette()), path));
    s = cairo_image_surface_create_from_png(path.c_str());
    // The tables reach from x = -10 to 480.4; with the margins that is 550.4, written as 550. The
    // route's bend at x = -20 doesn't widen the picture. The height is 217 + 60.
    EXPECT_EQ(cairo_image_surface_get_width(s), 2 * 550);
    EXPECT_EQ(cairo_image_surface_get_height(s), 2 * 277);
    cairo_surface_destroy(s);
}

// Drawn in the export's own fonts, every column's name ends before its
// type begins, also where the window's font is narrower than the export's.
TEST(ErPng, ColumnNamesEndBeforeTheirTypes) {
    peers::TempDir dir;
    const auto path = (dir / "d.png").string();
    er::Diagram d;
    d.tables.push_back({.schema = "s",
                        .name = "shipments",
                        .columns = {{"id", "bigint", true, false},
                                    {"shipped_at", "timestamp with time zone"},
                                    {"customer_reference", "character varying(80)"},
                                    {"order_id", "integer", false, true}}});
    // Five units a character makes customer_reference only 90 wide. The box must still have room
    // for the text as the export draws it, which is what fitting() is there for.
    const er::Measure narrow_screen = [](std::string_view s) { return 5.0f * static_cast<float>(s.size()); };
    d.layout(er::Detail::AllColumns, er::fitting(narrow_screen));
    const er::Table& t = d.tables[0];
    const er::Palette p = palette();
    // The leftmost and rightmost ink of each row, right of the key marks,
    // in a picture of the names alone or of the types alone.
    auto ink = [&](bool names) {
        // Copied after the layout, so the box keeps its size when texts are cleared and both
        // pictures can be compared pixel by pixel.
        er::Diagram only = d;
        for (auto& c : only.tables[0].columns) (names ? c.data_type : c.name).clear();
        auto done = er::write_png(er::svg(only, p), path);
        EXPECT_TRUE(done) << done.error();
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        cairo_surface_flush(s);
        const auto* px = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const float left = t.pos.x - 30, top = t.pos.y - 30;  // the picture's origin, in diagram units
        std::vector<std::pair<int, int>> rows;
        for (std::size_t k = 0; k < t.columns.size(); ++k) {
            // The text's baseline: header 26, padding 3, half of a 19 high row, then 4.55 down.
            // These numbers repeat the layout's and must change with it. The first row is scanned
            // from 11 above to 4 below, 15 units in all, so neighbouring rows don't mix.
            const float base = t.pos.y + 26 + 3 + 19 * (static_cast<float>(k) + 0.5f) + 4.55f;
            // A row without ink keeps INT_MAX and -1, which the assertions on second below catch;
            // otherwise a missing type would pass the comparison.
            int from = INT_MAX, to = -1;
            for (int y = static_cast<int>((base - 11 - top) * 2); y < static_cast<int>((base + 4 - top) * 2); ++y)
                for (int x = static_cast<int>((t.pos.x + 22 - left) * 2);
                     x < static_cast<int>((t.pos.x + t.size.x - 2 - left) * 2); ++x) {
                    const std::uint32_t c = *reinterpret_cast<const std::uint32_t*>(px + y * stride + x * 4);
                    const int g = static_cast<int>((c >> 8) & 0xff);  // body 27, text 140 or more
                    // Green goes from 27 to at least 140 as text covers a pixel, so a pixel in the
                    // weak colour counts from a little under half covered.
                    if (g > 80) from = std::min(from, x), to = std::max(to, x);
                }
            rows.emplace_back(from, to);
        }
        cairo_surface_destroy(s);
        return rows;
    };
    const auto names = ink(true), types = ink(false);
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
        ASSERT_GE(names[k].second, 0) << t.columns[k].name << " drew nothing";
        ASSERT_GE(types[k].second, 0) << t.columns[k].data_type << " drew nothing";
        EXPECT_LT(names[k].second, types[k].first)
            << t.columns[k].name << " runs into " << t.columns[k].data_type << " in a box " << t.size.x << " wide";
    }
}

TEST(ErPng, FailuresAreReportedAndWriteNothing) {
    peers::TempDir dir;
    const auto path = (dir / "d.png").string();
    // A huge diagram asks for a buffer of its long side held at 16000; the
    // allocation fails as it would without the memory.
    er::Diagram huge;
    // With the next table this spans 12000 by 3000, so 12060 by 3060 with margins, one of the
    // cases of the scale rule above.
    huge.tables.push_back({.name = "a", .pos = {0, 0}, .size = {100, 100}});
    huge.tables.push_back({.name = "b", .pos = {11900, 2900}, .size = {100, 100}});
    std::pair<int, int> asked;
    // The callback stands in for the allocation: it gets the size in pixels, and returning false
    // means there is no memory.
    auto too_big = er::write_png(er::svg(huge, palette()), path, [&](int w, int h) {
        asked = {w, h};
        return false;
    });
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "the picture is too big");
    EXPECT_EQ(asked, (std::pair{16000, 4060}));

    auto unreadable = er::write_png("<svg", path);
    ASSERT_FALSE(unreadable);
    EXPECT_FALSE(unreadable.error().empty());

    auto no_folder = er::write_png(er::svg(fixture(er::Detail::TableNames), palette()), (dir / "no/d.png").string());
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory");
    // The first two calls both aimed at path, so neither left a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
