// The saved connection record, its SSH settings, and the connections file.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace persist {
struct Written;
}

namespace config {

// Stored in the file by value name; the declaration order is the documented order.
enum class Driver : std::uint8_t { Postgres, Sqlite, Snowflake, MySql, Oracle, MsSql, Odbc, MariaDb, DuckDb, MongoDb };
enum class SslMode : std::uint8_t { Disable, Prefer, Require, VerifyCa, VerifyFull };
enum class AuthSource : std::uint8_t { Password, PgPass, OptionFile, LoginPath, Command, Kerberos, NoPassword };
enum class Environment : std::uint8_t { None, Development, Staging, Production };
enum class SnowflakeAuth : std::uint8_t { AccessToken, KeyPair, OAuth, ConnectionsToml };
enum class TargetSession : std::uint8_t { Any, ReadWrite };
enum class ChannelBinding : std::uint8_t { Disable, Prefer, Require };
enum class SshAuth : std::uint8_t { Agent, KeyFile, Password };

// The value's name exactly as the file spells it.
std::string_view to_string(Driver v);
// The engine's name as the user reads it ("SQL Server", "MariaDB").
constexpr std::string_view engine_label(Driver v) {
    switch (v) {
    case Driver::Postgres: return "PostgreSQL";
    case Driver::Sqlite: return "SQLite";
    case Driver::Snowflake: return "Snowflake";
    case Driver::MySql: return "MySQL";
    case Driver::Oracle: return "Oracle";
    case Driver::MsSql: return "SQL Server";
    case Driver::Odbc: return "ODBC";
    case Driver::MariaDb: return "MariaDB";
    case Driver::DuckDb: return "DuckDB";
    case Driver::MongoDb: return "MongoDB";
    }
    return "the database";
}
std::string_view to_string(SslMode v);
std::string_view to_string(AuthSource v);
std::string_view to_string(Environment v);
std::string_view to_string(SnowflakeAuth v);
std::string_view to_string(TargetSession v);
std::string_view to_string(ChannelBinding v);
std::string_view to_string(SshAuth v);

// Exact, case-sensitive match of a value name; instantiated for the eight
// enumerations above.
template <class E>
std::optional<E> parse(std::string_view name);

// The default login name: $USER, else $USERNAME, else "postgres".
std::string whoami_user();

struct SshTunnel {
    bool enabled = false;
    std::string host;
    std::uint16_t port = 22;
    std::string user;  // make_default() fills in whoami_user()
    SshAuth auth = SshAuth::Agent;
    std::string key_file;
    std::string agent_socket;
    std::string secret;  // in memory only: SSH password or key passphrase
    bool save_secret = true;
    std::string secret_command;
    std::uint64_t keepalive_secs = 30;

    // The documented defaults with user set to the login name.
    static SshTunnel make_default();

