// The connection record's JSON form, derived texts, the connections file and
// pasted connection strings.
#include "config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "config/scratch.h"
#include "persist.h"
#include "strutil.h"

namespace fs = std::filesystem;
using config::ConnectionConfig;
using config::Driver;
using config::SslMode;
using scratch::read;
using scratch::write;

namespace {

const std::vector<std::string> record_keys = {
    "id", "name", "driver", "path", "create_if_missing", "busy_timeout_ms", "host", "port", "database", "user",
    "save_password", "ssl_mode", "ssl_root_cert", "ssl_client_cert", "ssl_client_key", "direct_tls",
    "application_name", "connect_timeout_secs", "keepalives", "keepalives_idle_secs", "target_session",
    "channel_binding", "options", "snowflake_auth", "private_key_path", "warehouse", "role",
    "odbc_connection_string", "auth", "pgpass_file", "mysql_option_file", "mysql_login_path", "password_command",
    "snowflake_connection", "snowflake_config_file", "mongo_uri", "mongo_auth_db", "oracle_tns_alias",
    "oracle_tns_file", "mcp_enabled", "mcp_allow_writes", "init_sql", "ssh", "read_only", "show_all_databases",
    "show_system_schemas", "show_template_databases", "explorer_databases", "explorer_schemas",
    "default_row_limit", "max_fetch_rows", "color", "environment"};
const std::vector<std::string> ssh_keys = {"enabled",      "host",        "port",           "user",
                                           "auth",         "key_file",    "agent_socket",   "save_secret",
                                           "secret_command", "keepalive_secs"};

std::vector<std::string> keys_in_order(const nlohmann::ordered_json& obj) {
    std::vector<std::string> out;
    for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
    return out;
}

// Every stored field away from its default.
ConnectionConfig everything_set() {
    ConnectionConfig c;
    c.id = "0b7c2a4e-1111-4222-8333-444455556666";
    c.name = "Shop \"prod\" \xc3\xa9";
    c.driver = Driver::MongoDb;
    c.path = "/data/shop.db";
    c.create_if_missing = true;
    c.busy_timeout_ms = 18446744073709551615ull;
    c.host = "db1,db2";
    c.port = 65535;
    c.database = "shop";
    c.user = "app";
    c.save_password = false;
    c.ssl_mode = SslMode::VerifyFull;
    c.ssl_root_cert = "/ca.pem";
    c.ssl_client_cert = "/c.pem";
    c.ssl_client_key = "/k.pem";
    c.direct_tls = true;
    c.application_name = "reports";
    c.connect_timeout_secs = 0;
    c.keepalives = false;
    c.keepalives_idle_secs = 7;
    c.target_session = config::TargetSession::ReadWrite;
    c.channel_binding = config::ChannelBinding::Require;
    c.options = "-c search_path=x";
    c.snowflake_auth = config::SnowflakeAuth::ConnectionsToml;
    c.private_key_path = "/k.p8";
    c.warehouse = "wh";
    c.role = "r";
    c.odbc_connection_string = "DSN=x";
    c.auth = config::AuthSource::Kerberos;
    c.pgpass_file = "/p";
    c.mysql_option_file = "/o";
    c.mysql_login_path = "lp";
    c.password_command = "pass show x";
    c.snowflake_connection = "sc";
    c.snowflake_config_file = "/sf";
    c.mongo_uri = "mongodb://h/db";
    c.mongo_auth_db = "admin";
    c.oracle_tns_alias = "ORCL";
    c.oracle_tns_file = "/tns";
    c.mcp_enabled = true;
    c.mcp_allow_writes = true;
    c.init_sql = "SET x = 1;\nSET y = 2;";
    c.ssh.enabled = true;
    c.ssh.host = "jump";
    c.ssh.port = 2222;
    c.ssh.user = "me";
    c.ssh.auth = config::SshAuth::KeyFile;
    c.ssh.key_file = "~/.ssh/id";
    c.ssh.agent_socket = "/sock";
    c.ssh.save_secret = false;
    c.ssh.secret_command = "echo s";
    c.ssh.keepalive_secs = 0;
    c.read_only = true;
    c.show_all_databases = false;
    c.show_system_schemas = true;
    c.show_template_databases = true;
    c.explorer_databases = {"a", "b"};
    c.explorer_schemas = {"public"};
    c.default_row_limit = 1;
    c.max_fetch_rows = 2;
    c.color = {0, 255, 9};
    c.environment = config::Environment::Production;
    return c;
}

TEST(Record, RoundTripOfEveryKey) {
    ConnectionConfig c = everything_set();
    auto text = config::to_json(c);
    auto j = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(keys_in_order(j), record_keys);
    EXPECT_EQ(keys_in_order(j["ssh"]), ssh_keys);
    auto back = config::from_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c);
    // Also through the file form.
    auto list = config::parse_connections(config::connections_json({c, c}));
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1], c);
}

