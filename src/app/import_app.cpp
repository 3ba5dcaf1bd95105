// The import window's side of the application: opening it on a schema or a
// table, its step of the frame and the import run with its answer.
#include "app/app.h"
#include "app/tasks.h"
#include "db/pool.h"
#include "dialect.h"
#include "import.h"
#include "import_ui.h"
#include "mock_data.h"
#include "native_window.h"
#include "overloaded.h"

namespace app {

namespace {

// Nothing stays after a plain failure; the other two leave something behind.
msg::JobOutcome outcome_of(const std::expected<void, import::ImportFailure>& r, std::uint64_t rows) {
    // The count is the one the caller planned, since a successful run returns no number of its
    // own.
    if (r) return msg::Done{rows};
    // A table left behind and rows kept both become PartlyDone, because import_finished treats
    // them alike: it warns and reloads the schema's objects. Only Failed promises that nothing
    // stayed.
    return std::visit(overloaded{
                          [](const import::failure::Failed& f) -> msg::JobOutcome { return msg::NothingDone{f.message}; },
                          [](const import::failure::TableLeft& f) -> msg::JobOutcome { return msg::PartlyDone{f.message}; },
                          [](const import::failure::RowsKept& f) -> msg::JobOutcome { return msg::PartlyDone{f.message}; },
                      },
                      r.error());
}

// The arguments are taken by value so that they live in the coroutine's frame while it is
// suspended. The extra Res around the answer gives inner_task a place for an error of its own,
// apart from an ImportFailure.
asio::awaitable<Res<std::expected<void, import::ImportFailure>>> import_work(config::ConnectionConfig config,
                                                                              std::string database, db::Pool pool,
                                                                              import::ImportSteps steps,
                                                                              import::Progress progress) {
    co_return co_await import::run(std::move(config), std::move(database), std::move(pool), std::move(steps),
                                   std::move(progress));
}

}  // namespace

// The message m comes in already naming the connection, database and table; the task fills in only
// the outcome and hands it back, so import_finished can tell which import it answers.
asio::awaitable<Msg> import_task(db::Pool pool, config::ConnectionConfig config, import::ImportSteps steps,
                                 import::Progress progress, msg::ImportFinished m) {
    // Read here because steps is moved from in the next statement.
    const std::uint64_t rows = steps.rows;
    auto r = co_await inner_task(
        import_work(std::move(config), m.database, std::move(pool), std::move(steps), std::move(progress)));
    // Two layers are unpacked: r's own error is plain text from inner_task, while *r is the answer
    // of import::run, which outcome_of sorts.
    m.outcome = r ? outcome_of(*r, rows) : msg::JobOutcome{msg::NothingDone{r.error()}};
    co_return m;
}

// Without a table the import is for a new one: id and chosen_table stay empty, and the first
// lambda matches only a window opened the same way. The second lambda builds the fresh dialog.
void QuilvaneApp::open_import(const std::string& conn_id, const std::string& database, const std::string& schema,
                              const std::optional<db::DbObject>& table) {
    const Dialect d = host_dialect_of(conn_id);
    if (table) load_details(conn_id, database, schema, *table);
    std::optional<db::ObjId> id;
    if (table) id = table->id();
    native_window::open(
        "import_data", import_dialog,
        [&](const import::ImportDialog& x) { return x.is_for(conn_id, id) && x.database == database; },
        [&] {
            // A new import starts clean: the last one's failure is not this one's.
            if (status.starts_with("Import failed")) status.clear();
            import::ImportDialog x;
            x.connection_id = conn_id;
            x.database = database;
            x.schema = schema;
            x.chosen_table = table;
            x.dialect = d;
            import::set_runtime(x, runtime_.get(), ctx_);
            return x;
        });
}

// Null covers details never asked for as well as an entry that holds something other than details,
// such as a failure. The pointer is borrowed from the shared_ptr in the map, so use it within the
// frame and don't keep it.
const db::RelationDetails* QuilvaneApp::loaded_details(const std::string& conn_id, const std::string& database,
                                                       const db::DbObject& object) const {
    auto it = details.find({conn_id, database, object.id().to_string()});
    if (it == details.end()) return nullptr;
    auto* d = std::get_if<std::shared_ptr<db::RelationDetails>>(&it->second);
    return d ? d->get() : nullptr;
}

// This may run twice for one click: when the password must first be read from the keychain,
// ready_host gives null and the callback calls this again once the answer is in.
void QuilvaneApp::start_import() {
    // Clicks made during the keychain lookup each leave a callback. The first to run sets running,
    // and the others end here.
    if (!import_dialog || import_dialog->running) return;
    import::ImportDialog& x = *import_dialog;
    const std::string id = x.connection_id;
    // The callback captures the id and not x, because the window can be closed or opened on
    // another connection before it runs.
    Host* h = ready_host(id, [this, id] {
        if (import_dialog && import_dialog->connection_id == id) start_import();
    });
    if (!h) {
        // A null host means either that the lookup is pending or that the connection was removed.
        // Only the second is an error to show.
        if (!find_host(id)) x.error = "The connection is gone";
        return;
    }
    auto steps = x.steps();
    if (!steps) {
        x.error = steps.error();
        return;
    }
    x.error.reset();
    // The counter is shared between the window and the task, so it outlives a window closed while
    // the import runs.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    x.running = import::Running{progress, steps->count(), steps->rows};
    // A null pointer marks an import into a new table; import_finished then reloads the object
    // list on success.
    std::shared_ptr<db::ObjId> existing;
    if (x.chosen_table) existing = std::make_shared<db::ObjId>(x.chosen_table->id());
    msg::ImportFinished m{msg::NothingDone{}, id, x.database, x.schema, x.table_name(), existing};
    if (x.plan->skip_problem_rows) m.skipped = x.checked()->bad_rows;
    m.rounded = x.checked()->rounded;
    status = "Importing " + mock_data::group_digits(steps->rows) + " rows into " + m.target + "\u2026";
    // steps is moved from here, so its count and rows were read above. The same m is given to the
    // task and to answer_failure, so either answer names the same import.
    spawn_task(*runtime_, sender_, ctx_, import_task(*pool_, h->config, std::move(*steps), progress, m),
               answer_failure(m));
}

void QuilvaneApp::import_window() {
    if (!import_dialog) return;
    import::ImportDialog& x = *import_dialog;
    // Null until the table's details have arrived, and for a new table.
    const db::RelationDetails* d = x.chosen_table ? loaded_details(x.connection_id, x.database, *x.chosen_table) : nullptr;
    auto out = x.show(pending_edits, d);
    if (out.focused) focused = Focused::Import;
    if (!out.action) return;
    // Cancel destroys the dialog that x refers to, so nothing after this visit may use x.
    std::visit(overloaded{
                   // Only closing the window answers Cancel while an import
                   // runs: the window goes, the import goes on to its status.
                   [&](import::act::Cancel&) { import_dialog.reset(); },
                   [&](import::act::Import&) { start_import(); },
               },
               *out.action);
}

void QuilvaneApp::import_finished(msg::ImportFinished& m) {
    std::optional<db::ObjId> existing;
    if (m.existing) existing = *m.existing;
    // The window may have been closed or replaced while the import ran. The status line is written
    // in either case, but the window is touched only if it matches.
    const bool ours = import_dialog && import_dialog->is_for(m.conn_id, existing) && import_dialog->schema == m.schema;
    auto reload = [&] {
        load_objects(m.conn_id, m.database, m.schema);
        // The cached catalog was read before the import and could lack a table it created.
        catalogs.erase({m.conn_id, m.database});
    };
    // The file lines of a row the database names, while the window still
    // holds the rows it imported.
    auto named = [&](const std::string& failure) {
        const bool has = ours && import_dialog->plan && import_dialog->file;
        return has ? import::naming_lines(*import_dialog->plan, *import_dialog->file, failure) : failure;
    };
    std::visit(overloaded{
                   [&](msg::Done& d) {
                       status = "Imported " + mock_data::group_digits(d.rows) + " rows into " + m.target;
                       // A count of 0 adds nothing, 1 takes "row" and 2 takes "rows".
                       if (m.skipped)
                           status += "; " + mock_data::group_digits(m.skipped) + (m.skipped == 1 ? " row" : " rows") +
                                     " skipped";
                       // The engine's rounding to the scale the column declares is kept, but told.
                       if (m.rounded)
                           status += "; " + mock_data::group_digits(m.rounded) +
                                     (m.rounded == 1 ? " value" : " values") + " rounded to the column's scale";
                       if (ours) import_dialog.reset();
                       if (!m.existing) reload();
                   },
                   [&](msg::PartlyDone& f) {
                       // Both failure texts begin with "Import failed", the prefix open_import
                       // looks for when it clears an old failure.
                       status = "Import failed; " + m.target + " may hold some of the rows";
                       if (ours) {
                           // With running cleared, start_import accepts another try from the same
                           // window.
                           import_dialog->running.reset();
                           import_dialog->error = "Import failed: " + named(f.message);
                       }
                       // Reloaded even for an existing table, unlike after a success, since the
                       // outcome doesn't say whether a table or rows were left.
                       reload();
                   },
                   [&](msg::NothingDone& f) {
                       status = "Import failed; nothing was imported";
                       if (ours) {
                           import_dialog->running.reset();
                           import_dialog->error = "Nothing was imported: " + named(f.message);
                       }
                   },
               },
               m.outcome);
}

}  // namespace app
