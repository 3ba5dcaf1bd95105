// Opening, closing and removing consoles, and the connection lookups every
// console operation starts with.
#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "app/app.h"
#include "app/console.h"
#include "app/console_task.h"
#include "app/tasks.h"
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
        if (tab.cancel) send_cancel(tab.id, tab.run, tab.cancel);
        else closed_runs.emplace(tab.id, tab.run);
    }
    // A connect still going is given up with its console.
    if (auto it = connecting.find(tab.id); it != connecting.end()) {
        if (tab.running && !tab.cancel) it->second->fire();
        connecting.erase(it);
    }
    if (active_tab >= index && active_tab != 0) --active_tab;
    editor::forget(console::editor_id(tab.id));
}

void QuilvaneApp::cancel_running(std::chrono::milliseconds within) {
    // A statement left running would go on after the program has gone (and
    // an UPDATE would commit): every one is cancelled as closing its tab
    // does, waiting at most `within` for the handles still to come and for
    // the cancels to go out.
    const auto end = std::chrono::steady_clock::now() + within;
    std::vector<std::future<rt::Result<void>>> sent;
    std::set<std::uint64_t> asked, stopped;
    auto cancel = [&](std::shared_ptr<db::CancelHandle> h) {
        sent.push_back(rt::spawn_future(*runtime_, console::cancel_task(std::move(h))));
    };
    for (;;) {
        while (auto m = receiver_.try_recv()) {
            if (auto* c = std::get_if<msg::CancelReady>(&*m)) {
                if (closed_runs.erase({c->tab, c->run})) cancel(std::move(c->handle));
                else apply_console(*c);
            } else if (auto* q = std::get_if<msg::QueryFinished>(&*m)) {
                apply_console(*q);
            } else if (auto* e = std::get_if<msg::ExplainFinished>(&*m)) {
                apply_console(*e);
            } else if (auto* d = std::get_if<msg::DryRunFinished>(&*m)) {
                apply_console(*d);
            }
        }
        bool waiting = !closed_runs.empty();
        for (auto& t : tabs) {
            if (!t.running || asked.contains(t.id)) continue;
            if (!t.cancel) {
                // Connecting: given up, so the run ends without a statement.
                if (auto it = connecting.find(t.id); it != connecting.end() && stopped.insert(t.id).second)
                    it->second->fire();
                waiting = true;
                continue;
            }
            asked.insert(t.id);
            cancel(t.cancel);
        }
        for (auto& f : sent)
            if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) waiting = true;
        if (!waiting || std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void QuilvaneApp::drop_consoles_of(const std::string& conn_id) {
    std::erase_if(tabs, [&](const QueryTab& t) { return t.conn_id == conn_id; });
}

}  // namespace app