TEST(Record, InMemoryFieldsAreNeverWritten) {
    ConnectionConfig c = everything_set();
    c.password = "hunter2";
    c.ssh.secret = "s3cret";
    c.tunnel_port = 50123;
    auto text = config::connections_json({c});
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("50123"), std::string::npos);
    auto back = config::parse_connections(text);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].password, "");
    EXPECT_EQ((*back)[0].ssh.secret, "");
    EXPECT_EQ((*back)[0].tunnel_port, std::nullopt);
}

TEST(Record, EmptyObjectReadsAsANewConnection) {
    scratch::Env user("USER", "alice");
    auto a = config::from_json("{}");
    auto b = config::from_json("{}");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(std::regex_match(a->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << a->id;
    EXPECT_EQ(a->driver, Driver::Postgres);
    EXPECT_EQ(a->host, "localhost");
    EXPECT_EQ(a->port, 5432);
    EXPECT_EQ(a->database, "postgres");
    EXPECT_EQ(a->user, "alice");
    EXPECT_EQ(a->ssh.user, "alice");
    EXPECT_EQ(a->color, (std::array<std::uint8_t, 3>{74, 144, 217}));
    auto j = nlohmann::ordered_json::parse(config::to_json(*a));
    EXPECT_EQ(j.size(), 53u);
    EXPECT_EQ(j["ssh"].size(), 10u);
    EXPECT_EQ(j["id"], a->id);  // the id becomes permanent once written
}

TEST(Record, DefaultsOfANewConnection) {
    scratch::Env user("USER", "bob");
    auto c = ConnectionConfig::make_default();
    EXPECT_EQ(c.busy_timeout_ms, 5000u);
    EXPECT_TRUE(c.save_password);
    EXPECT_EQ(c.ssl_mode, SslMode::Prefer);
    EXPECT_EQ(c.application_name, "Quilvane");
    EXPECT_EQ(c.connect_timeout_secs, 10u);
    EXPECT_TRUE(c.keepalives);
    EXPECT_EQ(c.keepalives_idle_secs, 120u);
    EXPECT_EQ(c.channel_binding, config::ChannelBinding::Prefer);
    EXPECT_TRUE(c.show_all_databases);
    EXPECT_EQ(c.default_row_limit, 500u);
    EXPECT_EQ(c.max_fetch_rows, 10000u);
    EXPECT_EQ(c.ssh.port, 22);
    EXPECT_EQ(c.ssh.auth, config::SshAuth::Agent);
    EXPECT_TRUE(c.ssh.save_secret);
    EXPECT_EQ(c.ssh.keepalive_secs, 30u);
    EXPECT_EQ(c.ssh.user, "bob");
    EXPECT_NE(c.id, ConnectionConfig::make_default().id);
}

TEST(Record, StrictReading) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        // enumerations: exact names only
        {R"({"driver": "Postgres"})", true},
        {R"({"driver": "postgres"})", false},
        {R"({"driver": "Mysql"})", false},
        {R"({"driver": "MYSQL"})", false},
        {R"({"driver": 0})", false},
        {R"({"driver": null})", false},
        {R"({"driver": {"Oracle": null}})", true},
        {R"({"driver": {"Oracle": 1}})", false},
        {R"({"driver": {"Oracle": null, "MySql": null}})", false},
        {R"({"ssl_mode": "verify-full"})", false},
        {R"({"environment": "production"})", false},
        {R"({"ssh": {"auth": "agent"}})", false},
        {R"({"ssh": {"auth": "KeyFile"}})", true},
        // port numbers and counts
        {R"({"port": 65535})", true},
        {R"({"port": 70000})", false},
        {R"({"port": 65536})", false},
        {R"({"port": -1})", false},
        {R"({"port": 5432.0})", false},
        {R"({"port": "5432"})", false},
        {R"({"ssh": {"port": 65536}})", false},
        {R"({"busy_timeout_ms": 18446744073709551615})", true},
        {R"({"busy_timeout_ms": 18446744073709551616})", false},
        {R"({"busy_timeout_ms": -5})", false},
        {R"({"max_fetch_rows": 1.5})", false},
        {R"({"max_fetch_rows": true})", false},
        // texts, flags, lists, colours
        {R"({"name": null})", false},
        {R"({"name": 5})", false},
        {R"({"read_only": 1})", false},
        {R"({"read_only": "true"})", false},
        {R"({"explorer_schemas": ["a", 1]})", false},
        {R"({"explorer_schemas": "a"})", false},
        {R"({"color": [1, 2]})", false},
        {R"({"color": [1, 2, 3, 4]})", false},
        {R"({"color": [1, 2, 256]})", false},
        {R"({"color": [1, 2, -1]})", false},
        {R"({"color": [0, 0, 255]})", true},
        {R"({"ssh": "none"})", false},
        // duplicate keys
        {R"({"port": 1, "port": 2})", false},
        {R"({"auth": "PgPass", "pg_auth": "PgPass"})", false},
        {R"({"ssh": {"host": "a", "host": "b"}})", false},
        {R"({"unknown": 1, "unknown": 2})", true},
        {R"({"unknown": {"x": 1, "x": 2}})", true},
        // unknown keys, whatever their value
        {R"({"password": "secret", "extra": [1, {"a": null}], "Port": "x"})", true},
        {R"({"ssh": {"secret": 5, "other": null}})", true},
        // the array form
        {R"(["id-1", "n", "Sqlite"])", true},
        {R"(["id-1", 5])", false},
        {"not json", false},
        {"\"a record\"", false},
        {"[]", true},
    };
    for (const auto& c : cases) {
        auto r = config::from_json(c.json);
        EXPECT_EQ(r.has_value(), c.ok) << c.json << (r ? "" : " -> " + r.error());
        if (!r) {
            EXPECT_FALSE(r.error().empty());
        }
    }
}

