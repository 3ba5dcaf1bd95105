// The "compare_tables" tool: two tables found by name, their structures
// compared.
#include "mcp.h"

namespace mcp {

asio::awaitable<ToolOutcome> Server::compare(config::ConnectionConfig, std::string, std::string, Json) {
    co_return std::unexpected(std::string("unknown tool: compare_tables"));
}

}  // namespace mcp
