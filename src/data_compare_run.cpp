// The data compare run: two pooled sessions, pages read in turn, the job
// record the window watches.
#include <algorithm>
#include <limits>

#include "data_compare.h"
#include "db/run.h"
#include "rt/asio.h"

namespace data_compare {

namespace {

// An integer literal, the only text kept as a key-range bound: it goes into
// the next page's SQL as it stands.
bool integer_text(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Releases both scopes when the run ends, however it ends: a failed connect,
// a stop, a failed page, an exception or the task being destroyed.
struct Release {
    db::Pool pool;
    ~Release() {
        pool.release(kLeftScope);
        pool.release(kRightScope);
    }
};

}  // namespace

bool Job::running() const {
    std::lock_guard lock(mutex_);
    return !outcome_.has_value();
}

std::optional<Result> Job::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void Job::set_outcome(Result r) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(r);
}

asio::awaitable<std::expected<std::vector<Row>, std::string>> Reader::next(const Plan& plan,
                                                                          db::SessionHandle session) {
    const Source& src = plan.source(side);
    const bool odbc = src.dialect == Dialect::Odbc;
    const bool ranges = !odbc && plan.key_ranges(side);
    std::string sql = plan.page_sql(side, after ? std::optional<std::string_view>(*after) : std::nullopt, read);
    auto r = co_await db::run_query(std::move(session), std::move(sql),
                                    odbc ? std::numeric_limits<std::size_t>::max() : kPageRows);
    if (!r) co_return std::unexpected("Reading " + src.table + ": " + r.error().message);
    std::vector<Row> rows;
    if (r->result) {
        const auto& rs = *r->result;
        const std::size_t n = rs.row_count(), width = rs.columns.size();
        rows.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            Row row;
            row.reserve(width);
            for (std::size_t c = 0; c < width; ++c) {
                auto cell = rs.cell(i, c);
                row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
            }
            rows.push_back(std::move(row));
        }
    }
    if (ranges && !rows.empty()) {
        const auto& last = rows.back().at(plan.key[0]);
        if (last && integer_text(*last)) after = *last;
        else after.reset();
    }
    read += rows.size();
    done = odbc || rows.size() < kPageRows || (ranges && !after);
    co_return rows;
}

asio::awaitable<Result> run(db::Pool pool, config::ConnectionConfig left, std::string left_database,
                            config::ConnectionConfig right, std::string right_database, Plan plan,
                            std::shared_ptr<Job> job) {
    Release release{pool};
    std::array<db::SessionHandle, 2> sessions;
    {
        auto l = co_await pool.get(std::move(left), std::move(left_database), std::string(kLeftScope));
        if (!l) co_return std::unexpected(l.error().message);
        sessions[0] = std::move(*l);
        auto r = co_await pool.get(std::move(right), std::move(right_database), std::string(kRightScope));
        if (!r) co_return std::unexpected(r.error().message);
        sessions[1] = std::move(*r);
    }
    Matcher matcher(plan);
    std::array<Reader, 2> readers{Reader{.side = 0}, Reader{.side = 1}};
    while (!readers[0].done || !readers[1].done) {
        for (auto& reader : readers) {
            if (reader.done) continue;
            if (job->stop.load()) co_return std::unexpected(std::string("The comparison was stopped"));
            auto page = co_await reader.next(plan, sessions[reader.side]);
            if (!page) co_return std::unexpected(std::move(page.error()));
            job->rows_read[reader.side].store(reader.read);
            matcher.add(reader.side, std::move(*page));
        }
    }
    co_return std::make_shared<const Outcome>(std::move(matcher).finish());
}

void start(rt::Runtime& runtime, db::Pool pool, config::ConnectionConfig left, std::string left_database,
           config::ConnectionConfig right, std::string right_database, Plan plan, std::shared_ptr<Job> job,
           std::function<void()> done, std::function<std::string(std::string_view)> failure_text) {
    auto task = run(std::move(pool), std::move(left), std::move(left_database), std::move(right),
                    std::move(right_database), std::move(plan), job);
    rt::spawn(runtime, std::move(task),
              [job, done = std::move(done), failure_text = std::move(failure_text)](rt::Result<Result> r) {
                  // A task that ended without a result (an exception, the runtime going away) stores why.
                  if (r) job->set_outcome(std::move(*r));
                  else job->set_outcome(std::unexpected(failure_text ? failure_text(r.error()) : r.error()));
                  if (done) done();
              });
}

}  // namespace data_compare
