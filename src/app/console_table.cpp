// Saving a console's staged edits, opening tables and object DDL in
// consoles, schema changes, and where a new table goes.
#include "app/app.h"
#include "app/host_dialect.h"
#include "app/console.h"
#include "app/console_task.h"
#include "app/tasks.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "settings.h"

namespace app {

// Hands the grid's staged edits to a background save. With no result, no staged edits or a save
// already going it returns silently; other refusals leave a notice or a status. The outcome comes
// back later as `EditsSaved`.
void QuilvaneApp::submit_edits(std::size_t index) {
    if (index >= tabs.size()) return;
    QueryTab& t = tabs[index];
    if (!t.outcome || !t.outcome->result || t.grid.edit_count() == 0 || t.grid.saving) return;
    if (t.grid.submit_held) {
        t.grid.notice = *t.grid.submit_held;
        return;
    }
    // Built before the connection is looked up, so edits that can't become statements are reported
    // without asking for a password.
    auto statements = t.grid.update_statements(*t.outcome->result);
    if (!statements) {
        t.grid.notice = std::move(statements.error());
        return;
    }
    Host* h = find_host(t.conn_id);
    if (!h) {
        // The edits stay staged; without this the Submit would seem ignored.
        status = std::string(console::kChooseConnection);
        return;
    }
    // The retry keeps the console's id, not `index`, since closing a tab shifts those after it. It
    // goes through every check above again, and does nothing if the console has closed meanwhile.
    if (!ensure_password(*h, [this, id = t.id] {
            for (std::size_t i = 0; i < tabs.size(); ++i)
                if (tabs[i].id == id) return submit_edits(i);
        }))
        return;
    // Set only once nothing can return early: from here until it is cleared, a second submit and
    // `refresh_blocker` both refuse.
    t.grid.saving = true;
    t.grid.notice.reset();
    status = std::string(console::kSavingChanges);
    std::uint64_t id = t.id, generation = t.grid.generation;
    spawn_task(*runtime_, sender_, ctx_,
               console::save_task(*pool_, h->config, t.database, std::move(*statements), id, generation),
               [id, generation](const std::string& failure) -> std::optional<Msg> {
                   return msg::EditsSaved{id, generation, std::unexpected(failure)};
               });
}

// Shows the console already opened for this table, without running it again, or else makes a new
// one. Connection, database, schema and table must all match: `a.users` and `b.users` get separate
// consoles.
void QuilvaneApp::open_table(std::string conn_id, std::string database, std::string schema, std::string table) {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const QueryTab& t = tabs[i];
        if (t.conn_id == conn_id && t.database == database && t.table &&
            *t.table == std::make_pair(schema, table)) {
            active_tab = i;
            return;
        }
    }
    Host* h = find_host(conn_id);
    // An unknown connection still gets its console, with a limit of 500 rows.
    std::uint64_t limit = h ? h->config.default_row_limit : 500;
    Dialect d = host_dialect(h);
    // An ODBC source's session label begins with its DBMS's name.
    std::string sql = d.select_rows(schema, table, limit, h && h->server_version ? *h->server_version : "");
    std::string title = table;
    std::size_t i = new_tab(std::move(conn_id), std::move(database), std::move(title), sql);
    // This mark is what the search above finds next time. It takes `table` by move, hence the
    // separate copy for the title.
    tabs[i].table = std::make_pair(std::move(schema), std::move(table));
    // Goes through the guard, so the run may wait for an answer; missing settings count as not
    // running.
    if (settings && settings->data.run_on_open) run_tab_checked(i, std::move(sql), false);
    else status = "The table's query is ready to edit and run";
}

