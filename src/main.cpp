// Start-up: `--mcp` anywhere after the program path runs the headless
// server; otherwise the main window opens.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/window.h"
#include "db/odbc.h"
#include "mcp.h"

int main(int argc, char** argv) {
    db::odbc::init_config_path();
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mcp") {
            mcp::run();
            return 0;
        }

    return app::run_window(app::main_window_options(), [](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<app::QuilvaneApp>(std::move(ctx));
    });
}
