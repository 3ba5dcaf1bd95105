// The yardstick for bench_mcp_start: answers each request line with a
// JSON-RPC error, as the program's --mcp does, linking only the C++ library.
#include <iostream>
#include <string>

int main() {
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << R"({"error":{"code":-32601,"message":"not available"},"id":1,"jsonrpc":"2.0"})" << '\n' << std::flush;
    return 0;
}
