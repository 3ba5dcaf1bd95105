// The chart view: axis texts and plot geometry, the picture export (crop,
// colours, PNG file, clipboard through xclip), and ChartState::ui drawn
// headless with its messages, choices and export requests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "chart_ui.h"
#include "db/result.h"
#include "result_rows.h"
#include "file_panel.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

using chart::Axis;
using chart_test::Cells;
using chart_test::result;
using Kind = db::ValueKind;

// Checks the chart from its axis texts to the finished picture. The helpers for labels, bars,
// cropping and saving are called directly, while the view tests build a View and find controls by
// the text drawn in the last frame, so a frame has to be drawn before a lookup. An export takes
// two steps: a request waits in state.pending, then answer_screenshots supplies a picture of the
// whole window, and after the next frame the request is gone and state.message tells how it went.
// The picture is cut to state.last_rect, which the tests also use to work out where points and
// slices lie.
std::string read(const std::filesystem::path& p) {
    // A file that can't be opened reads as an empty string, which png_size turns into {-1, -1}, so
    // a missing picture fails the size check instead of crashing the test.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& bytes) {
    // A PNG starts with an 8-byte signature, then 8 bytes of chunk length and type, so the width
    // lies at 16 and the height at 20, and 24 bytes are the least that hold both. The compare
    // starts at 1 because the signature's first byte is not a letter.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {-1, -1};
    auto be = [&](std::size_t at) {
        // Big-endian: 1000 is stored as 0, 0, 3, 232, and 3 * 256 + 232 gives it back. Without the
        // casts a signed char would make 232 negative and its sign bits would spoil the higher
        // bytes.
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

// A window-sized screenshot of a colour ramp.
chart::Screenshot ramp(int w, int h, float ppp = 1) {
    chart::Screenshot s;
    s.width = w;
    s.height = h;
    s.pixels_per_point = ppp;
    s.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red holds the column and green the row, each modulo 256, so the first pixel of a
            // crop tells where it was cut.
            unsigned char* p = &s.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = 7, p[3] = 255;
        }
    return s;
}

// PATH holding only the given folder while it lives.
struct PathOnly {
    // Set before the constructor's body runs, so it holds the PATH from before the change. The
    // environment belongs to the whole process, so two of these have to be nested or follow one
    // another.
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit PathOnly(const std::filesystem::path& dir) { setenv("PATH", dir.c_str(), 1); }
    ~PathOnly() { setenv("PATH", old.c_str(), 1); }
};

ImVec4 rgb(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

TEST(ChartAxes, TickLabels) {
    const double noon = *chart::parse_date("2024-03-07T14:05:00Z");
    Axis dates{Axis::Kind::Date, {}};
    Axis cats{Axis::Kind::Categories, {"zero", "one", "two"}};
    Axis numbers{Axis::Kind::Number, {}};
    // The span matters to the date axis: over one day the label has the time, over seven days the
    // date alone. A category label needs a position close to a whole index that exists, so 2.004
    // gives "two", while 0.5, -1 and 3 give nothing.
    struct Case {
        const Axis* axis;
        double value, span;
        const char* text;
    } cases[] = {
        {&dates, noon, 86400, "2024-03-07 14:05"},
        {&dates, noon, 7 * 86400, "2024-03-07"},
        {&cats, 0.5, 0, ""},
        {&cats, -1, 0, ""},
        {&cats, 2.004, 0, "two"},
        {&cats, 3, 0, ""},
        {&numbers, 0.1 + 0.2, 0, "0.30000000000000004"},
        {&numbers, 25, 0, "25"},
    };
    for (const Case& c : cases) EXPECT_EQ(chart::tick_label(*c.axis, c.value, c.span), c.text) << c.value;
    EXPECT_EQ(chart::category_marks(-0.5, 2.5), (std::vector<double>{0, 1, 2}));
    // Sixty categories are thinned to 20 marks by taking each third one: 0, 3, 6 and so on up to
    // 57.
    EXPECT_EQ(chart::category_marks(-0.5, 59.5).size(), 20u);
    EXPECT_EQ(chart::category_marks(-0.5, 59.5)[1], 3);
}

TEST(ChartAxes, MarkersAndBars) {
    EXPECT_TRUE(chart::has_markers(60));
    EXPECT_FALSE(chart::has_markers(61));
    // The bars of one position share 0.8 of a unit. With three series a slot is about 0.267 wide,
    // so around x = 5 the centres are 4.733, 5 and 5.267, and each bar fills 95% of its slot to
    // leave a gap.
    const double w = 0.8 / 3;
    for (std::size_t i = 0; i < 3; ++i) {
        auto [centre, width] = chart::bar_slot(5, i, 3);
        EXPECT_DOUBLE_EQ(centre, 5 - 0.4 + w * (i + 0.5));
        EXPECT_DOUBLE_EQ(width, w * 0.95);
    }
    chart::Prepared p;
    // The span runs over all series together, 3 - (-1) = 4. The NaN has to be passed over, since
    // any arithmetic with it would give NaN again.
    p.series = {chart::Series{"a", {{3, 1}, {std::nan(""), 2}}}, chart::Series{"b", {{-1, 0}}}};
    EXPECT_EQ(chart::x_span(p), 4);
    EXPECT_EQ(chart::x_span(chart::Prepared{}), 0);
}

TEST(ChartExport, CropAndColours) {
    // 100 x 50 pixels at two pixels a point make 50 x 25 points. The first rectangle starts at
    // pixel (80, 40) and would end at (160, 80), so it is held at (100, 50) and 20 x 10 pixels are
    // left.
    chart::Screenshot s = ramp(100, 50, 2);
    // Points times the scale, held inside the image.
    auto c = chart::crop(s, chart::Rect{40, 20, 80, 40});
    EXPECT_EQ(c.width, 20);
    EXPECT_EQ(c.height, 10);
    EXPECT_EQ(c.rgba[0], 80);
    EXPECT_EQ(c.rgba[1], 40);
    auto outside = chart::crop(s, chart::Rect{-10, -10, 5, 500});
    EXPECT_EQ(outside.width, 10);
    EXPECT_EQ(outside.height, 50);
    // Here the right edge lies left of the left edge and the bottom above the top. The result has
    // to be an empty image, not a negative size.
    auto none = chart::crop(s, chart::Rect{60, 30, 55, 20});
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    // Premultiplied pixels come back unmultiplied; clear and opaque ones as they are.
    chart::Screenshot px;
    px.width = 3;
    px.height = 1;
    // Half-clear pixel: 64 * 255 / 128 = 127.5, rounded to 128, and 32 becomes 64. With alpha 0
    // there is nothing to divide by, so the 9s stay.
    px.rgba = {64, 32, 0, 128, 9, 9, 9, 0, 200, 100, 50, 255};
    auto u = chart::crop(px, chart::Rect{0, 0, 3, 1});
    EXPECT_EQ(u.rgba, (std::vector<unsigned char>{128, 64, 0, 128, 9, 9, 9, 0, 200, 100, 50, 255}));
    // 200 * 255 / 100 would be 510, which doesn't fit a byte; without the limit it would wrap
    // round to 254.
    px.rgba = {200, 10, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(chart::crop(px, chart::Rect{0, 0, 1, 1}).rgba[0], 255) << "held at 255";
}

TEST(ChartExport, SavedFileAndItsFailures) {
    peers::TempDir dir;
    chart::Image img;
    img.width = 3;
    img.height = 2;
    img.rgba.assign(3 * 2 * 4, 90);
    const auto path = dir / "c.png";
    ASSERT_TRUE(chart::save_png(img, path));
    EXPECT_EQ(png_size(read(path)), (std::pair<int, int>{3, 2}));

    chart::Image empty;
    EXPECT_EQ(chart::save_png(empty, path).error(), "the chart has no size");
    chart::Image short_ = img;
    // 23 bytes where 3 x 2 pixels of four bytes need 24.
    short_.rgba.pop_back();
    EXPECT_EQ(chart::save_png(short_, path).error(), "bad image size");
    std::filesystem::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0500);
    // Root may write into a folder whatever its mode says, so the refusal can be expected only of
    // other users.
    if (geteuid() != 0) {
        EXPECT_EQ(chart::save_png(img, dir / "locked" / "c.png").error(), "Permission denied");
    }
    EXPECT_EQ(chart::save_png(img, dir / "missing" / "c.png").error(), "No such file or directory");
}

TEST(ChartExport, ClipboardThroughXclip) {
    peers::TempDir dir;
    chart::Image img;
    img.width = img.height = 1;
    img.rgba = {1, 2, 3, 255};
    {
        // The folder is still empty, so the search for xclip has to fail. The block ends before
        // the next PathOnly, which puts the old PATH back first.
        PathOnly path(dir.path());
        EXPECT_EQ(chart::copy_png(img).error(), "xclip: No such file or directory");
    }
    // A stand-in that keeps what it was given and how it was asked.
    std::ofstream(dir / "xclip") << "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/args\"\ncat > \"$(dirname \"$0\")/clip.png\"\n"
                                    "[ -f \"$(dirname \"$0\")/fail\" ] && { echo 'Error: Can'\"'\"'t open display' >&2; exit 1; }\nexit 0\n";
    chmod((dir / "xclip").c_str(), 0755);
    PathOnly path(std::string(dir.path()) + ":/usr/bin:/bin");
    ASSERT_TRUE(chart::copy_png(img));
    // The script appends its arguments, so a single line also shows that xclip was run once.
    EXPECT_EQ(read(dir / "args"), "-selection clipboard -t image/png\n");
    EXPECT_EQ(png_size(read(dir / "clip.png")), (std::pair<int, int>{1, 1}));
    // The file's mere existence makes the script fail. It reads its input to the end before that,
    // so the error comes from the exit code and stderr and not from a broken pipe.
    std::ofstream(dir / "fail") << "";
    EXPECT_EQ(chart::copy_png(img).error(), "Error: Can't open display");
}

// ChartState::ui in a window of its own, over one result.
struct View {
    ui_test::Headless ui;
    chart::ChartState state;
    db::ResultSet rs;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 600));
        ImGui::Begin("chart");
        state.ui(rs, 7, 1);
        ImGui::End();
    };
    // Two frames are drawn at once, so a test can look up texts and read last_rect right after
    // building a View.
    explicit View(db::ResultSet r) : rs(std::move(r)) { ui.frames(2, draw); }
    void click(const char* text) {
        auto at = ui_test::find_text(text);
        // A failed ASSERT leaves this helper but not the test that called it; the lines after the
        // call still run.
        ASSERT_TRUE(at) << text;
        ui.click(*at, draw);
    }
};