TEST(Record, ArrayFormTakesPositionalValues) {
    auto r = config::from_json(R"(["id-1", "n", "Sqlite", "/x.db"])");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->id, "id-1");
    EXPECT_EQ(r->driver, Driver::Sqlite);
    EXPECT_EQ(r->path, "/x.db");
    EXPECT_EQ(r->port, 5432);
    nlohmann::json full = nlohmann::json::parse(config::to_json(everything_set()));
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& k : record_keys) arr.push_back(full[k]);
    auto all = config::from_json(arr.dump());
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(*all, everything_set());
    arr.push_back(1);
    EXPECT_FALSE(config::from_json(arr.dump()));
}

TEST(Record, ReadingDetails) {
    auto a = config::from_json(R"({"pg_auth": "PgPass"})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->auth, config::AuthSource::PgPass);

    auto b = config::from_json(R"({"password": "from-file", "ssh": {"secret": "x"}})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->password, "");
    EXPECT_EQ(b->ssh.secret, "");
    EXPECT_EQ(config::to_json(*b).find("from-file"), std::string::npos);

    scratch::Env user("USER", "carol");
    auto s = config::from_json(R"({"ssh": {"enabled": true}})");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->ssh.enabled);
    EXPECT_EQ(s->ssh.port, 22);
    EXPECT_EQ(s->ssh.auth, config::SshAuth::Agent);
    EXPECT_TRUE(s->ssh.save_secret);
    EXPECT_EQ(s->ssh.keepalive_secs, 30u);
    EXPECT_EQ(s->ssh.user, "carol");

    auto e = config::from_json(R"({"port": 70000})");
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().find("port"), std::string::npos) << e.error();

    // Messages say where: the key's path, then line and column.
    auto l = config::parse_connections("[\n  {},\n  {\"ssh\": {\"port\": \"22\"}}\n]");
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error(), "invalid type: string, expected a port number from 0 to 65535 at [1].ssh.port, "
                         "line 3 column 23");
}

TEST(Record, OneBadEntryFailsTheList) {
    auto r = config::parse_connections(R"([{"name": "a"}, {"driver": "Bogus"}])");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("unknown variant, expected one of `Postgres`, ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(" at [1].driver, line 1 column 34")) << r.error();
    EXPECT_FALSE(config::parse_connections(R"({"name": "a"})"));
}

TEST(Record, EnumerationNames) {
    EXPECT_EQ(config::to_string(Driver::MariaDb), "MariaDb");
    EXPECT_EQ(config::to_string(SslMode::VerifyCa), "VerifyCa");
    EXPECT_EQ(config::to_string(config::SnowflakeAuth::OAuth), "OAuth");
    EXPECT_EQ(config::parse<Driver>("MongoDb"), Driver::MongoDb);
    EXPECT_EQ(config::parse<Driver>("mongodb"), std::nullopt);
    EXPECT_EQ(config::parse<config::Environment>("Staging"), config::Environment::Staging);
}

TEST(Record, FileLayout) {
    ConnectionConfig c = ConnectionConfig::make_default();
    auto text = config::connections_json({c});
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"" + c.id + "\",\n    \"name\": \"\",\n")) << text;
    EXPECT_NE(text.find("\n    \"explorer_databases\": [],\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"ssh\": {\n      \"enabled\": false,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"color\": [\n      74,\n      144,\n      217\n    ],\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n  }\n]"));
    EXPECT_EQ(config::connections_json({}), "[]");
}