// Opens a console with placeholder text, then loads the DDL into it by id. The tab is made only
// once the host is ready, so a retry doesn't leave a second one behind. The retry copies `object`,
// as the reference may be gone by then.
void QuilvaneApp::show_ddl(std::string conn_id, std::string database, std::string schema,
                           const db::DbObject& object) {
    Host* h = ready_host(conn_id, [this, conn_id, database, schema, object] {
        show_ddl(conn_id, database, schema, object);
    });
    if (!h) return;
    config::ConnectionConfig cfg = h->config;
    std::size_t i = new_tab(std::move(conn_id), database, object.name + " (DDL)", "-- loading\u2026");
    std::uint64_t id = tabs[i].id;
    spawn_task(*runtime_, sender_, ctx_,
               console::ddl_load_task(*pool_, std::move(cfg), std::move(database), std::move(schema),
                                      std::make_shared<db::DbObject>(object), id),
               [id](const std::string& failure) -> std::optional<Msg> {
                   return msg::DdlLoaded{std::unexpected(failure), id};
               });
}

// Decides between three ways: a read-only connection is refused, a production one is held behind
// the guard, and the rest, an unknown connection included, go straight to `run_ddl_now`.
void QuilvaneApp::run_ddl(std::string conn_id, std::string database, std::string schema,
                          std::shared_ptr<db::DbObject> object, std::string sql) {
    Host* h = find_host(conn_id);
    // Dropping and altering objects: refused here, as not every engine
    // refuses it in its read-only mode.
    if (h && h->config.read_only) {
        // The refusal takes the form of a failed run's answer, so `apply_console` handles both
        // alike.
        msg::DdlApplied refused{std::move(conn_id), std::move(database), std::move(schema), std::move(object),
                                std::move(sql), std::unexpected(std::string("This connection is read-only"))};
        apply_console(refused);
        return;
    }
    if (!h || h->config.environment != config::Environment::Production) {
        run_ddl_now(std::move(conn_id), std::move(database), std::move(schema), std::move(object), std::move(sql));
        return;
    }
    GuardPrompt p;
    p.connection = conn_id;
    // The prompt's lines and expected text are worked out before `sql` and `database` are moved
    // into the held work below.
    p.lines = guard::guard_lines(sql, h->config.driver, host_dialect(h));
    p.expected = guard::expected_text(h->config, database);
    p.guarded.work = Guarded::Ddl{std::move(conn_id), std::move(database), std::move(schema), std::move(object),
                                  std::move(sql)};
    put_guard(std::move(p));
}

// Checks neither read-only nor production: `run_ddl` or a confirmed guard comes first.
void QuilvaneApp::run_ddl_now(std::string conn_id, std::string database, std::string schema,
                              std::shared_ptr<db::DbObject> object, std::string sql) {
    Host* h = ready_host(conn_id, [this, conn_id, database, schema, object, sql] {
        run_ddl_now(conn_id, database, schema, object, sql);
    });
    if (!h) return;
    // Copied before the task takes the arguments, so a failure can still name the object and its
    // statement.
    msg::DdlApplied failed{conn_id, database, schema, object, sql, {}};
    spawn_task(*runtime_, sender_, ctx_,
               console::ddl_run_task(*pool_, h->config, std::move(database), std::move(schema), std::move(object),
                                     std::move(sql)),
               [failed = std::move(failed)](const std::string& failure) -> std::optional<Msg> {
                   msg::DdlApplied m = failed;
                   m.result = std::unexpected(failure);
                   return m;
               });
}

// Connection id, database and schema for a new table, taken from the selected node. A node naming
// only a connection yields its default database and that driver's default schema; without a schema
// there is no target.
std::optional<std::tuple<std::string, std::string, std::string>> QuilvaneApp::new_table_target() const {
    if (!selected_node) return std::nullopt;
    console::NodeKey k = console::parse_node_key(*selected_node);
    if (!k.connection) return std::nullopt;
    for (auto& h : hosts) {
        if (h.config.id != *k.connection) continue;
        std::string database = k.database ? *k.database : h.config.default_database();
        std::optional<std::string> schema = k.schema;
        if (!schema) schema = console::default_schema(h.config.driver, database, h.config.user);
        if (!schema) return std::nullopt;
        return std::make_tuple(h.config.id, std::move(database), std::move(*schema));
    }
    return std::nullopt;
}

}  // namespace app
