/*
 * Draws the chart view of a result tab with ImGui and turns the drawn picture into a PNG for a
 * file or the clipboard. A frame runs through ChartState::ui: it gets chart data that fits the
 * current choices, draws the toolbar, then hands the data to plot or pie and keeps the rectangle
 * they return. An export spans frames: ui stores the request in `pending` and queues the tab's id,
 * answer_screenshots reads the pixels once for every queued id, and a later ui call takes its
 * answer, crops it to the kept rectangle and writes it out. The queue and the answers are plain
 * vectors shared by all tabs without a lock, so these calls belong on one thread.
 */
#include "chart_ui.h"

#include <png.h>
#include <unistd.h>

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "db/result.h"
#include "file_panel.h"
#include "form.h"
#include "platform/clipboard.h"
#include "platform/fonts.h"
#include "png_library.h"
#include "strutil.h"


namespace chart {

namespace {

const ImVec4 kSuccess(60 / 255.f, 170 / 255.f, 80 / 255.f, 1);
const ImVec4 kError(220 / 255.f, 80 / 255.f, 70 / 255.f, 1);

// Unpacks palette's 0xRRGGBB value: colour 0, 0x4E79A7, becomes red 78, green 121, blue 167. The
// alpha is cut, not rounded: 0.5 gives 127.
ImU32 color_of(std::size_t i, float alpha = 1) {
    const std::uint32_t rgb = palette(i);
    return IM_COL32(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, static_cast<int>(alpha * 255));
}

// Screenshots asked in this frame, and answers waiting for their chart.
std::vector<std::uint64_t> g_asked;
// Each answer holds its own copy of the picture until take_screenshot removes it or the next
// answer_screenshots clears the list.
std::vector<Screenshot> g_answers;

// A step of 1, 2 or 5 times a power of ten near `rough`.
double nice_step(double rough) {
    // Written as a negation so that NaN is caught along with zero and negatives. The step is then
    // 1, which keeps the callers' tick loops moving.
    if (!(rough > 0) || !std::isfinite(rough)) return 1;
    // Splits `rough` into a power of ten and a factor from 1 to below 10. For 37 that is 10 and
    // 3.7; 3.7 lies between 3.5 and 7.5, so the step is 50.
    const double p = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / p;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
}

// Steps of a time axis: seconds, minutes, hours, days, weeks, months, years.
double time_step(double rough) {
    // In ascending order, because the first entry that is large enough wins. The month and year
    // entries are average lengths (31557600 s is 365.25 days), so such ticks are evenly spaced and
    // not tied to the first of a month.
    static const double steps[] = {1,     2,     5,      10,     15,     30,     60,      120,      300,
                                   600,   900,   1800,   3600,   7200,   10800,  21600,   43200,    86400,
                                   172800, 604800, 1209600, 2629800, 7889400, 15778800, 31557600};
    for (double s : steps)
        if (s >= rough) return s;
    // Beyond one year the step is a round number of years. A rough step of 100,000,000 s is about
    // 3.17 years and gives 2 years.
    return nice_step(rough / 31557600) * 31557600;
}

// The standard shortest decimal form of a number.
std::string shortest(double v) {
    // 64 characters are ample for the shortest form of a double. to_chars writes no terminating
    // zero, so `end` marks where the text stops, and it ignores the locale, so the decimal sign
    // stays a point.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Maps data values to the screen. The ranges must not be empty, since `at` divides by their width;
// plot widens empty ones before it builds a Frame.
struct Frame {
    double x0, x1, y0, y1;  // data range
    ImVec2 min, max;         // screen area
    // The fraction is worked out in double and only then narrowed, so times of around 1.7e9
    // seconds keep their detail. With x from 0 to 10 on a screen span of 100 to 300, x = 2.5 lands
    // at 150. Y is subtracted from the bottom because screen y grows downward. Values outside the
    // ranges land outside the area and are left to clipping.
    ImVec2 at(double x, double y) const {
        return ImVec2(min.x + static_cast<float>((x - x0) / (x1 - x0)) * (max.x - min.x),
                      max.y - static_cast<float>((y - y0) / (y1 - y0)) * (max.y - min.y));
    }
};

// The plot's input, as a plot widget takes it: the wheel zooms both axes
// about the pointer, a drag with the left button pans, a double-click fits
// the data again. The new ranges when they changed.
std::optional<PlotView> navigate(const Frame& f, bool hovered, const PlotView& fit, std::optional<PlotView>& view) {
    const ImGuiIO& io = ImGui::GetIO();
    const double w = f.max.x - f.min.x, h = f.max.y - f.min.y;
    PlotView v{f.x0, f.x1, f.y0, f.y1};
    // Clearing the view, rather than storing `fit` in it, lets the plot follow its data again when
    // that changes. `fit` is returned for the frame being drawn.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        view.reset();
        return fit;
    }
    bool changed = false;
    // IsItemActive speaks of the item submitted last, so this must run while plot's invisible
    // button still is that item. An active item stays active when the pointer leaves it, so a drag
    // goes on outside the plot.
    if (ImGui::IsItemActive() && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        // Turns the pointer's move into data units so that the content follows it. Dragging 50
        // points to the right on a plot 500 wide that shows 0 to 10 shifts the range to -1 to 9.
        // The signs differ because screen y grows downward.
        const double dx = -io.MouseDelta.x / w * (v.x1 - v.x0), dy = io.MouseDelta.y / h * (v.y1 - v.y0);
        v = {v.x0 + dx, v.x1 + dx, v.y0 + dy, v.y1 + dy};
        changed = true;
    }
    if (hovered && io.MouseWheel != 0) {
        // One step a turn: a fifth wider out, and exactly back again in.
        const double rate = io.MouseWheel > 0 ? -0.2 / 1.2 : 0.2;
        // The pointer's place as a fraction of each axis, held within 0 to 1 when it rests on the
        // margins. The growth is split by it so that the value under the pointer stays put: 0 to
        // 10 zoomed out at fraction 0.25 becomes -0.5 to 11.5, and 2.5 is still a quarter of the
        // way along.
        const double tx = std::clamp((io.MousePos.x - f.min.x) / w, 0.0, 1.0);
        const double ty = std::clamp((f.max.y - io.MousePos.y) / h, 0.0, 1.0);
        const double sx = v.x1 - v.x0, sy = v.y1 - v.y0;
        v = {v.x0 - sx * rate * tx, v.x1 + sx * rate * (1 - tx), v.y0 - sy * rate * ty, v.y1 + sy * rate * (1 - ty)};
        changed = true;
    }
    // A range that has collapsed through endless zooming in, or overflowed through zooming out, is
    // refused and the earlier view stays. Frame::at would otherwise divide by zero or by infinity.
    if (!changed || !(v.x1 > v.x0) || !(v.y1 > v.y0) || !std::isfinite(v.x1 - v.x0) || !std::isfinite(v.y1 - v.y0))
        return std::nullopt;
    view = v;
    return v;
}

}  // namespace

// Colours as 0xRRGGBB. They repeat after ten, so index 10 looks like index 0.
std::uint32_t palette(std::size_t i) {
    static const std::uint32_t colours[] = {0x4E79A7, 0xF28E2B, 0xE15759, 0x76B7B2, 0x59A14F,
                                            0xEDC948, 0xB07AA1, 0xFF9DA7, 0x9C755F, 0xBAB0AC};
    return colours[i % 10];
}

// An id already in the queue isn't added again, so several requests before the next read give one
// answer.
void ask_screenshot(std::uint64_t id) {
    if (std::find(g_asked.begin(), g_asked.end(), id) == g_asked.end()) g_asked.push_back(id);
}

// Answers from the previous call that nobody took are dropped first, even when nothing is asked
// now. `read` runs only if an id is waiting, and just once: each id gets a copy of the same
// picture. The result tells whether the pixels were read.
bool answer_screenshots(const std::function<Screenshot()>& read) {
    g_answers.clear();
    if (g_asked.empty()) return false;
    Screenshot shot = read();
    for (std::uint64_t id : g_asked) {
        g_answers.push_back(shot);
        g_answers.back().id = id;
    }
    g_asked.clear();
    return true;
}

// Hands the answer over and removes it, so the same picture can't be exported twice.
std::optional<Screenshot> take_screenshot(std::uint64_t id) {
    auto it = std::find_if(g_answers.begin(), g_answers.end(), [&](const Screenshot& s) { return s.id == id; });
    if (it == g_answers.end()) return std::nullopt;
    Screenshot s = std::move(*it);
    g_answers.erase(it);
    return s;
}

// Cuts a rectangle given in points out of a picture measured in pixels. At 1.5 pixels per point,
// 10 to 110 points become pixels 15 to 165, a width of 150.
Image crop(const Screenshot& shot, Rect r) {
    const float k = shot.pixels_per_point;
    const int left = std::clamp(static_cast<int>(std::lround(r.x0 * k)), 0, shot.width);
    const int top = std::clamp(static_cast<int>(std::lround(r.y0 * k)), 0, shot.height);
    // The lower bound is `left`, not 0: a rectangle turned inside out or lying off the picture
    // gives width 0, not a negative one. `bottom` relies on `top` in the same way.
    const int right = std::clamp(static_cast<int>(std::lround(r.x1 * k)), left, shot.width);
    const int bottom = std::clamp(static_cast<int>(std::lround(r.y1 * k)), top, shot.height);
    Image out;
    out.width = right - left;
    out.height = bottom - top;
    // A buffer shorter than its stated size gives an empty Image here, before the loop could read
    // past its end.
    if (shot.rgba.size() < static_cast<std::size_t>(shot.width) * shot.height * 4) return Image{};
    out.rgba.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const unsigned char* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
            // Colours are treated as already multiplied by alpha, while PNG stores them
            // unmultiplied, so they are divided back with rounding: 64 at alpha 128 becomes 128.
            // Alpha 0 can't be divided by and 255 changes nothing, so both are copied as they are.
            // The cap holds a colour greater than its alpha to 255.
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                out.rgba.push_back(a == 0 || a == 255
                                       ? p[c]
                                       : static_cast<unsigned char>(std::min(255u, (p[c] * 255u + a / 2) / a)));
            out.rgba.push_back(p[3]);
        }
    return out;
}

