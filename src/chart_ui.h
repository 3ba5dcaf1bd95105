// The chart view's drawing and its picture export. The toolkit has no plot
// widget, so axes, ticks, markers, bars and the pie are painted with the
// draw list. Exports read the window's pixels after the frame is rendered
// and answer the chart that asked in the next frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart.h"

namespace chart {

// Ten series colours (RGB), used in turn.
std::uint32_t palette(std::size_t i);

// The window's pixels, top row first, RGBA premultiplied by alpha.
struct Screenshot {
    std::uint64_t id = 0;  // the chart that asked
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    float pixels_per_point = 1;
};
// Asked while drawing a frame.
void ask_screenshot(std::uint64_t id);
// Once a frame after it is rendered: drops answers nobody took, then, when
// a chart asked, answers it with read() of the rendered window; true then,
// and the next frame must come to take the answer.
bool answer_screenshots(const std::function<Screenshot()>& read);
// The answer for this chart, once.
std::optional<Screenshot> take_screenshot(std::uint64_t id);

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // not premultiplied
};
// The rectangle (points) cut out of the screenshot, held inside it.
Image crop(const Screenshot& shot, Rect rect);
std::expected<std::vector<unsigned char>, std::string> encode_png(const Image& image);
std::expected<void, std::string> save_png(const Image& image, const std::string& path);
// Hands the picture to xclip, started without a shell; its error text when
// it is missing or fails.
std::expected<void, std::string> copy_png(const Image& image);
// Carries out the pending export with the answered screenshot.
void export_shot(ChartState& state, const Screenshot& shot);

// The axis texts and the geometry of the plot.
std::string tick_label(const Axis& axis, double value, double span);
// Whole-number marks of a category axis between lo and hi.
std::vector<double> category_marks(double lo, double hi);
bool has_markers(std::size_t points);
// Centre and width of series i's bar (of n) at category x.
std::pair<double, double> bar_slot(double x, std::size_t i, std::size_t n);

// Draws bar, line and scatter charts; the rectangle it took. Lines and
// markers of many points are thinned to what the pixels can show. The wheel
// zooms about the pointer, a drag pans and a double-click fits the data
// again; `view` keeps what they chose. A `picture` frame draws no hover label.
// `data` holds the prepared series; `placed` keeps their points on screen.
Rect plot(std::uint64_t chart_id, const std::string& x_name, const std::shared_ptr<const ChartData>& data,
          Placed& placed, std::optional<PlotView>& view, bool picture = false);
// Draws the pie in the space left; the rectangle it took.
Rect pie(const Prepared& prepared);

}  // namespace chart