db::ResultSet squares() {
    std::vector<Cells> rows;
    for (int g = 1; g <= 50; ++g) rows.push_back({std::to_string(g), std::to_string(g * g), "t"});
    return result({"g", "sq", "tag"}, {Kind::Integer, Kind::Integer, Kind::Text}, rows);
}

TEST(ChartView, EmptyYMessages) {
    View none(result({"a"}, {Kind::Text}, {{"x"}}));
    EXPECT_TRUE(ui_test::find_text("This result has no number columns to chart."));
    View unchosen(squares());
    // An empty list is a choice of no columns. It differs from an unset y, for which the chart
    // picks a default.
    unchosen.state.y = std::vector<std::string>{};
    unchosen.ui.frame(unchosen.draw);
    EXPECT_TRUE(ui_test::find_text("Choose one or more Y columns to chart."));
    EXPECT_TRUE(ui_test::find_text("Choose"));
    // Nothing charted, nothing to export: the buttons are off and say why.
    unchosen.click("Copy Image");
    EXPECT_FALSE(unchosen.state.pending);
    unchosen.ui.move(*ui_test::find_text("Save PNG"), unchosen.draw);
    unchosen.ui.frame(unchosen.draw);
    // The tooltip is read back without its spaces, here and in the tests below.
    EXPECT_EQ(ui_test::tooltip_text(), "ChooseoneormoreYcolumnstochart.");
}

