// Snowflake's own connection files: connections.toml and the "connections"
// table of config.toml, merged, and one connection copied into a record.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "db/credentials.h"

namespace config {
struct ConnectionConfig;
enum class SnowflakeAuth : std::uint8_t;
}

namespace db::sftoml {

using Connection = std::pair<std::string, toml::table>;

struct Connections {
    std::vector<Connection> list;  // file order after merging; names unique
    std::string default_name;      // never empty
};

std::expected<Connections, std::string> connections(std::string_view snowflake_config_file,
                                                    const credentials::Env& env = credentials::Env::process());
std::expected<Connection, std::string> entry(const config::ConnectionConfig& cfg,
                                             const credentials::Env& env = credentials::Env::process());
// Copies the table into the record and picks the sign-in kind. On failure
// the record may already be partly changed; callers pass a working copy.
// Warnings worth showing the user (a token file other users can read) are
// added to notes when given.
std::expected<config::SnowflakeAuth, std::string> apply(config::ConnectionConfig& cfg, const toml::table& table,
                                                        const credentials::Env& env = credentials::Env::process(),
                                                        std::vector<std::string>* notes = nullptr);
void merge(std::vector<Connection>& list, Connection item);

}  // namespace db::sftoml
