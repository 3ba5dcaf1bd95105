// The command line that registers this program as an MCP server with
// Claude Code, shown for the user to copy into a shell.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mcp {

// "claude mcp add quilvane -- <program> --mcp"; the program's path is quoted
// for a POSIX shell when it needs it, "Quilvane" when it can't be found.
std::string claude_add_command();
std::string claude_add_command(std::optional<std::string_view> program);

// A word a POSIX shell reads back as exactly `s`.
std::string shell_quote(std::string_view s);

}  // namespace mcp
