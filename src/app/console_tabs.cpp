// Opening, closing and removing consoles, and the connection lookups every
// console operation starts with.
#include <algorithm>

#include "app/app.h"
#include "app/console.h"
#include "app/console_task.h"
#include "app/tasks.h"
#include "db/keychain.h"
#include "db/pool.h"
#include "editor.h"

namespace app {

std::pair<std::string, std::string> QuilvaneApp::default_console_target() const {
    if (selected_node) {
        console::NodeKey k = console::parse_node_key(*selected_node);
        // A key naming a connection that is no longer saved falls through.
        if (k.connection) {
            for (auto& h : hosts)
                if (h.config.id == *k.connection) return {*k.connection, k.database.value_or(h.config.default_database())};
        }
    }
    if (active_tab < tabs.size() && !tabs[active_tab].conn_id.empty())
        return {tabs[active_tab].conn_id, tabs[active_tab].database};
    if (!hosts.empty()) return {hosts.front().config.id, hosts.front().config.default_database()};
    return {};
}

void QuilvaneApp::new_console_for(std::string conn_id, std::string database) {
    std::string title = "Console " + std::to_string(console_counter++);
    std::size_t i = new_tab(std::move(conn_id), std::move(database), std::move(title), {});
    editor::state(console::editor_id(tabs[i].id)).focus_request = true;
}

void QuilvaneApp::new_console() {
    auto [conn, database] = default_console_target();
    new_console_for(std::move(conn), std::move(database));
}

void QuilvaneApp::close_tab(std::size_t index) {
    if (index >= tabs.size()) return;
    QueryTab tab = std::move(tabs[index]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    for (const char* purpose : {"query", "dryrun"}) pool_->release(std::string(purpose) + ":" + std::to_string(tab.id));
    if (tab.running) {
        if (tab.cancel) rt::spawn(*runtime_, console::cancel_task(tab.cancel), [](rt::Result<void>) {});
        else closed_runs.emplace(tab.id, tab.run);
    }
    if (active_tab >= index && active_tab != 0) --active_tab;
    editor::forget(console::editor_id(tab.id));
}

void QuilvaneApp::drop_consoles_of(const std::string& conn_id) {
    std::erase_if(tabs, [&](const QueryTab& t) { return t.conn_id == conn_id; });
}

}  // namespace app
