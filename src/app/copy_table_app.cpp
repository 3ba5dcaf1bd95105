// The table copy window's side of the application: opening it on a table,
// the target lists it is handed each frame, the copy run on two pooled
// sessions, and the answer to that run.
#include <array>

#include "app/app.h"
#include "app/host_dialect.h"
#include "app/explorer.h"
#include "app/explorer_menu.h"
#include "app/tasks.h"
#include "copy_table.h"
#include "conn_dialog.h"
#include "copy_table_ui.h"
#include "db/pool.h"
#include "dialect.h"
#include "mock_data.h"
#include "native_window.h"
#include "overloaded.h"
#include "strutil.h"

namespace app {

namespace {

copy_table::Names names_of(const Loadable<std::vector<std::string>>& l) {
    if (auto* v = std::get_if<std::vector<std::string>>(&l)) return *v;
    if (auto* f = std::get_if<Failed>(&l)) return std::unexpected(f->message);
    return std::nullopt;
}

// Both sides on "copy" sessions (one session when both are one connection
// and database), so a long copy holds no session the user works on; they
// are let go afterwards.
asio::awaitable<Res<copy_table::CopyResult>> copy_work(db::Pool pool, config::ConnectionConfig source,
                                                       std::string source_db, config::ConnectionConfig target,
                                                       std::string target_db, copy_table::CopyPlan plan,
                                                       std::shared_ptr<copy_table::Progress> progress, bool same) {
    auto from = co_await pool.get(std::move(source), std::move(source_db), "copy");
    if (!from) co_return copy_table::CopyResult(std::unexpected(copy_table::failure::NotMade{from.error().message}));
    db::SessionHandle to = *from;
    if (!same) {
        auto got = co_await pool.get(std::move(target), std::move(target_db), "copy");
        if (!got) co_return copy_table::CopyResult(std::unexpected(copy_table::failure::NotMade{got.error().message}));
        to = std::move(*got);
    }
    // Not one conditional over two co_awaits: GCC 12 mishandles the failure
    // text of the result then (a stopped copy crashed the program).
    copy_table::CopyResult r;
    if (to->dialect() == Dialect::Mongo)
        r = co_await copy_table::run_mongo(std::move(*from), std::move(to), std::move(plan), progress);
    else
        r = co_await copy_table::run(std::move(*from), std::move(to), std::move(plan), progress);
    pool.release("copy");
    co_return r;
}

msg::JobOutcome outcome_of(const copy_table::CopyResult& r) {
    if (r) return msg::Done{*r};
    return std::visit(overloaded{
                          [](const copy_table::failure::NotMade& f) -> msg::JobOutcome { return msg::NothingDone{f.message}; },
                          [](const copy_table::failure::LeftBehind& f) -> msg::JobOutcome { return msg::PartlyDone{f.message}; },
                      },
                      r.error());
}

}  // namespace

asio::awaitable<Msg> copy_task(db::Pool pool, config::ConnectionConfig source, std::string source_db,
                               config::ConnectionConfig target, copy_table::CopyPlan plan,
                               std::shared_ptr<copy_table::Progress> progress, bool same, msg::CopyFinished m) {
    auto r = co_await inner_task(copy_work(std::move(pool), std::move(source), std::move(source_db), std::move(target),
                                           m.database, std::move(plan), std::move(progress), same));
    m.outcome = r ? outcome_of(*r) : msg::JobOutcome{msg::NothingDone{r.error()}};
    co_return m;
}

void QuilvaneApp::open_copy(const std::string& conn_id, const std::string& database, const std::string& schema,
                            const db::DbObject& object) {
    load_details(conn_id, database, schema, object);
    const Dialect d = host_dialect_of(conn_id);
    const std::string label = explorer::target_label(hosts, conn_id, database);
    // Loaded afresh for a new window; a running copy keeps what it has.
    if (!(copy_dialog && copy_dialog->progress)) all_databases.clear();
    native_window::open(
        "copy_table", copy_dialog,
        [&](const copy_table::CopyDialog& x) { return x.is_for(conn_id, database, object) || x.progress != nullptr; },
        [&] { return copy_table::CopyDialog::make(conn_id, database, schema, object, d, label); });
}

copy_table::CopyTargets QuilvaneApp::copy_targets() {
    copy_table::CopyDialog& x = *copy_dialog;
    copy_table::CopyTargets t;
    t.for_conn = x.target_conn;
    t.for_db = x.target_db;
    for (const Host& h : hosts)
        t.destinations.push_back({h.config.id, h.config.display_name(), h.config.default_database(),
                                  host_dialect(&h), std::string(conn_dialog::driver_label(h.config.driver))});
    Host* h = find_host(x.target_conn);
    if (!h) {
        t.databases = std::unexpected(std::string("Choose a connection"));
        return t;
    }
    if (!h->databases) {
        connect(x.target_conn);
    } else if (auto* f = std::get_if<Failed>(&*h->databases)) {
        t.databases = std::unexpected(f->message);
    } else if (std::holds_alternative<std::vector<std::string>>(*h->databases)) {
        auto it = all_databases.find(x.target_conn);
        if (it == all_databases.end()) load_all_databases(x.target_conn);
        else t.databases = names_of(it->second);
    }
    if (!t.databases || !*t.databases || x.target_db.empty()) return t;
    auto s = schemas.find({x.target_conn, x.target_db});
    if (s == schemas.end()) {
        load_schemas(x.target_conn, x.target_db);
        return t;
    }
    t.schemas = names_of(s->second);
    if (!t.schemas || !*t.schemas || x.target_schema.empty()) return t;
    auto o = objects.find({x.target_conn, x.target_db, x.target_schema});
    if (o == objects.end()) {
        load_objects(x.target_conn, x.target_db, x.target_schema);
        return t;
    }
    if (auto* groups = std::get_if<std::shared_ptr<std::vector<db::ObjectGroup>>>(&o->second); groups && *groups) {
        t.existing_names.emplace();
        for (const auto& g : **groups)
            for (const auto& obj : g.objects)
                if (explorer_menu::is_relation(obj.kind)) t.existing_names->push_back(obj.name);
    }
    return t;
}

void QuilvaneApp::start_copy() {
    if (!copy_dialog || !copy_dialog->plan || copy_dialog->progress) return;
    copy_table::CopyDialog& x = *copy_dialog;
    const std::string source_id = x.source_conn, target_id = x.target_conn;
    auto again = [this] {
        if (copy_dialog && !copy_dialog->progress) start_copy();
    };
    Host* source = ready_host(source_id, again);
    if (!source) return;
    Host* target = ready_host(target_id, again);
    if (!target) return;
    source = find_host(source_id);
    x.progress = std::make_shared<copy_table::Progress>();
    x.message.reset();
    const std::string name(strutil::trim(x.plan->target_table));
    status = "Copying " + x.source_object.name + " to " + name + "\u2026";
    const bool same = source_id == target_id && x.source_db == x.target_db;
    msg::CopyFinished m{msg::NothingDone{}, target_id, x.target_db, x.target_schema, name};
    spawn_task(*runtime_, sender_, ctx_,
               copy_task(*pool_, source->config, x.source_db, target->config, *x.plan, x.progress, same, m),
               answer_failure(m));
}

void QuilvaneApp::copy_window() {
    if (!copy_dialog) return;
    copy_table::CopyDialog& x = *copy_dialog;
    if (!x.plan) {
        auto it = details.find({x.source_conn, x.source_db, x.source_object.id().to_string()});
        if (it != details.end()) {
            if (auto* d = std::get_if<std::shared_ptr<db::RelationDetails>>(&it->second); d && *d) x.init(**d);
            else if (auto* f = std::get_if<Failed>(&it->second)) x.message = f->message;
        }
    }
    const copy_table::CopyTargets targets = copy_targets();
    const std::array before{x.target_conn, x.target_db, x.target_schema};
    auto out = x.show(pending_edits, targets);
    // A target chosen in this frame, by the user or once its list came in,
    // has its next list asked for in the next frame, which must come
    // without input.
    if (std::array{x.target_conn, x.target_db, x.target_schema} != before && ctx_) ctx_->request_repaint();
    // The progress bar moves without input.
    if (x.wants_frames() && ctx_) ctx_->request_repaint_after(std::chrono::milliseconds(100));
    if (out.focused) focused = Focused::Copy;
    if (!out.action) return;
    std::visit(overloaded{
                   [&](copy_table::action::Close&) { copy_dialog.reset(); },
                   [&](copy_table::action::Start&) { start_copy(); },
                   [&](copy_table::action::Stop&) {
                       if (x.progress) x.progress->stop = true;
                   },
                   [&](copy_table::action::OpenInConsole& o) {
                       pending_console = std::make_tuple(x.target_conn, x.target_db, std::move(o.script));
                       copy_dialog.reset();
                       if (ctx_) ctx_->request_repaint();
                   },
               },
               *out.action);
}

void QuilvaneApp::copy_finished(msg::CopyFinished& m) {
    const bool running = copy_dialog && copy_dialog->progress;
    std::visit(overloaded{
                   [&](msg::Done& d) {
                       status = "Copied " + mock_data::group_digits(d.rows) + " rows into " + m.target;
                       if (running) copy_dialog.reset();
                   },
                   [&](msg::PartlyDone& f) {
                       // A stop the user asked for is no failure.
                       const char* what = f.message.starts_with(copy_table::kStopped) ? "Copy stopped" : "Copy failed";
                       status = std::string(what) + "; " + m.target + " may hold some of the rows";
                       if (running) {
                           copy_dialog->progress.reset();
                           copy_dialog->message = std::string(what) + ": " + f.message;
                       }
                   },
                   [&](msg::NothingDone& f) {
                       const bool stopped = f.message.starts_with(copy_table::kStopped);
                       status = std::string(stopped ? "Copy stopped" : "Copy failed") + "; " + m.target + " wasn't made";
                       if (running) {
                           copy_dialog->progress.reset();
                           copy_dialog->message = "Nothing was copied: " + f.message;
                       }
                   },
               },
               m.outcome);
    load_objects(m.conn_id, m.database, m.schema);
    catalogs.erase({m.conn_id, m.database});
}

}  // namespace app
