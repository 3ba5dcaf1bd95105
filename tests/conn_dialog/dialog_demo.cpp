// The main window with the connection dialog open on a new connection of the
// engine named by the first argument (its value name, e.g. MySql), on the tab
// named by the second (General, SslTls, Ssh, Options, Advanced), for the
// documentation's screenshots (scripts/docs-conn-dialog-screenshots.sh).
#include <string>

#include "app/app.h"
#include "app/window.h"

int main(int argc, char** argv) {
    const auto driver = config::parse<config::Driver>(argc > 1 ? argv[1] : "Postgres").value_or(config::Driver::Postgres);
    const std::string tab = argc > 2 ? argv[2] : "General";
    app::WindowOptions opt;
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        auto a = std::make_unique<app::QuilvaneApp>(std::move(ctx));
        auto c = config::ConnectionConfig::make_default();
        c.driver = driver;
        conn_dialog::switch_defaults(c);
        a->open_conn_dialog(c, true);
        constexpr const char* pages[] = {"General", "SslTls", "Ssh", "Options", "Advanced"};
        for (int i = 0; i < 5; ++i)
            if (tab == pages[i]) a->conn_dialog_slot->page = static_cast<conn_dialog::Page>(i);
        return a;
    });
}