TEST(ChartView, PicksColumnsAndKind) {
    View v(squares());
    EXPECT_TRUE(ui_test::find_text("sq")) << "the default Y";
    // X taken from the Y list leaves it.
    v.click("tag");  // the X drop-down shows the first non-number column
    v.ui.frame(v.draw);
    // The toolbar shows "sq" as well, as the chosen Y, so the search is limited to the open
    // drop-down.
    auto entry = ui_test::find_text("sq", "##Combo");
    ASSERT_TRUE(entry);
    v.ui.click(*entry, v.draw);
    EXPECT_EQ(v.state.x, "sq");
    // The default Y was sq; with sq taken for X, g takes its place.
    EXPECT_EQ(v.state.y, std::vector<std::string>{"g"});
    // Ticking columns lists them in column order.
    v.state = {};
    v.state.y = std::vector<std::string>{};
    v.ui.frame(v.draw);
    v.click("Choose");
    v.ui.frame(v.draw);
    // Ticked in the opposite order, so that a list kept in click order would fail.
    for (const char* name : {"sq", "g"}) {
        auto box = ui_test::find_text(name, "##Combo");
        ASSERT_TRUE(box) << name;
        // The text found is the label; the box itself lies about 20 points to its left.
        v.ui.click(ImVec2(box->x - 20, box->y), v.draw);
    }
    EXPECT_EQ(v.state.y, (std::vector<std::string>{"g", "sq"}));
    // The kind.
    v.state = {};
    v.ui.key(ImGuiKey_Escape, v.draw);  // the Y list closes
    v.ui.frame(v.draw);
    v.click("Automatic");
    v.ui.frame(v.draw);
    v.ui.click(*ui_test::find_text("Pie", "##Combo"), v.draw);
    EXPECT_EQ(v.state.kind, chart::ChartKind::Pie);
}

