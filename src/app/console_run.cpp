// Starting a console's runs, explains and dry runs, cancelling them, and the
// production guard that may hold them back first.
#include <algorithm>

#include "app/app.h"
#include "app/host_dialect.h"
#include "app/console.h"
#include "app/workspace.h"
#include "explain.h"
#include "app/console_task.h"
#include "app/tasks.h"
#include "db/pool.h"
#include "rt/runtime.h"
#include "safety.h"
#include "strutil.h"

namespace app {

namespace {

std::size_t fetch_limit(const config::ConnectionConfig& c) { return std::max<std::uint64_t>(c.max_fetch_rows, 1); }

// The connection as a console's sessions open it: on the assistant's
// console every action (Run, Explain, Dry Run, and each again after a
// reconnect) opens the fenced session, which the pool keeps apart.
config::ConnectionConfig console_config(const QuilvaneApp& app, const QueryTab& t, const Host& h) {
    config::ConnectionConfig cfg = h.config;
    cfg.model_session = app.ai_console_tab(t.id);
    return cfg;
}

std::optional<std::size_t> index_of(const std::vector<QueryTab>& tabs, std::uint64_t id) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == id) return i;
    return std::nullopt;
}

// A new request of the console: older answers become stale.
void start_request(QueryTab& t) {
    ++t.run;
    t.running = true;
    t.started = std::chrono::steady_clock::now();
    t.cancel.reset();
}

// The console's saved connection, its password looked up; none (and the
// console says so) when the console has no saved connection, and none while
// the keychain is read (then `again` runs after).
Host* connection_of(QuilvaneApp& a, QueryTab& t, std::function<void()> again) {
    Host* h = a.find_host(t.conn_id);
    if (!h) {
        t.message = std::string(console::kChooseConnection);
        return nullptr;
    }
    return a.ensure_password(*h, std::move(again)) ? h : nullptr;
}

// PostgreSQL's when the console has no saved connection.
Dialect dialect_of_console(QuilvaneApp& a, const QueryTab& t) {
    return host_dialect(a.find_host(t.conn_id));
}

}  // namespace

void QuilvaneApp::run_tab_checked(std::size_t index, std::string text, bool after_dry_run) {
    if (index >= tabs.size()) return;
    QueryTab& t = tabs[index];
    Host* h = find_host(t.conn_id);
    if (h) {
        if (auto p = guard::run_prompt(h->config, t.database, text, t.id, after_dry_run, host_dialect(h))) {
            put_guard(std::move(*p));
            return;
        }
    }
    run_tab_now(index, std::move(text));
}

void QuilvaneApp::run_tab_now(std::size_t index, std::string text) {
    if (index >= tabs.size()) return;
    QueryTab& t = tabs[index];
    Host* h = connection_of(*this, t, [this, id = t.id, text] {
        if (auto i = index_of(tabs, id)) run_tab_now(*i, text);
    });
    if (!h) return;
    config::ConnectionConfig cfg = console_config(*this, t, *h);
    if (strutil::is_blank(text)) return;
    t.last_sql = text;
    t.refresh = false;
    start_request(t);
    t.message.reset();
    t.show_plan = t.show_dry_run = false;
    console::Link link = request_link(t);
    std::size_t limit = fetch_limit(cfg);
    spawn_task(*runtime_, sender_, ctx_,
               console::run_task(*pool_, std::move(cfg), t.database, std::move(text), limit, link),
               [id = t.id, run = t.run](const std::string& failure) -> std::optional<Msg> {
                   return msg::QueryFinished{std::unexpected(db::DbError(failure)), id, run};
               });
}

console::Link QuilvaneApp::request_link(const QueryTab& t) {
    auto stop = std::make_shared<console::ConnectStop>();
    connecting[t.id] = stop;
    return console::Link{sender_, ctx_, t.id, t.run, std::move(stop)};
}

void QuilvaneApp::cancel_if_asked(QueryTab& t) {
    // Cancel pressed between the session's coming and its handle's: the
    // statement is stopped now rather than the press lost.
    auto it = connecting.find(t.id);
    if (t.cancel && it != connecting.end() && it->second->asked.exchange(false)) send_cancel(t.id, t.run, t.cancel);
}

void QuilvaneApp::send_cancel(std::uint64_t console, std::uint64_t run, std::shared_ptr<db::CancelHandle> handle) {
    if (!handle) return;
    rt::spawn(*runtime_, console::cancel_task(handle), [](rt::Result<void>) {});
    if (db::cancel_may_be_lost(*handle))
        cancels_sent[{console, run}] = CancelSent{std::move(handle), std::chrono::steady_clock::now()};
}

