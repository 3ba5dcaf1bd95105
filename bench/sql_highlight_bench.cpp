// Colouring a 185 KB, a 5 MB and a 10 MB script whole (the time per byte
// should not grow with the size): one layout job kept and refilled, and a
// fresh job per call beside it. Then what the editor does on a keystroke:
// colour again from the changed line to where the lexer's state matches the
// earlier colouring, or to the end of the lines in view; and opening,
// typing in, scrolling and jumping to the end of texts with long comments,
// long dollar-quoted bodies and the MongoDB console.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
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
    colouring.colour_lines(text, view_last);  // scrolled there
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

// A MongoDB console script of the given size.
std::string shell_script(std::size_t bytes) {
    const char* parts[] = {
        "db.orders.find({name: \"x\", n: {$gt: 1}}, {_id: 0}) // first\n",
        "db.orders.aggregate([{$match: {a: /ab+c/i}}, {$project: {r: \"$total\", q: 4 / 2}}])\n",
        "db.orders.updateOne({_id: ObjectId(\"65a1b2c3d4e5f60718293a4b\")}, {$set: {note: 'it\\'s'}})\n",
    };
    std::string out;
    out.reserve(bytes + 256);
    for (std::size_t i = 0; out.size() < bytes; ++i) out += parts[i % 3];
    return out;
}

// The texts a colouring must stay linear over: a comment opened at the top
// and never closed, one nested and still open, one around the whole script,
// the same in a dialect whose comments don't nest, the console, and a
// script with none of them; a dollar-quoted body around the script, and
// one opened at the top and never closed; a body around the script nested
// in another, closed, with the nested one left open, and in one left open.
struct Text {
    editor::Language lang;
    Dialect dialect;
    const char* head;
    const char* tail;
    bool scroll_with_tail = false;  // the scroll keeps the tail (the body stays closed)
};
constexpr Text kUnclosed{editor::Language::Sql, Dialect::Postgres, "/*", ""};
constexpr Text kNested{editor::Language::Sql, Dialect::Postgres, "/* /* */\n", ""};
constexpr Text kAround{editor::Language::Sql, Dialect::Postgres, "/*\n", "*/\n"};
constexpr Text kFlat{editor::Language::Sql, Dialect::Sqlite, "/*", ""};
constexpr Text kConsole{editor::Language::Shell, Dialect::Mongo, "", ""};
constexpr Text kScript{editor::Language::Sql, Dialect::Postgres, "", ""};
constexpr Text kBody{editor::Language::Sql, Dialect::Postgres, "DO $$\n", "$$;\n", true};
constexpr Text kOpenBody{editor::Language::Sql, Dialect::Postgres, "DO $$\n", ""};
constexpr Text kNestedBody{editor::Language::Sql, Dialect::Postgres, "DO $a$\nEXECUTE $b$\n", "$b$;\n$a$;\n", true};
constexpr Text kNestedOpenBody{editor::Language::Sql, Dialect::Postgres, "DO $a$\nEXECUTE $b$\n", "$a$;\n", true};
constexpr Text kNestedInOpenBody{editor::Language::Sql, Dialect::Postgres, "DO $a$\nEXECUTE $b$\n", "$b$;\n", true};

// The script alone; without its own comments' ends where they would close
// a comment that doesn't nest.
std::string body_of(const Text& t, std::size_t bytes) {
    if (t.lang == editor::Language::Shell) return shell_script(bytes);
    std::string s = script(bytes);
    if (t.dialect == Dialect::Sqlite)
        for (std::size_t at = 0; (at = s.find("*/", at)) != std::string::npos;) s.replace(at, 2, "* ");
    return s;
}

std::string text_of(const Text& t, std::size_t bytes) { return t.head + body_of(t, bytes) + t.tail; }

