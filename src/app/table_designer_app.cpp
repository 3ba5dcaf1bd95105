// The table designer's side of the application: opening it from the
// explorer, its step of the frame, running its statements off the
// user-interface thread and the answer to that run.
#include "app/app.h"
#include "app/tasks.h"
#include "db/mysql.h"
#include "db/pool.h"
#include "db/run.h"
#include "db/sqlite.h"
#include "dialect.h"
#include "strutil.h"

namespace app {

namespace {

// SQLite runs in one transaction (a rebuild with its foreign-key care);
// PostgreSQL and DuckDB change tables transactionally, so a failure half way
// leaves the table as it was; the others run the script as one run.
asio::awaitable<Res<void>> design_work(db::Pool pool, config::ConnectionConfig config, std::string database,
                                       std::string schema, std::string table, bool rebuild,
                                       std::vector<std::string> statements, std::string script,
                                       table_designer::Design design) {
    auto session = co_await pool.get(std::move(config), std::move(database), "ddl");
    if (!session) co_return std::unexpected(std::move(session.error().message));
    if (std::holds_alternative<db::Session::MySql>((*session)->engine)) {
        // A comment is a plain '...' literal, read by this session's
        // sql_mode: written again when backslashes are not escapes here.
        auto mode = co_await db::run_query(*session, "SELECT @@SESSION.sql_mode", 1);
        if (mode && mode->result && mode->result->rows.size() == 1) {
            auto row = mode->result->rows.row_copy(0);
            if (!row.empty() && row[0] && db::mysql::has_mode(*row[0], "NO_BACKSLASH_ESCAPES")) {
                design.no_backslash_escapes = true;
                auto again = design.statements();
                if (!again) co_return std::unexpected(std::move(again.error()));
                statements = std::move(*again);
                script = std::string(strutil::trim(design.script(statements)));
            }
        }
    }
    if (auto* l = std::get_if<db::Session::Sqlite>(&(*session)->engine); l && l->s) {
        if (rebuild) {
            auto writes = db::gate::admit_writes(**session, std::move(statements));
            if (!writes) co_return std::unexpected(std::move(writes.error()));
            co_return co_await db::sqlite::run_rebuild(*l->s, std::move(schema), std::move(table), std::move(*writes));
        }
        co_return co_await db::run_in_transaction_progress(*session, std::move(statements), nullptr);
    }
    const Dialect d = (*session)->dialect();
    if (d == Dialect::Postgres || d == Dialect::DuckDb)
        co_return co_await db::run_in_transaction_progress(*session, std::move(statements), nullptr);
    auto r = co_await db::run_query(*session, std::move(script), 1);
    if (!r) {
        pool.forget_if_lost(*session, r.error());
        co_return std::unexpected(std::move(r.error().message));
    }
    co_return Res<void>{};
}

asio::awaitable<Msg> design_task(db::Pool pool, config::ConnectionConfig config, msg::DesignApplied m, bool rebuild,
                                 std::vector<std::string> statements, std::string script,
                                 table_designer::Design design) {
    m.result = co_await inner_task(design_work(std::move(pool), std::move(config), m.database, m.schema, m.table,
                                               rebuild, std::move(statements), std::move(script), std::move(design)));
    co_return m;
}

}  // namespace

void QuilvaneApp::open_new_table(const std::string& conn_id, const std::string& database, const std::string& schema) {
    Host* h = find_host(conn_id);
    if (!h) return;
    const Dialect d = host_dialect_of(conn_id);
    ensure_catalog(conn_id, database);
    native_window::open(
        "table_designer", designer,
        [&](const table_designer::TableDesigner& t) {
            return t.is_for(conn_id, std::nullopt) && t.database == database && t.schema == schema;
        },
        [&] { return table_designer::TableDesigner::new_table(conn_id, database, schema, d); });
}

void QuilvaneApp::open_modify_table(const std::string& conn_id, const std::string& database,
                                    const db::DbObject& table) {
    Host* h = find_host(conn_id);
    if (!h) return;
    const Dialect d = host_dialect_of(conn_id);
    bool made = false;
    native_window::open(
        "table_designer", designer,
        [&](const table_designer::TableDesigner& t) { return t.is_for(conn_id, table.id()); },
        [&] {
            made = true;
            return table_designer::TableDesigner::existing(conn_id, database, table, d);
        });
    if (!made) return;
    // The design is built from fresh details, not from what the explorer cached earlier.
    load_details(conn_id, database, table.schema, table);
    ensure_catalog(conn_id, database);
}

void QuilvaneApp::designer_window() {
    if (!designer) return;
    table_designer::TableDesigner& t = *designer;
    if (t.target && !t.design) {
        auto it = details.find({t.connection, t.database, t.target->id().to_string()});
        if (it != details.end()) {
            if (auto* d = std::get_if<std::shared_ptr<db::RelationDetails>>(&it->second); d && *d)
                t.design = table_designer::Design::from_table(t.dialect, t.schema, t.target->name, t.target->comment, **d);
            else if (auto* f = std::get_if<Failed>(&it->second))
                t.error = f->message;
        }
    }
    auto catalog = loaded_catalog(t.connection, t.database);
    auto out = t.show(pending_edits, catalog.get());
    if (out.focused) focused = Focused::Designer;
    if (!out.action) return;
    using K = table_designer::DesignerAction::Kind;
    switch (out.action->kind) {
        case K::Close: designer.reset(); break;
        case K::OpenInConsole:
            pending_console = std::make_tuple(t.connection, t.database, std::move(out.action->script));
            designer.reset();
            break;
        case K::Execute: execute_design(std::move(out.action->statements)); break;
    }
}

void QuilvaneApp::execute_design(std::vector<std::string> statements, bool confirmed) {
    if (!designer || !designer->design) return;
    table_designer::TableDesigner& t = *designer;
    Host* h = ready_host(t.connection, [this, statements, confirmed] { execute_design(statements, confirmed); });
    if (!h) {
        if (!find_host(t.connection)) t.error = "The connection of this table is gone";
        return;
    }
    std::shared_ptr<db::DbObject> object;
    if (t.target) object = std::make_shared<db::DbObject>(*t.target);
    const std::string table(strutil::trim(t.design->name));
    if (!confirmed && h->config.environment == config::Environment::Production) {
        // Busy until the guard is answered; Don't Run frees it again.
        t.busy = true;
        t.error.reset();
        GuardPrompt p;
        p.connection = t.connection;
        const std::string joined = strutil::join(statements, ";\n");
        p.lines = guard::guard_lines(joined, h->config.driver, host_dialect_of(h->config.id));
        p.expected = guard::expected_text(h->config, t.database);
        p.guarded.work = Guarded::Design{std::move(statements), t.connection, t.database, t.schema, std::move(object)};
        put_guard(std::move(p));
        return;
    }
    std::string script(strutil::trim(t.design->script(statements)));
    const bool rebuild = t.design->sqlite_needs_rebuild();
    t.busy = true;
    t.error.reset();
    status = (t.target ? "Saving changes to " : "Creating table ") + table + "\u2026";
    msg::DesignApplied m{t.connection, t.database, t.schema, table, object, {}};
    spawn_task(*runtime_, sender_, ctx_,
               design_task(*pool_, h->config, m, rebuild, std::move(statements), std::move(script), *t.design),
               answer_failure(m));
}

void QuilvaneApp::design_applied(msg::DesignApplied& m) {
    std::optional<db::ObjId> id;
    if (m.object) id = m.object->id();
    const bool ours = designer && designer->is_for(m.conn_id, id);
    if (!m.result) {
        status = "Changing the table failed";
        // The designer shows why; the line itself goes with the next click or key.
        status_until_input = status;
        if (ours) {
            designer->busy = false;
            designer->error = m.result.error();
        }
        // These engines commit DDL statement by statement: what ran before the
        // failure stays, so the design is rebuilt from the table as it now is,
        // or the next try would repeat the statements that went through.
        const Dialect d = host_dialect_of(m.conn_id);
        if (m.object && (d == Dialect::MySql || d == Dialect::Oracle || d == Dialect::Snowflake)) {
            if (ours) {
                designer->design.reset();
                *designer->error += "\nPart of the change may have been made; the table was read again.";
            }
            load_details(m.conn_id, m.database, m.schema, *m.object);
        }
        return;
    }
    status = (m.object ? "Saved changes to " : "Created table ") + m.table;
    if (ours) designer.reset();
    load_objects(m.conn_id, m.database, m.schema);
    if (m.object) {
        // A renamed table is read again under its new name when its node opens.
        if (m.table != m.object->name) details.erase({m.conn_id, m.database, m.object->id().to_string()});
        else load_details(m.conn_id, m.database, m.schema, *m.object);
    }
    catalogs.erase({m.conn_id, m.database});
}

}  // namespace app
