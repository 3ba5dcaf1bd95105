// The editor on a 10 MB script: one frame scrolled to the middle, and one
// keystroke there (edit, re-colour, next frame). Headless frames, so only our
// own CPU work is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "editor.h"
#include "editor_theme.h"
#include "support/imgui_headless.h"

namespace {

std::string script(std::size_t bytes) {
    std::string s;
    s.reserve(bytes + 200);
    for (int i = 0; s.size() < bytes; ++i) {
        s += "SELECT o.id, o.total, 'note " + std::to_string(i) +
             "' AS label FROM orders o WHERE o.id > " + std::to_string(i) + "; -- line\n";
        if (i % 50 == 0) s += "/* a block\n   comment */\n";
    }
    return s;
}

struct Setup {
    ui_test::Headless ui{ImVec2(1280, 800)};
    Theme theme = editor_theme::builtins().front();
    editor::State st;
    editor::Options opts;
    ui_test::Draw draw;

    Setup() {
        opts.theme = &theme;
        opts.language = editor::Language::Sql;
        st.set_language(editor::Language::Sql, Dialect::Postgres, theme);
        st.set_text(script(10 * 1024 * 1024));
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            editor::show(st, "bench", opts);
            ImGui::End();
        };
        std::size_t mid = st.colouring().line_count() / 2;
        st.set_cursor({st.colouring().line_start(mid), st.colouring().line_start(mid)});
        st.focused = true;
        ui.frames(3, draw);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_FrameAtMiddle(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) s.ui.frame(s.draw);
    state.counters["lines"] = static_cast<double>(s.st.colouring().line_count());
}
BENCHMARK(BM_FrameAtMiddle)->Unit(benchmark::kMicrosecond);

// Typing `chars` at the middle and drawing the next frame; undone untimed.
void type_at_middle(benchmark::State& state, const char* chars) {
    Setup& s = setup();
    for (auto _ : state) {
        s.st.type(chars);
        s.ui.frame(s.draw);
        state.PauseTiming();
        s.st.undo();
        state.ResumeTiming();
    }
}

void BM_KeystrokeAtMiddle(benchmark::State& state) { type_at_middle(state, "x"); }
BENCHMARK(BM_KeystrokeAtMiddle)->Unit(benchmark::kMicrosecond);

// A line break: every line after it moves.
void BM_NewLineAtMiddle(benchmark::State& state) { type_at_middle(state, "\n"); }
BENCHMARK(BM_NewLineAtMiddle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
