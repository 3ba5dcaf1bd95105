// The main window with the dump window showing a finished PostgreSQL dump
// and its log, for the documentation's screenshot
// (scripts/docs-dump-screenshot.sh). The postgres peer is found through
// QUILVANE_PEERS_DIR (tests/peers/peer.sh); the argument is the folder the
// dump is written to. The dump is started as the window's Dump button would.
#include <string>

#include "app/action.h"
#include "app/app.h"
#include "app/window.h"
#include "dump_ui.h"
#include "settings.h"
#include "support/peers.h"

namespace {

class Demo final : public app::WindowApp {
public:
    Demo(app::ContextPtr ctx, config::ConnectionConfig c, std::string folder)
        : ctx_(ctx), a_(std::make_unique<app::QuilvaneApp>(std::move(ctx))) {
        a_->hosts.push_back(app::Host{c});
        a_->hosts.back().password_looked_up = true;
        a_->sidebar_shown = false;
        a_->settings->export_dir = std::move(folder);
        a_->apply(app::Action(app::action::Dump{false, std::make_shared<dump::Scope>(), c.id, c.database}));
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }
    void ui() override {
        a_->ui();
        ctx_->request_repaint();  // keep frames coming while the dump runs
        if (started_ || !a_->dump_window) return;
        std::lock_guard lock(a_->dump_window->tools->mutex);
        if (!a_->dump_window->tools->result || !*a_->dump_window->tools->result) return;
        started_ = true;
        ctx_->request_repaint();
        pending_ = true;
    }
    void after_frame() override {
        a_->after_frame();
        if (!std::exchange(pending_, false)) return;
        a_->dump_window->request.pg_format = dump::PgFormat::Plain;
        a_->dump_window->request.file = dump::with_extension(a_->dump_window->request.file, "sql");
        a_->start_dump();
    }

private:
    app::ContextPtr ctx_;
    std::unique_ptr<app::QuilvaneApp> a_;
    bool started_ = false, pending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const peers::Peer pg = peers::get("postgres");
    config::ConnectionConfig c = config::ConnectionConfig::make_default();
    c.id = "demo";
    c.name = "Shop";
    c.host = pg["host"];
    c.port = static_cast<std::uint16_t>(pg.port());
    c.user = pg["user"];
    c.password = pg["password"];
    c.database = pg["database"];
    c.ssl_mode = config::SslMode::Disable;
    app::WindowOptions opt;
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx), c, argv[1]);
    });
}
