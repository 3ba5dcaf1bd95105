// Rows streamed into SQLite with the next batches made ahead on a thread of
// their own: every row arrives as the source gave it though the source
// reuses its buffer, and a stop or a failing source ends the load with
// nothing kept and the maker neither left running nor reading to the end.
#include <gtest/gtest.h>

#include <atomic>

#include "db/load_rows.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/engine_session.h"

namespace {

using db::Cell;

class SqliteStream : public ::testing::Test, protected EngineSession {
protected:
    SqliteStream() : EngineSession("test") {}
    void SetUp() override {
        open_engine("sqlite", "stream");
        run("CREATE TABLE t (id INTEGER, name TEXT)");
    }
    void TearDown() override { pool.release("test"); }

    db::QueryOutcome run(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 100000));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        return std::move(*r);
    }
    std::string cell(const std::string& sql) {
        auto r = run(sql);
        return r.result && r.result->row_count() ? std::string(r.result->cell(0, 0).value_or("NULL")) : "?";
    }

    // Rows (i, "name i") for i in [1, rows], full batches, all texts in one
    // buffer written over on every call; batch `fails` (from 1) is an error.
    struct Source {
        std::size_t rows = 0, fails = 0;
        std::atomic<std::size_t> batches{0};
        std::string buffer;
    };
    static db::RowStream stream(const std::shared_ptr<Source>& src) {
        auto next = [src](std::vector<Cell>& cells) -> std::expected<std::size_t, std::string> {
            cells.clear();
            const std::size_t batch = src->batches.fetch_add(1) + 1;
            if (batch == src->fails) return std::unexpected(std::string("the file went away"));
            const std::size_t from = (batch - 1) * db::kRowsPerStep;
            const std::size_t n = from >= src->rows ? 0 : std::min(db::kRowsPerStep, src->rows - from);
            src->buffer.clear();
            src->buffer.reserve(n * 32);
            std::vector<std::pair<std::size_t, std::size_t>> at;
            for (std::size_t i = from + 1; i <= from + n; ++i) {
                for (const std::string& v : {std::to_string(i), "name " + std::to_string(i)}) {
                    at.emplace_back(src->buffer.size(), v.size());
                    src->buffer += v;
                }
            }
            for (std::size_t k = 0; k < at.size(); ++k)
                cells.push_back({k % 2 ? Cell::Kind::Text : Cell::Kind::Number,
                                 std::string_view(src->buffer).substr(at[k].first, at[k].second)});
            return n;
        };
        return {"main", "t", {"id", "name"}, std::move(next)};
    }
};

// Far more batches than are made ahead at once: each row reads back whole
// and in order, and progress counts every batch.
TEST_F(SqliteStream, EveryRowArrivesAsMade) {
    auto src = std::make_shared<Source>();
    src->rows = 5050;
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = wait(db::load_stream(session(), {}, stream(src), progress));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(progress->load(), db::load_steps(src->rows));
    EXPECT_EQ(cell("SELECT count(*) FROM t"), "5050");
    EXPECT_EQ(cell("SELECT count(*) FROM t WHERE name <> 'name ' || id OR typeof(id) <> 'integer'"), "0");
    EXPECT_EQ(cell("SELECT sum(id) FROM t"), std::to_string(5050 * 5051 / 2));
}

// A stop after three batches of a stream that would go on long after, and
// a source that fails midway: the load ends with the reason, keeps
// nothing, and the maker stopped a ring's length ahead at most.
TEST_F(SqliteStream, StopOrFailureKeepsNothing) {
    struct Case {
        std::size_t fails;
        db::Between between;
        std::string error;
    };
    const std::vector<Case> cases = {
        {0, [](std::uint64_t done) { return done < 3; }, std::string(db::kStoppedBetween)},
        {30, {}, "the file went away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto src = std::make_shared<Source>();
        src->rows = 1'000'000;
        src->fails = c.fails;
        auto r = wait(db::load_stream(session(), {"INSERT INTO t VALUES (0, 'before')"}, stream(src), nullptr, c.between));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(cell("SELECT count(*) FROM t"), "0");
        EXPECT_LT(src->batches.load(), 100u);
    }
}

}  // namespace
