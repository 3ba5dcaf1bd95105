// The Oracle forms of the session core's dry run and grid-edit write-back.
// Oracle opens a transaction with the first change, so neither sends a
// begin statement.
#include "db/oracle.h"

#include "config.h"
#include "db/run.h"
#include "db/run_batches.h"
#include "rt/asio.h"
#include "safety.h"

namespace db::oracle {

namespace {

// DDL commits the open transaction on Oracle, so the rollback that ends a
// dry run would keep everything before it: refused before anything runs.
std::optional<std::string> schema_change(const gate::Texts& statements) {
    for (const auto& text : statements) {
        for (const auto& st : safety::statements(safety::script_statements(text.str(), Dialect::Oracle), Dialect::Oracle)) {
            if (st.kind != safety::Kind::SchemaChange) continue;
            auto plan = safety::plan(st.text, config::Driver::Oracle);
            return plan ? std::string("Oracle can't roll schema changes back") : plan.error();
        }
    }
    return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(OraSession& s, gate::Texts statements,
                                                                           std::size_t limit) {
    if (auto refused = schema_change(statements)) co_return std::unexpected(DbError::sql(std::move(*refused)));
    DryRunSteps steps;
    for (auto& statement : statements) {
        auto r = co_await run_script(s, std::move(statement), limit, false);
        if (!r) {
            steps.failed = std::move(r.error());
            break;
        }
        steps.outcomes.push_back(std::move(*r));
    }
    auto rollback = co_await s.exec("ROLLBACK");
    if (!rollback) steps.rollback = std::move(rollback.error());
    co_return dry_run_result(std::move(steps));
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(OraSession& s, gate::Writes writes,
                                                                         bool check_one_row) {
    const std::vector<std::string>& statements = writes.statements();
    std::uint64_t total = 0;
    for (const auto& statement : statements) {
        auto r = co_await s.exec(trimmed_statement(statement));
        if (r && (*r == 1 || !check_one_row)) {
            total += *r;
            continue;
        }
        (void)co_await s.exec("ROLLBACK");
        if (!r) co_return std::unexpected(std::move(r.error().message));
        co_return std::unexpected(not_one_row(*r, statement));
    }
    auto commit = co_await s.exec("COMMIT");
    if (!commit) co_return std::unexpected(std::move(commit.error().message));
    co_return total;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(OraSession& s, gate::Writer,
                                                                         NextBatch next, Between between) {
    // Held to the end: another task's statement on this session would join
    // the transaction, and its COMMIT would keep half of the batches.
    auto permit = co_await s.gate.lock();
    RunStatement one = [&s](std::string statement, std::uint64_t) -> asio::awaitable<std::expected<void, std::string>> {
        auto r = co_await s.exec_held(trimmed_statement(statement));
        if (!r) co_return std::unexpected(std::move(r.error().message));
        co_return std::expected<void, std::string>{};
    };
    auto ran = run_each_batch(std::move(next), std::move(one), std::move(between));
    auto all = co_await std::move(ran);
    std::optional<std::string> failure;
    std::uint64_t statements = 0;
    if (all) statements = *all;
    else failure = std::move(all.error());
    if (!failure) {
        auto commit = co_await s.exec_held("COMMIT");
        if (!commit) failure = std::move(commit.error().message);
    }
    if (failure) {
        (void)co_await s.exec_held("ROLLBACK");
        co_return std::unexpected(std::move(*failure));
    }
    co_return statements;
}

}  // namespace db::oracle
