// The New Column, New Index and New Key dialog's side of the application:
// opening it from the explorer and its step of the frame. Its statement
// runs as a schema change (run_ddl), whose answer comes back to the dialog.
#include "app/action.h"
#include "app/app.h"
#include "dialect.h"

namespace app {

// The explorer's request names the dialog's kind by the same values.
static_assert(static_cast<int>(DdlKind::Column) == static_cast<int>(ddl::DdlKind::Column) &&
              static_cast<int>(DdlKind::Index) == static_cast<int>(ddl::DdlKind::Index) &&
              static_cast<int>(DdlKind::Key) == static_cast<int>(ddl::DdlKind::Key));

void QuilvaneApp::open_ddl_dialog(ddl::DdlKind kind, const std::string& conn_id, const std::string& database,
                                  const std::string& schema, const db::DbObject& table) {
    Host* h = find_host(conn_id);
    if (!h) return;
    const Dialect d = host_dialect_of(conn_id);
    if (!details.contains({conn_id, database, table.id().to_string()})) load_details(conn_id, database, schema, table);
    if (kind == ddl::DdlKind::Key) ensure_catalog(conn_id, database);
    native_window::open(
        "ddl_dialog", ddl_dialog, [&](const ddl::DdlDialog& x) { return x.is_for(kind, conn_id, table.id()); },
        [&] { return ddl::DdlDialog::make(kind, conn_id, database, ddl::Target{schema, table.name, d}, table); });
}

void QuilvaneApp::ddl_window() {
    if (!ddl_dialog) return;
    ddl::DdlDialog& x = *ddl_dialog;
    std::optional<std::vector<std::string>> columns;
    if (auto it = details.find({x.connection, x.database, x.object.id().to_string()}); it != details.end())
        if (auto* d = std::get_if<std::shared_ptr<db::RelationDetails>>(&it->second); d && *d) {
            columns.emplace();
            for (const auto& c : (*d)->columns) columns->push_back(c.name);
        }
    auto catalog = loaded_catalog(x.connection, x.database);
    auto out = x.show(pending_edits, columns ? &*columns : nullptr, catalog.get());
    if (out.focused) focused = Focused::Ddl;
    if (!out.action) return;
    using K = ddl::DdlAction::Kind;
    switch (out.action->kind) {
        case K::Close: ddl_dialog.reset(); break;
        case K::OpenInConsole:
            pending_console = std::make_tuple(x.connection, x.database, std::move(out.action->sql));
            ddl_dialog.reset();
            break;
        case K::Execute:
            x.busy = true;
            x.error.reset();
            status = "Running: " + out.action->sql;
            run_ddl(x.connection, x.database, x.target.schema, std::make_shared<db::DbObject>(x.object),
                    std::move(out.action->sql));
            break;
    }
}

}  // namespace app
