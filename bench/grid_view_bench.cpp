// The grid view over a 1M-row, 20-column result: one headless frame with
// the table scrolled to its middle (must stay under 3 ms of CPU), the first
// frame of a new result whose longest values were measured with the fetch
// (under 16 ms), and measuring and fitting the column widths of a result
// never measured (the fetch's share, off the frame); and scrolling the
// whole result from top to bottom, by wheel flicks and by dragging the
// scrollbar, with the worst and the 99th-percentile frame (goal: worst
// under 16 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>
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

// Frame times of one pass, in milliseconds: the worst and the 99th
// percentile as counters, and a line that says both.
void frame_counters(benchmark::State& state, const char* name, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const double worst = ms.back(), p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters[std::string(name) + "_worst_ms"] = worst;
    state.counters[std::string(name) + "_p99_ms"] = p99;
    state.counters[std::string(name) + "_frames"] = static_cast<double>(ms.size());
    std::printf("%s: %zu frames, worst %.2f ms, 99th percentile %.2f ms (goal: worst under 16 ms)\n", name, ms.size(),
                worst, p99);
}

// How far down the grid is scrolled, 0 to 1: the window that scrolls
// furthest is the grid's body.
ImGuiWindow* grid_body() {
    ImGuiWindow* body = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (!body || w->ScrollMax.y > body->ScrollMax.y) body = w;
    return body;
}
double scrolled() {
    ImGuiWindow* body = grid_body();
    return body && body->ScrollMax.y > 0 ? body->Scroll.y / body->ScrollMax.y : 0;
}

template <class F>
double timed_ms(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// From the top of the result to its bottom: flicks of the wheel over the
// grid (each frame brings rows never drawn before), then the scrollbar's
// thumb dragged from the top of its track to the bottom.
void BM_Scroll1MTopToBottom(benchmark::State& state) {
    const db::ResultSet& r = big_result();
    const ImVec2 size(1280, 800);
    ui_test::Headless ui(size);
    ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    settings::DataSettings data;
    std::vector<double> wheel, bar;
    for (auto _ : state) {
        grid::GridState g;
        g.reset(&r);
        auto draw = [&] { host(r, g, data); };
        ui.frames(3, draw);
        wheel.clear();
        bar.clear();
        // About two thousand flicks reach the bottom.
        ImGuiIO& io = ui.io();
        io.MousePos = ImVec2(size.x / 2, size.y / 2);
        const float flick = -static_cast<float>(kRows) / 2000 / 4;
        for (int i = 0; i < 4000; ++i) {
            io.MouseWheel = flick;
            wheel.push_back(timed_ms([&] { ui.frame(draw); }));
            io.MouseWheel = 0;
            if (scrolled() >= 0.9999) break;
        }
        // Back to the top, then the thumb: pressed near the top of the track
        // and moved down a few pixels a frame to its end.
        g.anchor = g.cursor = grid::Position{0, 0};
        g.reveal_cursor = true;
        ui.frames(3, draw);
        const ImRect track = ImGui::GetWindowScrollbarRect(grid_body(), ImGuiAxis_Y);
        const float x = (track.Min.x + track.Max.x) / 2, top = track.Min.y + 4;
        io.MousePos = ImVec2(x, top);
        ui.frame(draw);
        io.MouseDown[0] = true;
        ui.frame(draw);
        for (float y = top; y < track.Max.y + 20; y += 0.5f) {
            io.MousePos = ImVec2(x, y);
            bar.push_back(timed_ms([&] { ui.frame(draw); }));
        }
        io.MouseDown[0] = false;
        ui.frame(draw);
        if (scrolled() < 0.9999) state.SkipWithError("the drag did not reach the bottom");
    }
    frame_counters(state, "wheel", wheel);
    frame_counters(state, "scrollbar", bar);
}
BENCHMARK(BM_Scroll1MTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
