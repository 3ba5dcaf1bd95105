// CPU time of one frame of the main window, headless, with the explorer
// showing an open group of 20,000 tables (and the same with a filter).
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "db/catalog.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"

namespace {

void big_group(app::QuilvaneApp& a) {
    app::Host h;
    h.config.id = "big";
    h.config.name = "Warehouse";
    h.config.driver = config::Driver::Postgres;
    h.databases = std::vector<std::string>{"dw"};
    a.hosts.push_back(std::move(h));
    a.schemas[{"big", "dw"}] = std::vector<std::string>{"public"};
    auto objects = std::make_shared<db::SchemaObjects>();
    db::ObjectGroup tables{"tables", {}};
    for (int i = 0; i < 20000; ++i)
        tables.objects.push_back(db::DbObject{.schema = "public", .name = "fact_" + std::to_string(i),
                                              .detail = "1.2K rows", .oid = static_cast<std::uint32_t>(16384 + i)});
    objects->push_back(std::move(tables));
    a.objects[{"big", "dw", "public"}] = objects;
    a.expanded = {"h:big", "h:big/d:dw", "h:big/d:dw/s:public"};
}

void frames(benchmark::State& state, const char* filter) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    big_group(a);
    a.explorer_filter = filter;
    ui.frames(3, [&] { a.ui(); });
    for (auto _ : state) ui.frame([&] { a.ui(); });
}

void BM_FrameWith20000Tables(benchmark::State& state) { frames(state, ""); }
BENCHMARK(BM_FrameWith20000Tables)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Every name is lower-cased and searched each frame.
void BM_FrameWith20000TablesFiltered(benchmark::State& state) { frames(state, "fact_1"); }
BENCHMARK(BM_FrameWith20000TablesFiltered)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