    bool operator==(const SshTunnel&) const = default;
};

// All eleven fields of the SSH settings, the secret included. Only for the key
// of the tunnel registry: never show, log or write it.
std::string ssh_text(const SshTunnel& ssh);

struct ConnectionConfig {
    std::string id;  // make_default() gives a new v4 UUID
    std::string name;
    Driver driver = Driver::Postgres;
    std::string path;
    bool create_if_missing = false;
    std::uint64_t busy_timeout_ms = 5000;
    std::string host = "localhost";
    std::uint16_t port = 5432;
    std::string database = "postgres";
    std::string user;  // make_default() fills in whoami_user()
    bool save_password = true;
    SslMode ssl_mode = SslMode::Prefer;
    std::string ssl_root_cert;
    std::string ssl_client_cert;
    std::string ssl_client_key;
    bool direct_tls = false;
    std::string application_name = "Quilvane";
    std::uint64_t connect_timeout_secs = 10;
    bool keepalives = true;
    std::uint64_t keepalives_idle_secs = 120;
    TargetSession target_session = TargetSession::Any;
    ChannelBinding channel_binding = ChannelBinding::Prefer;
    std::string options;
    SnowflakeAuth snowflake_auth = SnowflakeAuth::AccessToken;
    std::string private_key_path;
    std::string warehouse;
    std::string role;
    std::string odbc_connection_string;
    AuthSource auth = AuthSource::Password;
    std::string pgpass_file;
    std::string mysql_option_file;
    std::string mysql_login_path;
    std::string password_command;
    std::string snowflake_connection;
    std::string snowflake_config_file;
    std::string mongo_uri;
    std::string mongo_auth_db;
    std::string oracle_tns_alias;
    std::string oracle_tns_file;
    bool mcp_enabled = false;
    bool mcp_allow_writes = false;
    std::string init_sql;
    SshTunnel ssh;
    bool read_only = false;
    bool show_all_databases = true;
    bool show_system_schemas = false;
    bool show_template_databases = false;
    std::vector<std::string> explorer_databases;
    std::vector<std::string> explorer_schemas;
    std::uint64_t default_row_limit = 500;
    std::uint64_t max_fetch_rows = 10000;
    std::array<std::uint8_t, 3> color{74, 144, 217};  // red, green, blue
    Environment environment = Environment::None;

    // In memory only: never written to or read from the file.
    std::string password;
    std::string schema;  // Snowflake: the schema a connections.toml entry names
    std::optional<std::uint16_t> tunnel_port;
    // Whether password and ssh.secret hold what the keychain has (or the user
    // typed). Until then an empty field means "not known", and saving the
    // record keeps the keychain's item instead of removing it.
    bool password_loaded = false;
    bool ssh_secret_loaded = false;
    // A session for an MCP client or the assistant: "allow changes" means
    // changes to this database, so the engine is fenced to it where it can
    // be (SQLite: nothing attached, no extension, no tokenizer address).
    bool model_session = false;

    // A new connection: a fresh id, the login name as user and SSH user.
    static ConnectionConfig make_default();
    // The built-in Local connection (id "local", DuckDB file in the program's folder).
    static ConnectionConfig local();

    // The name shown for the connection everywhere.
    std::string display_name() const;
    // The database a new console or catalog view starts in.
    std::string default_database() const;
    // The address a client must dial: the tunnel's local end when one is open.
    std::pair<std::string, std::uint16_t> endpoint() const;

    // Fills the record from a pasted PostgreSQL connection string (URL or
    // key=value). On failure the record is unchanged and the parser's text is
    // returned; a security setting the record has no field for is refused.
    std::expected<void, std::string> apply_connection_string(std::string_view text);

    bool operator==(const ConnectionConfig&) const = default;
};

// One record as JSON text: all 53 keys in order (compact, one line). The
// pool's identity text starts from it.
std::string to_json(const ConnectionConfig& c);
// Strict reading of one record (object or array form); the error is the
// reader's description of the first problem.
std::expected<ConnectionConfig, std::string> from_json(std::string_view text);

// The connections file's bytes: a pretty-printed JSON array, two-space indent.
std::string connections_json(const std::vector<ConnectionConfig>& list);
// Reads the connections file's bytes; one bad entry fails the whole list.
std::expected<std::vector<ConnectionConfig>, std::string> parse_connections(std::string_view bytes);

// The program's folder joined with name: $XDG_CONFIG_HOME/Quilvane, else
// ~/.config/Quilvane, else ./Quilvane. Neither creates nor checks anything.
std::filesystem::path app_file(std::string_view name);
// $QUILVANE_CONFIG when set to valid UTF-8 (as given), else app_file("connections.json").
std::filesystem::path connections_path();

// The saved list with the Local entry present and corrected. Never fails;
// problems go through persist::report.
std::vector<ConnectionConfig> load_connections();
// Writes the whole list (with a backup of the previous file); a backup that
// failed is said in the result (see persist.h).
std::expected<persist::Written, std::string> save_connections(const std::vector<ConnectionConfig>& list);

}  // namespace config
