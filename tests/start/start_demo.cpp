// The main window showing the start page (or the About or licences window
// over it) with a few connections and saved queries, for the pictures in
// docs/ (scripts/docs-start-screenshots.sh).
//   start_demo WIDTH HEIGHT [start|earlier|about|licences]
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/window.h"
#include "licences.h"
#include "release_notes.h"
#include "saved.h"
#include "settings.h"

int main(int argc, char** argv) {
    app::WindowOptions opt;
    opt.width = argc > 1 ? std::atoi(argv[1]) : 1280;
    opt.height = argc > 2 ? std::atoi(argv[2]) : 800;
    opt.min_width = 400;
    const std::string mode = argc > 3 ? argv[3] : "start";
    return app::run_window(opt, [mode](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        auto a = std::make_unique<app::QuilvaneApp>(std::move(ctx));
        a->sidebar_shown = false;
        auto add = [&](const char* id, const char* name, config::Driver d, const char* host, const char* db,
                       std::array<std::uint8_t, 3> colour) {
            auto c = config::ConnectionConfig::make_default();
            c.id = id;
            c.name = name;
            c.driver = d;
            c.host = host;
            c.database = db;
            c.color = colour;
            if (d == config::Driver::MySql) c.port = 3306;
            if (d == config::Driver::Sqlite) c.path = "/home/ada/data/inventory.sqlite";
            if (d == config::Driver::Odbc) c.odbc_connection_string = "DSN=warehouse;UID=ada;PWD=hunter2";
            a->hosts.push_back(app::Host{std::move(c)});
        };
        add("c1", "Shop (production)", config::Driver::Postgres, "db.internal", "shop", {220, 70, 60});
        add("c2", "Analytics", config::Driver::MySql, "10.0.0.12", "", {74, 144, 217});
        add("c3", "Inventory", config::Driver::Sqlite, "", "", {90, 168, 106});
        add("c4", "Warehouse (ODBC)", config::Driver::Odbc, "", "", {160, 110, 220});
        a->saved_library = std::make_unique<saved::Library>();
        const auto now = static_cast<std::uint64_t>(std::time(nullptr));
        a->saved_library->queries = {
            {.id = "q1", .name = "Orders by day", .conn_id = "c1", .database = "shop", .updated = now - 90},
            {.id = "q2", .name = "Slow queries this week", .conn_id = "c2", .updated = now - 3 * 3600},
            {.id = "q3", .name = "Stock below reorder point", .conn_id = "c3", .updated = now - 2 * 86400},
            {.id = "q4", .name = "Scratch", .database = "archive", .updated = now - 70 * 86400},
        };
        // "earlier": one release unseen, the older ones folded below it.
        a->settings->whats_new_seen = mode == "earlier" && whats_new::releases().size() > 1
                                          ? whats_new::releases()[1].title
                                          : "";
        if (mode == "about") a->show_about();
        if (mode == "licences") {
            a->show_licenses();
            a->licenses_window->expanded.insert(0);
        }
        return a;
    });
}
