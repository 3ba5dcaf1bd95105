// The structure compare window's side of the application: opening it on a
// pair of tables and its step of the frame, which hands it both tables'
// details from the explorer's cache and reads them again on Reload.
#include "app/app.h"
#include "compare_ui.h"
#include "native_window.h"

namespace app {

compare::SideState QuilvaneApp::side_state(const compare::TableRef& side) const {
    const auto* d = side_details(side);
    if (!d) return compare::Loading{};
    if (auto* f = std::get_if<Failed>(d)) return compare::Failed{f->message};
    if (auto* l = std::get_if<std::shared_ptr<db::RelationDetails>>(d); l && *l) return compare::Loaded{*l};
    return compare::Loading{};
}

void QuilvaneApp::open_compare(const compare::TableRef& left, const compare::TableRef& right) {
    // Asked now, it compares the tables as they are now: both are read again,
    // also when the explorer read them earlier (or the window is open).
    for (const compare::TableRef* side : {&left, &right})
        load_details(side->conn_id, side->database, side->schema, side->table);
    native_window::open(
        "compare_window", compare_window, [&](const compare::CompareWindow& w) { return w.is_for(left, right); },
        [&] { return compare::CompareWindow{left, right}; });
}

void QuilvaneApp::compare_window_pass() {
    if (!compare_window) return;
    compare::CompareWindow& w = *compare_window;
    auto out = w.show(pending_edits, side_state(w.left), side_state(w.right));
    if (out.focused) focused = Focused::Compare;
    if (out.closed) {
        compare_window.reset();
        return;
    }
    if (out.action == compare::CompareAction::Reload)
        for (const compare::TableRef* side : {&w.left, &w.right})
            load_details(side->conn_id, side->database, side->schema, side->table);
}

}  // namespace app
