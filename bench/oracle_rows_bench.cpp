// Parsing canned fetch replies: 1M rows x 10 columns (NUMBER, VARCHAR,
// DATE, TIMESTAMP, BINARY_DOUBLE, RAW, NULLs and columns repeated through
// the bit vector) in 500-row replies, as values and as text cells; reports
// rows/s and MB/s of wire bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "oracle_net/reply.h"
#include "support/oracle_ttc.h"

using namespace oracle_net;
namespace ttc = oracle_fake::ttc;
using B = std::vector<std::uint8_t>;

namespace {

// Builds one fetch reply in memory and parses it over and over, once into values and once into
// text cells, with no network involved. The column list and the reply bytes are each made on first
// use and shared by both benchmarks. They must agree in order and type, because the parser is
// given the columns separately from the bytes.
constexpr int kRowsPerReply = 500;
// Parsing the same 500-row reply 2,000 times makes 1,000,000 rows per iteration while only one
// reply is kept in memory.
constexpr int kReplies = 2000;

// The order here must follow the order in which reply() appends its values. The names can all be
// the same, as nothing here looks a column up by name.
const std::vector<ColumnInfo>& columns() {
    static const std::vector<ColumnInfo> cols = [] {
        std::vector<ColumnInfo> c;
        for (auto t : {OracleType::Number, OracleType::Number, OracleType::Varchar, OracleType::Varchar,
                       OracleType::Date, OracleType::Timestamp, OracleType::BinaryDouble, OracleType::Raw,
                       OracleType::Varchar, OracleType::Number})
            c.push_back(ColumnInfo{.name = "C", .oracle_type = t});
        return c;
    }();
    return cols;
}

const B& reply() {
    static const B bytes = [] {
        B b{0, 0};
        for (int i = 0; i < kRowsPerReply; ++i) {
            // Every fourth row repeats its last two columns.
            if (i % 4 == 3) ttc::add(b, ttc::row_header({0xFF, 0x00}));
            else ttc::add(b, ttc::row_header());
            // Values are gathered apart from the header, then appended after it. The row number
            // goes into the first and third columns, so those differ from row to row: row 7 holds
            // 100007 and "name 7".
            B row{7};
            ttc::add(row, ttc::number(std::to_string(100000 + i)));
            ttc::add(row, ttc::number("-1234.5678"));
            ttc::add(row, ttc::lp("name " + std::to_string(i)));
            ttc::add(row, ttc::lp(std::string(40, 'x')));
            ttc::add(row, ttc::lp(B{120, 124, 3, 5, 11, 21, 31}));
            ttc::add(row, ttc::lp(B{120, 124, 3, 5, 11, 21, 31, 0, 0, 0x13, 0x88}));
            ttc::add(row, ttc::lp(B{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
            ttc::add(row, ttc::lp(B(16, 0xAB)));
            // Must match the header chosen above. In rows 3, 7, 11 and so on, the bits for columns
            // 9 and 10 are clear, so no bytes may follow for them; the NULL and the 7 come from
            // the row before. Row 0 is sent in full, so there is always a row to repeat.
            if (i % 4 != 3) {
                ttc::add(row, ttc::null_value());
                ttc::add(row, ttc::number("7"));
            }
            ttc::add(b, row);
        }
        // Closes the reply after its last row, with error code 0.
        ttc::add(b, ttc::error(0));
        return b;
    }();
    return bytes;
}

// The caller passes rows already summed over all iterations, while bytes are worked out here from
// the iteration count. MB means 1,000,000 bytes.
void report(benchmark::State& state, std::size_t rows, const B& payload) {
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(payload.size()) * kReplies * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_FetchReplies(benchmark::State& state) {
    auto caps = Capabilities::make();
    const B& payload = reply();
    std::size_t rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReplies; ++i) {
            auto r = parse_fetch_response(payload, caps, columns());
            // The row count is checked on every reply, so a parse that stops early cannot pass as
            // a fast one.
            if (!r || r->rows.size() != kRowsPerReply) state.SkipWithError("parse failed");
            rows += r->rows.size();
            benchmark::DoNotOptimize(r);
        }
    }
    report(state, rows, payload);
}
BENCHMARK(BM_FetchReplies)->Unit(benchmark::kMillisecond);

// The same replies read as text cells, as the session reads them.
void BM_FetchRepliesAsText(benchmark::State& state) {
    auto caps = Capabilities::make();
    const B& payload = reply();
    std::size_t rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReplies; ++i) {
            // Each reply gets a new reader, so no state carries over from the one before.
            ReplyReader reader(ReplyReader::Kind::Fetch, caps.field_version, columns(), ReplyReader::Form::Text);
            reader.expect_rows(kRowsPerReply);
            auto r = reader.resume(payload);
            // The whole reply is handed over in one call, so an empty inner result is a failure
            // here too.
            if (!r || !*r || (*r)->cells.rows() != kRowsPerReply) state.SkipWithError("parse failed");
            rows += kRowsPerReply;
            benchmark::DoNotOptimize(r);
        }
    }
    report(state, rows, payload);
}
BENCHMARK(BM_FetchRepliesAsText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
