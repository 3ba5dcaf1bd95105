// Start-up: `--mcp` anywhere among the arguments runs the headless server,
// otherwise the main window opens.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Until the MCP server exists every request gets a JSON-RPC error; nothing
// but JSON-RPC is ever written to stdout in this mode.
int run_mcp_stub() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::cout << R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"not available"}})" << '\n';
        std::cout.flush();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mcp") return run_mcp_stub();
    std::fprintf(stderr, "Quilvane: the window is not built yet\n");
    return 0;
}