// Opening the text in the editor: its lines found and the first view of
// 60 lines coloured, as the first frame draws it.
void open_text(benchmark::State& state, Text t) {
    const std::string text = text_of(t, static_cast<std::size_t>(state.range(0)));
    editor::Colouring colouring;
    for (auto _ : state) {
        colouring.reset(text, t.lang, t.dialect, theme());
        colouring.set_view(60);
        colouring.colour_lines(text, 60);
        benchmark::DoNotOptimize(colouring.line_count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Opened at the top, then the view moved to the end at once: the first
// time, every line from the top is coloured.
void jump_text(benchmark::State& state, Text t) {
    const std::string text = text_of(t, static_cast<std::size_t>(state.range(0)));
    editor::Colouring colouring;
    for (auto _ : state) {
        state.PauseTiming();
        colouring.reset(text, t.lang, t.dialect, theme());
        colouring.set_view(60);
        colouring.colour_lines(text, 60);
        state.ResumeTiming();
        colouring.set_view(colouring.line_count());
        colouring.colour_lines(text, colouring.line_count());
        benchmark::DoNotOptimize(colouring.coloured_to());
    }
}

// A key typed in the middle of the text with the view around it, and
// deleted again (two keys an iteration); "/*" opens a comment there.
void key_in_text(benchmark::State& state, Text t, const char* typed) {
    std::string text = text_of(t, static_cast<std::size_t>(state.range(0)));
    editor::Colouring colouring;
    colouring.reset(text, t.lang, t.dialect, theme());
    const std::size_t line = colouring.line_count() / 2, view_last = line + 40;
    const std::size_t at = colouring.line_start(line) + 3, n = std::strlen(typed);
    colouring.set_view(view_last);
    colouring.colour_lines(text, view_last);  // scrolled there
    for (auto _ : state) {
        text.insert(at, typed);
        colouring.edited(text, at, 0, n);
        colouring.colour_lines(text, view_last);
        text.erase(at, n);
        colouring.edited(text, at, n, 0);
        colouring.colour_lines(text, view_last);
    }
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(2 * state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A comment opened at the top of the script with the view there (the
// console's "/*" too, a body's opening tag) leaves the lines below for
// later; then the view scrolls down 60 lines at a time to the end. Each
// step is timed.
void scroll_text(benchmark::State& state, Text t) {
    const std::string body = body_of(t, static_cast<std::size_t>(state.range(0))) + (t.scroll_with_tail ? t.tail : "");
    const std::string head = t.lang == editor::Language::Shell ? "/*" : t.head;
    std::size_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = body;
        editor::Colouring colouring;
        colouring.reset(text, t.lang, t.dialect, theme());
        colouring.set_view(60);
        text.insert(0, head);
        colouring.edited(text, 0, 0, head.size());
        state.ResumeTiming();
        for (std::size_t last = 120; last < colouring.line_count() + 60; last += 60, ++steps) {
            colouring.set_view(last);
            colouring.colour_lines(text, std::min(last, colouring.line_count()));
        }
    }
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(steps),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

#define TEXT_BENCHMARKS(NAME, TEXT)                                                                              \
    BENCHMARK_CAPTURE(open_text, NAME, TEXT)->Name("Open" #NAME)->Arg(185 << 10)->Arg(5 << 20)                  \
        ->Unit(benchmark::kMillisecond);                                                                          \
    BENCHMARK_CAPTURE(jump_text, NAME, TEXT)->Name("JumpToTheEndOf" #NAME)->Arg(185 << 10)->Arg(5 << 20)         \
        ->Unit(benchmark::kMillisecond);                                                                          \
    BENCHMARK_CAPTURE(key_in_text, NAME, TEXT, "x")->Name("KeyIn" #NAME)->Arg(185 << 10)->Arg(5 << 20)          \
        ->Unit(benchmark::kMicrosecond);                                                                          \
    BENCHMARK_CAPTURE(key_in_text, NAME, TEXT, "/*")->Name("CommentOpenedIn" #NAME)->Arg(185 << 10)->Arg(5 << 20) \
        ->Unit(benchmark::kMicrosecond);                                                                          \
    BENCHMARK_CAPTURE(scroll_text, NAME, TEXT)->Name("ScrollThrough" #NAME)->Arg(185 << 10)->Arg(5 << 20)       \
        ->Iterations(2)->Unit(benchmark::kMillisecond);
TEXT_BENCHMARKS(UnclosedComment, kUnclosed)
TEXT_BENCHMARKS(NestedOpenComment, kNested)
TEXT_BENCHMARKS(CommentAroundAll, kAround)
TEXT_BENCHMARKS(UnclosedCommentNotNesting, kFlat)
TEXT_BENCHMARKS(MongoConsole, kConsole)
TEXT_BENCHMARKS(Script, kScript)
TEXT_BENCHMARKS(DollarBodyAroundAll, kBody)
TEXT_BENCHMARKS(UnclosedDollarBody, kOpenBody)
TEXT_BENCHMARKS(NestedDollarBody, kNestedBody)
TEXT_BENCHMARKS(UnclosedNestedDollarBody, kNestedOpenBody)
TEXT_BENCHMARKS(NestedInUnclosedDollarBody, kNestedInOpenBody)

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