TEST(ChartView, SavePngAfterTheScreenshot) {
    peers::TempDir dir;
    const std::string path = dir / "out.png";
    // Stands in for the save dialog and hands back the path at once. It refers to locals of this
    // test, so it is taken out again right after the click that needs it.
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.suggested_name, "chart.png");
        return std::vector<std::string>{path};
    });
    View v(squares());
    v.click("Save PNG");
    file_panel::set_answerer({});
    ASSERT_TRUE(v.state.pending);
    ASSERT_TRUE(v.state.last_rect);
    const chart::Rect r = *v.state.last_rect;
    EXPECT_GT(r.x1 - r.x0, 500);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing before the pixels arrive";
    chart::answer_screenshots([] { return ramp(1000, 600); });
    v.ui.frame(v.draw);
    EXPECT_FALSE(v.state.pending);
    EXPECT_EQ(v.state.message, "Saved " + path);
    EXPECT_TRUE(v.state.message_ok);
    // Each edge is rounded by itself and then subtracted. Edges at 8.4 and 991.6 give 992 - 8 =
    // 984, while rounding the difference of 983.2 would give 983.
    EXPECT_EQ(png_size(read(path)), (std::pair<int, int>{static_cast<int>(std::lround(r.x1) - std::lround(r.x0)),
                                                         static_cast<int>(std::lround(r.y1) - std::lround(r.y0))}));
    v.ui.frame(v.draw);
    ImVec4 green = rgb(*ui_test::text_color("Saved"));
    EXPECT_NEAR(green.x * 255, 60, 1);
    EXPECT_NEAR(green.y * 255, 170, 1);
    // An answer nobody asked for changes nothing.
    chart::answer_screenshots([] { return ramp(10, 10); });
    v.ui.frame(v.draw);
    EXPECT_EQ(v.state.message, "Saved " + path);
}

TEST(ChartView, CopyImageOnceAndItsError) {
    peers::TempDir dir;
    View v(squares());
    v.click("Copy Image");
    v.click("Copy Image");  // again before the pixels arrive
    ASSERT_TRUE(v.state.pending);
    {
        // PATH stays narrowed for the answer and for the frame after it, since the copying has to
        // find no xclip.
        PathOnly path(dir.path());
        chart::answer_screenshots([] { return ramp(1000, 600); });
        v.ui.frame(v.draw);
    }
    EXPECT_EQ(v.state.message, "xclip: No such file or directory");
    EXPECT_FALSE(v.state.message_ok);
    v.ui.frame(v.draw);
    ImVec4 red = rgb(*ui_test::text_color("xclip"));
    EXPECT_GT(red.x, red.y + 0.3f);
    // Only one export for the two clicks: a later answer finds nothing pending.
    v.state.message.reset();
    chart::answer_screenshots([] { return ramp(1000, 600); });
    v.ui.frame(v.draw);
    EXPECT_FALSE(v.state.message);
}

