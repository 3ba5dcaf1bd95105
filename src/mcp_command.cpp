/*
 * Reads the running program's path from Linux's /proc, quotes it only if the shell needs that, and
 * puts it into the fixed command text.
 */
#include "mcp_command.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace mcp {

std::string shell_quote(std::string_view s) {
    auto plain = [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               std::string_view("_@%+=:,./-").find(ch) != std::string_view::npos;
    };
    // An empty word must still be quoted, or the shell would drop it.
    if (!s.empty() && std::all_of(s.begin(), s.end(), plain)) return std::string(s);
    // Inside single quotes nothing is special; a quote itself ends the
    // quoted part, is escaped, and a new part starts.
    std::string out = "'";
    // For example, it's becomes 'it'\''s'.
    for (char ch : s) {
        if (ch == '\'') out += "'\\''";
        else out += ch;
    }
    return out + "'";
}

std::string claude_add_command(std::optional<std::string_view> program) {
    std::string path = program ? shell_quote(*program) : std::string("Quilvane");
    return "claude mcp add quilvane -- " + path + " --mcp";
}

std::string claude_add_command() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return claude_add_command(std::nullopt);
    // A named string, because the view passed on points into it and must not outlive it.
    std::string text = exe.string();
    return claude_add_command(std::string_view(text));
}

}  // namespace mcp
