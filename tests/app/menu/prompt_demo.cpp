// The main window with the password prompt open, for the documentation's
// screenshot (scripts/docs-menu-screenshots.sh).
#include "app/app.h"
#include "app/window.h"

int main() {
    app::WindowOptions opt;
    return app::run_window(opt, [](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        auto a = std::make_unique<app::QuilvaneApp>(std::move(ctx));
        a->password_prompt.emplace("local", std::string("password authentication failed for user \"ada\""), true);
        return a;
    });
}
