// The application's side of the dump window: opening it for a request,
// showing it each frame, and carrying out what it asks (start a job with
// the connection's secrets loaded, remember the tools folder).
#include "app/app.h"
#include "db/pool.h"
#include "dump_ui.h"
#include "native_window.h"
#include "overloaded.h"
#include "persist.h"
#include "settings.h"
#include "strutil.h"

namespace app {

void QuilvaneApp::open_dump(const std::string& conn_id, bool restore, const std::string& database, dump::Scope scope) {
    Host* h = find_host(conn_id);
    if (!h) return;
    std::optional<std::string> tools_folder;
    if (settings) {
        auto& folders = settings->dump_tools_folders;
        if (auto it = folders.find(std::string(config::engine_label(h->config.driver))); it != folders.end())
            tools_folder = it->second;
    }
    // A running job's window is only brought forward.
    native_window::open(
        "dump_window", dump_window,
        [&](const dump::DumpWindow& w) { return w.is_for(conn_id, restore, database, scope) || w.running(); },
        [&] {
            return dump::DumpWindow::make(ctx_, h->config, restore, database, scope, export_folder(settings.get()),
                                          tools_folder);
        });
}

void QuilvaneApp::dump_window_pass() {
    if (!dump_window) return;
    auto shown = dump_window->show(pending_edits);
    if (shown.focused) focused = Focused::Dump;
    if (auto ok = dump_window->take_finished()) {
        const dump::Request& r = dump_window->request;
        if (r.restore) {
            // Whatever the outcome, the tree shows what the database holds now.
            const std::string id = dump_window->connection_id;
            forget_cache(id);
            connect(id);
            // After connect, whose own line it replaces.
            // The database the restore went into: the one typed, else the window's own.
            std::string into(strutil::trim(r.target));
            if (into.empty()) into = strutil::trim(r.database);
            status = *ok ? "Restored into " + into : "Restore failed";
        } else {
            status = *ok ? "Dump finished" : "Dump failed";
        }
        // The status bar was drawn before this pass.
        if (ctx_) ctx_->request_repaint();
    }
    std::visit(overloaded{
                   [&](dump::act::Nothing&) {},
                   [&](dump::act::Close&) { dump_window.reset(); },
                   [&](dump::act::Start& s) { start_dump(s.asked); },
                   [&](dump::act::ToolsFolder& t) {
                       if (!settings) return;
                       const std::string key(config::engine_label(dump_window->request.driver));
                       if (t.folder) settings->dump_tools_folders[key] = *t.folder;
                       else settings->dump_tools_folders.erase(key);
                       // The change stays in memory when the file can't be written.
                       if (auto saved = settings->save(); !saved) status = "Could not save settings: " + saved.error();
                   },
               },
               shown.action);
}

void QuilvaneApp::start_dump(std::optional<std::chrono::steady_clock::time_point> asked) {
    if (!dump_window) return;
    const std::string id = dump_window->connection_id;
    // The stored secrets first; the start comes back once they are read,
    // and the wait for them counts in the job's time.
    Host* h = ready_host(id, [this, id, asked] {
        if (dump_window && dump_window->connection_id == id && !dump_window->running()) start_dump(asked);
    });
    if (!h) {
        if (!find_host(id)) status = "The connection is gone";
        return;
    }
    const dump::Request& r = dump_window->request;
    // A restored file replaces the database file under any open session.
    if (r.restore && (r.driver == config::Driver::Sqlite || r.driver == config::Driver::DuckDb)) pool_->disconnect(id);
    status = dump_window->title() + "\u2026";
    dump_window->start(h->config, runtime(), asked);
}

}  // namespace app
