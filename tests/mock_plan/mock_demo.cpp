// The Generate Data window on a PostgreSQL table, for the documentation's
// screenshot (scripts/docs-mock-data-screenshot.sh), run with a postgres
// peer started in QUILVANE_PEERS_DIR (tests/peers/peer.sh): a customers table and
// an orders table that references it are made there, the plan is made from
// the catalog's details and prepared on a pooled session, and the window is
// shown over the main window.
#include <string>

#include "app/app.h"
#include "app/window.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "mock_data_ui.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

// Before a window opens, a coroutine run to completion fills one MockDialog with the table, the
// plan and the prepared values; that dialog is then moved into a Demo, which draws it in each
// frame after the application itself. The runtime and pool end with their block, so the dialog
// keeps only what was stored in it by then. The script drops demo_orders first because its foreign
// key depends on demo_customers, which lets the program run again on the same database.
const char* kSql = R"SQL(
drop table if exists demo_orders;
drop table if exists demo_customers;
create table demo_customers (id serial primary key, full_name text not null, email varchar(120) unique);
insert into demo_customers (full_name, email)
  select 'Customer ' || n, 'customer' || n || '@example.com' from generate_series(1, 40) n;
create table demo_orders (
  id serial primary key,
  customer_id integer not null references demo_customers (id),
  order_code varchar(16) not null unique,
  status varchar(10) not null check (status in ('new', 'paid', 'shipped')),
  quantity integer not null check (quantity between 1 and 20),
  total_price numeric(10,2) check (total_price >= 1),
  ordered_on date not null,
  note text
);
)SQL";

class Demo final : public app::WindowApp {
public:
    Demo(app::ContextPtr ctx, mock_data::MockDialog dialog)
        : a_(std::make_unique<app::QuilvaneApp>(std::move(ctx))), dialog_(std::move(dialog)) {
        a_->sidebar_shown = false;
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }
    void ui() override {
        a_->ui();
        dialog_.show(edits_);
    }

private:
    std::unique_ptr<app::QuilvaneApp> a_;
    mock_data::MockDialog dialog_;
    std::vector<menu::Command> edits_;
};

}  // namespace

int main() {
    config::ConnectionConfig c = peers::record(peers::get("postgres"), config::Driver::Postgres, "demo");
    c.name = "Demo";

    mock_data::MockDialog dialog;
    dialog.connection = c.id;
    dialog.database = c.database;
    dialog.schema = "public";
    dialog.dialect = Dialect::Postgres;
    {
        // Declared before the pool, so the pool is destroyed first, while the runtime still
        // exists.
        rt::Runtime runtime;
        db::Pool pool;
        // Captures by reference hold because block_on finishes the task inside this scope.
        auto task = [&]() -> asio::awaitable<std::expected<void, std::string>> {
            auto s = co_await pool.get(c, c.database, "meta");
            if (!s) co_return std::unexpected(s.error().message);
            auto made = co_await db::run_query(*s, kSql, 10);
            if (!made) co_return std::unexpected(made.error().message);
            auto groups = co_await db::list_objects(*s, "public", false);
            if (!groups) co_return std::unexpected(groups.error());
            // The whole catalog object is kept, since relation_details takes it rather than a
            // name.
            for (const auto& g : *groups)
                for (const auto& o : g.objects)
                    if (o.name == "demo_orders") dialog.table = o;
            auto details = co_await db::relation_details(*s, "public", dialog.table);
            if (!details) co_return std::unexpected(details.error());
            dialog.plan = mock_data::Plan::make(Dialect::Postgres, "public", "demo_orders", *details);
            // Replaces the seed the plan was made with, so that the generated rows don't change
            // between runs.
            dialog.plan->seed = 2024;
            dialog.preparing = true;
            dialog.prepared = co_await mock_data::prepare(*s, *dialog.plan);
            co_return std::expected<void, std::string>{};
        };
        auto r = rt::block_on(runtime, task());
        // Two layers of failure: r is empty when the run itself failed, *r when a step inside
        // returned an error. The order matters, as *r may only be read once r holds a value.
        if (!r || !*r) return 1;
        pool.release("meta");
    }

    app::WindowOptions opt;
    // The dialog is moved out of main's local, so this callback can supply one filled window only.
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx), std::move(dialog));
    });
}
