// The main window with a PostgreSQL, a SQLite and the Local connection
// opened down to their objects, for the documentation's screenshot
// (scripts/docs-explorer-screenshots.sh). Needs the postgres test peer.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "app/action.h"
#include "app/app.h"
#include "app/explorer.h"
#include "app/window.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "rt/runtime.h"
#include "support/records.h"

namespace {

namespace fs = std::filesystem;

// Each statement either skips what exists or replaces it, so the demo can run again on a server
// that already has the schema. The order matters: orders refers to customers, and the index, view
// and function all need orders.
const char* kShop =
    "CREATE SCHEMA IF NOT EXISTS shop;"
    "CREATE TABLE IF NOT EXISTS shop.customers (id serial PRIMARY KEY, name text NOT NULL, email text UNIQUE);"
    "CREATE TABLE IF NOT EXISTS shop.orders (id serial PRIMARY KEY, customer_id integer NOT NULL REFERENCES "
    "shop.customers(id), amount numeric(10,2) NOT NULL DEFAULT 0 CHECK (amount >= 0), placed_at timestamptz);"
    "CREATE INDEX IF NOT EXISTS orders_placed ON shop.orders (placed_at);"
    "CREATE OR REPLACE VIEW shop.big_orders AS SELECT * FROM shop.orders WHERE amount > 100;"
    "CREATE OR REPLACE FUNCTION shop.total(c integer) RETURNS numeric LANGUAGE sql AS "
    "'SELECT sum(amount) FROM shop.orders WHERE customer_id = c';";

// Runs the SQL through the app's own pool and blocks until it is done. The coroutine lambda
// captures nothing and takes its arguments by value, so they live in the coroutine's frame and not
// in a lambda object that may be gone.
void run_sql(app::QuilvaneApp& a, const config::ConnectionConfig& c, std::string sql) {
    auto task = [](db::Pool pool, config::ConnectionConfig c,
                   std::string sql) -> asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> {
        // Copied out before c is moved. Reading c.database in the same call as std::move(c) would
        // depend on the order in which the arguments are evaluated.
        std::string database = c.database;
        auto s = co_await pool.get(std::move(c), database, "demo");
        if (!s) co_return std::unexpected(s.error());
        co_return co_await db::run_query(*s, std::move(sql), 10);
    };
    (void)rt::block_on(a.runtime(), task(*a.pool_, c, std::move(sql)));
}

// Opening creates the file if it isn't there, and the IF NOT EXISTS forms allow a second run. The
// albums table is the one that open_levels looks for by name.
void make_sqlite(const fs::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS artists (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                 "CREATE TABLE IF NOT EXISTS albums (id INTEGER PRIMARY KEY, artist_id INTEGER REFERENCES "
                 "artists(id), title TEXT, year INTEGER);"
                 "CREATE INDEX IF NOT EXISTS albums_by_year ON albums(year);"
                 "CREATE VIEW IF NOT EXISTS recent AS SELECT * FROM albums WHERE year > 2000;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

class Demo : public app::WindowApp {
public:
    explicit Demo(app::ContextPtr ctx) : a_(std::make_unique<app::QuilvaneApp>(std::move(ctx))) {
        // XDG_CONFIG_HOME must be set and name an existing directory, because the sample files are
        // written straight into it.
        fs::path dir = fs::path(std::getenv("XDG_CONFIG_HOME"));
        make_sqlite(dir / "music.sqlite");
        std::ofstream(dir / "sales_2024.csv") << "region,amount\nnorth,10\nsouth,20\n";

        auto pg = peers::record(peers::get("postgres"), config::Driver::Postgres, "pg");
        pg.name = "Shop";
        pg.color = {90, 150, 220};
        // The schema is created before the host is added and connected, so the first list loaded
        // from the server already contains it.
        run_sql(*a_, pg, kShop);
        a_->hosts.push_back(app::Host{pg, {}, {}, true});
        config::ConnectionConfig lite = config::ConnectionConfig::make_default();
        lite.id = "lite";
        lite.driver = config::Driver::Sqlite;
        lite.path = (dir / "music.sqlite").string();
        lite.color = {90, 168, 106};
        a_->hosts.push_back(app::Host{lite, {}, {}, true});
        // The database node can be opened ahead of time because its name is known from the config.
        // Schemas and objects have to wait for their lists, which open_levels handles.
        a_->expanded.insert(app::explorer::database_key("pg", pg.database));
        a_->sidebar_width = 360;
        a_->add_local_files({(dir / "sales_2024.csv").string()});
        // Connecting comes last, when the hosts it names are in the list.
        for (const char* id : {"local", "pg", "lite"}) a_->apply(app::action::Connect{id});
    }
    void ui() override {
        // Runs before the drawing, so a list that has arrived since the last frame is opened in
        // this one.
        open_levels();
        a_->ui();
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }

private:
    // Opens each schema once its list is in, then the SQLite table.
    void open_levels() {
        // Runs on every frame. A list still loading or failed doesn't hold the vector type and is
        // skipped until it does.
        for (auto& [k, v] : a_->schemas)
            if (auto* list = std::get_if<std::vector<std::string>>(&v))
                for (auto& s : *list)
                    if (s == "shop" || s == "main") a_->expanded.insert(app::explorer::schema_key(k.first, k.second, s));
        for (auto& [k, v] : a_->objects) {
            auto* groups = std::get_if<std::shared_ptr<db::SchemaObjects>>(&v);
            if (!groups || !*groups) continue;
            for (auto& g : **groups)
                for (auto& o : g.objects) {
                    if (o.name != "albums") continue;
                    auto key = app::explorer::object_key(std::get<0>(k), std::get<1>(k), std::get<2>(k), o.id());
                    // Inserting succeeds only the first time, so the details are requested once
                    // and not again with each frame.
                    if (a_->expanded.insert(key).second)
                        a_->apply(app::action::LoadDetails{std::get<0>(k), std::get<1>(k), std::get<2>(k), o});
                }
        }
    }
    std::unique_ptr<app::QuilvaneApp> a_;
};

}  // namespace

int main() {
    app::WindowOptions opt;
    // The window supplies the context that the app is built on, so Demo is created inside this
    // callback rather than up front.
    return app::run_window(opt, [](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx));
    });
}