// Encodes into memory. `image.rgba` must hold width * height * 4 bytes, rows from the top, because
// the rows are handed to libpng by address with no check of the length.
std::expected<std::vector<unsigned char>, std::string> encode_png(const Image& image) {
    // The state that both callbacks reach through libpng's plain pointers. It is declared before
    // setjmp, so the bytes and the error text are still there after a jump.
    struct Out {
        std::vector<unsigned char> bytes;
        std::string error;
    } out;
    if (auto why = png_library::library_error()) return std::unexpected(*why);
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, &out,
        [](png_structp p, png_const_charp msg) {
            // libpng requires that its error handler doesn't return. The text is copied first,
            // then the jump leads to the clean-up at setjmp.
            static_cast<Out*>(png_get_error_ptr(p))->error = msg;
            png_longjmp(p, 1);
        },
        nullptr);
    if (!png) return std::unexpected(std::string("the PNG encoder could not start"));
    png_infop info = png_create_info_struct(png);
    // A failed info struct and any later libpng error both end here, so the structs are freed in
    // one place. The libpng calls that can fail while writing must stay below this line, or their
    // jump would have no valid target.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(out.error.empty() ? std::string("the PNG encoder failed") : out.error);
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Out*>(png_get_io_ptr(p));
            // libpng delivers the file in pieces of varying size; appending them in order makes
            // the whole file.
            o->bytes.insert(o->bytes.end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // `y` is widened before multiplying, so the offset into a large picture isn't worked out in
    // int.
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The move is spelled out because a member of a local isn't moved by a plain return; without
    // it the whole file would be copied.
    return std::move(out.bytes);
}

