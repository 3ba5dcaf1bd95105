// Lexing and splitting a generated 10 MB script; reports bytes per second.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "sql_lex.h"

namespace {

const std::string& script() {
    static const std::string text = [] {
        const char* parts[] = {
            "SELECT o.id, o.\"Total\", sum(l.qty * l.price) AS amount -- per order\n"
            "FROM orders o JOIN lines l ON l.order_id = o.id\n"
            "WHERE o.created >= '2024-01-01' AND o.note <> 'it''s' GROUP BY 1, 2;\n",
            "INSERT INTO log (at, msg, n) VALUES (now(), 'x', 1.5e3), (now(), 'y', $1);\n",
            "/* block comment\n   over lines */ UPDATE t SET a = a + 1, b = $$text; with semicolons$$ WHERE id = 42;\n",
            "CREATE FUNCTION f() RETURNS int AS $fn$ BEGIN RETURN 1; END $fn$ LANGUAGE plpgsql;\n",
        };
        std::string out;
        out.reserve(10u << 20);
        for (std::size_t i = 0; out.size() < (10u << 20); ++i) out += parts[i % 4];
        return out;
    }();
    return text;
}

template <typename Fn>
void over_script(benchmark::State& state, Fn fn) {
    const std::string& text = script();
    for (auto _ : state) {
        auto out = fn(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Tokens(benchmark::State& state) {
    over_script(state, [](const std::string& t) { return sql_lex::tokens(t, Dialect::Postgres); });
}

void BM_Split(benchmark::State& state) {
    over_script(state, [](const std::string& t) { return sql_lex::split(t, Dialect::Postgres, true); });
}

void BM_SplitMsSqlBatches(benchmark::State& state) {
    over_script(state, [](const std::string& t) { return sql_lex::split(t, Dialect::MsSql, false); });
}

}  // namespace

BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitMsSqlBatches)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    // Keep freed token lists in the heap between iterations, as a running
    // editor's allocator does; otherwise every iteration measures the
    // kernel mapping fresh pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Generate the text and let the heap grow once before anything is timed.
    benchmark::DoNotOptimize(sql_lex::tokens(script(), Dialect::Postgres).data());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
