// Finding a PostgreSQL password in libpq's password file (.pgpass).
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/credentials.h"

namespace config { struct ConnectionConfig; }

namespace db::pgpass {

struct Found {
    std::string password;
    std::size_t line = 0;  // counted from 1 over all physical lines
};
struct NoMatch {};
struct Missing {};
struct Unsafe {};      // group or others may access the file
struct NotRegular {};  // a FIFO, device or socket: never opened
using Outcome = std::variant<Found, NoMatch, Missing, Unsafe, NotRegular>;

std::optional<std::filesystem::path> path(std::string_view pgpass_file,
                                          const credentials::Env& env = credentials::Env::process());
std::string display_path(const config::ConnectionConfig& cfg,
                         const credentials::Env& env = credentials::Env::process());
std::vector<std::string> hosts(std::string_view host);
Outcome lookup(const config::ConnectionConfig& cfg, std::string_view database,
               const credentials::Env& env = credentials::Env::process());

// The note added to a failed connect for an outcome other than Found
// (empty for Found).
std::string note(const Outcome& outcome, const config::ConnectionConfig& cfg, std::string_view database,
                 const credentials::Env& env = credentials::Env::process());

}  // namespace db::pgpass