TEST(Derived, DisplayName) {
    struct Case {
        Driver driver;
        const char* name;
        const char* user;
        const char* host;
        const char* path;
        const char* odbc;
        const char* mongo;
        const char* want;
    } cases[] = {
        {Driver::Postgres, "My db", "app", "h", "", "", "", "My db"},
        {Driver::Postgres, "  padded  ", "app", "h", "", "", "", "  padded  "},
        {Driver::Postgres, "   ", "app", "localhost", "", "", "", "app@localhost:5432"},
        {Driver::MySql, "", " u ", " h ", "", "", "", " u @ h :5432"},
        {Driver::Sqlite, "", "", "", "/data/shop.db", "", "", "shop.db"},
        {Driver::Sqlite, "", "", "", "", "", "", "SQLite database"},
        {Driver::Sqlite, "", "", "", "/data/..", "", "", "SQLite database"},
        {Driver::DuckDb, "", "", "", "", "", "", "DuckDB database"},
        {Driver::DuckDb, "", "", "", "/x/sales.duckdb", "", "", "sales.duckdb"},
        {Driver::Snowflake, "", "JS", "acct", "", "", "", "JS@acct"},
        {Driver::Odbc, "", "", "", "", "DSN=Sales;UID=app", "", "Sales"},
        {Driver::Odbc, "", "", "", "", "Driver={/opt/lib/libodbc-x.dylib};Database=d", "", "libodbc-x.dylib"},
        {Driver::Odbc, "", "", "", "", "UID=app", "", "ODBC"},
        {Driver::Odbc, "", "", "", "", "UID=app; dsn = Sales ", "", "Sales"},
        {Driver::Odbc, "", "", "", "", "", "", "ODBC"},
        {Driver::MongoDb, "", "app", "", "", "", "mongodb://app@db1:27017,db2:27017/shop?tls=true",
         "app@db1:27017,db2:27017"},
        {Driver::MongoDb, "", " ", "", "", "", "mongodb://app@db1:27017,db2:27017/shop?tls=true",
         "db1:27017,db2:27017"},
        {Driver::MongoDb, "", "u", "h", "", "", "  ", "u@h:5432"},
        {Driver::MongoDb, "", "u", "", "", "", "no-scheme", "u@"},
    };
    for (const auto& c : cases) {
        ConnectionConfig r = ConnectionConfig::make_default();
        r.driver = c.driver;
        r.name = c.name;
        r.user = c.user;
        r.host = c.host;
        r.path = c.path;
        r.odbc_connection_string = c.odbc;
        r.mongo_uri = c.mongo;
        EXPECT_EQ(r.display_name(), c.want) << c.want;
    }
}

TEST(Derived, DefaultDatabase) {
    struct Case {
        Driver driver;
        const char* path;
        const char* database;
        const char* mongo;
        const char* want;
    } cases[] = {
        {Driver::Sqlite, "/x.db", "d", "", "main"},
        {Driver::DuckDb, "", "d", "", "memory"},
        {Driver::DuckDb, "  :memory:  ", "d", "", "memory"},
        {Driver::DuckDb, "/x/sales.duckdb", "d", "", "sales"},
        {Driver::DuckDb, "/", "d", "", "main"},
        {Driver::Postgres, "", " shop ", "", " shop "},
        {Driver::MongoDb, "", " app ", "mongodb://h/other", "app"},
        {Driver::MongoDb, "", "", "mongodb://h/other?x=1", "other"},
        {Driver::MongoDb, "", "", "mongodb://h/?x=1", "test"},
        {Driver::MongoDb, "", "", "", "test"},
    };
    for (const auto& c : cases) {
        ConnectionConfig r = ConnectionConfig::make_default();
        r.driver = c.driver;
        r.path = c.path;
        r.database = c.database;
        r.mongo_uri = c.mongo;
        EXPECT_EQ(r.default_database(), c.want) << c.path << c.database << c.mongo;
    }
}

TEST(Derived, Endpoint) {
    ConnectionConfig r = ConnectionConfig::make_default();
    r.host = "   ";
    r.port = 6543;
    EXPECT_EQ(r.endpoint(), (std::pair<std::string, std::uint16_t>{"localhost", 6543}));
    r.host = "  db1 ";
    EXPECT_EQ(r.endpoint().first, "db1");
    r.tunnel_port = 50123;
    EXPECT_EQ(r.endpoint(), (std::pair<std::string, std::uint16_t>{"127.0.0.1", 50123}));
}

TEST(Derived, WhoamiUser) {
    {
        scratch::Env u("USER", std::nullopt), n("USERNAME", std::nullopt);
        EXPECT_EQ(config::whoami_user(), "postgres");
        EXPECT_EQ(ConnectionConfig::make_default().user, "postgres");
    }
    {
        scratch::Env u("USER", std::nullopt), n("USERNAME", "win");
        EXPECT_EQ(config::whoami_user(), "win");
    }
    {
        scratch::Env u("USER", ""), n("USERNAME", "win");
        EXPECT_EQ(config::whoami_user(), "");
    }
    {
        scratch::Env u("USER", "bad\xff"), n("USERNAME", "win");
        EXPECT_EQ(config::whoami_user(), "win");
    }
}

