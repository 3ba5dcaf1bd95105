// Colouring a 185 KB, a 5 MB and a 10 MB script whole (the time per byte
// should not grow with the size): one layout job kept and refilled, and a
// fresh job per call beside it. Then what the editor does on a keystroke:
// colour again from the changed line to where the lexer's state matches the
// earlier colouring, or to the end of the lines in view.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "editor.h"
#include "sql_highlight.h"

namespace {

std::string script(std::size_t bytes) {
    const char* parts[] = {
        "SELECT o.id, o.\"Total\", sum(l.qty * l.price) AS amount -- per order\n"
        "FROM orders o JOIN lines l ON l.order_id = o.id\n"
        "WHERE o.created >= '2024-01-01' AND o.note <> 'it''s' GROUP BY 1, 2;\n",
        "INSERT INTO log (at, msg, n) VALUES (now(), 'x', 1.5e3), (now(), 'y', $1);\n",
        "/* block comment\n   over lines */ UPDATE t SET a = a + 1, b = count(x)::int WHERE id = 42;\n",
        "CREATE FUNCTION f() RETURNS int AS $fn$ BEGIN RETURN 1; END $fn$ LANGUAGE plpgsql;\n",
    };
    std::string out;
    out.reserve(bytes + 256);
    for (std::size_t i = 0; out.size() < bytes; ++i) out += parts[i % 4];
    return out;
}

Theme theme() {
    Theme t;
    t.function = sql_highlight::Color{1, 2, 3, 255};
    t.operator_ = sql_highlight::Color{4, 5, 6, 255};
    return t;
}

void reused(benchmark::State& state) {
    const std::string text = script(static_cast<std::size_t>(state.range(0)));
    const Theme th = theme();
    sql_highlight::LayoutJob job;
    // The editor's job has grown on an earlier change.
    sql_highlight::highlight_marked(job, text, Dialect::Postgres, {}, th, {});
    for (auto _ : state) {
        sql_highlight::highlight_marked(job, text, Dialect::Postgres, {}, th, {});
        benchmark::DoNotOptimize(job.sections.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void fresh(benchmark::State& state) {
    const std::string text = script(static_cast<std::size_t>(state.range(0)));
    const Theme th = theme();
    for (auto _ : state) {
        auto job = sql_highlight::highlight_marked(text, Dialect::Postgres, {}, th, {});
        benchmark::DoNotOptimize(job.sections.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void with_marks(benchmark::State& state) {
    const std::string text = script(static_cast<std::size_t>(state.range(0)));
    const Theme th = theme();
    sql_highlight::Marks marks;
    for (std::size_t i = 0; i + 10 < text.size(); i += 997) marks.problems.push_back({i, i + 10});
    marks.marked.push_back({text.size() / 3, text.size() / 2});
    sql_highlight::LayoutJob job;
    for (auto _ : state) {
        sql_highlight::highlight_marked(job, text, Dialect::Postgres, {}, th, marks);
        benchmark::DoNotOptimize(job.sections.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// What a keystroke costs the editor: the edit, then the colouring of the
// 60 lines in view that the next frame draws (the editor's view, as
// State::show_lines sets it). Two keystrokes per iteration: a character
// typed at `line` and deleted again. A quote opens a string that runs to
// the end of the script until it is deleted. `opened`: the script starts
// with an unclosed quote, so every line after it is inside a string.
void keystroke(benchmark::State& state, char typed, bool at_start, bool opened) {
    std::string text = (opened ? "'" : "") + script(static_cast<std::size_t>(state.range(0)));
    editor::Colouring colouring;
    colouring.reset(text, editor::Language::Sql, Dialect::Postgres, theme());
    const std::size_t line = at_start ? 0 : colouring.line_count() / 2;
    const std::size_t view_first = line > 20 ? line - 20 : 0, view_last = view_first + 60;
    const std::size_t at = colouring.line_start(line) + (at_start ? 0 : 7);
    colouring.set_view(view_last);
    std::size_t lines = 0;
    for (auto _ : state) {
        text.insert(at, 1, typed);
        colouring.edited(text, at, 0, 1);
        lines += colouring.last_recoloured();
        colouring.colour_lines(text, view_last);
        text.erase(at, 1);
        colouring.edited(text, at, 1, 0);
        lines += colouring.last_recoloured();
        colouring.colour_lines(text, view_last);
    }
    state.SetItemsProcessed(static_cast<int64_t>(2 * state.iterations()));
    state.counters["lines_per_keystroke"] =
        benchmark::Counter(static_cast<double>(lines) / (2.0 * static_cast<double>(state.iterations())));
    // Printed as the time one keystroke takes.
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(2 * state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(keystroke, Letter, 'x', false, false)->Name("KeystrokeLetter")->Arg(185 << 10)->Arg(5 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, Quote, '\'', false, false)->Name("KeystrokeQuote")->Arg(185 << 10)->Arg(5 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, QuoteAtStart, '\'', true, false)->Name("KeystrokeQuoteAtStart")->Arg(185 << 10)
    ->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, LetterAfterOpenQuote, 'x', false, true)->Name("KeystrokeLetterInAnOpenString")
    ->Arg(185 << 10)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(reused)->Name("HighlightReusedJob")->Arg(185 << 10)->Arg(5 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(fresh)->Name("HighlightFreshJob")->Arg(185 << 10)->Arg(5 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(with_marks)->Name("HighlightWithMarks")->Arg(185 << 10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