namespace {

// Compares the stated size with the bytes held before encode_png walks the rows.
std::expected<std::vector<unsigned char>, std::string> checked_png(const Image& image) {
    if (image.width <= 0 || image.height <= 0) return std::unexpected(std::string("the chart has no size"));
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return std::unexpected(std::string("bad image size"));
    return encode_png(image);
}

}  // namespace

// The picture is encoded before the file is opened: opening truncates it, so a failed encoding
// leaves an existing file as it was.
std::expected<void, std::string> save_png(const Image& image, const std::string& path) {
    auto bytes = checked_png(image);
    if (!bytes) return std::unexpected(bytes.error());
    // Cleared because streams don't promise to set errno; an old value would otherwise be reported
    // as the cause. If it is still 0 after a failure, a general input/output error is told
    // instead.
    errno = 0;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // Closing flushes what is still buffered, so a full disk may show up only here. The check that
    // follows covers opening, writing and closing together.
    if (f) f.close();
    if (!f) return std::unexpected(std::string(std::strerror(errno ? errno : EIO)));
    return {};
}

// Passes the PNG with its explicit length, since the bytes may contain zeros. `bytes` owns them
// until the call returns.
std::expected<void, std::string> copy_png(const Image& image) {
    auto bytes = encode_png(image);
    if (!bytes) return std::unexpected(bytes.error());
    return platform::xclip("clipboard", "image/png",
                           std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Carries out the waiting request with the given picture and leaves the outcome in `message`,
// whose colour ui picks by `message_ok`.
void export_shot(ChartState& state, const Screenshot& shot) {
    if (!state.pending) return;
    // Taken out and cleared before the work starts, so a request that fails is reported once and
    // not tried again each frame.
    ShotRequest request = std::move(*state.pending);
    state.pending.reset();
    // With no rectangle the crop has width 0, which save_png answers with "the chart has no size".
    const Image image = crop(shot, state.last_rect.value_or(Rect{}));
    std::expected<void, std::string> done;
    std::string ok;
    if (auto* save = std::get_if<SaveShot>(&request)) {
        done = save_png(image, save->path);
        ok = "Saved " + save->path;
    } else {
        done = copy_png(image);
        ok = "Copied the chart";
    }
    state.message = done ? ok : done.error();
    state.message_ok = done.has_value();
}

std::string tick_label(const Axis& axis, double value, double span) {
    switch (axis.kind) {
        case Axis::Kind::Number: return shortest(value);
        case Axis::Kind::Date: return format_date(value, span);
        case Axis::Kind::Categories: {
            // A category tick has a label only when it sits on a whole index. 2.0 gives labels[2];
            // 2.5 rounds to 3 but is 0.5 away, so it gets none. Negative values and those past the
            // last label give an empty text as well.
            const double r = std::round(value);
            if (r >= 0 && std::fabs(value - r) <= 0.01 && r < static_cast<double>(axis.labels.size()))
                return axis.labels[static_cast<std::size_t>(r)];
            return {};
        }
    }
    return {};
}

std::vector<double> category_marks(double lo, double hi) {
    std::vector<double> out;
    // An infinite bound would make the loop endless or fill memory, so there are no marks then.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return out;
    // At most about twenty marks, on whole indices. From -0.5 to 99.5 the step is 5, giving 0, 5,
    // up to 95; up to twenty categories get a mark each. Marks start at the first whole index in
    // view, so panning changes which ones are labelled.
    const double step = std::max(1.0, std::ceil((hi - lo) / 20));
    for (double m = std::max(std::ceil(lo), 0.0); m <= hi; m += step) out.push_back(m);
    return out;
}

bool has_markers(std::size_t points) { return points <= 60; }

// The centre and width of bar i of n at x. A group fills 0.8 of the unit between neighbouring x
// values, which leaves a gap of 0.2 between groups. For x = 3 and two series, the first bar is
// centred on 2.8 and is 0.38 wide, a twentieth less than its slot. An n of 0 counts as 1 to avoid
// dividing by zero.
std::pair<double, double> bar_slot(double x, std::size_t i, std::size_t n) {
    const double w = 0.8 / static_cast<double>(std::max<std::size_t>(n, 1));
    return {x - 0.4 + w * (static_cast<double>(i) + 0.5), w * 0.95};
}

namespace {

using Shown = Placed::Point;

// Keeps the point's index along with its place, so the hover label can quote the data's own values
// instead of converting pixels back.
Shown shown_at(const Frame& f, const std::vector<std::pair<double, double>>& pts, std::size_t k) {
    const ImVec2 q = f.at(pts[k].first, pts[k].second);
    return {q.x, q.y, k};
}

// A line's points on screen: those in view and one beyond each end (the
// points are in x order), and where more than a few fall in one pixel
// column, only its first, lowest, highest and last: the same picture, and a
// frame's cost that doesn't grow with the series.
std::vector<Shown> line_points(const Series& s, const Frame& f) {
    const auto& pts = s.points;
    auto lo = std::lower_bound(pts.begin(), pts.end(), f.x0, [](const auto& pt, double x) { return pt.first < x; });
    auto hi = std::upper_bound(pts.begin(), pts.end(), f.x1, [](double x, const auto& pt) { return x < pt.first; });
    std::size_t from = static_cast<std::size_t>(lo - pts.begin()), to = static_cast<std::size_t>(hi - pts.begin());
    // The neighbour on each side lets the line run on to the plot's edges. With x values 0, 5, 12,
    // 18, 25, 30 and a view of 10 to 20, the points 5 to 25 are kept.
    if (from > 0) --from;
    if (to < pts.size()) ++to;
    std::vector<Shown> out;
    const float width = f.max.x - f.min.x;
    // Thinning keeps up to four points per column, so it is worth doing only above that: a plot
    // 800 wide takes up to 3200 points as they are.
    if (static_cast<float>(to - from) <= 4 * width) {
        out.reserve(to - from);
        for (std::size_t k = from; k < to; ++k) out.push_back(shown_at(f, pts, k));
        return out;
    }
    std::size_t first = 0, low = 0, high = 0, last = 0;
    float low_y = 0, high_y = 0;
    long column = 0;
    bool open = false;
    // Ends a column by adding its picks in series order. The lower index of the two extremes goes
    // first, so indices never step back and comparing with the last one added is enough to drop
    // repeats. Points 40 to 49 with the lowest at 47 and the highest at 42 give 40, 42, 47, 49; a
    // lone point is added once.
    auto flush = [&] {
        std::size_t picks[4] = {first, std::min(low, high), std::max(low, high), last};
        for (std::size_t k : picks)
            if (out.empty() || out.back().index != k) out.push_back(shown_at(f, pts, k));
    };
    for (std::size_t k = from; k < to; ++k) {
        const ImVec2 q = f.at(pts[k].first, pts[k].second);
        // When zoomed in far, the neighbour outside the view can lie billions of pixels away.
        // Converting a float beyond the range of long is undefined, so it is limited first.
        const long c = static_cast<long>(std::floor(std::clamp(q.x, -1e9f, 1e9f)));
        // Points are in x order, so a column's points follow each other and a new column number
        // means that the previous one is complete.
        if (!open || c != column) {
            if (open) flush();
            open = true;
            column = c;
            first = low = high = last = k;
            low_y = high_y = q.y;
            continue;
        }
        last = k;
        if (q.y < low_y) low_y = q.y, low = k;
        if (q.y > high_y) high_y = q.y, high = k;
    }
    // The last column has no successor to end it.
    if (open) flush();
    return out;
}

// Markers on screen. Of many, each cell of 3 x 3 pixels gets the first
// that falls in it: the others would be painted over all but the edge of it.
std::vector<Shown> marker_points(const Series& s, const Frame& f, float margin) {
    const auto& pts = s.points;
    std::vector<Shown> out;
    constexpr float kCell = 3;
    // The margin admits markers centred just outside the plot whose edge still reaches into it.
    const float left = f.min.x - margin, top = f.min.y - margin;
    // The extra cell covers the remainder at the far edge: 600 plus two margins of 4 is 608, which
    // needs cells 0 to 202, and 608 / 3 + 1 cuts to 203.
    const auto w = static_cast<std::size_t>(std::max(1.0f, (f.max.x - f.min.x + 2 * margin) / kCell + 1));
    const auto h = static_cast<std::size_t>(std::max(1.0f, (f.max.y - f.min.y + 2 * margin) / kCell + 1));
    // Decided by the whole series, not by what is in view. Small series skip the grid and keep
    // every visible marker.
    const bool every = pts.size() <= 4096;
    std::vector<bool> taken(every ? 0 : w * h);
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const ImVec2 q = f.at(pts[k].first, pts[k].second);
        // Must come before the conversion below, since a negative float has no defined unsigned
        // value. The negated form turns away NaN too.
        if (!(q.x >= left && q.y >= top)) continue;
        const auto px = static_cast<std::size_t>((q.x - left) / kCell), py = static_cast<std::size_t>((q.y - top) / kCell);
        // Drops what lies beyond the right and bottom edges and keeps the index into `taken`
        // within its bounds.
        if (px >= w || py >= h) continue;
        if (!every) {
            if (taken[py * w + px]) continue;
            taken[py * w + px] = true;
        }
        out.push_back({q.x, q.y, k});
    }
    return out;
}

}  // namespace

Rect plot(std::uint64_t chart_id, const std::string& x_name, const std::shared_ptr<const ChartData>& data,
          Placed& placed, std::optional<PlotView>& view, bool picture) {
    // `data` must hold a Prepared; ui returns before this call when there is none.
    const Prepared& p = *data->prepared;
    const Extent& extent = data->extent;
    ImGui::PushID("chart");
    // The tab's id is part of the button's id, so a drag started in one tab's plot isn't carried
    // on by another's.
    ImGui::PushID(static_cast<int>(chart_id));
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Reserves the space and receives the mouse; everything else is painted over it. At least 120
    // points each way, however narrow the pane.
    ImGui::InvisibleButton("plot", ImVec2(std::max(avail.x, 120.0f), std::max(avail.y, 120.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
    ImGui::PopID();
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(rmin, rmax, true);
    dl->AddRectFilled(rmin, rmax, ImGui::GetColorU32(ImGuiCol_FrameBg));
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Border, 0.6f);

    // Data range, with room for bars and a margin.
    const bool bars = p.kind == ChartKind::Bar;
    double x0 = extent.x0, x1 = extent.x1, y0 = extent.y0, y1 = extent.y1;
    // Bars grow from zero, so zero must be in range: values from 5 to 9 show 0 to 9.
    if (bars) y0 = std::min(y0, 0.0), y1 = std::max(y1, 0.0);
    // Without finite points the extent runs from plus to minus infinity, which fails this test and
    // becomes 0 to 1.
    if (!(x1 >= x0)) x0 = 0, x1 = 1;
    if (!(y1 >= y0)) y0 = 0, y1 = 1;
    // Half a unit on each side gives the first and last bar groups, which reach 0.4 from their
    // centre, room to show whole.
    if (bars || p.axis.kind == Axis::Kind::Categories) x0 -= 0.5, x1 += 0.5;
    // A single x value would make the range empty and Frame::at divide by zero. A date gets an
    // hour on each side, a number 1.
    if (x1 == x0) x0 -= p.axis.kind == Axis::Kind::Date ? 3600 : 1, x1 += p.axis.kind == Axis::Kind::Date ? 3600 : 1;
    if (y1 == y0) y0 -= 1, y1 += 1;
    const double ypad = (y1 - y0) * 0.05;
    y1 += ypad;
    // Bars that start at zero stand right on the bottom edge. Data from 0 to 10 shows 0 to 10.5 as
    // bars, but -0.5 to 10.5 as a line.
    if (!(bars && y0 == 0)) y0 -= ypad;
    // Date labels go by the span of all the data, not of the visible part, so they keep their
    // format while the user zooms.
    const double span = extent.span;
    const PlotView fit{x0, x1, y0, y1};

    // Y ticks first: their widest label sets the left margin.
    const float line = ImGui::GetTextLineHeight();
    std::vector<double> yticks;
    // Sets the shown ranges, the Y ticks and the drawing area together, since the range decides
    // the labels and their width decides the area. It overwrites x0 to y1, which the X ticks below
    // use.
    auto layout = [&](const PlotView& v) {
        x0 = v.x0, x1 = v.x1, y0 = v.y0, y1 = v.y1;
        const double ystep = nice_step((y1 - y0) / std::max(2.0, (rmax.y - rmin.y) / 50.0));
        yticks.clear();
        // Ticks are multiples of the step, about 50 points apart: 0 to 10.5 on a height of 400
        // gives a step of 1 and ticks 0 to 10. The limit of 100 ends the loop even where the step
        // is too small to change t.
        for (double t = std::ceil(y0 / ystep) * ystep; t <= y1 && yticks.size() < 100; t += ystep)
            yticks.push_back(std::fabs(t) < ystep * 1e-9 ? 0 : t);
        float left = 0;
        for (double t : yticks) left = std::max(left, ImGui::CalcTextSize(format_number(t).c_str()).x);
        return Frame{x0, x1, y0, y1, ImVec2(rmin.x + left + 14, rmin.y + 10), ImVec2(rmax.x - 14, rmax.y - 2 * line - 10)};
    };
    Frame f = layout(view.value_or(fit));
    // navigate divides by the area's width and height, so it runs only when both have some size.
    if (f.max.x > f.min.x + 10 && f.max.y > f.min.y + 10) {
        // Laid out again in the same frame, so the picture follows the mouse without a frame's
        // delay.
        if (auto moved = navigate(f, hovered, fit, view)) f = layout(*moved);
    }
    // Tested again because the moved range may have wider labels. A plot too small to draw still
    // returns its rectangle, and the clip rectangle is taken off first.
    if (f.max.x <= f.min.x + 10 || f.max.y <= f.min.y + 10) {
        dl->PopClipRect();
        return Rect{rmin.x, rmin.y, rmax.x, rmax.y};
    }
    for (double v : yticks) {
        const ImVec2 at = f.at(x0, v);
        dl->AddLine(ImVec2(f.min.x, at.y), ImVec2(f.max.x, at.y), grid);
        const std::string label = format_number(v);
        dl->AddText(ImVec2(f.min.x - 6 - ImGui::CalcTextSize(label.c_str()).x, at.y - line / 2), weak, label.c_str());
    }

    // X ticks.
    std::vector<double> xticks;
    if (p.axis.kind == Axis::Kind::Categories) {
        xticks = category_marks(x0, x1);
    } else {
        // Aims at one tick per 110 points. Thirty days on a width of 880 is 324,000 s a tick,
        // which time_step raises to a week. Ticks are multiples of the step counted from 1970, so
        // day steps fall on midnight UTC.
        const double rough = (x1 - x0) / std::max(2.0, (f.max.x - f.min.x) / 110.0);
        const double step = p.axis.kind == Axis::Kind::Date ? time_step(rough) : nice_step(rough);
        for (double v = std::ceil(x0 / step) * step; v <= x1 && xticks.size() < 200; v += step) xticks.push_back(v);
    }
    float last_right = -INFINITY;
    for (double v : xticks) {
        const ImVec2 at = f.at(v, y0);
        dl->AddLine(ImVec2(at.x, f.min.y), ImVec2(at.x, f.max.y), grid);
        const std::string label = tick_label(p.axis, v, span);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        if (at.x - w / 2 < last_right + 8) continue;  // no overlapping labels
        dl->AddText(ImVec2(at.x - w / 2, f.max.y + 4), weak, label.c_str());
        last_right = at.x + w / 2;
    }
    dl->AddRect(f.min, f.max, grid);
    const float name_w = ImGui::CalcTextSize(x_name.c_str()).x;
    dl->AddText(ImVec2((f.min.x + f.max.x - name_w) / 2, f.max.y + line + 6), text, x_name.c_str());

    // The series; the nearest point under the pointer for the hover label.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The best hit so far, by squared distance, which spares a square root per point. Starting at
    // 64 means that points 8 or more away don't count.
    struct Near {
        float d2 = 64;  // 8 points
        std::size_t series = 0;
        std::pair<double, double> point;
        bool found = false;
    } near;
    // Markers at the ends stay whole.
    dl->PushClipRect(ImVec2(f.min.x - 4, f.min.y - 4), ImVec2(f.max.x + 4, f.max.y + 4), true);
    const std::array<double, 4> ranges{f.x0, f.x1, f.y0, f.y1};
    const std::array<float, 4> area{f.min.x, f.min.y, f.max.x, f.max.y};
    // Neither pointer ordered before the other means that they share one owner. Unlike comparing
    // addresses, this can't mistake new data at a reused address for the old, because the weak
    // pointer keeps the ownership record alive. An empty `placed` never matches, so the first
    // frame places the points.
    const bool same_place = !placed.of.owner_before(data) && !data.owner_before(placed.of) &&
                            placed.ranges == ranges && placed.area == area && placed.series.size() == p.series.size();
    if (!same_place) {
        // All series are reset together, so no kept point can index into older data. For bars the
        // lists stay empty, as they are drawn from the points directly.
        placed = Placed{data, ranges, area, {}};
        placed.series.resize(p.series.size());
    }
    for (std::size_t i = 0; i < p.series.size(); ++i) {
        const Series& s = p.series[i];
        const ImU32 c = color_of(i);
        if (p.kind == ChartKind::Bar) {
            for (const auto& pt : s.points) {
                auto [centre, width] = bar_slot(pt.first, i, p.series.size());
                const ImVec2 a = f.at(centre - width / 2, 0), b = f.at(centre + width / 2, pt.second);
                // A negative bar has its value below the zero line, so the corners are sorted for
                // both drawing and the hover test. The 4 points of slack above and below let a bar
                // of height zero be hovered.
                const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
                dl->AddRectFilled(lo, hi, c);
                if (hovered && mouse.x >= lo.x && mouse.x <= hi.x && mouse.y >= lo.y - 4 && mouse.y <= hi.y + 4)
                    near = Near{0, i, pt, true};
            }
            continue;
        }
        const bool line = p.kind == ChartKind::Line;
        // A reference, so points placed now are kept for the next frame with the same ranges and
        // area.
        std::vector<Shown>& shown = placed.series[i];
        if (!same_place) shown = line ? line_points(s, f) : marker_points(s, f, 4);
        std::vector<ImVec2> at;
        at.reserve(shown.size());
        for (const Shown& q : shown) {
            at.emplace_back(q.x, q.y);
            const float dx = q.x - mouse.x, dy = q.y - mouse.y;
            if (hovered && dx * dx + dy * dy < near.d2) near = Near{dx * dx + dy * dy, i, s.points[q.index], true};
        }
        if (line) {
            // One point makes no line; its marker is what shows it.
            if (at.size() > 1) dl->AddPolyline(at.data(), static_cast<int>(at.size()), c, 0, 2);
            if (has_markers(s.points.size()))
                for (const ImVec2& q : at) dl->AddCircleFilled(q, 2.5f, c);
        } else {
            for (const ImVec2& q : at) dl->AddCircleFilled(q, 3, c);
        }
    }
    // Back to the clip rectangle of the whole item for the legend.
    dl->PopClipRect();

    // Legend, top right.
    if (!p.series.empty()) {
        float w = 0;
        for (const auto& s : p.series) w = std::max(w, ImGui::CalcTextSize(s.name.c_str()).x);
        const ImVec2 lmax(f.max.x - 6, f.min.y + 6 + static_cast<float>(p.series.size()) * (line + 2) + 6);
        // The 34 is 26 up to the text, which holds the colour square, and 8 after it.
        const ImVec2 lmin(lmax.x - w - 34, f.min.y + 6);
        dl->AddRectFilled(lmin, lmax, ImGui::GetColorU32(ImGuiCol_WindowBg, 0.75f), 3);
        for (std::size_t i = 0; i < p.series.size(); ++i) {
            const float y = lmin.y + 6 + static_cast<float>(i) * (line + 2);
            dl->AddRectFilled(ImVec2(lmin.x + 8, y + line / 2 - 5), ImVec2(lmin.x + 18, y + line / 2 + 5), color_of(i));
            dl->AddText(ImVec2(lmin.x + 26, y), text, p.series[i].name.c_str());
        }
    }
    dl->PopClipRect();
    // A frame a picture is taken of shows no hover label: the picture is the
    // same whichever export asked and wherever the pointer rests.
    if (near.found && !picture)
        ImGui::SetTooltip("%s\n%s: %s", p.series[near.series].name.c_str(),
                          tick_label(p.axis, near.point.first, span).c_str(), format_number(near.point.second).c_str());
    // The whole item, labels and axis name included, so an exported picture contains them.
    return Rect{rmin.x, rmin.y, rmax.x, rmax.y};
}

Rect pie(const Prepared& p) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::InvisibleButton("pie", ImVec2(std::max(avail.x, 120.0f), std::max(avail.y, 120.0f)));
    const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
    const Rect rect{rmin.x, rmin.y, rmax.x, rmax.y};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(rmin, rmax, true);
    // Only the first series is drawn. Value i goes with axis label i and colour i, so the position
    // must be kept even for zero values.
    std::vector<double> values;
    if (!p.series.empty())
        for (const auto& pt : p.series.front().points) values.push_back(pt.second);
    double total = 0;
    for (double v : values) total += v;
    ImFont* font = ImGui::GetFont();
    // Shares are divided by the total, so a zero total ends here with a message. The rectangle is
    // still returned, so this view can be exported too.
    if (!(total > 0)) {
        const char* msg = "Nothing to show: every value is zero";
        const ImVec2 size = font->CalcTextSizeA(14, FLT_MAX, 0, msg);
        dl->AddText(font, 14, ImVec2((rmin.x + rmax.x - size.x) / 2, (rmin.y + rmax.y - size.y) / 2),
                    ImGui::GetColorU32(ImGuiCol_TextDisabled), msg);
        dl->PopClipRect();
        return rect;
    }
    const float width = rmax.x - rmin.x, height = rmax.y - rmin.y;
    // The legend takes two fifths of the width within limits, the pie the rest. A width of 600 and
    // a height of 400 give a legend of 240 and a radius of 164.
    const float legend_w = std::clamp(0.4f * width, 160.0f, 360.0f);
    const float radius = std::max(std::min(width - legend_w, height) * 0.5f - 16, 10.0f);
    const ImVec2 centre(rmin.x + 16 + radius, (rmin.y + rmax.y) / 2);

    // The slice under the pointer, if any.
    std::optional<std::size_t> hovered;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool mouse_known = ImGui::IsMousePosValid(&mouse);
    const double pi = std::numbers::pi;
    // Twelve o'clock; since screen y grows downward, growing angles run clockwise. Values 1 and 3
    // give a first slice that ends at three o'clock.
    double start = -pi / 2;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double sweep = 2 * pi * values[i] / total;
        const double end = start + sweep;
        if (sweep > 0) {
            // Forty pieces per radian, at least two: a full circle has 252, enough to look round.
            const int k = std::max(2, static_cast<int>(std::ceil(sweep * 40)));
            std::vector<ImVec2> arc;
            for (int j = 0; j <= k; ++j) {
                const double a = start + sweep * j / k;
                arc.emplace_back(centre.x + radius * static_cast<float>(std::cos(a)),
                                 centre.y + radius * static_cast<float>(std::sin(a)));
            }
            const ImU32 c = color_of(i);
            // Without the fringe each triangle would get, the fan shows no seams;
            // the stroked arc smooths the rim.
            const ImDrawListFlags flags = dl->Flags;
            // The draw list is shared with the rest of the window, so its flags are put back right
            // after the fan. A fan of triangles also suits slices over half a circle, which aren't
            // convex.
            dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
            for (int j = 0; j < k; ++j) dl->AddTriangleFilled(centre, arc[j], arc[j + 1], c);
            dl->Flags = flags;
            dl->AddPolyline(arc.data(), static_cast<int>(arc.size()), c, 0, 1);
            dl->AddLine(centre, arc.front(), ImGui::GetColorU32(ImGuiCol_WindowBg), 1.5f);
            if (mouse_known && !hovered) {
                const float dx = mouse.x - centre.x, dy = mouse.y - centre.y;
                // atan2 answers within -pi to pi, but the slices run from -pi/2 to 3pi/2, so whole
                // turns are added until the angle isn't before the slice. An angle of -3.0 becomes
                // about 3.28 for the first slice.
                double angle = std::atan2(dy, dx);
                while (angle < start) angle += 2 * pi;
                if (std::sqrt(dx * dx + dy * dy) <= radius && angle <= end) hovered = i;
            }
        }
        // Also for an empty slice, so the next one starts where this one would have ended.
        start = end;
    }

    // Legend rows while they fit.
    const float lx = rmax.x - legend_w;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float top = rmin.y + 16 + 20 * static_cast<float>(i);
        if (top > rmax.y - 16) break;
        dl->AddRectFilled(ImVec2(lx, top + 2), ImVec2(lx + 12, top + 14), color_of(i), 2);
        const std::string label = i < p.axis.labels.size() ? p.axis.labels[i] : std::string();
        char pct[32];
        std::snprintf(pct, sizeof pct, "%.1f", 100 * values[i] / total);
        const std::string row = label + "  " + format_number(values[i]) + "  (" + pct + " %)";
        // With no slice under the pointer the optional is empty and equals no index, so every row
        // is drawn in the fainter colour.
        const ImU32 c = hovered == i ? ImGui::GetColorU32(ImGuiCol_Text) : ImGui::GetColorU32(ImGuiCol_Text, 0.8f);
        dl->AddText(font, 13, ImVec2(lx + 18, top), c, row.c_str());
    }
    dl->PopClipRect();
    return rect;
}

