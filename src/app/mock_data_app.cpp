// The mock data window's side of the application: opening it on a table,
// its step of the frame (the plan once the details are in, the values it
// needs, the insert), and the two background runs with their answers.
#include "app/app.h"
#include "app/tasks.h"
#include "db/load_rows.h"
#include "db/pool.h"
#include "db/tool_session.h"
#include "db/run.h"
#include "dialect.h"
#include "mock_data_plan.h"
#include "mock_data_plan_load.h"
#include "mock_data_ui.h"
#include "native_window.h"
#include "rt/sync.h"

namespace app {

namespace {

// The session handle is a parameter by value, so the coroutine's frame holds it until prepare is
// done. The result goes behind a shared_ptr so that copying the message doesn't copy the prepared
// values.
asio::awaitable<Res<std::shared_ptr<mock_data::Prepared>>> prepare_on(db::SessionHandle session, mock_data::Plan plan) {
    auto r = co_await mock_data::prepare(session, std::move(plan));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::make_shared<mock_data::Prepared>(std::move(*r));
}

asio::awaitable<Res<std::shared_ptr<mock_data::Prepared>>> prepare_work(db::Pool pool, config::ConnectionConfig config,
                                                                        std::string database, mock_data::Plan plan) {
    using Out = std::shared_ptr<mock_data::Prepared>;
    std::function<asio::awaitable<Res<Out>>(db::SessionHandle)> work =
        [plan = std::move(plan)](db::SessionHandle session) -> asio::awaitable<Res<Out>> {
        // The lambda is an ordinary function that returns prepare_on's coroutine. The plan is
        // copied into that coroutine's frame, so nothing in it refers back to the lambda's
        // captures after the call.
        return prepare_on(std::move(session), plan);
    };
    co_return co_await db::with_tool_session<Out>(std::move(pool), std::move(config), std::move(database), "meta",
                                                  std::move(work));
}

// The rows made and inserted a batch at a time; Cancel stops them up to
// the moment COMMIT is sent, and the answer says what the table holds.
asio::awaitable<Res<mock_data::Added>> stoppable_insert(db::Pool pool, config::ConnectionConfig config,
                                                     std::string database, mock_data::Plan plan,
                                                     std::shared_ptr<mock_data::Prepared> prepared,
                                                     std::shared_ptr<rt::Semaphore> stop) {
    std::function<asio::awaitable<Res<mock_data::Added>>(db::SessionHandle)> work =
        [plan = std::move(plan), prepared = std::move(prepared),
         stop = std::move(stop)](db::SessionHandle session) -> asio::awaitable<Res<mock_data::Added>> {
        // The captures are passed without a move: the lambda is const, and a std::function may be
        // called more than once.
        return mock_data::stoppable_insert(std::move(session), plan, prepared, stop);
    };
    co_return co_await db::with_tool_session<mock_data::Added>(std::move(pool), std::move(config),
                                                               std::move(database), "edit", std::move(work));
}

}  // namespace

// Success and failure both travel in m.result, and the rest of m tells mock_prepared which window
// the answer is for.
asio::awaitable<Msg> mock_prepare_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                       mock_data::Plan plan, msg::MockPrepared m) {
    m.result = co_await inner_task(prepare_work(std::move(pool), std::move(config), std::move(database), std::move(plan)));
    co_return m;
}

asio::awaitable<Msg> mock_insert_task(db::Pool pool, config::ConnectionConfig config, mock_data::Plan plan,
                                      std::shared_ptr<mock_data::Prepared> prepared,
                                      std::shared_ptr<rt::Semaphore> stop, msg::MockRowsAdded m) {
    // m.database is copied, not moved, because m is returned with it and mock_rows_added needs it
    // to reload the details.
    auto added = co_await inner_task(stoppable_insert(std::move(pool), std::move(config), m.database, std::move(plan),
                                                      std::move(prepared), std::move(stop)));
    if (!added) {
        m.result = std::unexpected(std::move(added.error()));
    } else {
        m.result = added->rows;
        // The note is extra text about a successful insert; mock_rows_added appends it to the
        // status line when it isn't empty.
        m.note = std::move(added->note);
    }
    co_return m;
}

void QuilvaneApp::open_mock_data(const std::string& conn_id, const std::string& database, const std::string& schema,
                                 const db::DbObject& table) {
    const Dialect d = host_dialect_of(conn_id);
    // Details are loaded only if the map has no entry for the table; mock_window builds the plan
    // from that entry.
    if (!details.contains({conn_id, database, table.id().to_string()})) load_details(conn_id, database, schema, table);
    native_window::open(
        "mock_data", mock_dialog,
        [&](const mock_data::MockDialog& x) { return x.connection == conn_id && x.table.id() == table.id(); },
        [&] { return mock_data::MockDialog{conn_id, database, schema, table, d}; });
}

// mock_window calls this on every frame that has a plan but neither values nor a run in progress.
// During a keychain lookup that can queue several callbacks; the first sets preparing and the
// check in the callback stops the rest.
void QuilvaneApp::start_mock_prepare() {
    if (!mock_dialog || !mock_dialog->plan) return;
    mock_data::MockDialog& x = *mock_dialog;
    const std::string id = x.connection;
    Host* h = ready_host(id, [this, id] {
        if (mock_dialog && mock_dialog->connection == id && !mock_dialog->preparing) start_mock_prepare();
    });
    if (!h) return;
    x.preparing = true;
    // Old values are dropped before the new run, and start_mock_insert refuses to start without
    // values.
    x.prepared.reset();
    msg::MockPrepared m{id, std::make_shared<db::ObjId>(x.table.id()), {}};
    // The task gets its own copy of the plan, so later changes in the window don't reach a run
    // already started.
    spawn_task(*runtime_, sender_, ctx_, mock_prepare_task(*pool_, h->config, x.database, *x.plan, m),
               answer_failure(m));
}

