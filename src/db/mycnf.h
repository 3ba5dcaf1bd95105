// MySQL option files (my.cnf and what they include) and the encrypted
// login-path file (~/.mylogin.cnf), read with one option-file parser.
#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/credentials.h"

namespace config { struct ConnectionConfig; }

namespace db::mycnf {

struct Group {
    std::string name;                           // lower case
    std::map<std::string, std::string> options;  // names in normal form
};
using Groups = std::vector<Group>;

enum class ReadOutcome { Read, NotThere };

// Includes nest at most this deep below the top file (depth 0).
constexpr int max_include_depth = 8;

std::vector<std::filesystem::path> files(std::string_view mysql_option_file,
                                         const credentials::Env& env = credentials::Env::process());
std::expected<ReadOutcome, std::string> read_file(const std::filesystem::path& path, Groups& groups, int depth,
                                                  const credentials::Env& env = credentials::Env::process());
void parse_into(std::string_view text, const std::optional<std::filesystem::path>& folder, Groups& groups,
                int depth, const credentials::Env& env = credentials::Env::process());

std::expected<credentials::Resolved, std::string> option_file(
    const config::ConnectionConfig& cfg, const credentials::Env& env = credentials::Env::process());
std::expected<Groups, std::string> login_paths(const credentials::Env& env = credentials::Env::process());
std::expected<credentials::Resolved, std::string> login_path(
    std::string_view mysql_login_path, const credentials::Env& env = credentials::Env::process());

// Lower case with "_" turned into "-", as option names are stored.
std::string normal_name(std::string_view name);

}  // namespace db::mycnf