TEST(Derived, SshTextCoversTheSecret) {
    auto s = config::SshTunnel::make_default();
    auto t = s;
    EXPECT_EQ(config::ssh_text(s), config::ssh_text(t));
    t.secret = "x";
    EXPECT_NE(config::ssh_text(s), config::ssh_text(t));
    t = s;
    t.keepalive_secs = 31;
    EXPECT_NE(config::ssh_text(s), config::ssh_text(t));
    // Texts can't run into each other across fields.
    auto a = s, b = s;
    a.host = "x\", user: \"y";
    b.host = "x";
    b.user = "y";
    EXPECT_NE(config::ssh_text(a), config::ssh_text(b));
}

// ---- the connections file -----------------------------------------------------

class ConnectionsFile : public ::testing::Test {
 protected:
    void SetUp() override { persist::take_problems(); }
    scratch::Dir dir;
    scratch::Env xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    scratch::Env cfg{"QUILVANE_CONFIG", std::nullopt};
    fs::path file = dir / "xdg" / "Quilvane" / "connections.json";
    std::string local_path = (dir / "xdg" / "Quilvane" / "local.duckdb").string();
};

TEST_F(ConnectionsFile, AppFolderFollowsXdgThenHome) {
    EXPECT_EQ(config::app_file("settings.json"), dir / "xdg" / "Quilvane" / "settings.json");
    EXPECT_EQ(config::connections_path(), file);
    {
        scratch::Env x("XDG_CONFIG_HOME", "relative/dir"), h("HOME", (dir / "home").string());
        EXPECT_EQ(config::app_file("themes"), dir / "home" / ".config" / "Quilvane" / "themes");
    }
    {
        scratch::Env x("XDG_CONFIG_HOME", std::nullopt), h("HOME", (dir / "home").string());
        EXPECT_EQ(config::app_file("local.duckdb"), dir / "home" / ".config" / "Quilvane" / "local.duckdb");
    }
}

TEST_F(ConnectionsFile, FirstStartListsOnlyLocalAndWritesNothing) {
    auto list = config::load_connections();
    ASSERT_EQ(list.size(), 1u);
    const auto& l = list[0];
    EXPECT_EQ(l.id, "local");
    EXPECT_EQ(l.name, "Local");
    EXPECT_EQ(l.driver, Driver::DuckDb);
    EXPECT_EQ(l.path, local_path);
    EXPECT_TRUE(l.create_if_missing);
    EXPECT_EQ(l.color, (std::array<std::uint8_t, 3>{224, 161, 43}));
    EXPECT_EQ(l.host, "localhost");
    EXPECT_FALSE(l.mcp_enabled);
    EXPECT_FALSE(fs::exists(dir / "xdg"));
    EXPECT_TRUE(persist::take_problems().empty());
}

TEST_F(ConnectionsFile, SaveThenLoad) {
    auto a = ConnectionConfig::make_default();
    a.name = "a";
    a.password = "pw";
    auto list = config::load_connections();
    list.push_back(a);
    ASSERT_TRUE(config::save_connections(list));
    EXPECT_EQ(read(file), config::connections_json(list));
    EXPECT_EQ(read(file)->find("\"pw\""), std::string::npos);
    auto back = config::load_connections();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].id, a.id);
    EXPECT_EQ(back[1].password, "");
    // The next save keeps the previous file as the backup.
    ASSERT_TRUE(config::save_connections({back[1]}));
    EXPECT_EQ(read(file.string() + ".bak"), config::connections_json(list));
}

TEST_F(ConnectionsFile, MissingLocalEntryIsAddedInFront) {
    auto a = ConnectionConfig::make_default();
    fs::create_directories(file.parent_path());
    write(file, config::connections_json({a}));
    auto list = config::load_connections();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "local");
    EXPECT_EQ(list[1].id, a.id);
    EXPECT_EQ(read(file), config::connections_json({a}));  // nothing written on load
}

TEST_F(ConnectionsFile, LocalEntryIsCorrectedInPlace) {
    auto a = ConnectionConfig::make_default();
    auto l = ConnectionConfig::local();
    l.driver = Driver::Postgres;
    l.path = "/elsewhere.duckdb";
    l.create_if_missing = false;
    l.name = "Mine";
    l.color = {1, 2, 3};
    l.environment = config::Environment::Staging;
    auto second_local = l;
    fs::create_directories(file.parent_path());
    write(file, config::connections_json({a, l, second_local}));
    auto list = config::load_connections();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].driver, Driver::DuckDb);
    EXPECT_EQ(list[1].path, local_path);
    EXPECT_TRUE(list[1].create_if_missing);
    EXPECT_EQ(list[1].name, "Mine");
    EXPECT_EQ(list[1].color, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(list[1].environment, config::Environment::Staging);
    EXPECT_EQ(list[2].driver, Driver::Postgres);  // only the first one is fixed
}