namespace {

// In place of what can't be drawn yet.
void waiting_label(const std::string& text) {
    ImGui::Dummy(ImVec2(0, 20));
    ImGui::TextDisabled("%s", platform::fold_symbols(text).c_str());
}

std::string preparing(std::size_t rows) {
    return "Preparing the chart of " + std::to_string(rows) + " rows\u2026";
}

}  // namespace

void ChartState::ui(const db::ResultSet& rs, std::uint64_t chart_id, std::uint64_t rows_key) {
    // Before settle, so that an answer finished since the last frame is there when it decides
    // whether more work is needed.
    collect();
    settle(rs, key(rs, rows_key));
    // The number columns list the Y choices: nothing to choose from before they are known.
    if (!data || !data->key.same_rows(key(rs, rows_key))) {
        waiting_label(failed && failed->same_rows(key(rs, rows_key))
                          ? "The chart could not be made: there is not enough memory"
                          : preparing(rs.row_count()));
        return;
    }
    // Held for the frame: a job's answer may replace `data`.
    const std::shared_ptr<const ChartData> known = data;
    const std::vector<std::size_t>& numbers = known->numbers;
    // Column numbers for this frame, from the stored names or the defaults. Changes go into the
    // copies below, so all widgets of the frame start from the same state and a difference at the
    // end shows what the user changed.
    auto [x_now, y_now] = columns(rs, numbers);
    const bool ready = known->key == key(rs, rows_key);
    std::size_t work_x = x_now;
    std::vector<std::size_t> work_y = y_now;
    std::optional<ShotRequest> request;
    ImGui::PushID("chart_view");
    ImGui::PushID(static_cast<int>(chart_id));

    // Toolbar.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Chart:");
    ImGui::SameLine();
    // As wide as its longest choice in the current font, arrow included.
    float kind_w = 0;
    for (ChartKind k : {ChartKind::Automatic, ChartKind::Bar, ChartKind::Line, ChartKind::Scatter, ChartKind::Pie})
        kind_w = std::max(kind_w, ImGui::CalcTextSize(kind_name(k)).x);
    ImGui::SetNextItemWidth(
        std::max(110.0f, kind_w + ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetFrameHeight() + 2));
    if (ImGui::BeginCombo("##chart_kind", kind_name(kind))) {
        for (ChartKind k : {ChartKind::Automatic, ChartKind::Bar, ChartKind::Line, ChartKind::Scatter, ChartKind::Pie})
            if (ImGui::Selectable(kind_name(k), k == kind)) kind = k;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::TextUnformatted("X:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    const std::string x_text = x_now < rs.columns.size() ? rs.columns[x_now] : std::string();
    if (ImGui::BeginCombo("##chart_x", x_text.c_str())) {
        for (std::size_t c = 0; c < rs.columns.size(); ++c) {
            // Column names may repeat in a result, so the index keeps the entries' ids apart.
            ImGui::PushID(static_cast<int>(c));
            if (ImGui::Selectable(rs.columns[c].c_str(), c == work_x)) work_x = c;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // A narrow pane (a small window, the AI panel open) moves the Y choice
    // and then the export buttons to the next line instead of past the edge.
    const ImGuiStyle& style = ImGui::GetStyle();
    form::same_line_if_fits(ImGui::CalcTextSize("Y:").x + style.ItemSpacing.x + 200);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Y:");
    ImGui::SameLine();
    std::vector<std::string> y_names;
    for (std::size_t c : y_now) y_names.push_back(c < rs.columns.size() ? rs.columns[c] : std::string());
    const std::string y_text = y_names.empty() ? "Choose\u2026" : strutil::join(y_names, ", ");
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##chart_y", platform::fold_symbols(y_text).c_str())) {
        if (numbers.empty()) ImGui::TextDisabled("No column holds numbers");
        for (std::size_t c : numbers) {
            ImGui::PushID(static_cast<int>(c));
            bool ticked = std::find(work_y.begin(), work_y.end(), c) != work_y.end();
            if (ImGui::Checkbox(rs.columns[c].c_str(), &ticked)) {
                if (ticked) {
                    // Kept in column order, whatever order the boxes were ticked in.
                    work_y.push_back(c);
                    std::sort(work_y.begin(), work_y.end());
                } else {
                    std::erase(work_y, c);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Export buttons at the right end: Copy Image, then Save PNG….
    const std::string save_label = platform::fold_symbols("Save PNG\u2026");
    const float buttons = ImGui::CalcTextSize("Copy Image").x + ImGui::CalcTextSize(save_label.c_str()).x +
                          4 * style.FramePadding.x + style.ItemSpacing.x;
    form::same_line_if_fits(buttons);
    // Moves right to line the buttons up with the edge, but never left over what is already on the
    // line.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
    // With nothing charted there is no picture: the buttons say why.
    const char* no_chart = !y_now.empty() ? (ready ? nullptr : "The chart is being prepared.")
                           : numbers.empty() ? "This result has no number columns to chart."
                                             : "Choose one or more Y columns to chart.";
    auto why_not = [&] {
        if (no_chart && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", no_chart);
    };
    ImGui::BeginDisabled(no_chart != nullptr);
    // Only noted here; it becomes `pending` once the chart has been drawn.
    if (ImGui::Button("Copy Image")) request = CopyShot{};
    // Not while a picture is being taken: it would be in the picture.
    if (!no_chart && !request && !pending && ImGui::IsItemHovered()) ImGui::SetTooltip("Copy the chart as a picture");
    why_not();
    ImGui::SameLine();
    // Taken inside both pushed ids, so the file panel's answer returns to the tab that asked.
    // Opening and taking must use the same value.
    const unsigned panel_owner = ImGui::GetID("save_png");
    if (ImGui::Button(save_label.c_str())) {
        file_panel::Request r;
        r.save = true;
        r.filters = {{"PNG image", {"png"}}};
        r.suggested_name = "chart.png";
        file_panel::current().open(panel_owner, std::move(r));
    }
    why_not();
    ImGui::EndDisabled();
    // Outside the button's branch because the path arrives in a later frame than the click. An
    // empty list makes no request.
    if (auto chosen = file_panel::current().take(panel_owner); chosen && !chosen->empty())
        request = SaveShot{chosen->front()};

    // The choices made in this frame.
    if (work_x != x_now && work_x < rs.columns.size()) {
        x = rs.columns[work_x];
        std::erase(work_y, work_x);
    }
    // Stored only when it differs, so an untouched Y choice stays unset and goes on following the
    // defaults.
    if (work_y != y_now) {
        std::vector<std::string> names;
        for (std::size_t c : work_y) names.push_back(rs.columns[c]);
        y = std::move(names);
    }

    // The outcome's line is kept while there is none: an export's message
    // must not shrink the plot, or the next picture gets other ticks.
    if (message) ImGui::TextColored(message_ok ? kSuccess : kError, "%s", platform::fold_symbols(*message).c_str());
    else ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));

    // Built anew because the widgets above may have changed the choices. A small result is settled
    // at once, so the change shows in this same frame.
    const ChartKey want = key(rs, rows_key);
    settle(rs, want);
    const std::shared_ptr<const ChartData> now = data;
    // Data for other choices isn't drawn under the new toolbar. Each early return from here on has
    // to pop the two ids pushed above.
    if (!now || !(now->key == want)) {
        waiting_label(failed == want ? "The chart could not be made: there is not enough memory"
                                     : preparing(rs.row_count()));
        ImGui::PopID();
        ImGui::PopID();
        return;
    }
    const std::size_t xi = now->x;
    if (!now->prepared) {
        waiting_label(numbers.empty() ? "This result has no number columns to chart."
                                      : "Choose one or more Y columns to chart.");
        ImGui::PopID();
        ImGui::PopID();
        return;
    }
    const Prepared& prepared = *now->prepared;
    for (const auto& note : prepared.notes) ImGui::TextDisabled("%s", platform::fold_symbols(note).c_str());
    last_rect = prepared.kind == ChartKind::Pie
                    ? pie(prepared)
                    : plot(chart_id, xi < rs.columns.size() ? rs.columns[xi] : std::string(), now, placed, view,
                           request.has_value() || pending.has_value());
    // Reached only when a chart was drawn, so `last_rect` belongs to it. A new request replaces
    // one still waiting. The hover label was already held back in this frame, because plot was
    // told of the request.
    if (request) {
        pending = std::move(request);
        ask_screenshot(chart_id);
    }
    // The answer is taken even if nothing is pending any more, which discards it.
    if (auto shot = take_screenshot(chart_id); shot && pending) export_shot(*this, *shot);
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace chart
