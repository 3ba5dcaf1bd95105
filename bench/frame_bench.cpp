// CPU time of one frame of the main window, headless: idle, with 100
// messages waiting to be applied, and with the export window open over 10
// rows and over 1M rows (its cost must not grow with the result), and the
// window thread's share of Export to File over 1M rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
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
    for (std::int64_t r = 0; r < rows; ++r) {
        rs.rows.begin_row();
        for (std::size_t c = 0; c < kColumns; ++c) rs.rows.add_cell("value " + std::to_string(r));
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
BENCHMARK(BM_ExportToFileClick)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
