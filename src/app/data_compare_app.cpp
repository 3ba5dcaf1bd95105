// The compare tools' side of the application that doesn't need their
// windows: the relation details of both sides, asked for and looked up in
// the explorer's cache, and the data comparison started on the runtime with
// its outcome in the job it shares with the window.
#include "app/app.h"
#include "compare.h"
#include "data_compare.h"
#include "db/pool.h"
#include "rt/asio.h"

namespace app {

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
    // Both sides' stored secrets first; the comparison starts once they are read.
    auto again = [this, left, right, plan, job] {
        if (!job->stop) start_data_compare(left, right, plan, job);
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

}  // namespace app
