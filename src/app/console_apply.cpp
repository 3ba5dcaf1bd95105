// Applying what the consoles' tasks answer. A result belongs to one console
// request (console id and run number) or one grid binding (generation); a
// result that no longer matches is dropped without a trace.
#include "app/app.h"
#include "app/console.h"
#include "app/console_task.h"
#include "db/catalog.h"
#include "db/session.h"
#include "explain.h"
#include "rt/runtime.h"

namespace app {

namespace {

QueryTab* find_request(std::vector<QueryTab>& tabs, std::uint64_t id, std::uint64_t run) {
    for (auto& t : tabs)
        if (t.id == id && t.run == run) return &t;
    return nullptr;
}

void end_request(QueryTab& t) {
    t.running = false;
    t.cancel.reset();
}

bool same_columns(const std::optional<db::QueryOutcome>& a, const db::QueryOutcome& b) {
    return a && a->result && b.result && a->result->columns == b.result->columns;
}

}  // namespace

void QuilvaneApp::console_status(QueryTab& t, std::string text) {
    // A console in the background keeps its news until it is shown again.
    if (active_tab < tabs.size() && &tabs[active_tab] == &t) status = text;
    t.status = std::move(text);
}

void QuilvaneApp::apply_console(msg::CancelReady& m) {
    if (QueryTab* t = find_request(tabs, m.tab, m.run)) {
        t->cancel = std::move(m.handle);
        cancel_if_asked(*t);
    } else if (closed_runs.erase({m.tab, m.run})) {
        // Its console was closed while the statement was still starting.
        send_cancel(m.tab, m.run, std::move(m.handle));
    }
}

void QuilvaneApp::apply_console(msg::QueryFinished& m) {
    closed_runs.erase({m.tab, m.run});
    cancels_sent.erase({m.tab, m.run});
    QueryTab* t = find_request(tabs, m.tab, m.run);
    if (!t) return;
    end_request(*t);
    if (!m.result) {
        switch (m.result.error().kind) {
            case db::DbErrorKind::ConnectionLost: console_status(*t, "Connection lost: run the query again to reconnect"); break;
            case db::DbErrorKind::Cancelled: console_status(*t, "Query cancelled"); break;
            default: console_status(*t, "Query failed"); break;
        }
        t->message = std::move(m.result.error().message);
        return;
    }
    db::QueryOutcome& o = *m.result;
    std::string took = duration_text(o.elapsed);
    std::string text = o.result ? std::to_string(o.result->row_count()) + " row(s) in " + took
                                : (o.messages.empty() ? std::string("Done") : o.messages.back()) + " in " + took;
    drop_catalog_if_schema_changed(*t);
    if (std::size_t staged = t->grid.edit_count())
        text += " (" + std::to_string(staged) + " unsaved change(s) discarded)";
    console_status(*t, std::move(text));
    bool keep_view = t->refresh && same_columns(t->outcome, o);
    t->outcome = std::move(o);
    const db::ResultSet* rs = t->outcome->result ? &*t->outcome->result : nullptr;
    if (keep_view) t->grid.refreshed(*rs);
    else t->grid.reset(rs);
    t->refresh = false;
    t->show_output = rs == nullptr;
    t->message.reset();
}

void QuilvaneApp::apply_console(msg::EditsSaved& m) {
    QueryTab* t = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; i < tabs.size() && !t; ++i)
        if (tabs[i].id == m.tab) {
            t = &tabs[i];
            index = i;
        }
    if (!t || t->grid.generation != m.generation) return;
    t->grid.saving = false;
    // The line said the save began, also when another console came to the
    // front meanwhile (a console closed by its save is gone before it ends):
    // the answer takes its place.
    auto say = [&](std::string text) {
        if (status == console::kSavingChanges) status = text;
        console_status(*t, std::move(text));
    };
    if (!m.result) {
        say("Saving changes failed");
        t->grid.notice = std::move(m.result.error());
        saved_for_close(t->id, false);
        return;
    }
    bool reread = false;
    if (t->outcome && t->outcome->result) reread = t->grid.commit_edits(*t->outcome->result);
    say(console::saved_text(*m.result));
    // A console closed after its save is gone from here on.
    const bool closing = close_after_save.contains(t->id);
    saved_for_close(t->id, true);
    if (closing) return;
    if (reread && !refresh_blocker(index)) refresh_tab(index);
}

void QuilvaneApp::apply_console(msg::ExplainFinished& m) {
    closed_runs.erase({m.tab, m.run});
    cancels_sent.erase({m.tab, m.run});
    QueryTab* t = find_request(tabs, m.tab, m.run);
    if (!t) return;
    end_request(*t);
    console_status(*t, !m.result ? "Explain failed" : m.analyze ? "Explain Analyze finished" : "Explain Plan finished");
    t->plan = std::move(m.result);
    t->plan_view = {};
    t->show_plan = true;
    t->show_dry_run = t->show_chart = false;
}

void QuilvaneApp::apply_console(msg::DryRunFinished& m) {
    closed_runs.erase({m.tab, m.run});
    cancels_sent.erase({m.tab, m.run});
    QueryTab* t = find_request(tabs, m.tab, m.run);
    if (!t) return;
    end_request(*t);
    console_status(*t, m.result ? "Dry run: " + (*m.result)->headline() : "Dry run failed; nothing was changed");
    t->dry_set = 0;
    const db::ResultSet* first = nullptr;
    if (m.result) {
        auto sets = workspace::dry_row_sets(**m.result);
        if (!sets.empty()) first = sets.front().second;
    }
    t->dry_grid.reset(first);
    t->dry_report = std::move(m.result);
    t->show_dry_run = true;
    t->show_output = t->show_plan = t->show_chart = false;
}

void QuilvaneApp::apply_console(msg::DdlApplied& m) {
    // The DDL dialog that ran it, when it is still open for that table.
    const bool ours = ddl_dialog && m.object && ddl_dialog->connection == m.conn_id &&
                      ddl_dialog->object.id() == m.object->id();
    if (!m.result) {
        status = "Schema change failed";
        // Its dialog or a message says why; the line goes with the next click or key.
        status_until_input = status;
        // The dialog that ran it shows it; a dialog for another table keeps its state.
        if (ours) {
            ddl_dialog->busy = false;
            ddl_dialog->error = m.result.error();
            return;
        }
        // No dialog of its own to show it in: the statement and the reason in a message.
        dialogs.show({platform::Level::Error, status, m.sql + "\n\n" + m.result.error(), {"OK"}, {}});
        return;
    }
    std::string_view first = m.sql;
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    status = "Done: " + std::string(first);
    if (ours) ddl_dialog.reset();
    // The changed schema shows in the explorer and in completion.
    if (m.object) load_details(m.conn_id, m.database, m.schema, *m.object);
    load_objects(m.conn_id, m.database, m.schema);
    catalogs.erase({m.conn_id, m.database});
}

}  // namespace app
