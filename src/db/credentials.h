// Services every credential source shares: the environment seen by the
// readers (injectable for tests), home-folder path helpers, the password
// command runner with its cache, and the record of credentials found in
// another tool's file.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "strutil.h"

namespace config { struct ConnectionConfig; }

namespace db::credentials {

// What the readers take from the process: the home folder, environment
// variables and the folder system files hang under. Tests build their own.
struct Env {
    std::optional<std::filesystem::path> home;
    // Returns the variable's value, or nothing when it is unset.
    std::function<std::optional<std::string>(std::string_view)> var;
    // System-wide files ("/etc/my.cnf") are looked up below this folder.
    std::filesystem::path root = "/";

    // The running process: HOME (else the password database) and getenv.
    static Env process();

    std::optional<std::string> get(std::string_view name) const;
    // Like get, but an empty value counts as unset.
    std::optional<std::string> get_nonempty(std::string_view name) const;
    std::filesystem::path system_file(std::string_view absolute) const;
};

// A leading "~/" becomes the home folder; everything else is unchanged.
std::filesystem::path expand_home(std::string_view text, const Env& env = Env::process());
// A path inside the home folder is written "~/" and the rest.
std::string tilde(const std::filesystem::path& path, const Env& env = Env::process());

// Credentials found in a MySQL option file or login path.
struct Resolved {
    std::string label;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
};

// Copies the password, and a non-blank user, into the working copy.
void apply_found(config::ConnectionConfig& cfg, Resolved found);

struct CommandOptions {
    std::chrono::milliseconds limit = std::chrono::seconds(120);
    // PATH is read from here; nullptr means the process.
    const Env* env = nullptr;
    // Clock for the cache's age; nullptr means steady_clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Runs the shell command and returns what it printed, minus one final line
// break. Results are cached for ten minutes per trimmed command. Blocks.
std::expected<std::string, std::string> password_from_command(std::string_view command,
                                                              const CommandOptions& options = {});
// Drops the cached result of the trimmed command.
void forget_command(std::string_view command);
// From now on a failing command's error output goes to standard error (the
// user's log) and its message gives the exit status alone: for a process
// whose messages reach a model, where that output may hold a secret.
void keep_command_errors_in_log();

// Small text helpers shared by the readers.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
bool valid_utf8(std::string_view s);
// Invalid UTF-8 sequences become the replacement character.
std::string lossy_utf8(std::string_view s);
using strutil::iequals_ascii;
// Reads the whole file; nothing when it cannot be read or is not a regular
// file (a folder, a FIFO: never waited on).
std::optional<std::string> read_file(const std::filesystem::path& path);
// An unsigned 16-bit decimal number with an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view s);

}  // namespace db::credentials
