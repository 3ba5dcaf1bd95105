// A program with its own folders, the peers' connections saved in it, and
// frames run until a console's request has answered.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app.h"
#include "persist.h"
#include "support/imgui_headless.h"
#include "support/peers.h"
#include "support/records.h"

namespace console_test {

using namespace std::chrono_literals;

struct Program {
    peers::TempDir dir;
    ui_test::Headless ui;
    std::unique_ptr<app::QuilvaneApp> app;

    Program() {
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        setenv("QUILVANE_CONFIG", (dir / "connections.json").c_str(), 1);
        setenv("QUILVANE_SETTINGS", (dir / "settings.json").c_str(), 1);
        setenv("QUILVANE_QUERIES", (dir / "saved_queries.json").c_str(), 1);
        persist::take_problems();
        app = std::make_unique<app::QuilvaneApp>(std::make_shared<app::Context>());
    }
    ~Program() { app.reset(); }

    app::QuilvaneApp& a() { return *app; }

    // Saves a connection to a peer under this id; returns its host.
    app::Host& add(const char* peer, config::Driver driver, std::string id,
                   config::Environment env = config::Environment::None) {
        config::ConnectionConfig c = peers::record(peers::get(peer), driver, std::move(id));
        c.environment = env;
        app->hosts.push_back(app::Host{std::move(c)});
        return app->hosts.back();
    }

    // A console on the connection's own database.
    std::size_t console(const std::string& conn_id, std::string text = {}) {
        std::string database;
        for (auto& h : app->hosts)
            if (h.config.id == conn_id) database = h.config.database;
        return app->new_tab(conn_id, database, "c", std::move(text));
    }

    void frame() { ui.frame([&] { app->ui(); }); }

    // Runs `step` until pred holds or a minute is up (a busy machine may
    // be slow).
    template <class P, class S>
    bool until(P pred, S step, std::chrono::milliseconds budget = 1min) {
        auto end = std::chrono::steady_clock::now() + budget;
        while (!pred() && std::chrono::steady_clock::now() < end) {
            step();
            std::this_thread::sleep_for(2ms);
        }
        return pred();
    }
    // Runs frames until pred holds or a minute is up.
    template <class P>
    bool pump(P pred, std::chrono::milliseconds budget = 1min) {
        return until(pred, [&] { frame(); }, budget);
    }

    app::QueryTab& tab(std::size_t i) { return app->tabs.at(i); }

    // Runs the text unguarded and waits for its answer; the status text.
    std::string run(std::size_t i, std::string text) {
        // The run may first wait for the keychain: it counts once it started.
        std::uint64_t before = tab(i).run;
        app->run_tab_now(i, std::move(text));
        EXPECT_TRUE(pump([&] { return tab(i).run > before && !tab(i).running; })) << "no answer";
        return app->status;
    }

    // A fresh table with these rows, made on the console's connection.
    void fresh_table(std::size_t i, const std::string& name, const std::string& columns, const std::string& rows) {
        run(i, "drop table if exists " + name);
        run(i, "create table " + name + "(" + columns + ")");
        run(i, "insert into " + name + " values " + rows);
    }

    // The first cell of the console's last result.
    std::string first_cell(std::size_t i) {
        auto& o = tab(i).outcome;
        if (!o || !o->result || o->result->row_count() == 0) return "<none>";
        auto v = o->result->cell(0, 0);
        return v ? std::string(*v) : "<null>";
    }
};

}  // namespace console_test
