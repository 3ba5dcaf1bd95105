// The import job: the steps run on a pooled "edit" session in transactions,
// a new table dropped again where its CREATE can't be rolled back, and an
// outcome that says whether rows may have stayed.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "db/load_csv.h"
#include "db/load_rows.h"
#include "db/run.h"
#include "db/tool_session.h"
#include "import.h"
#include "safety.h"

namespace import {
namespace {

using Result = std::expected<void, ImportFailure>;

Result failed(std::string message) { return std::unexpected(ImportFailure{failure::Failed{std::move(message)}}); }

void set(const Progress& progress, std::uint64_t n) {
    if (progress) progress->store(n);
}

}  // namespace

std::size_t ImportSteps::count() const { return statements.size() + (stream ? db::load_steps(rows) : 0); }

namespace {

asio::awaitable<Result> run_on(db::SessionHandle session, config::ConnectionConfig config, std::string database,
                               db::Pool pool, ImportSteps steps, Progress progress) {

    // A message over the server's limit would end the session midway: a
    // row that can't fit in one is refused as its line's problem first,
    // or, where the rows are checked as they load, before it is sent.
    const bool check_packet = steps.check && steps.check->packet_limited && steps.stream;
    if ((steps.widest && steps.stream) || check_packet) {
        auto limit = co_await db::run_query(session, "SELECT @@SESSION.max_allowed_packet", 1);
        if (!limit) co_return failed(limit.error().message);
        std::optional<std::string_view> text;
        if (limit->result && limit->result->row_count() > 0 && !limit->result->columns.empty())
            text = limit->result->cell(0, 0);
        std::uint64_t most = 0;
        if (text) std::from_chars(text->data(), text->data() + text->size(), most);
        if (check_packet) steps.check->packet = most;
        const std::uint64_t needs = !steps.widest ? 0 : steps.widest->bytes + 16 * steps.stream->columns.size() + 4096;
        if (steps.widest && most > 0 && needs > most)
            co_return failed("Line " + std::to_string(steps.widest->line) + ": its values take " +
                             std::to_string(steps.widest->bytes) +
                             " bytes, more than the server takes in one message (max_allowed_packet is " +
                             std::to_string(most) + " bytes)");
    }

    // A MySQL table whose engine can't roll back keeps the rows inserted
    // before a failure; nothing has run yet when this query fails.
    std::optional<std::string> keeps_rows;
    if (steps.engine_query) {
        auto engine = co_await db::run_query(session, *steps.engine_query, 1);
        if (!engine) co_return failed(engine.error().message);
        std::optional<std::string_view> name;
        if (engine->result && engine->result->row_count() > 0 && !engine->result->columns.empty())
            name = engine->result->cell(0, 0);
        if (!name || !safety::engine_rolls_back(*name))
            keeps_rows = std::string(name.value_or("unknown"));
    }

    // The rows are read again from the file as they load: one written
    // since it was checked must not load rows nobody saw.
    auto changed = [&steps] { return steps.file_changed && steps.file_changed(); };
    if (changed()) co_return failed(std::string(kFileChanged));
    db::Between between;
    if (steps.file_changed) between = [check = steps.file_changed](std::uint64_t) { return !check(); };
    // A load that failed on a file changed since its check failed on rows
    // nobody saw (a cut file reads as zeros, which the check refuses): the
    // change is what to tell.
    auto told = [&](std::string message) { return changed() ? std::string(kFileChanged) : std::move(message); };

    if (!steps.cleanup) {
        // Not one conditional expression: g++ 12 destroys the result of a
        // co_await in either branch twice.
        std::expected<void, std::string> r;
        if (steps.file) {
            // The statements again for the stream when the reader can't.
            auto read = co_await db::load_csv(session, steps.statements, std::move(*steps.file), progress);
            if (!read) co_return failed(std::move(read.error()));
            if (*read) co_return Result{};
        }
        if (steps.stream)
            r = co_await db::load_stream(session, std::move(steps.statements), std::move(*steps.stream), progress,
                                         between);
        else
            r = co_await db::run_in_transaction_progress(session, std::move(steps.statements), progress);
        if (r) co_return Result{};
        r = std::unexpected(told(std::move(r.error())));
        if (keeps_rows)
            co_return std::unexpected(ImportFailure{failure::RowsKept{
                r.error() + "\n\nThe table's storage engine (" + *keeps_rows +
                ") can't roll changes back, so it may hold some of the rows."}});
        co_return failed(std::move(r.error()));
    }

    // CREATE can't be rolled back here: it runs on its own, and the table
    // is dropped again when the rows fail.
    const std::size_t total = steps.count();
    const std::size_t n = std::min(steps.cleanup->creates, steps.statements.size());
    std::vector<std::string> creates(std::make_move_iterator(steps.statements.begin()),
                                     std::make_move_iterator(steps.statements.begin() + static_cast<std::ptrdiff_t>(n)));
    std::vector<std::string> inserts(std::make_move_iterator(steps.statements.begin() + static_cast<std::ptrdiff_t>(n)),
                                     std::make_move_iterator(steps.statements.end()));
    steps.statements.clear();
    if (auto r = co_await db::run_in_transaction_progress(session, std::move(creates), nullptr); !r)
        co_return failed(std::move(r.error()));
    set(progress, n);
    std::expected<void, std::string> loaded;
    if (steps.stream)
        loaded = co_await db::load_stream(session, std::move(inserts), std::move(*steps.stream), progress, between);
    else
        loaded = co_await db::run_in_transaction_progress(session, std::move(inserts), nullptr);
    if (loaded) {
        set(progress, total);
        co_return Result{};
    }
    loaded = std::unexpected(told(std::move(loaded.error())));
    std::vector<std::string> drop(1, steps.cleanup->drop);
    auto dropped = co_await db::run_in_transaction_progress(session, drop, nullptr);
    if (!dropped) {
        // The load may have ended the session (a lost connection): the
        // table is dropped again on a new one.
        pool.forget(session);
        session.reset();
        auto fresh = co_await pool.get(std::move(config), std::move(database), "edit");
        if (fresh) dropped = co_await db::run_in_transaction_progress(*fresh, std::move(drop), nullptr);
    }
    if (dropped) co_return failed(std::move(loaded.error()));
    co_return std::unexpected(ImportFailure{failure::TableLeft{
        loaded.error() + "\n\nThe new table couldn't be removed again (" + dropped.error() +
        "), so it may hold some of the rows."}});
}

}  // namespace

asio::awaitable<Result> run(config::ConnectionConfig config, std::string database, db::Pool pool, ImportSteps steps,
                            Progress progress) {
    auto got = co_await pool.get(config, database, "edit");
    if (!got) co_return failed(got.error().message);
    db::SessionHandle session = std::move(*got);
    auto r = co_await run_on(session, std::move(config), std::move(database), pool, std::move(steps), std::move(progress));
    // As the console after a failed run: a session the server ended is not
    // handed to the next import.
    if (!r) co_await db::forget_if_lost(pool, session);
    co_return r;
}

}  // namespace import
