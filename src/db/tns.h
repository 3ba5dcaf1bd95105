// Oracle tnsnames.ora: finding the file, reading its aliases and resolving
// the connection's alias to one address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/credentials.h"

namespace config { struct ConnectionConfig; }

namespace db::tns {

struct Node {
    // A value node has an empty keyword and no children; a pair node has
    // its keyword in upper case and its children in file order.
    bool is_value = false;
    std::string keyword;
    std::string value;
    std::vector<Node> children;
};

struct Target {
    std::string host;
    std::uint16_t port = 1521;
    std::string service;
    bool sid = false;
    bool tcps = false;
    bool operator==(const Target&) const = default;
};

using Aliases = std::vector<std::pair<std::string, Target>>;

std::optional<std::filesystem::path> path(const config::ConnectionConfig& cfg,
                                          const credentials::Env& env = credentials::Env::process());
std::expected<Aliases, std::string> aliases(const config::ConnectionConfig& cfg,
                                            const credentials::Env& env = credentials::Env::process());
std::expected<Target, std::string> resolve(const config::ConnectionConfig& cfg,
                                           const credentials::Env& env = credentials::Env::process());

// Parses the element whose "(" is at open; gives the node (nothing for an
// element without "=") and where scanning goes on.
std::pair<std::optional<Node>, std::size_t> parse_node(std::string_view text, std::size_t open);
// The aliases of a file's text (comments still in it).
Aliases parse(std::string_view text);
// Depth-first, in file order: the value of the first KEYWORD pair whose
// first child is a value.
std::optional<std::string> find(const Node& node, std::string_view keyword);

}  // namespace db::tns
