// MongoDB completion on a 2,000-line console with the cursor at its end:
// it runs in the console's drawing code, so a request must stay well under
// 2 ms however long the console grows.
#include <benchmark/benchmark.h>

#include <string>

#include "mql/complete.h"

namespace {

// Times completion, signature help and plain lexing on one shared console text, built on first use
// and then reused, so building it is never timed. The first two take the text's size as the cursor
// position, which puts everything before the cursor. Completion also gets a catalog of collections
// and fields; the other two work from the text alone.
const std::string& console() {
    static const std::string text = [] {
        const char* lines[] = {
            "db.orders.find({ status: \"shipped\", total: { $gt: 100 } }).sort({ createdAt: -1 }).limit(10)\n",
            "db.orders.aggregate([\n",
            "  { $match: { name: /^ab+c/i } },\n",
            "  { $group: { _id: \"$customer\", n: { $sum: 1 } } }\n",
            "])\n",
            "// a comment\n",
            "db.orders.updateOne({ _id: 1 }, { $set: { a: 2 } }, { upsert: true })\n",
            "db.items.insertOne({ at: ISODate(\"2024-05-01T10:00:00Z\"), n: NumberLong(5), r: [1, 2.5, -3] });\n",
        };
        std::string out;
        // These 1,996 lines cycle through the eight samples; the tail below adds four, the last
        // without a newline, which makes 2,000.
        for (std::size_t i = 0; i < 1996; ++i) out += lines[i % 8];
        // The text stops inside the open braces of $project, after a $match and a $lookup, so the
        // request falls in an unfinished pipeline.
        out += "db.orders.aggregate([\n  { $match: { status: \"open\" } },\n"
               "  { $lookup: { from: \"items\", localField: \"itemId\", foreignField: \"_id\", as: \"lines\" } },\n"
               "  { $project: { ";
        return out;
    }();
    return text;
}

// Holds 50 collections of 40 fields, 2,000 fields in all. The first two carry names the console
// text uses; the rest run from collection_2 to collection_49.
complete::Catalog catalog() {
    complete::Catalog c;
    c.dialect = Dialect::Mongo;
    for (int t = 0; t < 50; ++t) {
        complete::Table table;
        table.name = t == 0 ? "orders" : t == 1 ? "items" : "collection_" + std::to_string(t);
        for (int f = 0; f < 40; ++f) table.columns.emplace_back("field_" + std::to_string(f), "string");
        c.tables.push_back(std::move(table));
    }
    return c;
}

void BM_CompleteAtEndOf2000Lines(benchmark::State& state) {
    const std::string& text = console();
    // Filled outside the loop to keep its cost out of the timing, and passed by pointer, so it
    // must outlive the calls.
    const complete::Catalog cat = catalog();
    for (auto _ : state) {
        auto r = mql::complete::complete(text, text.size(), &cat, true);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CompleteAtEndOf2000Lines)->Unit(benchmark::kMicrosecond);

// Sets no byte count, so it reports time per request but no throughput.
void BM_SignatureAtEndOf2000Lines(benchmark::State& state) {
    const std::string& text = console();
    for (auto _ : state) {
        auto s = mql::complete::signature(text, text.size());
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SignatureAtEndOf2000Lines)->Unit(benchmark::kMicrosecond);

// The lexing of the whole text alone: the floor under both requests above.
void BM_LexOnly(benchmark::State& state) {
    const std::string& text = console();
    for (auto _ : state) {
        auto t = mql::lex::tokens(text);
        // Without this the compiler could drop work whose result nothing reads.
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_LexOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