TEST_F(ConnectionsFile, LocalIdMatchesExactly) {
    auto a = ConnectionConfig::make_default();
    a.id = "Local";
    fs::create_directories(file.parent_path());
    write(file, config::connections_json({a}));
    auto list = config::load_connections();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "local");
}

TEST_F(ConnectionsFile, OneUnknownDriverDamagesTheFileAndTheBackupIsUsed) {
    auto a = ConnectionConfig::make_default();
    a.name = "kept";
    fs::create_directories(file.parent_path());
    write(file.string() + ".bak", config::connections_json({a}));
    const std::string bad = R"([{"name": "fine"}, {"driver": "Cockroach"}])";
    write(file, bad);
    auto list = config::load_connections();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "kept");
    auto damaged = scratch::files_starting(file.parent_path(), "connections.json.damaged-");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(read(damaged[0]), bad);
    auto problems = persist::take_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("Connections file " + file.string() + " is damaged (")) << problems[0];
    EXPECT_NE(problems[0].find("at [1].driver, line 1 column 41"), std::string::npos) << problems[0];
}

// A damaged file's message places the fault by line and column and never
// repeats what the file holds: connection strings carry passwords.
TEST_F(ConnectionsFile, DamagedFileMessageHoldsNoPartOfTheFile) {
    const std::string uri = "mongodb://admin:secret@db.example:27017/app";
    const std::string cases[] = {
        "[{\"name\": \"x\", \"mongo_uri\": \"" + uri,                         // unterminated string
        "[{\"mongo_uri\": \"" + uri + "\n\"}]",                               // raw line break in a string
        "[{\"mongo_uri\": " + uri + "}]",                                      // not quoted
        "[{\"port\": \"" + uri + "\"}]",                                       // wrong type
        "[{\"driver\": \"" + uri + "\"}]",                                     // not a driver's name
        "[{\"name\": \"my-name\xe9\", \"mongo_uri\": \"" + uri + "\"}, {\"port\": -1}]",  // not UTF-8
    };
    fs::create_directories(file.parent_path());
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad);
        write(file, bad);
        testing::internal::CaptureStderr();
        config::load_connections();
        std::string err = testing::internal::GetCapturedStderr();
        auto problems = persist::take_problems();
        ASSERT_EQ(problems.size(), 1u);
        for (const std::string& text : {problems[0], err}) {
            for (const char* part : {"admin", "secret", "mongodb", "db.example", "27017", "my-name"})
                EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
            EXPECT_TRUE(strutil::valid_utf8(text)) << text;
            EXPECT_TRUE(std::regex_search(text, std::regex("line \\d+,? column \\d+"))) << text;
        }
        for (const auto& f : scratch::files_starting(file.parent_path(), "connections.json.damaged-")) fs::remove(f);
    }
}

