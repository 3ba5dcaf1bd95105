// The data compare run: two pooled sessions, pages read in turn while the
// pages before them are matched, the job record the window watches.
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "data_compare.h"
#include "db/postgres.h"
#include "db/postgres_page.h"
#include "db/run.h"
#include "db/session.h"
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

using Page = std::expected<db::CellPage, std::string>;

// An empty page for a side that has ended.
asio::awaitable<Page> page_of(const Plan& plan, Reader& reader, db::SessionHandle session) {
    if (reader.done) co_return db::CellPage{};
    co_return co_await reader.next(plan, std::move(session));
}

// Left, then right: the sides are never read at the same time, so each
// server sees one query of the run at once.
// A stop heard between the two ends the run before the right page.
asio::awaitable<std::array<Page, 2>> read_pages(const Plan& plan, std::array<Reader, 2>& readers,
                                               const std::array<db::SessionHandle, 2>& sessions,
                                               std::shared_ptr<Job> job) {
    std::array<Page, 2> both;
    both[0] = co_await page_of(plan, readers[0], sessions[0]);
    if (!both[0]) co_return both;
    if (job->stop.load() && !readers[1].done) {
        both[1] = std::unexpected(std::string("The comparison was stopped"));
        co_return both;
    }
    both[1] = co_await page_of(plan, readers[1], sessions[1]);
    co_return both;
}

// On the blocking pool: the runtime's few workers stay free to read both
// sides. The job owns what it touches, as it may outlive a cancelled run.
asio::awaitable<std::optional<std::string>> match_pages(std::shared_ptr<Matcher> matcher,
                                                        std::array<db::CellPage, 2> pages) {
    auto job = [matcher = std::move(matcher), pages = std::move(pages)]() mutable {
        matcher->add(0, std::move(pages[0]));
        matcher->add(1, std::move(pages[1]));
        pages = {};
    };
    auto done = co_await rt::blocking(std::move(job));
    if (!done) co_return std::move(done.error());
    co_return std::nullopt;
}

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

asio::awaitable<std::expected<db::CellPage, std::string>> Reader::next(const Plan& plan, db::SessionHandle session) {
    const Source& src = plan.source(side);
    const bool odbc = src.dialect == Dialect::Odbc;
    const bool ranges = !odbc && plan.key_ranges(side);
    std::string sql = plan.page_sql(side, after ? std::optional<std::string_view>(*after) : std::nullopt, read);
    db::CellPage page;
    auto* pg = session ? std::get_if<db::Session::Postgres>(&session->engine) : nullptr;
    if (pg && pg->s) {
        // The page's LIMIT bounds it: one result, no cursor, no row-by-row
        // reading, the cells left where libpq put them.
        auto r = co_await db::postgres::read_page(*pg->s, std::move(sql));
        if (!r) co_return std::unexpected("Reading " + src.table + ": " + r.error());
        page = std::move(*r);
    } else if (auto r = co_await db::run_query(std::move(session), std::move(sql),
                                               odbc ? std::numeric_limits<std::size_t>::max() : kPageRows);
               !r) {
        co_return std::unexpected("Reading " + src.table + ": " + r.error().message);
    } else if (r->result) {
        auto held = std::make_shared<const db::ResultSet>(std::move(*r->result));
        const std::size_t n = held->row_count(), width = held->columns.size();
        auto read = [](const void* storage, std::size_t row, std::size_t col) {
            return static_cast<const db::ResultSet*>(storage)->cell(row, col);
        };
        page = db::CellPage(std::move(held), n, width, read);
    }
    const std::size_t rows = page.rows();
    if (ranges && rows > 0) {
        const auto last = plan.key[0] < page.width() ? page.cell(rows - 1, plan.key[0]) : db::CellPage::Cell{};
        if (last && integer_text(*last)) after = std::string(*last);
        else after.reset();
    }
    read += rows;
    done = odbc || rows < kPageRows || (ranges && !after);
    co_return page;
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
    auto matcher = std::make_shared<Matcher>(plan);
    std::array<Reader, 2> readers{Reader{.side = 0}, Reader{.side = 1}};
    // Both sides' next pages are read while the pages before them are
    // matched.
    std::array<db::CellPage, 2> pages;
    while (!readers[0].done || !readers[1].done) {
        if (job->stop.load()) co_return std::unexpected(std::string("The comparison was stopped"));
        // Reading and matching touch nothing in common (the readers and
        // sessions, the matcher).
        auto [read, match_failed] =
            co_await rt::both(read_pages(plan, readers, sessions, job), match_pages(matcher, std::move(pages)));
        pages = {};
        if (match_failed) co_return std::unexpected(std::move(*match_failed));
        for (int side = 0; side < 2; ++side) {
            auto& page = read[side];
            if (!page) co_return std::unexpected(std::move(page.error()));
            job->rows_read[side].store(readers[side].read);
            pages[side] = std::move(*page);
        }
    }
    if (auto failed = co_await match_pages(matcher, std::move(pages))) co_return std::unexpected(std::move(*failed));
    co_return std::make_shared<const Outcome>(std::move(*matcher).finish());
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