void QuilvaneApp::repeat_cancels() {
    constexpr auto kAgain = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = cancels_sent.begin(); it != cancels_sent.end();) {
        const auto [console, run] = it->first;
        const QueryTab* tab = nullptr;
        if (auto i = index_of(tabs, console)) tab = &tabs[*i];
        // A console still open that has moved on; a closed one is kept until
        // its request's answer comes.
        if (tab && (tab->run != run || !tab->running)) {
            it = cancels_sent.erase(it);
            continue;
        }
        if (now - it->second.at >= kAgain) {
            auto handle = tab && tab->cancel ? tab->cancel : it->second.handle;
            rt::spawn(*runtime_, console::cancel_task(std::move(handle)), [](rt::Result<void>) {});
            it->second.at = now;
        }
        ++it;
    }
}

void QuilvaneApp::cancel_tab(std::size_t index) {
    if (index >= tabs.size()) return;
    QueryTab& t = tabs[index];
    if (t.cancel) {
        status = "Cancel requested";
        send_cancel(t.id, t.run, t.cancel);
        return;
    }
    // Still connecting: the connect is given up, and the run ends cancelled.
    auto it = connecting.find(t.id);
    if (!t.running || it == connecting.end()) return;
    status = "Cancel requested";
    it->second->fire();
}

std::optional<std::string_view> QuilvaneApp::refresh_blocker(std::size_t index) const {
    if (index >= tabs.size()) return std::nullopt;
    const QueryTab& t = tabs[index];
    if (t.running) return "A query is running";
    if (t.grid.edit_count() > 0 || t.grid.saving) return "Save or discard your changes first";
    if (t.last_sql) {
        // Asked every frame, and no guard: one reading, the lexer's defaults.
        const sql_lex::MySqlSession defaults{.mariadb = true, .version = UINT32_MAX};
        for (auto& h : hosts)
            if (h.config.id == t.conn_id && mcp::check_read_only(*t.last_sql, h.config.driver, host_dialect(&h), defaults))
                return "The query changes data, so running it again would repeat the change";
    }
    return std::nullopt;
}

std::optional<std::string_view> QuilvaneApp::refresh_tab(std::size_t index) {
    if (auto why = refresh_blocker(index)) return why;
    if (index >= tabs.size() || !tabs[index].last_sql) return std::nullopt;
    std::uint64_t run_before = tabs[index].run;
    run_tab_checked(index, *tabs[index].last_sql, false);
    // Only the run just started is a refresh; one held back by the guard
    // starts later as a plain run.
    if (tabs[index].run != run_before) tabs[index].refresh = true;
    return std::nullopt;
}

void QuilvaneApp::explain_tab(std::size_t index, bool analyze) {
    if (index >= tabs.size() || tabs[index].running) return;
    QueryTab& t = tabs[index];
    if (const Host* h = find_host(t.conn_id))
        if (auto why = workspace::explain_unavailable(h->config.driver, h->config.read_only)) {
            console_status(t, std::move(*why));
            return;
        }
    Dialect d = dialect_of_console(*this, t);
    std::string statement = console::statement_at_cursor(t, d);
    if (auto s = explain::script(d, statement, analyze); !s) {
        status = s.error();
        return;
    }
    // Explain Analyze executes the statement, so it passes the guard too.
    if (Host* h = find_host(t.conn_id); h && analyze) {
        if (auto p = guard::explain_prompt(h->config, t.database, statement, t.id, host_dialect(h))) {
            put_guard(std::move(*p));
            return;
        }
    }
    explain_now(index, std::move(statement), analyze);
}

void QuilvaneApp::explain_now(std::size_t index, std::string statement, bool analyze) {
    if (index >= tabs.size() || tabs[index].running) return;
    QueryTab& t = tabs[index];
    Dialect d = dialect_of_console(*this, t);
    auto script = explain::script(d, statement, analyze);
    if (!script) {
        status = script.error();
        return;
    }
    Host* h = connection_of(*this, t, [this, id = t.id, statement, analyze] {
        if (auto i = index_of(tabs, id)) explain_now(*i, statement, analyze);
    });
    if (!h) return;
    config::ConnectionConfig cfg = console_config(*this, t, *h);
    start_request(t);
    console::Link link = request_link(t);
    spawn_task(*runtime_, sender_, ctx_,
               console::explain_task(*pool_, std::move(cfg), t.database, std::move(*script),
                                     explain::fallback_script(d, statement, analyze),
                                     explain::in_transaction(d, statement, analyze), d, analyze, link),
               [id = t.id, run = t.run, analyze](const std::string& failure) -> std::optional<Msg> {
                   return msg::ExplainFinished{std::unexpected(failure), analyze, id, run};
               });
}

