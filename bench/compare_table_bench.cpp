// CPU time of one headless frame of the differences table over 100,000
// rows of 30 columns (changed and one-sided rows mixed), scrolled a page
// further every frame; a frame should stay well under 16 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "data_compare_ui.h"
#include "support/imgui_headless.h"

namespace {

using namespace data_compare;

// Builds 100,000 made-up differences once, then times redrawing the table that shows them. plan()
// describes the columns and rows() the cells, so both follow kColumns. The draw step is shared by
// the warm-up and the timed frames and carries the scroll position from one frame to the next.
constexpr int kRows = 100000, kColumns = 30;

Plan plan() {
    Plan p;
    for (int c = 0; c < kColumns; ++c) {
        const std::string n = "column_" + std::to_string(c);
        p.columns.push_back({n, n, "varchar(64)", "text"});
    }
    p.key = {0};
    return p;
}

// The kinds alternate by i % 3, so any visible page mixes all three: row 0 is Changed, 1 OnlyLeft,
// 2 OnlyRight.
std::vector<DiffRow> rows() {
    std::vector<DiffRow> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        Row r;
        r.push_back(std::to_string(i));
        for (int c = 1; c < kColumns; ++c) r.push_back("value " + std::to_string(i) + "/" + std::to_string(c));
        DiffRow d;
        switch (i % 3) {
            case 0:
                d.kind = Kind::Changed;
                // Copied, not moved, since r is edited next to become the right side.
                d.left = r;
                r[3] = std::nullopt;
                r[7] = "changed " + std::to_string(i);
                d.right = r;
                // Must name exactly the cells edited above; both indexes need kColumns above 7.
                d.changed = {3, 7};
                break;
            case 1:
                d.kind = Kind::OnlyLeft;
                d.left = std::move(r);
                break;
            default:
                d.kind = Kind::OnlyRight;
                d.right = std::move(r);
        }
        out.push_back(std::move(d));
    }
    return out;
}

void BM_DiffTableScrolling(benchmark::State& state) {
    const Plan p = plan();
    const std::vector<DiffRow> all = rows();
    // Points into `all`, which must stay alive and unresized while frames are drawn.
    std::vector<const DiffRow*> shown;
    for (const DiffRow& d : all) shown.push_back(&d);

    ui_test::Headless ui(ImVec2(1000, 680));
    float scroll = 0;
    std::size_t built = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 680));
        ImGui::Begin("data_compare", nullptr, ImGuiWindowFlags_NoTitleBar);
        built = diff_table(p, shown);
        // The ID depends on the current window, so this lookup has to stay between Begin and End.
        if (ImGuiTable* t = ImGui::TableFindByID(ImGui::GetID("data_compare_results"))) {
            // A page further each frame, from the top again at the end.
            scroll = scroll + 600 > t->InnerWindow->ScrollMax.y ? 0 : scroll + 600;
            ImGui::SetScrollY(t->InnerWindow, scroll);
        }
        ImGui::End();
    };
    // Three untimed frames, so first-time window and table set-up stays out of the measurement.
    ui.frames(3, draw);
    for (auto _ : state) ui.frame(draw);
    state.counters["rows_built"] = static_cast<double>(built);
}
BENCHMARK(BM_DiffTableScrolling)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
