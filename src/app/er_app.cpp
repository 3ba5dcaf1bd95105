// The ER diagram window's side of the application: opening it on a schema
// or some of its tables, its step of the frame, and the load of its tables,
// answered with the window's load token.
#include "app/app.h"
#include "app/tasks.h"
#include "db/pool.h"
#include "er.h"
#include "er_ui.h"
#include "native_window.h"
#include "overloaded.h"

namespace app {

namespace {

// The coroutine takes its arguments by value, so they live in its own frame while it is suspended.
// A pool failure comes back as its message text, the same error form the load's result uses.
asio::awaitable<er::LoadResult> er_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                        std::string schema, er::Scope scope, std::shared_ptr<er::Progress> progress) {
    auto session = co_await pool.get(std::move(config), std::move(database), "meta");
    if (!session) co_return std::unexpected(std::move(session.error().message));
    co_return co_await er::load(*session, std::move(schema), std::move(scope), std::move(progress));
}

}  // namespace

asio::awaitable<Msg> er_load_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string schema, er::Scope scope, std::shared_ptr<er::Progress> progress,
                                  std::uint64_t token) {
    // The token goes into the message before the work starts, so a failed load is answered under
    // the same token as a good one.
    msg::ErLoaded m{token, {}};
    m.result = co_await inner_task(er_work(std::move(pool), std::move(config), std::move(database), std::move(schema),
                                           std::move(scope), std::move(progress)));
    co_return m;
}

void QuilvaneApp::open_diagram(const std::string& conn_id, const std::string& database, const std::string& schema,
                               const er::Scope& scope) {
    native_window::open(
        "er_diagram", er_window,
        [&](const er::ErWindow& w) { return w.is_for(conn_id, database, schema, scope); },
        [&] {
            // The window is only built here; its tables are asked for by the next er_window_pass,
            // which sees load_started still false.
            er::ErWindow w(conn_id, database, schema, scope);
            w.ctx = ctx_;
            return w;
        });
}

void QuilvaneApp::start_er_load() {
    if (!er_window) return;
    er::ErWindow& w = *er_window;
    const std::string id = w.conn_id;
    const std::uint64_t token = w.token;
    // The wait may outlast the window, or the window may have moved on to another load. The id and
    // token taken before the wait must both still match, or the callback does nothing.
    Host* h = ready_host(id, [this, id, token] {
        if (er_window && er_window->conn_id == id && er_window->token == token) start_er_load();
    });
    if (!h) {
        // No host but a known connection means the callback above will continue. Only a connection
        // that is gone is answered here, as a failed load.
        if (!find_host(id)) w.loaded(token, std::unexpected(std::string("The connection is gone")));
        return;
    }
    // Set only once the host is ready; until then er_window_pass keeps calling this method.
    w.load_started = true;
    spawn_task(*runtime_, sender_, ctx_,
               er_load_task(*pool_, h->config, w.database, w.schema, w.scope, w.progress, token),
               answer_failure(msg::ErLoaded{token, {}}));
}

void QuilvaneApp::er_window_pass() {
    if (!er_window) return;
    if (!er_window->load_started) start_er_load();
    auto shown = er_window->show(pending_edits);
    if (shown.focused) focused = Focused::Er;
    if (shown.closed) {
        er_window.reset();
        // The actions below read er_window, so a closed window ends the pass here.
        return;
    }
    if (!shown.action) return;
    std::visit(overloaded{
                   [&](er::act::Reload&) {
                       er_window->reload();
                       start_er_load();
                   },
                   [&](er::act::OpenTable& t) {
                       open_table(er_window->conn_id, er_window->database, t.schema, t.name);
                   },
               },
               *shown.action);
}

void QuilvaneApp::er_loaded(msg::ErLoaded& m) {
    // An answer that arrives after the window was closed is dropped.
    if (er_window) er_window->loaded(m.token, std::move(m.result));
}

}  // namespace app
