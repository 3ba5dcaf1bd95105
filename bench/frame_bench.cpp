// CPU time of one frame of the main window, headless: idle, with 100
// messages waiting to be applied, and with the export window open over 10
// rows and over 1M rows (its cost must not grow with the result); and the
// window thread's share of each click on a 1M-row result: Export to File,
// Pin, Chart, sorting, the column filter and find, and copying.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/workspace.h"
#include "chart.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include "platform/clipboard.h"
#include "grid/state.h"
#include "rt/runtime.h"
#include "support/imgui_headless.h"

namespace {

struct Fixture {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(::getpid()));
    Fixture() {
        std::filesystem::create_directories(dir);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        setenv("QUILVANE_CONFIG", (dir / "connections.json").c_str(), 1);
        setenv("QUILVANE_SETTINGS", (dir / "settings.json").c_str(), 1);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

void BM_IdleFrame(benchmark::State& state) {
    Fixture f;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.new_tab("local", "memory", "Console 1", "SELECT 1");
    ui.frames(3, [&] { a.ui(); });
    for (auto _ : state) ui.frame([&] { a.ui(); });
}
BENCHMARK(BM_IdleFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_FrameWith100Messages(benchmark::State& state) {
    Fixture f;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::size_t i = a.new_tab("local", "memory", "Console 1", "SELECT 1");
    std::uint64_t id = a.tabs[i].id;
    ui.frames(3, [&] { a.ui(); });
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 50; ++k) {  // two messages each
            db::QueryOutcome o;
            o.messages = {"SELECT 1"};
            a.tabs[0].run = k;
            a.sender().send(app::msg::QueryFinished{std::move(o), id, std::uint64_t(k)});
            a.sender().send(app::msg::SchemasLoaded{"local", "memory", std::vector<std::string>{"main"}});
        }
        a.tabs[0].run = 49;
        state.ResumeTiming();
        ui.frame([&] { a.ui(); });
    }
}
BENCHMARK(BM_FrameWith100Messages)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A console holding `rows` rows of 10 columns, the export window open on it.
std::size_t export_console(app::QuilvaneApp& a, std::int64_t rows) {
    const std::size_t i = a.new_tab("local", "memory", "Console 1", "SELECT 1");
    db::ResultSet rs;
    constexpr std::size_t kColumns = 10;
    for (std::size_t c = 0; c < kColumns; ++c) rs.columns.push_back("c" + std::to_string(c));
    rs.kinds.assign(kColumns, db::ValueKind::Text);
    rs.rows = db::Rows(kColumns);
    // The first column holds numbers, for the chart; the rest texts that
    // sort in another order than the rows.
    rs.kinds[0] = db::ValueKind::Integer;
    for (std::int64_t r = 0; r < rows; ++r) {
        rs.rows.begin_row();
        const std::int64_t scrambled = (r * 7919) % (rows > 0 ? rows : 1);
        rs.rows.add_cell(std::to_string(r));
        for (std::size_t c = 1; c < kColumns; ++c) rs.rows.add_cell("value " + std::to_string(scrambled));
    }
    a.tabs[i].outcome = db::QueryOutcome{{}, {}, std::move(rs), {}};
    a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
    a.active_tab = i;
    a.open_export();
    return i;
}

// The export window open over a console holding `rows` rows of 10 columns.
void BM_ExportWindowFrame(benchmark::State& state) {
    Fixture f;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    export_console(a, state.range(0));
    ui.frames(3, [&] { a.ui(); });
    for (auto _ : state) ui.frame([&] { a.ui(); });
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ExportWindowFrame)->Arg(10)->Arg(1'000'000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The frame's share of Export to File: what the click does on the window's
// thread before the pool reads, renders and writes the rows. Wall time, as
// the pool's work is not the frame's.
void BM_ExportToFileClick(benchmark::State& state) {
    Fixture f;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    export_console(a, state.range(0));
    ui.frames(3, [&] { a.ui(); });
    const std::string path = (f.dir / "out.csv").string();
    for (auto _ : state) {
        a.write_export(path);
        state.PauseTiming();
        while (a.export_writing) ui.frame([&] { a.ui(); });
        a.open_export();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
// Few iterations: each waits for the whole file outside the measured time.
BENCHMARK(BM_ExportToFileClick)->Arg(1'000'000)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The click handling time on the window thread: the frame a click is
// handled in, and (for work handed to the pool) the later frame that takes
// the answer; each iteration reports the longer of the two. The pool's own
// work is waited for outside the measured frames.
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct ClickBench {
    Fixture f;
    ui_test::Headless ui;
    app::QuilvaneApp a{std::make_shared<app::Context>()};
    std::size_t tab = 0;
    double worst_click = 0, worst_answer = 0;

    explicit ClickBench(std::int64_t rows) {
        // As the window's renderer: draw lists past 64k vertices are split.
        ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        tab = export_console(a, rows);
        a.export_dialog.reset();
        ui.frames(3, [&] { a.ui(); });
    }
    grid::GridState& grid() { return a.tabs[tab].grid; }
    // What the console does after the frame a header click or a copy was
    // handled in: the grid's jobs go to the blocking pool.
    void hand_off() {
        for (auto& job : grid().jobs_to_start()) {
            auto ctx = a.context();
            a.runtime().post_blocking([job, ctx] {
                job->run();
                if (ctx) ctx->request_repaint();
            });
        }
    }
    const db::ResultSet& result() { return *a.tabs[tab].outcome->result; }
    void frame() { ui.frame([&] { a.ui(); }); }
    // One click: `act` then its frame, timed; then, when `pending` says work
    // is out, waiting for `finished`, then the frame that takes it, timed.
    template <class Act, class Pending, class Finished>
    void click(benchmark::State& state, Act act, Pending pending, Finished finished) {
        auto t0 = Clock::now();
        act();
        frame();
        double click_ms = ms_since(t0), answer_ms = 0;
        if (pending()) {
            while (!finished()) std::this_thread::yield();
            t0 = Clock::now();
            frame();
            answer_ms = ms_since(t0);
        }
        worst_click = std::max(worst_click, click_ms);
        worst_answer = std::max(worst_answer, answer_ms);
        state.SetIterationTime(std::max(click_ms, answer_ms) / 1000);
    }
    void report(benchmark::State& state) {
        state.counters["rows"] = static_cast<double>(result().row_count());
        state.counters["worst_click_ms"] = worst_click;
        state.counters["worst_answer_ms"] = worst_answer;
    }
};

void BM_SortClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    for (auto _ : state) {
        std::shared_ptr<grid::SortJob> job;
        b.click(
            state,
            [&] {
                b.grid().sort_by(b.result(), 1);
                b.hand_off();
            },
            [&] { return (job = b.grid().sorting) != nullptr; }, [&] { return job->done.load(); });
        if (b.grid().sorting) state.SkipWithError("the sorted order was not taken");
    }
    b.report(state);
}
BENCHMARK(BM_SortClick)->Arg(1'000'000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// Copy All over the result's own order, and over a sorted one.
void BM_CopyAllClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    if (state.range(1)) {
        b.grid().sort_by(b.result(), 1);
        b.hand_off();
        while (b.grid().sorting && !b.grid().sorting->done.load()) std::this_thread::yield();
        b.frame();
        if (!b.grid().sort || b.grid().sorting) state.SkipWithError("the rows were not sorted");
    }
    for (auto _ : state) {
        std::shared_ptr<grid::CopyJob> job;
        b.click(
            state,
            [&] {
                if (auto t = b.grid().copy_text(b.result(), b.grid().visible_columns, grid::CopyFormat::Tsv))
                    platform::set_clipboard_text(std::move(*t));
                b.hand_off();
            },
            [&] { return (job = b.grid().copying) != nullptr; }, [&] { return job->done.load(); });
    }
    b.report(state);
}
BENCHMARK(BM_CopyAllClick)->Args({1'000'000, 0})->Args({1'000'000, 1})->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Select All, then Copy: the whole grid as tab-separated text.
void BM_CopySelectionClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    for (auto _ : state) {
        std::shared_ptr<grid::CopyJob> job;
        b.click(
            state,
            [&] {
                auto& g = b.grid();
                g.anchor = grid::Position{0, 0};
                g.cursor = grid::Position{g.row_order.size() - 1, g.visible_columns.size() - 1};
                if (auto t = g.copy_text(b.result(), g.visible_columns, grid::CopyFormat::Selection))
                    platform::set_clipboard_text(std::move(*t));
                b.hand_off();
            },
            [&] { return (job = b.grid().copying) != nullptr; }, [&] { return job->done.load(); });
    }
    b.report(state);
}
BENCHMARK(BM_CopySelectionClick)->Arg(1'000'000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Typing into the column filter, and into the find bar.
void BM_FilterClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    for (auto _ : state) {
        b.click(
            state, [&] { b.grid().column_filter.text = "c1"; }, [] { return false; }, [] { return true; });
        b.grid().column_filter.text.clear();
        b.frame();
    }
    b.report(state);
}
BENCHMARK(BM_FilterClick)->Arg(1'000'000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// Typing into the find box: the search goes to the pool; the frame that
// takes its matches is timed too.
void BM_FindClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    for (auto _ : state) {
        std::shared_ptr<grid::FindJob> job;
        b.click(
            state, [&] { b.grid().find.pattern.text = "value 99"; },
            [&] { return (job = b.grid().find.searching) != nullptr; }, [&] { return job->done.load(); });
        if (b.grid().find.searching || b.grid().find.matches.empty()) state.SkipWithError("no matches were taken");
        b.grid().find.pattern.text.clear();
        b.frame();
    }
    b.report(state);
}
BENCHMARK(BM_FindClick)->Arg(1'000'000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The Chart view chosen over a result not charted yet: its series are
// worked out on the pool, and the frame that takes them draws the chart.
void BM_ChartClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    chart::ChartState& chart = b.a.tabs[b.tab].chart;
    for (auto _ : state) {
        chart.data.reset();
        std::shared_ptr<chart::ChartJob> job;
        b.click(
            state, [&] { app::workspace::choose_view(b.a.tabs[b.tab], app::workspace::View::Chart); },
            [&] { return (job = chart.job) != nullptr; }, [&] { return job->done.load(); });
        if (!chart.data || !chart.last_rect) state.SkipWithError("the chart was not drawn");
        app::workspace::choose_view(b.a.tabs[b.tab], app::workspace::View::Result);
        b.frame();
    }
    b.report(state);
}
BENCHMARK(BM_ChartClick)->Arg(1'000'000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// A frame of the Chart view once its series are known (bars of the first
// 200 of a million categories), and of a line and a scatter through a
// million points; CPU time of the window's thread.
void BM_ChartFrame(benchmark::State& state) {
    const auto kind = static_cast<chart::ChartKind>(state.range(1));
    ClickBench b(state.range(0));
    chart::ChartState& chart = b.a.tabs[b.tab].chart;
    if (kind != chart::ChartKind::Bar) {
        // The numbers' column against the row number, times two.
        auto& rs = *b.a.tabs[b.tab].outcome->result;
        for (std::size_t r = 0; r < rs.row_count(); ++r) rs.rows.set_cell(r, 1, std::to_string((r * 7919) % 1000));
        ++b.grid().version;
        chart.x = "c0";
        chart.y = std::vector<std::string>{"c1"};
    }
    chart.kind = kind;
    app::workspace::choose_view(b.a.tabs[b.tab], app::workspace::View::Chart);
    b.frame();
    while (chart.job && !chart.job->done.load()) std::this_thread::yield();
    b.frame();
    if (!chart.data || !chart.data->prepared) state.SkipWithError("the chart was not prepared");
    for (auto _ : state) {
        auto t0 = Clock::now();
        b.frame();
        state.SetIterationTime(ms_since(t0) / 1000);
    }
    state.counters["rows"] = static_cast<double>(b.result().row_count());
}
BENCHMARK(BM_ChartFrame)
    ->Args({1'000'000, static_cast<int>(chart::ChartKind::Bar)})
    ->Args({1'000'000, static_cast<int>(chart::ChartKind::Line)})
    ->Args({1'000'000, static_cast<int>(chart::ChartKind::Scatter)})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Copy to Clipboard in the export window: rendered on the pool, taken by
// the frame its message reaches (each frame until then is timed too).
void BM_ExportCopyClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    for (auto _ : state) {
        b.a.open_export();
        b.frame();
        auto t0 = Clock::now();
        b.a.copy_export(b.a.tabs[b.tab]);
        b.frame();
        double click_ms = ms_since(t0), answer_ms = 0;
        while (b.a.export_writing) {
            t0 = Clock::now();
            b.frame();
            answer_ms = std::max(answer_ms, ms_since(t0));
        }
        b.worst_click = std::max(b.worst_click, click_ms);
        b.worst_answer = std::max(b.worst_answer, answer_ms);
        state.SetIterationTime(std::max(click_ms, answer_ms) / 1000);
    }
    b.report(state);
}
BENCHMARK(BM_ExportCopyClick)->Arg(1'000'000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Pin in the Pin Result dialog: the rows go to the Local database.
void BM_PinClick(benchmark::State& state) {
    ClickBench b(state.range(0));
    auto pin = [&] {
        local::PinDialog p;
        p.tab = b.a.tabs[b.tab].id;
        p.rows = b.result().row_count();
        p.columns = b.result().columns.size();
        p.name = "pinned";
        p.replace = true;
        b.a.pin_dialog = std::move(p);
        b.a.start_pin();
    };
    // The pin writes in the background; its answer closes the dialog.
    auto finish = [&] {
        while (b.a.pin_dialog && !b.a.pin_dialog->error) b.frame();
        if (b.a.pin_dialog) state.SkipWithError(b.a.pin_dialog->error->c_str());
    };
    // Once untimed, so Local is open.
    pin();
    finish();
    for (auto _ : state) {
        b.click(state, pin, [] { return false; }, [] { return true; });
        if (!b.a.pin_dialog || !b.a.pin_dialog->busy) state.SkipWithError("the pin did not start");
        finish();
    }
    b.report(state);
}
BENCHMARK(BM_PinClick)->Arg(1'000'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Handing a 130 MB copy to the clipboard, as the grid's copy does once the
// text is built, beside the window library's own clipboard (which copies
// the text, and leaves the caller's to be freed on the window thread):
// alternating pairs, each the window thread's wall time. Needs an X display.
void BM_ClipboardHandOver(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !glfwInit()) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
    auto text = [] {
        std::string t;
        t.reserve(130u << 20);
        for (std::size_t r = 0; t.size() < (130u << 20); ++r)
            t += std::to_string(r) + "\tvalue " + std::to_string(r * 7919 % 1'000'000) + "\tmore text\n";
        return t;
    };
    std::vector<double> ours, theirs, ratio;
    for (auto _ : state) {
        for (int pair = 0; pair < 5; ++pair) {
            std::string a = text(), b = text();
            auto t0 = Clock::now();
            platform::set_clipboard_text(std::move(a));
            ours.push_back(ms_since(t0));
            t0 = Clock::now();
            glfwSetClipboardString(window, b.c_str());
            std::string().swap(b);
            theirs.push_back(ms_since(t0));
            ratio.push_back(ours.back() / theirs.back());
        }
        state.SetIterationTime(ours.back() / 1000);
    }
    auto put = [&](const char* name, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        state.counters[std::string(name) + "_min"] = v.front();
        state.counters[std::string(name) + "_median"] = v[v.size() / 2];
        state.counters[std::string(name) + "_max"] = v.back();
    };
    put("ours_ms", ours);
    put("glfw_ms", theirs);
    put("ratio", ratio);
    glfwDestroyWindow(window);
}
BENCHMARK(BM_ClipboardHandOver)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