// Copy Image and Save PNG picture the same plot: an earlier export's message
// takes none of its room, and the frame pictured shows no hover label.
TEST(ChartView, BothExportsPictureOnePlot) {
    peers::TempDir dir;
    View v(result({"d", "n"}, {Kind::Text, Kind::Integer},
                  {{"2024-03-07T10:00:00", "1"}, {"2024-03-07T16:00:00", "2"}, {"2024-03-07T20:00:00", "3"}}));
    auto rect = [&] {
        const chart::Rect r = *v.state.last_rect;
        return std::vector<float>{r.x0, r.y0, r.x1, r.y1};
    };
    const auto before = rect();
    {
        PathOnly path(dir.path());
        v.click("Copy Image");
        chart::answer_screenshots([] { return ramp(1000, 600); });
        v.ui.frame(v.draw);
    }
    ASSERT_TRUE(v.state.message);
    v.ui.frame(v.draw);
    EXPECT_EQ(rect(), before) << "after Copy Image's message";
    // Set by hand: the check is about the room a message takes, and no file has to be written for
    // that.
    v.state.message = "Saved " + (dir / "chart.png").string();
    v.ui.frame(v.draw);
    EXPECT_EQ(rect(), before) << "after Save PNG's message";

    // The pointer on the last point: a label, but not in the pictured frame.
    const chart::Rect r = *v.state.last_rect;
    const float top = r.y0 + 10, bottom = r.y1 - 2 * ImGui::GetTextLineHeight() - 10;
    // With 5% of space above and below, values from 1 to 3 are drawn on 0.9 to 3.1, so the highest
    // lies 0.1 / 2.2 = 0.05 / 1.1 of the height below the top. The pointer goes just inside that
    // point.
    v.ui.move(ImVec2(r.x1 - 16, top + (bottom - top) * 0.05f / 1.1f + 1), v.draw);
    v.ui.frame(v.draw);
    ASSERT_EQ(ui_test::tooltip_text(), "n2024-03-0720:00:3");
    // Requested directly, because a click on the button would move the pointer off the point and
    // the label would vanish for that reason.
    v.state.pending = chart::SaveShot{(dir / "chart.png").string()};
    v.ui.frame(v.draw);
    EXPECT_EQ(ui_test::tooltip_text(), "") << "the frame the picture is taken of";
}

TEST(ChartView, PieAndItsLegend) {
    std::vector<Cells> rows;
    // Values run from 100 down to 76, so k0 to k11 keep slices of their own and the last 13 rows
    // are put together as Other.
    for (int i = 0; i < 25; ++i) rows.push_back({"k" + std::to_string(i), std::to_string(100 - i)});
    View v(result({"k", "n"}, {Kind::Text, Kind::Integer}, rows));
    v.state.kind = chart::ChartKind::Pie;
    v.ui.frame(v.draw);
    EXPECT_TRUE(ui_test::find_text("Other (13)"));
    EXPECT_TRUE(ui_test::find_text("k11"));
    EXPECT_FALSE(ui_test::find_text("k12"));
    // The hovered slice's row is drawn stronger; the first slice starts straight up.
    const ImU32 before = *ui_test::text_color("k0");
    const chart::Rect r = *v.state.last_rect;
    // This repeats the pie's layout: the legend takes 40% of the width within 160 to 360 points,
    // and the circle fills the rest with a margin of 16. A change to that layout has to be made
    // here as well.
    const float legend = std::clamp(0.4f * (r.x1 - r.x0), 160.0f, 360.0f);
    const float radius = std::max(std::min(r.x1 - r.x0 - legend, r.y1 - r.y0) * 0.5f - 16, 10.0f);
    // Five points right of the centre line and half a radius up. k0 holds 100 of 2200, a slice of
    // about 16 degrees from the top, and at a radius of 250 this point is about 2 degrees in.
    v.ui.move(ImVec2(r.x0 + 16 + radius + 5, (r.y0 + r.y1) / 2 - radius / 2), v.draw);
    v.ui.frame(v.draw);
    EXPECT_NE(*ui_test::text_color("k0"), before);
    EXPECT_EQ(*ui_test::text_color("k1"), before);
    // Outside the circle nothing is hovered.
    v.ui.move(ImVec2(r.x0 + 2, r.y0 + 2), v.draw);
    v.ui.frame(v.draw);
    EXPECT_EQ(*ui_test::text_color("k0"), before);

    View zero(result({"k", "n"}, {Kind::Text, Kind::Integer}, {{"a", "0"}, {"b", "-1"}}));
    zero.state.kind = chart::ChartKind::Pie;
    zero.ui.frame(zero.draw);
    EXPECT_TRUE(ui_test::find_text("Nothing to show: every value is zero"));
    EXPECT_TRUE(ui_test::find_text("Negative values can't be shown in a pie and are left out"));
}

