// CPU time of one frame of the main window, headless: idle, and with 100
// messages waiting to be applied.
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

}  // namespace

BENCHMARK_MAIN();
