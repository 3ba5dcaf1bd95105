// Applying the results of background tasks, oldest first, at the start of
// each frame. A message whose owner is gone or has moved on is dropped.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "overloaded.h"
#include "app/text.h"
#include "db/session.h"
#include "mql/command.h"

namespace app {

// The unit follows the size: 250 ms gives "250 ms", 1500 ms gives "1.50 s", and from one minute on
// the text has minutes and seconds.
std::string duration_text(std::chrono::nanoseconds elapsed) {
    double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char buf[64];
    if (ms < 1000) {
        std::snprintf(buf, sizeof buf, "%.0f ms", ms);
    } else if (ms < 60000) {
        std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000);
    } else {
        // The cast drops the fraction: 125.9 s becomes 125, which is 2 minutes and 5 seconds and
        // prints as "2m 05s".
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        std::snprintf(buf, sizeof buf, "%lldm %02llds", static_cast<long long>(secs / 60),
                      static_cast<long long>(secs % 60));
    }
    return buf;
}

namespace {

// Tasks name a tab by id because it may be closed, or moved within the vector, before they answer.
// The pointer holds only until tabs changes.
QueryTab* find_tab(std::vector<QueryTab>& tabs, std::uint64_t id) {
    for (auto& t : tabs)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

// Takes what has arrived without waiting for more, so the frame isn't held up by tasks still
// running.
void QuilvaneApp::process_messages() {
    while (auto m = receiver_.try_recv()) apply(std::move(*m));
}

// For MongoDB, text that fails the read-only check drops the catalog at once. Everything else,
// including a MongoDB command that passes, goes on to the word search below.
void QuilvaneApp::drop_catalog_if_schema_changed(const QueryTab& tab) {
    for (auto& h : hosts)
        if (h.config.id == tab.conn_id && h.config.driver == config::Driver::MongoDb &&
            !mql::command::check_read_only(tab.editor)) {
            catalogs.erase({tab.conn_id, tab.database});
            return;
        }
    std::string lower = tab.editor;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of non-ASCII text can be where char is signed.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool changes = false;
    // This is a plain search of the whole text, not a parse. "DROP TABLE t" matches, and so does
    // "drop " inside a string or a comment, which costs only a fresh load of the catalog. The
    // trailing space keeps a column such as created_at from matching.
    for (const char* w : {"create ", "alter ", "drop ", "rename "})
        if (lower.find(w) != std::string::npos) changes = true;
    if (!changes) return;
    catalogs.erase({tab.conn_id, tab.database});
    // An open structure compare of a table there shows it as it is now.
    if (compare_window)
        for (const compare::TableRef* side : {&compare_window->left, &compare_window->right})
            if (side->conn_id == tab.conn_id && side->database == tab.database)
                load_details(side->conn_id, side->database, side->schema, side->table);
}

// The message is taken by value and handlers get it by non-const reference, so they can move large
// parts out of it, as the DDL handler does with its text.
void QuilvaneApp::apply(Msg m) {
    visit_each(
        m,
        overloaded{
            [&](msg::Connected& c) { apply_explorer(c); },
            [&](msg::SchemasLoaded& s) { apply_explorer(s); },
            [&](msg::ObjectsLoaded& o) { apply_explorer(o); },
            [&](msg::DetailsLoaded& d) { apply_explorer(d); },
            [&](msg::CatalogLoaded& c) { apply_explorer(c); },
            [&](msg::DatabasesListed& d) { apply_explorer(d); },
            [&](msg::PinFinished& p) { apply_explorer(p); },
            [&](msg::PinSourceRead& r) { apply_explorer(r); },
            [&](msg::LocalFilesAdded& f) { apply_explorer(f); },
            [&](msg::TaskFailed& f) {
                status = f.message;
                dialogs.show({platform::Level::Error, "Something went wrong", f.message, {"OK"}, {}});
            },
            [&](msg::CancelReady& c) { apply_console(c); },
            [&](msg::QueryFinished& q) { apply_console(q); },
            [&](msg::EditsSaved& e) { apply_console(e); },
            [&](msg::ExplainFinished& e) { apply_console(e); },
            [&](msg::DryRunFinished& d) { apply_console(d); },
            [&](msg::DdlApplied& d) { apply_console(d); },
            [&](msg::DesignApplied& d) { design_applied(d); },
            [&](msg::MockPrepared& p) { mock_prepared(p); },
            [&](msg::MockRowsAdded& r) { mock_rows_added(r); },
            [&](msg::ImportFinished& i) { import_finished(i); },
            [&](msg::ErLoaded& e) { er_loaded(e); },
            [&](msg::CopyFinished& c) { copy_finished(c); },
            [&](msg::DdlLoaded& d) {
                // The tab may have been closed while the DDL was loading; the answer is then
                // dropped.
                QueryTab* t = find_tab(tabs, d.tab);
                if (!t) return;
                if (d.result) {
                    t->editor = std::move(*d.result);
                } else {
                    // The error goes into the editor as SQL comments. Each line break is followed
                    // by a new "-- ", because otherwise the second line of a message would stand
                    // there as a statement to run.
                    std::string text = "-- Could not load DDL:\n-- ";
                    for (char c : d.result.error()) {
                        text += c;
                        if (c == '\n') text += "-- ";
                    }
                    t->editor = std::move(text);
                }
            },
            [&](msg::ConnectionTested& t) { conn_dialog_tested(t); },
            [&](msg::SecretsLoaded& s) { secrets_loaded(s); },
            [&](msg::SecretsStored& s) { secrets_stored(s); },
            [&](msg::Debugger& d) { apply_debug(d); },
            [&](msg::SavedFolderChecked& s) { saved_folder_checked(s); },
            [&](msg::ModelsListed& l) { apply_ai(l); },
            [&](msg::AiReplied& r) { apply_ai(r); },
            [&](msg::AiKeys& k) { apply_ai(k); },
            [&](msg::CompareCsvSaved& c) { compare_csv_saved(c); },
            [&](msg::ExportWritten& e) { export_written(e); },
        });
}

}  // namespace app