TEST_F(ConnectionsFile, FolderAndFilesAreOwnerOnly) {
    auto old_mask = ::umask(022);
    auto a = ConnectionConfig::make_default();
    a.mongo_uri = "mongodb://admin:secret@db/app";
    ASSERT_TRUE(config::save_connections({a}));
    ASSERT_TRUE(config::save_connections({a, a}));
    ::umask(old_mask);
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(file.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(file.string() + ".bak"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConnectionsFile, DamagedFileWithoutBackupStartsWithLocalOnly) {
    fs::create_directories(file.parent_path());
    write(file, "[{\"port\": \"5432\"}]");
    auto list = config::load_connections();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "local");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(persist::take_problems().size(), 1u);
}

TEST_F(ConnectionsFile, QuilvaneConfigReplacesThePath) {
    auto other = dir / "elsewhere" / "mine.json";
    scratch::Env env("QUILVANE_CONFIG", other.string());
    EXPECT_EQ(config::connections_path(), other);
    auto a = ConnectionConfig::make_default();
    ASSERT_TRUE(config::save_connections({a}));
    ASSERT_TRUE(config::save_connections({a, a}));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(read(other.string() + ".bak"), config::connections_json({a}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(config::load_connections().size(), 3u);
}

TEST_F(ConnectionsFile, QuilvaneConfigThatIsNotUtf8CountsAsUnset) {
    scratch::Env env("QUILVANE_CONFIG", "/tmp/bad\xff.json");
    EXPECT_EQ(config::connections_path(), file);
}

TEST_F(ConnectionsFile, FailedSaveChangesNothing) {
    // A folder where the file's folder should be.
    scratch::Env env("QUILVANE_CONFIG", (dir / "plainfile" / "c.json").string());
    write(dir / "plainfile", "x");
    auto r = config::save_connections({ConnectionConfig::make_default()});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with((dir / "plainfile").string() + ": ")) << r.error();
    EXPECT_EQ(read(dir / "plainfile"), "x");
}

// A saver killed at any moment leaves the old or the new content, never a
// mix or nothing.
TEST_F(ConnectionsFile, KilledSaverNeverLeavesAnUnreadableFile) {
    auto path = dir / "crash" / "connections.json";
    scratch::Env env("QUILVANE_CONFIG", path.string());
    std::vector<ConnectionConfig> small{ConnectionConfig::local()};
    std::vector<ConnectionConfig> big;
    for (int i = 0; i < 200; ++i) {
        auto c = everything_set();
        c.name = "entry " + std::to_string(i);
        big.push_back(c);
    }
    const std::string small_bytes = config::connections_json(small);
    const std::string big_bytes = config::connections_json(big);
    ASSERT_TRUE(config::save_connections(small));

    for (int round = 0; round < 25; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) (void)config::save_connections(i % 2 ? small : big);
        }
        ::usleep(static_cast<useconds_t>(3000 + round * 1500));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        auto bytes = read(path);
        ASSERT_TRUE(bytes) << "round " << round;
        EXPECT_TRUE(*bytes == small_bytes || *bytes == big_bytes) << "round " << round;
        auto parsed = config::parse_connections(*bytes);
        EXPECT_TRUE(parsed) << "round " << round;
        if (auto b = read(path.string() + ".bak")) {
            EXPECT_TRUE(*b == small_bytes || *b == big_bytes);
        }
        // Left-over temporary files are harmless: they never carry the target's name.
        persist::take_problems();
        auto list = config::load_connections();
        EXPECT_TRUE(persist::take_problems().empty());
        EXPECT_TRUE(list.size() == 1 || list.size() == 201);
    }
}

// ---- pasted connection strings -------------------------------------------------

TEST(ConnectionString, FillsWhatTheTextGives) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
        const char* user;
        const char* database;
        SslMode ssl;
        const char* app;
        std::uint64_t timeout;
    } cases[] = {
        {"postgresql://app@db1:5432,db2:5433/shop?sslmode=require&application_name=reports", "db1,db2", 5432, "app",
         "shop", SslMode::Require, "reports", 10},
        {"  host=localhost port=5433 dbname=shop connect_timeout=15  ", "localhost", 5433, "orig", "shop",
         SslMode::Prefer, "Quilvane", 15},
        {"host=h sslmode=verify-full", "h", 5432, "orig", "postgres", SslMode::VerifyFull, "Quilvane", 10},
        {"postgres://h?sslmode=verify-ca", "h", 5432, "orig", "postgres", SslMode::VerifyCa, "Quilvane", 10},
        {"host=h sslmode=disable connect_timeout=0", "h", 5432, "orig", "postgres", SslMode::Disable, "Quilvane", 10},
        {"host='a, b' port=7000,7001", "a,b", 7000, "orig", "postgres", SslMode::Prefer, "Quilvane", 10},
        {"dbname=only", "orig-host", 5432, "orig", "only", SslMode::Prefer, "Quilvane", 10},
        // The mode comes from the sslmode parameter alone, not from other values.
        {"host=h password='x sslmode=verify-full' options='-c a=sslmode=verify-ca'", "h", 5432, "orig", "postgres",
         SslMode::Prefer, "Quilvane", 10},
        {"postgresql://u:sslmode%3Dverify-full@h/d?sslmode=require", "h", 5432, "u", "d", SslMode::Require,
         "Quilvane", 10},
    };
    for (const auto& c : cases) {
        ConnectionConfig r = ConnectionConfig::make_default();
        r.host = "orig-host";
        r.user = "orig";
        r.ssl_mode = SslMode::Require;
        r.driver = Driver::MySql;
        r.auth = config::AuthSource::Command;
        r.channel_binding = config::ChannelBinding::Disable;
        auto res = r.apply_connection_string(c.text);
        ASSERT_TRUE(res) << c.text << ": " << res.error();
        EXPECT_EQ(r.host, c.host) << c.text;
        EXPECT_EQ(r.port, c.port) << c.text;
        EXPECT_EQ(r.user, c.user) << c.text;
        EXPECT_EQ(r.database, c.database) << c.text;
        EXPECT_EQ(r.ssl_mode, c.ssl) << c.text;
        EXPECT_EQ(r.application_name, c.app) << c.text;
        EXPECT_EQ(r.connect_timeout_secs, c.timeout) << c.text;
        // What the connection string doesn't name keeps its value.
        EXPECT_EQ(r.driver, Driver::MySql);
        EXPECT_EQ(r.auth, config::AuthSource::Command);
        EXPECT_EQ(r.channel_binding, config::ChannelBinding::Disable);
    }
}