TEST(ChartView, PlotHoverAndTicks) {
    View v(result({"d", "n"}, {Kind::Text, Kind::Integer},
                  {{"2024-03-07T10:00:00", "1"}, {"2024-03-07T16:00:00", "2"}, {"2024-03-07T20:00:00", "3"}}));
    EXPECT_TRUE(ui_test::find_text("2024-03-0712:00")) << "a day's data shows the time";
    // The last point is the highest, at the right end of the plot area.
    const chart::Rect r = *v.state.last_rect;
    const float top = r.y0 + 10, bottom = r.y1 - 2 * ImGui::GetTextLineHeight() - 10;
    const ImVec2 last(r.x1 - 14, top + (bottom - top) * 0.05f / 1.1f);
    v.ui.move(ImVec2(last.x - 2, last.y + 1), v.draw);
    v.ui.frame(v.draw);
    EXPECT_EQ(ui_test::tooltip_text(), "n2024-03-0720:00:3");
    // This is below the plot area, among the axis labels.
    v.ui.move(ImVec2((r.x0 + r.x1) / 2, r.y1 - 5), v.draw);
    v.ui.frame(v.draw);
    EXPECT_EQ(ui_test::tooltip_text(), "") << "away from the points";

    // A week of data: dates alone.
    View week(result({"d", "n"}, {Kind::Text, Kind::Integer}, {{"2024-03-01", "1"}, {"2024-03-08", "3"}}));
    EXPECT_TRUE(ui_test::find_text("2024-03-03"));
    EXPECT_FALSE(ui_test::find_text("00:00"));
}

TEST(ChartView, WheelZoomsDragPansDoubleClickFits) {
    View v(squares());
    EXPECT_FALSE(v.state.view) << "fitted to the data at first";
    const chart::Rect r = *v.state.last_rect;
    const ImVec2 mid((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    // Both lambdas read the view through the optional, so they may be called only while a zoom or
    // pan has set one.
    auto width = [&] { return v.state.view->x1 - v.state.view->x0; };
    auto height = [&] { return v.state.view->y1 - v.state.view->y0; };

    // Out a step, then in a step at the same place: back to the data's width.
    v.ui.scroll(mid, -1, v.draw);
    ASSERT_TRUE(v.state.view);
    const chart::PlotView out = *v.state.view;
    v.ui.scroll(mid, 1, v.draw);
    EXPECT_NEAR((out.x1 - out.x0) / width(), 1.2, 1e-9);
    EXPECT_NEAR((out.y1 - out.y0) / height(), 1.2, 1e-9);

    // Zooming in near the left edge keeps that side nearly still.
    const chart::PlotView before = *v.state.view;
    // Zooming holds the place under the pointer. At a fifth of the width, one step in takes about
    // 3% of the width off the left and 13% off the right.
    v.ui.scroll(ImVec2(r.x0 + (r.x1 - r.x0) * 0.2f, mid.y), 1, v.draw);
    EXPECT_LT(v.state.view->x0 - before.x0, before.x1 - v.state.view->x1);

    // Dragging to the right shows what lies left; the zoom stays.
    const chart::PlotView zoomed = *v.state.view;
    v.ui.drag(mid, ImVec2(mid.x + 100, mid.y), v.draw);
    EXPECT_LT(v.state.view->x0, zoomed.x0);
    EXPECT_NEAR(width(), zoomed.x1 - zoomed.x0, 1e-6 * width());
    EXPECT_NEAR(v.state.view->y0, zoomed.y0, 1e-6 * height());

    // Kept across frames, then fitted again by a double-click.
    v.ui.frames(2, v.draw);
    ASSERT_TRUE(v.state.view);
    v.ui.double_click(mid, v.draw);
    EXPECT_FALSE(v.state.view);
}

}  // namespace
