// The consoles' background tasks. Each runs its work as an inner step whose
// fault or cancellation becomes an ordinary failure, so the console always
// gets its one answer and leaves its running state.
#include "app/console_task.h"
#include "app/tasks.h"
#include "db/catalog.h"
#include "db/run.h"
#include "db/session.h"
#include "explain.h"

namespace app::console {

namespace {

// The work's result; a fault or cancellation inside it becomes a failure
// with the text of how it ended.
template <class V, class E>
asio::awaitable<std::expected<V, E>> contained(asio::awaitable<std::expected<V, E>> work) {
    std::string failure;
    try {
        co_return co_await std::move(work);
    } catch (...) {
        failure = current_fault();
    }
    co_return std::unexpected(E(std::move(failure)));
}

void send_cancel_handle(const Link& link, const db::SessionHandle& session) {
    link.sender.send(msg::CancelReady{std::make_shared<db::CancelHandle>(session->cancel_handle()), link.console,
                                      link.run});
    if (link.ctx) link.ctx->request_repaint();
}

asio::awaitable<void> stopped(std::shared_ptr<ConnectStop> stop) { (void)co_await stop->fired.acquire(); }

// The console's session, or the cancel's answer when Cancel came first.
// An engine that connects on a blocking thread is left to finish there; its
// session is dropped when it comes.
asio::awaitable<std::expected<db::SessionHandle, db::DbError>> session_or_stop(db::Pool pool,
                                                                               config::ConnectionConfig config,
                                                                               std::string database,
                                                                               std::string purpose, Link link) {
    if (!link.stop) co_return co_await tab_session(pool, std::move(config), std::move(database), std::move(purpose), link.console);
    auto race = co_await rt::first_of(
        tab_session(pool, std::move(config), std::move(database), std::move(purpose), link.console), stopped(link.stop));
    // A session that came at once (a pooled one) still yields to a Cancel
    // made before it: the statement is not started.
    if (race.index() == 0 && !link.stop->fired.try_acquire()) co_return std::move(std::get<0>(race));
    co_return std::unexpected(db::DbError::cancelled(kConnectCancelled));
}

using QueryResult = std::expected<db::QueryOutcome, db::DbError>;

asio::awaitable<QueryResult> run_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                      std::string text, std::size_t limit, Link link) {
    auto session = co_await session_or_stop(pool, std::move(config), std::move(database), "query", link);
    if (!session) co_return std::unexpected(std::move(session.error()));
    send_cancel_handle(link, *session);
    auto r = co_await db::run_query_editable(*session, std::move(text), limit);
    if (!r) pool.forget_if_lost(*session, r.error());
    else if (auto warning = db::take_open_warning(**session)) r->notices.insert(r->notices.begin(), std::move(*warning));
    co_return r;
}

using PlanResult = std::expected<std::shared_ptr<explain::Plan>, std::string>;

// Read here, on the runtime, so a large plan costs the frame nothing.
PlanResult plan_of(QueryResult r, Dialect dialect, bool analyze) {
    if (!r) return std::unexpected(std::move(r.error().message));
    if (!r->result) return std::unexpected(std::string("The database returned no plan"));
    auto plan = explain::parse(dialect, *r->result, analyze);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return std::make_shared<explain::Plan>(std::move(*plan));
}

asio::awaitable<PlanResult> explain_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                         std::string script, std::optional<std::string> fallback,
                                         std::optional<explain::InTransaction> nested, Dialect dialect, bool analyze,
                                         Link link) {
    constexpr std::size_t kPlanRows = 10000;
    auto session = co_await session_or_stop(pool, std::move(config), std::move(database), "query", link);
    if (!session) co_return std::unexpected(std::move(session.error().message));
    send_cancel_handle(link, *session);
    // Leave no explain setting on and no aborted transaction behind for the
    // console's next statement.
    std::optional<std::string> cleanup;
    if (dialect == Dialect::MsSql) cleanup = "SET SHOWPLAN_XML OFF\nGO\nSET STATISTICS XML OFF";
    else if ((dialect == Dialect::Postgres || dialect == Dialect::DuckDb) && analyze) cleanup = "ROLLBACK";
    if (nested) {
        // The user's own transaction is open on this session: its work stays.
        auto open = co_await db::transaction_open(*session);
        if (!open) {
            pool.forget_if_lost(*session, open.error());
            co_return std::unexpected(std::move(open.error().message));
        }
        if (*open) {
            if (!nested->script) co_return std::unexpected(std::move(nested->script.error()));
            script = std::move(*nested->script);
            cleanup = std::move(nested->cleanup);
        }
    }
    auto r = co_await db::run_query(*session, std::move(script), kPlanRows);
    if (r) co_return plan_of(std::move(r), dialect, analyze);
    if (fallback) co_return plan_of(co_await db::run_query(*session, std::move(*fallback), kPlanRows), dialect, analyze);
    pool.forget_if_lost(*session, r.error());
    if (cleanup && (*session)->is_live()) (void)co_await db::run_query(*session, std::move(*cleanup), 1);
    co_return plan_of(std::move(r), dialect, analyze);
}

using ReportResult = std::expected<std::shared_ptr<safety::Report>, std::string>;

