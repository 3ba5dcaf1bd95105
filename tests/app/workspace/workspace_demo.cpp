// The real main window over the harness's PostgreSQL, set up for the
// documentation's screenshots (scripts/docs-workspace-screenshots.sh):
//   workspace_demo start       no console: the start page
//   workspace_demo postgres    a console with coloured SQL and a 10,000-row result
//   workspace_demo dryrun      the dry-run report of an UPDATE
//   workspace_demo production  a console on a connection tagged Production
//   workspace_demo complete    a console waiting for typing (the script types)
// It fills a fixture schema first (customers, orders) through a console.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/console.h"
#include "editor.h"
#include "support/records.h"

namespace {

const char* kSetup = R"(drop table if exists orders;
drop table if exists customers;
create table customers (id int primary key, name text not null, city text, since date);
insert into customers select g, 'Customer ' || g, (array['Lyon','Porto','Tallinn','Ghent','Bergen'])[g % 5 + 1],
  date '2019-01-01' + g from generate_series(1, 200) g;
create table orders (id int primary key, customer_id int references customers(id), status text,
  total numeric(10,2), placed_at timestamp);
insert into orders select g, g % 200 + 1, (array['new','paid','shipped'])[g % 3 + 1], (g * 37 % 10000) / 7.0,
  timestamp '2024-01-01 09:00' + g * interval '17 minutes' from generate_series(1, 10000) g)";

const char* kQuery = R"(-- Orders with their customers
select o.id, c.name, c.city, o.status, o.total, o.placed_at
from orders o
join customers c on c.id = o.customer_id
where o.total >= 0 and o.status <> 'void'
order by o.id;)";

class Demo : public app::WindowApp {
public:
    Demo(app::ContextPtr ctx, std::string mode) : mode_(std::move(mode)), a_(std::move(ctx)) {
        if (mode_ == "start") return;
        config::ConnectionConfig c = peers::record(peers::get("postgres"), config::Driver::Postgres, "shop");
        c.name = mode_ == "production" ? "Shop (production)" : "Shop";
        c.password_loaded = true;
        if (mode_ == "production") {
            c.environment = config::Environment::Production;
            c.color = {205, 60, 50};
        }
        app::Host h{std::move(c)};
        h.password_looked_up = true;
        a_.hosts.insert(a_.hosts.begin(), std::move(h));
        a_.connect("shop");
        std::size_t i = a_.new_tab("shop", a_.hosts.front().config.database, "Console 1", kSetup);
        a_.run_tab_now(i, kSetup);
    }

    void ui() override {
        a_.ui();
        if (stage_ != 0 || a_.tabs.empty() || a_.tabs[0].running) return;
        stage_ = 1;
        app::QueryTab& t = a_.tabs[0];
        if (t.message) std::fprintf(stderr, "setup failed: %s\n", t.message->c_str());
        t.outcome.reset();
        t.grid.reset(nullptr);
        t.show_output = false;
        editor::state(app::console::editor_id(t.id)).focus_request = true;
        if (mode_ == "postgres" || mode_ == "production") {
            t.editor = kQuery;
            a_.run_tab_checked(0, t.editor, false);
        } else if (mode_ == "dryrun") {
            t.editor = "update orders set status = 'shipped'\nwhere status = 'paid' and customer_id = 7;";
            a_.dry_run_tab(0);
        } else {
            // A fresh console: the setup's own report leaves the status line too.
            t.editor.clear();
            a_.console_status(t, "Ready");
        }
    }
    bool before_frame() override { return a_.before_frame(); }

private:
    std::string mode_;
    app::QuilvaneApp a_;
    int stage_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "postgres";
    app::WindowOptions opt;
    opt.title = "Quilvane";
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx), mode);
    });
}