void QuilvaneApp::dry_run_tab(std::size_t index) {
    if (index >= tabs.size() || tabs[index].running) return;
    dry_run_sql(index, console::statement_at_cursor(tabs[index], dialect_of_console(*this, tabs[index])));
}

void QuilvaneApp::dry_run_sql(std::size_t index, std::string text) {
    if (index >= tabs.size()) return;
    QueryTab& t = tabs[index];
    Host* h = connection_of(*this, t, [this, id = t.id, text] {
        if (auto i = index_of(tabs, id)) dry_run_sql(*i, text);
    });
    if (!h) return;
    config::ConnectionConfig cfg = console_config(*this, t, *h);
    t.show_dry_run = true;
    t.show_output = t.show_plan = t.show_chart = false;
    // A first look for a quick refusal; the task plans again on its session.
    if (auto plan = safety::plan(text, cfg.driver, host_dialect(h)); !plan) {
        t.dry_report = std::unexpected(std::move(plan.error()));
        return;
    }
    start_request(t);
    t.dry_report.reset();
    status = "Dry run\u2026";
    console::Link link = request_link(t);
    std::size_t limit = fetch_limit(cfg);
    spawn_task(*runtime_, sender_, ctx_,
               console::dry_run_task(*pool_, std::move(cfg), t.database, std::move(text), limit, link),
               [id = t.id, run = t.run](const std::string& failure) -> std::optional<Msg> {
                   return msg::DryRunFinished{std::unexpected(failure), id, run};
               });
}

void QuilvaneApp::put_guard(GuardPrompt p) {
    // The prompt it replaces is answered Cancel, so whatever waits on it
    // (a busy dialog) is released.
    if (guard) answer_guard(GuardAnswer::Cancel);
    guard = std::move(p);
}

// The open designer is the one the held design came from.
bool QuilvaneApp::designer_holds(const Guarded::Design& g) const {
    std::optional<db::ObjId> id;
    if (g.object) id = g.object->id();
    return designer && designer->is_for(g.conn_id, id) && designer->database == g.database;
}

void QuilvaneApp::answer_guard(GuardAnswer a) {
    if (!guard || a == GuardAnswer::None) return;
    if (a == GuardAnswer::Confirm && !guard::matches(*guard)) return;
    Guarded::Work work = std::move(guard->guarded.work);
    guard.reset();
    auto on_console = [&](std::uint64_t id, auto&& fn) {
        if (auto i = index_of(tabs, id)) fn(*i);
    };
    switch (a) {
        case GuardAnswer::Confirm:
            if (auto* r = std::get_if<Guarded::Run>(&work)) {
                on_console(r->console, [&](std::size_t i) { run_tab_now(i, std::move(r->text)); });
            } else if (auto* e = std::get_if<Guarded::Explain>(&work)) {
                on_console(e->console, [&](std::size_t i) { explain_now(i, std::move(e->statement), true); });
            } else if (auto* d = std::get_if<Guarded::Ddl>(&work)) {
                run_ddl_now(std::move(d->conn_id), std::move(d->database), std::move(d->schema), std::move(d->object),
                            std::move(d->sql));
            } else if (auto* g = std::get_if<Guarded::Design>(&work); g && designer_holds(*g)) {
                execute_design(std::move(g->statements), true);
            }
            break;
        case GuardAnswer::DryRun:
            if (auto* r = std::get_if<Guarded::Run>(&work))
                on_console(r->console, [&](std::size_t i) { dry_run_sql(i, std::move(r->text)); });
            break;
        case GuardAnswer::Cancel:
            status = "Not run";
            // The DDL dialog waited on this answer: it can be edited again.
            if (auto* d = std::get_if<Guarded::Ddl>(&work); d && ddl_dialog && d->object &&
                                                           ddl_dialog->connection == d->conn_id &&
                                                           ddl_dialog->object.id() == d->object->id())
                ddl_dialog->busy = false;
            if (auto* g = std::get_if<Guarded::Design>(&work); g && designer_holds(*g)) designer->busy = false;
            break;
        case GuardAnswer::None: break;
    }
}

}  // namespace app