asio::awaitable<ReportResult> dry_run_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                           std::string text, std::size_t limit, Link link) {
    const config::Driver driver = config.driver;
    auto session = co_await session_or_stop(pool, std::move(config), std::move(database), "dryrun", link);
    if (!session) co_return std::unexpected(std::move(session.error().message));
    send_cancel_handle(link, *session);
    // What runs is what this session reads in the text.
    auto reads_as = co_await db::text_reading(*session);
    if (!reads_as && (driver == config::Driver::MySql || driver == config::Driver::MariaDb))
        co_return std::unexpected(std::string("The session's sql_mode couldn't be read, so the dry run didn't start"));
    auto planned = safety::plan(text, driver, (*session)->dialect(), reads_as);
    if (!planned) co_return std::unexpected(std::move(planned.error()));
    safety::Plan plan = std::move(*planned);
    auto start = std::chrono::steady_clock::now();
    if (plan.precheck) {
        auto pre = co_await db::run_query(*session, *plan.precheck, 10);
        if (!pre) {
            pool.forget_if_lost(*session, pre.error());
            co_return std::unexpected(std::move(pre.error().message));
        }
        if (auto refusal = safety::check_precheck(plan, *pre)) co_return std::unexpected(std::move(*refusal));
    }
    auto outs = co_await db::dry_run(*session, plan.statements, limit);
    if (!outs) {
        pool.forget_if_lost(*session, outs.error());
        co_return std::unexpected(std::move(outs.error().message));
    }
    std::vector<std::optional<db::QueryOutcome>> outcomes;
    for (auto& o : *outs) outcomes.emplace_back(std::move(o));
    // A dry run that succeeded ran inside its transaction and rolled it back.
    auto report = safety::report(plan, outcomes, std::chrono::steady_clock::now() - start,
                                 safety::Ending{.rolled_back = true, .transaction_open = true});
    co_return std::make_shared<safety::Report>(std::move(report));
}

asio::awaitable<Res<std::uint64_t>> save_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                              std::vector<std::string> statements) {
    auto session = co_await pool.get(std::move(config), std::move(database), "edit");
    if (!session) co_return std::unexpected(std::move(session.error().message));
    co_return co_await db::run_statements(*session, std::move(statements), true);
}

asio::awaitable<Res<std::string>> ddl_load_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                                std::string schema, db::DbObject object) {
    auto session = co_await pool.get(std::move(config), std::move(database), "meta");
    if (!session) co_return std::unexpected(std::move(session.error().message));
    co_return co_await db::object_ddl(*session, std::move(schema), std::move(object));
}

asio::awaitable<Res<void>> ddl_run_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                        std::string sql) {
    auto session = co_await pool.get(std::move(config), std::move(database), "ddl");
    if (!session) co_return std::unexpected(std::move(session.error().message));
    auto r = co_await db::run_query(*session, std::move(sql), 1);
    if (!r) {
        pool.forget_if_lost(*session, r.error());
        co_return std::unexpected(std::move(r.error().message));
    }
    co_return Res<void>{};
}

}  // namespace

asio::awaitable<std::expected<db::SessionHandle, db::DbError>> tab_session(db::Pool pool,
                                                                           config::ConnectionConfig config,
                                                                           std::string database, std::string purpose,
                                                                           std::uint64_t console) {
    std::string scope = purpose + ":" + std::to_string(console);
    pool.release(scope, std::make_pair(config.id, database));
    co_return co_await pool.get(std::move(config), std::move(database), std::move(scope));
}

asio::awaitable<Msg> run_task(db::Pool pool, config::ConnectionConfig config, std::string database, std::string text,
                              std::size_t fetch_limit, Link link) {
    std::uint64_t console = link.console, run = link.run;
    auto r = co_await contained(run_work(std::move(pool), std::move(config), std::move(database), std::move(text),
                                         fetch_limit, std::move(link)));
    co_return msg::QueryFinished{std::move(r), console, run};
}

asio::awaitable<Msg> explain_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string script, std::optional<std::string> fallback,
                                  std::optional<explain::InTransaction> nested, Dialect dialect, bool analyze,
                                  Link link) {
    std::uint64_t console = link.console, run = link.run;
    auto r = co_await contained(explain_work(std::move(pool), std::move(config), std::move(database), std::move(script),
                                             std::move(fallback), std::move(nested), dialect, analyze,
                                             std::move(link)));
    co_return msg::ExplainFinished{std::move(r), analyze, console, run};
}

asio::awaitable<Msg> dry_run_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string text, std::size_t fetch_limit, Link link) {
    std::uint64_t console = link.console, run = link.run;
    auto r = co_await contained(dry_run_work(std::move(pool), std::move(config), std::move(database), std::move(text),
                                             fetch_limit, std::move(link)));
    co_return msg::DryRunFinished{std::move(r), console, run};
}

asio::awaitable<Msg> save_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                               std::vector<std::string> statements, std::uint64_t console, std::uint64_t generation) {
    msg::EditsSaved saved{console, generation, {}};
    saved.result = co_await contained(save_work(std::move(pool), std::move(config), std::move(database), std::move(statements)));
    co_return saved;
}

asio::awaitable<Msg> ddl_load_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                   std::string schema, std::shared_ptr<db::DbObject> object, std::uint64_t console) {
    auto r = co_await contained(
        ddl_load_work(std::move(pool), std::move(config), std::move(database), std::move(schema), *object));
    co_return msg::DdlLoaded{std::move(r), console};
}

asio::awaitable<Msg> ddl_run_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string schema, std::shared_ptr<db::DbObject> object, std::string sql) {
    std::string conn_id = config.id;
    auto r = co_await contained(ddl_run_work(std::move(pool), std::move(config), database, sql));
    co_return msg::DdlApplied{std::move(conn_id), std::move(database), std::move(schema), std::move(object),
                              std::move(sql), std::move(r)};
}

asio::awaitable<void> cancel_task(std::shared_ptr<db::CancelHandle> handle) {
    if (handle) (void)co_await handle->cancel();
}

}  // namespace app::console
