// The MongoDB shell language on a console-sized script and on one long line
// of "(" then "/[" repeated, where every slash could open a regex that never
// closes: lexing, statement ranges, problem marks and formatting (which
// refuses that text once it is lexed) must stay linear there, time per byte
// flat from 10 KB to 160 KB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "mql/format.h"
#include "mql/highlight.h"
#include "mql/lex.h"
#include "mql/parse.h"

namespace {

const std::string& script() {
    static const std::string text = [] {
        const char* parts[] = {
            "db.orders.find({ status: 'shipped', total: { $gt: 100 } }).sort({ createdAt: -1 }).limit(10)\n",
            "db.orders.aggregate([{ $match: { name: /^ab+c/i } }, { $group: { _id: \"$customer\", n: { $sum: 1 } } }])\n",
            "// a comment\ndb.c.insertOne({ at: ISODate(\"2024-05-01T10:00:00Z\"), n: NumberLong(5), r: [1, 2.5, -3] });\n",
            "use shop\nshow collections\n/* block\n comment */ db.c.updateOne({ _id: 1 }, { $set: { a: a / 2 } })\n",
        };
        std::string out;
        for (std::size_t i = 0; out.size() < (1u << 20); ++i) out += parts[i % 4];
        return out;
    }();
    return text;
}

std::string long_line(std::size_t bytes) {
    std::string s = "(";
    while (s.size() < bytes) s += "/[";
    return s;
}

template <typename Fn>
void over(benchmark::State& state, const std::string& text, Fn fn) {
    for (auto _ : state) {
        auto out = fn(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Tokens(benchmark::State& state) {
    over(state, script(), [](const std::string& t) { return mql::lex::tokens(t).size(); });
}

void BM_StatementRanges(benchmark::State& state) {
    over(state, script(), [](const std::string& t) { return mql::parse::statement_ranges(t).size(); });
}

void BM_LongLineTokens(benchmark::State& state) {
    over(state, long_line(static_cast<std::size_t>(state.range(0))), [](const std::string& t) { return mql::lex::tokens(t).size(); });
}

void BM_LongLineStatementRanges(benchmark::State& state) {
    over(state, long_line(static_cast<std::size_t>(state.range(0))),
         [](const std::string& t) { return mql::parse::statement_ranges(t).size(); });
}

void BM_LongLineProblems(benchmark::State& state) {
    over(state, long_line(static_cast<std::size_t>(state.range(0))), [](const std::string& t) { return mql::highlight::problems(t).size(); });
}

void BM_LongLineFormat(benchmark::State& state) {
    over(state, long_line(static_cast<std::size_t>(state.range(0))), [](const std::string& t) { return mql::format::format(t).has_value(); });
}

}  // namespace

BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatementRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLineTokens)->RangeMultiplier(4)->Range(10 << 10, 160 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLineStatementRanges)->RangeMultiplier(4)->Range(10 << 10, 160 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLineProblems)->RangeMultiplier(4)->Range(10 << 10, 160 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLineFormat)->RangeMultiplier(4)->Range(10 << 10, 160 << 10)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    // Keep freed token lists in the heap between iterations, as a running
    // editor's allocator does, rather than timing fresh kernel pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::DoNotOptimize(mql::lex::tokens(script()).data());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
