// The main window with the password prompt open, for the documentation's
// screenshot (scripts/docs-menu-screenshots.sh).
#include "app/app.h"
#include "app/window.h"

int main() {
    app::WindowOptions opt;
    return app::run_window(opt, [](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        auto a = std::make_unique<app::QuilvaneApp>(std::move(ctx));
        // A PostgreSQL connection whose saved password was refused.
        config::ConnectionConfig c;
        c.id = "shop";
        c.name = "Shop";
        c.database = "shop";
        c.user = "ada";
        a->hosts.push_back(app::Host{c});
        a->password_prompt.emplace("shop", std::string("password authentication failed for user \"ada\""), true);
        return a;
    });
}
