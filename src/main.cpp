// Start-up: `--mcp` anywhere after the program path runs the headless
// server; otherwise the main window opens.
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/window.h"
#include "db/odbc.h"

namespace {

// Until the MCP server exists every request gets a JSON-RPC error with
// its own id; notifications get nothing. Nothing but JSON-RPC is ever
// written to stdout in this mode.
int run_mcp_stub() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        nlohmann::json reply = {{"jsonrpc", "2.0"}, {"id", nullptr}};
        auto req = nlohmann::json::parse(line, nullptr, false);
        if (req.is_discarded() || !req.is_object()) {
            reply["error"] = {{"code", -32700}, {"message", "Parse error"}};
        } else if (!req.contains("id")) {
            continue;
        } else {
            reply["id"] = req["id"];
            reply["error"] = {{"code", -32601}, {"message", "not available"}};
        }
        std::cout << reply.dump() << '\n';
        std::cout.flush();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    db::odbc::init_config_path();
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mcp") return run_mcp_stub();

    return app::run_window(app::main_window_options(), [](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<app::QuilvaneApp>(std::move(ctx));
    });
}