void QuilvaneApp::start_mock_insert() {
    // prepared has three states: empty before an answer, an error, or values. Only the last lets
    // an insert start.
    if (!mock_dialog || !mock_dialog->plan || !mock_dialog->prepared || !*mock_dialog->prepared) return;
    mock_data::MockDialog& x = *mock_dialog;
    const std::string id = x.connection;
    // As the password lookup may outlast the window, the callback checks again that a dialog for
    // this connection is open and not yet running.
    Host* h = ready_host(id, [this, id] {
        if (mock_dialog && mock_dialog->connection == id && !mock_dialog->running) start_mock_insert();
    });
    if (!h) return;
    x.running = true;
    x.started = std::chrono::steady_clock::now();
    x.error.reset();
    status = "Adding " + mock_data::group_digits(x.plan->rows) + " rows to " + x.table.name + "\u2026";
    msg::MockRowsAdded m{id, x.database, x.schema, std::make_shared<db::DbObject>(x.table), {}};
    // The semaphore starts at 0, and a release is the signal to stop. Each insert gets a new one,
    // so a stop meant for an earlier insert can't end this one.
    mock_insert_stop = std::make_shared<rt::Semaphore>(0);
    // The prepared values are copied into a pointer of the task's own, so the insert can go on
    // after the window and its copy are gone.
    spawn_task(*runtime_, sender_, ctx_,
               mock_insert_task(*pool_, h->config, *x.plan, std::make_shared<mock_data::Prepared>(**x.prepared),
                                mock_insert_stop, m),
               answer_failure(m));
}

// The running flag must be read before the dialog is reset. With stop false the semaphore isn't
// touched, and the insert runs on to report through mock_rows_added.
void QuilvaneApp::close_mock(bool stop) {
    if (stop && mock_dialog && mock_dialog->running && mock_insert_stop) mock_insert_stop->release();
    mock_dialog.reset();
}

// The order matters: the plan comes from the details, the values from the plan, and only then is
// the window shown and its action handled.
void QuilvaneApp::mock_window() {
    if (!mock_dialog) return;
    mock_data::MockDialog& x = *mock_dialog;
    if (!x.plan) {
        // Details arrive some frames after the window opens, so the map is searched each frame
        // until there is a plan.
        auto it = details.find({x.connection, x.database, x.table.id().to_string()});
        if (it != details.end()) {
            if (auto* d = std::get_if<std::shared_ptr<db::RelationDetails>>(&it->second); d && *d)
                x.plan = mock_data::Plan::make(x.dialect, x.schema, x.table.name, **d);
            else if (auto* f = std::get_if<Failed>(&it->second))
                x.error = f->message;  // nothing can start without the table's structure
        }
    }
    // An error also counts as prepared, so a failed preparation isn't started again on every
    // frame.
    if (x.plan && !x.prepared && !x.preparing) start_mock_prepare();
    // The spinner and the clock move while the insert runs, whether or not
    // the engine reports its batches.
    if (x.running && ctx_) ctx_->request_repaint_after(std::chrono::milliseconds(100));
    auto out = x.show(pending_edits);
    if (out.focused) focused = Focused::Mock;
    // Closing the window lets a running insert go on, to its status line;
    // Cancel stops it.
    if (out.closed) {
        close_mock(false);
        // x now refers to a destroyed dialog, so the function must end here.
        return;
    }
    if (!out.action) return;
    using K = mock_data::MockAction::Kind;
    switch (out.action->kind) {
        case K::Cancel: close_mock(true); break;
        case K::OpenInConsole:
            // Filled before the reset, since the connection and database are read from the dialog.
            pending_console = std::make_tuple(x.connection, x.database, std::move(out.action->text));
            mock_dialog.reset();
            break;
        case K::Insert: start_mock_insert(); break;
    }
}

void QuilvaneApp::mock_prepared(msg::MockPrepared& m) {
    // An answer for a window that was closed or opened on another table is dropped; a current one
    // ends the preparing state whether it succeeded or not.
    if (!mock_dialog || !m.table || mock_dialog->connection != m.conn_id || mock_dialog->table.id() != *m.table) return;
    mock_dialog->preparing = false;
    if (m.result) mock_dialog->prepared.emplace(**m.result);
    else mock_dialog->prepared.emplace(std::unexpected(m.result.error()));
}

void QuilvaneApp::mock_rows_added(msg::MockRowsAdded& m) {
    const bool ours = mock_dialog && m.table && mock_dialog->connection == m.conn_id &&
                      mock_dialog->table.id() == m.table->id();
    if (!m.result) {
        // A stop arrives as an error with this fixed text, which is how it is told apart from a
        // real failure.
        status = m.result.error() == mock_data::kInsertStopped
                     ? "Adding rows stopped; nothing was added to " + (m.table ? m.table->name : std::string())
                     : "Adding rows failed";
        if (ours) {
            // The dialog keeps its plan and values, so the insert can be started again from the
            // same window.
            mock_dialog->running = false;
            mock_dialog->started.reset();
            mock_dialog->error = m.result.error();
        }
        return;
    }
    status = "Added " + mock_data::group_digits(*m.result) + " rows to " + (m.table ? m.table->name : std::string());
    if (!m.note.empty()) status += ". " + m.note;
    if (ours) mock_dialog.reset();
    // Done even if the window was closed, so that the details held for the table are read after
    // the insert. The table comes from the message, so resetting the dialog above doesn't affect
    // it.
    if (m.table) load_details(m.conn_id, m.database, m.schema, *m.table);
}

}  // namespace app