TEST(ConnectionString, PasswordAndOptionsGoWhereTheyBelong) {
    ConnectionConfig r = ConnectionConfig::make_default();
    ASSERT_TRUE(r.apply_connection_string("host=h password=s3cret options='-c search_path=x' keepalives=0"));
    EXPECT_EQ(r.password, "s3cret");
    EXPECT_EQ(r.options, "-c search_path=x");
    EXPECT_FALSE(r.keepalives);
    EXPECT_EQ(config::connections_json({r}).find("s3cret"), std::string::npos);
}

// Every security setting the record has a field for is kept exactly; one it
// has no field for refuses the whole text rather than being dropped.
TEST(ConnectionString, SecuritySettingsAreKeptOrRefused) {
    ConnectionConfig r = ConnectionConfig::make_default();
    ASSERT_TRUE(r.apply_connection_string(
        "postgresql://app@db/shop?sslmode=verify-full&sslrootcert=/ca.pem&sslcert=/c.pem&sslkey=/k.pem"
        "&channel_binding=require&target_session_attrs=read-write&keepalives_idle=30&passfile=/pg/pass"));
    EXPECT_EQ(r.ssl_mode, SslMode::VerifyFull);
    EXPECT_EQ(r.ssl_root_cert, "/ca.pem");
    EXPECT_EQ(r.ssl_client_cert, "/c.pem");
    EXPECT_EQ(r.ssl_client_key, "/k.pem");
    EXPECT_EQ(r.channel_binding, config::ChannelBinding::Require);
    EXPECT_EQ(r.target_session, config::TargetSession::ReadWrite);
    EXPECT_EQ(r.keepalives_idle_secs, 30u);
    EXPECT_EQ(r.pgpass_file, "/pg/pass");

    ConnectionConfig d = ConnectionConfig::make_default();
    d.channel_binding = config::ChannelBinding::Require;
    d.target_session = config::TargetSession::ReadWrite;
    ASSERT_TRUE(d.apply_connection_string("host=h channel_binding=disable target_session_attrs=any"));
    EXPECT_EQ(d.channel_binding, config::ChannelBinding::Disable);
    EXPECT_EQ(d.target_session, config::TargetSession::Any);

    struct Refused {
        const char* text;
        const char* names;
    };
    const Refused refused[] = {
        {"host=h sslmode=verify-full sslcrl=/crl.pem", "sslcrl"},
        {"host=h sslpassword=keypass sslkey=/k.pem", "sslpassword"},
        {"host=h gssencmode=require", "gssencmode"},
        {"host=h ssl_min_protocol_version=TLSv1.3", "ssl_min_protocol_version"},
        {"host=h requirepeer=postgres", "requirepeer"},
        {"host=h target_session_attrs=read-only", "target_session_attrs=read-only"},
        {"host=h target_session_attrs=standby", "target_session_attrs=standby"},
    };
    for (const auto& c : refused) {
        ConnectionConfig x = ConnectionConfig::make_default();
        ConnectionConfig before = x;
        auto res = x.apply_connection_string(c.text);
        ASSERT_FALSE(res) << c.text;
        EXPECT_EQ(res.error(), std::string("the connection string sets ") + c.names +
                                   ", which a saved connection can't keep; nothing was changed");
        EXPECT_EQ(res.error().find("keypass"), std::string::npos);
        EXPECT_EQ(x, before) << c.text;
    }
}

TEST(ConnectionString, RefusedTextChangesNothing) {
    const char* bad[] = {
        "host=h bogus_option=1",
        "postgresql://h/d?nonsense=1",
        "host=h sslmode=sometimes",
        "host=h port=70000",
        "host=h port=abc",
        "host=h connect_timeout=soon",
        "host='unterminated",
        "postgresql://[::1/d",
        "host=h channel_binding=sometimes",
        "host=h target_session_attrs=whatever",
        "host=h keepalives=yes",
    };
    for (const char* text : bad) {
        ConnectionConfig r = ConnectionConfig::make_default();
        r.ssl_mode = SslMode::Require;
        ConnectionConfig before = r;
        auto res = r.apply_connection_string(text);
        ASSERT_FALSE(res) << text;
        EXPECT_FALSE(res.error().empty());
        EXPECT_NE(res.error().back(), '\n');
        EXPECT_EQ(r, before) << text;
    }
    ConnectionConfig r = ConnectionConfig::make_default();
    auto res = r.apply_connection_string("host=h bogus_option=1");
    EXPECT_EQ(res.error(), "invalid connection option \"bogus_option\"");
}

}  // namespace
