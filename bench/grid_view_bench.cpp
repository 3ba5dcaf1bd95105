// The grid view over a 1M-row, 20-column result: one headless frame with
// the table scrolled to its middle (must stay under 3 ms of CPU), the first
// frame of a new result whose longest values were measured with the fetch
// (under 16 ms), and measuring and fitting the column widths of a result
// never measured (the fetch's share, off the frame).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <random>
#include <string>

#include "grid/cells.h"
#include "grid/view.h"
#include "settings.h"
#include "support/imgui_headless.h"

namespace {

constexpr std::size_t kRows = 1'000'000;
constexpr std::size_t kColumns = 20;

const db::ResultSet& big_result() {
    static const db::ResultSet result = [] {
        db::ResultSet r;
        r.rows = db::Rows(kColumns);
        for (std::size_t c = 0; c < kColumns; ++c) {
            r.columns.push_back("column_" + std::to_string(c));
            r.kinds.push_back(c % 4 == 0 ? db::ValueKind::Integer : db::ValueKind::Text);
        }
        std::mt19937_64 rng(7);
        static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
        for (std::size_t i = 0; i < kRows; ++i) {
            r.rows.begin_row();
            for (std::size_t c = 0; c < kColumns; ++c) {
                if (rng() % 40 == 0) r.rows.add_null();
                else if (c % 4 == 0) r.rows.add_cell(std::to_string(rng() % 10'000'000));
                else r.rows.add_cell(std::string(words[rng() % 8]) + " " + std::to_string(rng() % 1000));
            }
        }
        return r;
    }();
    return result;
}

// The grid filling a window, as the console shows it.
void host(const db::ResultSet& r, grid::GridState& g, const settings::DataSettings& data) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    benchmark::DoNotOptimize(grid::show(r, g, data));
    ImGui::End();
}

void BM_FrameMiddleOf1M(benchmark::State& state) {
    const db::ResultSet& r = big_result();
    ui_test::Headless ui(ImVec2(1280, 800));
    ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    grid::GridState g;
    g.reset(&r);
    settings::DataSettings data;
    auto draw = [&] { host(r, g, data); };
    ui.frame(draw);
    g.anchor = g.cursor = grid::Position{kRows / 2, 10};
    g.reveal_cursor = true;
    ui.frames(3, draw);
    for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_FrameMiddleOf1M)->Unit(benchmark::kMillisecond);

// A new result as the fetch hands it over: its longest values measured.
void BM_FirstFrameAfter1M(benchmark::State& state) {
    static const db::ResultSet r = [] {
        db::ResultSet m = big_result();
        db::measure_longest(m.rows, m.longest);
        return m;
    }();
    ui_test::Headless ui(ImVec2(1280, 800));
    ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    grid::GridState g;
    settings::DataSettings data;
    auto draw = [&] { host(r, g, data); };
    for (auto _ : state) {
        g.reset(&r);
        ui.frame(draw);
    }
}
BENCHMARK(BM_FirstFrameAfter1M)->Unit(benchmark::kMillisecond);

void BM_FitWidths1M(benchmark::State& state) {
    const db::ResultSet& r = big_result();
    ui_test::Headless ui;
    ImGui::NewFrame();
    ImFont* font = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    grid::Measure measure = [&](std::string_view t) {
        return font->CalcTextSizeA(size, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
    };
    grid::FitInput in{1280, grid::row_number_width(kRows), 8, 14, 7};
    for (auto _ : state) benchmark::DoNotOptimize(grid::fit_widths(r, measure, measure, in));
    ImGui::EndFrame();
}
BENCHMARK(BM_FitWidths1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
