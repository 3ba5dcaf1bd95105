// The page reader of a copy: pages of a SQL source by the plan's page
// query, pages of a collection by ranges of _id, and the stop request looked
// at before every page.
#include <limits>

#include "copy_table.h"
#include "copy_table_text.h"
#include "db/mongo.h"
#include "db/postgres.h"
#include "db/postgres_page.h"
#include "db/run.h"

namespace copy_table {

namespace {

// Mode 0 reads the whole source in one statement.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max() / 2;

// Null for an empty handle, for another engine and for a MongoDB engine whose session isn't set,
// so callers need one test before using the pointer. The session stays owned by the handle.
db::mongo::MongoSession* mongo_of(const db::SessionHandle& s) {
    auto* m = s ? std::get_if<db::Session::Mongo>(&s->engine) : nullptr;
    return m && m->s ? m->s.get() : nullptr;
}

// Two passes over the cells: the first adds up their bytes so that one reserve covers rows and
// text, the second adds them. A NULL counts as 0 bytes but is passed on without a value, so it
// doesn't turn into an empty string here.
db::Rows rows_of(const db::CellPage& cells) {
    db::Rows rows(cells.width());
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < cells.rows(); ++r)
        for (std::size_t c = 0; c < cells.width(); ++c) bytes += cells.cell(r, c).value_or("").size();
    rows.reserve(cells.rows(), bytes);
    for (std::size_t r = 0; r < cells.rows(); ++r) {
        rows.begin_row();
        for (std::size_t c = 0; c < cells.width(); ++c) rows.add(cells.cell(r, c));
    }
    return rows;
}

}  // namespace

Reader::Reader(const CopyPlan& plan) {
    const Paging p = plan.paging();
    mode = p.mode;
    key_index = p.key;
}

// nullopt means the source is used up, which differs from an empty page: when the rows of a paged
// read fill the last page exactly, one more read returns an empty page, and the call after it
// nullopt.
asio::awaitable<std::expected<std::optional<Page>, std::string>> Reader::next(db::SessionHandle source,
                                                                             const CopyPlan& plan,
                                                                             const Progress& progress) {
    using Out = std::expected<std::optional<Page>, std::string>;
    if (mongo_of(source)) {
        auto docs = co_await next_documents(source, plan, progress);
        if (!docs) co_return std::unexpected(std::move(docs.error()));
        if (!*docs) co_return Out{std::nullopt};
        Page page;
        for (const auto& d : **docs) {
            auto row = plan.document_row(d);
            // The first document's row sets the width; once it is pushed the page is no longer
            // empty.
            if (page.empty()) page.set_width(row.size());
            page.push_row(row);
        }
        co_return Out{std::move(page)};
    }
    if (finished) co_return Out{std::nullopt};
    if (progress.stop) co_return std::unexpected(std::string(kStopped));
    std::optional<std::string_view> key;
    // A view into last_key, which stays unchanged until the query has returned.
    if (mode == 1 && last_key) key = *last_key;
    auto reading = [&](const std::string& why) {
        return fill("Reading {}: {}", plan.source_dialect.qualified(plan.source_schema, plan.source_table), why);
    };
    Page page;
    auto* pg = std::get_if<db::Session::Postgres>(&source->engine);
    if (pg && pg->s && mode != 0) {
        // The page's LIMIT bounds it: one result, not a result for each
        // row, its cells then taken into the page in one pass.
        auto r = co_await db::postgres::read_page(*pg->s, plan.page_sql(key, rows_read));
        if (!r) co_return std::unexpected(reading(r.error()));
        page = rows_of(*r);
    } else {
        auto r = co_await db::run_query(source, plan.page_sql(key, rows_read), mode == 0 ? kWhole : kPageRows);
        if (!r) co_return std::unexpected(reading(r.error().message));
        // The result's rows are the page as they are: no cell is copied.
        if (r->result) page = std::move(r->result->rows);
    }
    // The next page continues after the last row's key. The cell is copied into a string because
    // the page itself is moved out to the caller.
    if (mode == 1 && !page.empty()) {
        const auto key = key_index < page.width() ? page.cell(page.size() - 1, key_index) : std::nullopt;
        if (key && plain_number(*key)) last_key = std::string(*key);
        else last_key.reset();
    }
    rows_read += page.size();
    // A page shorter than kPageRows has reached the end, mode 0 has read everything at once, and
    // mode 1 can't continue without a last key.
    finished = page.size() < kPageRows || mode == 0 || (mode == 1 && !last_key);
    co_return Out{std::move(page)};
}

asio::awaitable<std::expected<std::optional<std::vector<mql::bson::Doc>>, std::string>> Reader::next_documents(
    db::SessionHandle source, const CopyPlan& plan, const Progress& progress) {
    using Out = std::expected<std::optional<std::vector<mql::bson::Doc>>, std::string>;
    if (finished) co_return Out{std::nullopt};
    if (progress.stop) co_return std::unexpected(std::string(kStopped));
    auto* m = mongo_of(source);
    if (!m) co_return std::unexpected(std::string("That isn't a MongoDB connection"));
    auto docs = co_await db::mongo::read_documents(*m, plan.source_schema, plan.source_table, last_id, kPageRows);
    if (!docs) co_return std::unexpected(fill("Reading {}: {}", plan.source_table, docs.error().message));
    // Cleared first, so that a last document without an _id leaves no start for another range;
    // finished then becomes true, and the same documents aren't read twice.
    last_id.reset();
    if (!docs->empty())
        if (auto id = docs->back().get("_id")) last_id = std::move(*id);
    rows_read += docs->size();
    finished = docs->size() < kPageRows || !last_id;
    co_return Out{std::move(*docs)};
}

}  // namespace copy_table
