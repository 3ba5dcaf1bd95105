// The compare tools' side of the application that doesn't need their
// windows: the relation details of both sides, asked for and looked up in
// the explorer's cache, and the data comparison started on the runtime with
// its outcome in the job it shares with the window; then the data compare
// window itself: opening it, its step of the frame and what it asks for.
#include "app/app.h"
#include "app/tasks.h"
#include "compare.h"
#include "data_compare.h"
#include "data_compare_ui.h"
#include "db/pool.h"
#include "native_window.h"
#include "overloaded.h"
#include "rt/asio.h"

namespace app {

namespace {

asio::awaitable<Msg> csv_task(data_compare::Plan plan, std::shared_ptr<const data_compare::Outcome> outcome,
                              std::string path, msg::CompareCsvSaved m) {
    m.text = co_await data_compare::save_csv(std::move(plan), std::move(outcome), std::move(path));
    co_return m;
}

}  // namespace

const Loadable<std::shared_ptr<db::RelationDetails>>* QuilvaneApp::side_details(const compare::TableRef& side) const {
    auto it = details.find({side.conn_id, side.database, side.table.id().to_string()});
    return it == details.end() ? nullptr : &it->second;
}

void QuilvaneApp::load_compare_sides(const compare::TableRef& left, const compare::TableRef& right) {
    // A side still loading or failed is asked for again.
    for (const compare::TableRef* side : {&left, &right}) {
        auto* d = side_details(*side);
        if (!d || !std::holds_alternative<std::shared_ptr<db::RelationDetails>>(*d))
            load_details(side->conn_id, side->database, side->schema, side->table);
    }
}

bool QuilvaneApp::start_data_compare(const compare::TableRef& left, const compare::TableRef& right,
                                     data_compare::Plan plan, std::shared_ptr<data_compare::Job> job) {
    // A job that can't start ends at once, so its window doesn't wait forever.
    if (!find_host(left.conn_id) || !find_host(right.conn_id)) {
        job->set_outcome(std::unexpected(std::string("The connection of one of the tables is gone")));
        return false;
    }
    // Both sides' stored secrets first; the comparison starts once they are read.
    auto again = [this, left, right, plan, job] {
        if (job->stop) job->set_outcome(std::unexpected(std::string("The comparison was stopped")));
        else start_data_compare(left, right, plan, job);
    };
    Host* l = ready_host(left.conn_id, again);
    if (!l) return false;
    Host* r = ready_host(right.conn_id, again);
    if (!r) return false;
    l = find_host(left.conn_id);
    data_compare::start(
        *runtime_, *pool_, l->config, left.database, r->config, right.database, std::move(plan), std::move(job),
        [ctx = ctx_] {
            if (ctx) ctx->request_repaint();
        },
        [](std::string_view reason) { return panic_message(reason == rt::kCancelledText, reason); });
    return true;
}

void QuilvaneApp::open_data_compare(const compare::TableRef& left, const compare::TableRef& right) {
    load_compare_sides(left, right);
    // A running comparison's window is only brought forward.
    native_window::open(
        "data_compare", data_compare_window,
        [&](const data_compare::DataCompareWindow& w) { return w.is_for(left, right) || w.running(); },
        [&] {
            data_compare::DataCompareWindow w(left, right);
            w.ctx = ctx_;
            return w;
        });
}

void QuilvaneApp::data_compare_window_pass() {
    if (!data_compare_window) return;
    data_compare::DataCompareWindow& w = *data_compare_window;
    auto out = w.show(pending_edits, side_state(w.left_table), side_state(w.right_table));
    if (out.focused) focused = Focused::DataCompare;
    namespace act = data_compare::act;
    std::visit(overloaded{
                   [&](act::Nothing&) {},
                   [&](act::Close&) {
                       if (w.job) w.job->stop = true;
                       data_compare_window.reset();
                   },
                   [&](act::Reload&) {
                       w.reset();
                       for (const compare::TableRef* side : {&w.left_table, &w.right_table})
                           load_details(side->conn_id, side->database, side->schema, side->table);
                   },
                   [&](act::Start& s) {
                       // Either connection gone: the job ends at once with that reason.
                       auto job = std::make_shared<data_compare::Job>();
                       w.started(s.plan, job);
                       start_data_compare(w.left_table, w.right_table, std::move(s.plan), std::move(job));
                       if (ctx_) ctx_->request_repaint();
                   },
                   [&](act::Stop&) {
                       if (w.job) w.job->stop = true;
                   },
                   [&](act::SyncScript& s) {
                       pending_console = std::make_tuple(std::move(s.conn_id), std::move(s.database), std::move(s.script));
                       if (ctx_) ctx_->request_repaint();
                       status = "The sync script is in a new console: look it over, then run it";
                   },
                   [&](act::ExportCsv& e) {
                       msg::CompareCsvSaved m{std::make_shared<const compare::TableRef>(w.left_table),
                                              std::make_shared<const compare::TableRef>(w.right_table), {}};
                       std::string path = e.path;
                       spawn_task(*runtime_, sender_, ctx_,
                                  csv_task(std::move(e.plan), std::move(e.outcome), std::move(e.path), m),
                                  [m, path](const std::string& failure) -> std::optional<Msg> {
                                      msg::CompareCsvSaved failed = m;
                                      failed.text = "\u26a0 Couldn't save " + path + ": " + failure;
                                      return Msg{std::move(failed)};
                                  });
                   },
               },
               out.action);
}

void QuilvaneApp::compare_csv_saved(msg::CompareCsvSaved& m) {
    if (data_compare_window && m.left && m.right && data_compare_window->is_for(*m.left, *m.right))
        data_compare_window->message = std::move(m.text);
}

}  // namespace app
