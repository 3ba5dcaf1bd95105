/*
 * Writes connection files into a throwaway home folder and checks how they become a sign-in.
 * connections picks the folder or file and gives a list of named tables with a default name, entry
 * picks one of them for a config, and apply copies such a table into the config and returns the
 * sign-in kind. Each test makes its own TempHome, whose env supplies the variables and the "~"
 * that paths resolve against, so no state passes between tests. Many errors are compared as whole
 * strings, so their wording is part of what is pinned.
 */
#include "db/sftoml.h"

#include <gtest/gtest.h>

#include "config.h"
#include "db/credentials_testing.h"

namespace {

using namespace db::sftoml;
using testing_cred::TempHome;

// The folders stand in the order they are tried, which FolderChoice checks. The text is compared
// whole, so a change to either must be made in both places.
const char* no_files =
    "no connections.toml found (in $SNOWFLAKE_HOME, ~/.snowflake or ~/.config/snowflake)";

// The apply tests pass neither argument, since they hand over a parsed table and no file is looked
// up.
config::ConnectionConfig sf(std::string name = "", std::string file = "") {
    config::ConnectionConfig c;
    c.driver = config::Driver::Snowflake;
    c.snowflake_auth = config::SnowflakeAuth::ConnectionsToml;
    c.snowflake_connection = std::move(name);
    c.snowflake_config_file = std::move(file);
    return c;
}

// Keeps the list's order, so comparing the result pins the order of the entries as well as which
// ones are there.
std::vector<std::string> names(const Connections& c) {
    std::vector<std::string> out;
    for (const auto& [n, t] : c.list) out.push_back(n);
    return out;
}

TEST(SftomlConnections, ConfigTomlAloneWithDefaultName) {
    TempHome t;
    t.write(".snowflake/config.toml",
            "default_connection_name = \"dev\"\n[connections.dev]\naccount = \"acct\"\ntoken = \"tok\"\n");
    // A name of blanks counts as none: entry falls back to default_connection_name and finds "dev"
    // instead of failing on " ".
    auto e = entry(sf(" "), t.env());
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->first, "dev");
    EXPECT_EQ(e->second["account"].value<std::string>(), "acct");
}

TEST(SftomlConnections, DefaultNameSources) {
    TempHome t;
    t.write(".snowflake/config.toml", "default_connection_name = \"fromfile\"\n");
    // Taken once, yet it sees the variables set later through t.vars: the answers below change
    // without a new env.
    auto env = t.env();
    EXPECT_EQ(connections("", env)->default_name, "fromfile");
    (*t.vars)["SNOWFLAKE_DEFAULT_CONNECTION_NAME"] = "fromenv";
    // The variable beats the file's default; set but empty, as in the next step, it counts as
    // unset.
    EXPECT_EQ(connections("", env)->default_name, "fromenv");
    (*t.vars)["SNOWFLAKE_DEFAULT_CONNECTION_NAME"] = "";
    EXPECT_EQ(connections("", env)->default_name, "fromfile");

    // With no default named anywhere the name is the literal "default", even though no such
    // connection exists. An empty [connections] is a success with an empty list, not an error.
    t.write(".snowflake/config.toml", "[connections]\n");
    auto c = connections("", env);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->default_name, "default");
    EXPECT_TRUE(c->list.empty());
}

// Where both files name a connection, the whole table from connections.toml replaces the other;
// keys are not merged, so the warehouse set only in config.toml is gone.
TEST(SftomlConnections, ConnectionsTomlWinsWholeAndTopLevelStringsIgnored) {
    TempHome t;
    t.write(".snowflake/config.toml",
            "[connections.shared]\naccount = \"cfg\"\nwarehouse = \"only-in-config\"\n"
            "[connections.cfgonly]\naccount = \"c\"\n");
    t.write(".snowflake/connections.toml",
            "default_connection_name = \"zzz\"\n[shared]\naccount = \"conn\"\n[b]\naccount = \"b\"\n");
    auto c = connections("", t.env());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->default_name, "default");  // a string in connections.toml is no default
    // config.toml gives cfgonly and shared. Then connections.toml, whose tables come in key order,
    // appends b, and its shared drops the old entry and goes to the end.
    EXPECT_EQ(names(*c), (std::vector<std::string>{"cfgonly", "b", "shared"}));
    // Relies on the order checked above: shared is last because it was merged last.
    const auto& shared = c->list.back().second;
    EXPECT_EQ(shared["account"].value<std::string>(), "conn");
    EXPECT_FALSE(shared["warehouse"]);
}

TEST(SftomlConnections, FolderChoice) {
    TempHome t;
    auto env = t.env();
    EXPECT_EQ(connections("", env).error(), no_files);

    t.write(".config/snowflake/connections.toml", "[linux]\naccount = \"l\"\n");
    EXPECT_EQ(names(*connections("", env)), std::vector<std::string>{"linux"});
    // The first folder with a file is the only one read: "linux" disappears from the list instead
    // of joining "home".
    t.write(".snowflake/connections.toml", "[home]\naccount = \"h\"\n");
    EXPECT_EQ(names(*connections("", env)), std::vector<std::string>{"home"});

    // SNOWFLAKE_HOME without either file is passed over; with one it wins.
    (*t.vars)["SNOWFLAKE_HOME"] = "~/sfhome";
    // The folder has to exist here, so that it is passed over for lacking both files and not for
    // being absent.
    std::filesystem::create_directories(t.home() / "sfhome");
    EXPECT_EQ(names(*connections("", env)), std::vector<std::string>{"home"});
    t.write("sfhome/config.toml", "[connections.env]\naccount = \"e\"\n");
    EXPECT_EQ(names(*connections("", env)), std::vector<std::string>{"env"});
}

TEST(SftomlConnections, ChosenFileAndFailures) {
    TempHome t;
    auto env = t.env();
    // The path is trimmed before use, and the message shows it with its "~", not expanded.
    EXPECT_EQ(connections(" ~/mine.toml ", env).error(), "~/mine.toml doesn't exist");

    // The top-level number is skipped without failing the file; only tables become connections.
    t.write("mine.toml", "[a]\naccount = \"x\"\nnot_a_table = 1\n");
    auto c = connections("~/mine.toml", env);
    ASSERT_TRUE(c);
    EXPECT_EQ(names(*c), std::vector<std::string>{"a"});

    // A chosen file named config.toml is read as one.
    t.write("x/config.toml", "[connections.inner]\naccount = \"i\"\n[outer]\naccount = \"o\"\n");
    // In a config.toml only tables under [connections] count, so outer is left out.
    EXPECT_EQ(names(*connections("~/x/config.toml", env)), std::vector<std::string>{"inner"});

    t.write("bad.toml", "[a]\ntoken = \"unterminated\n");
    auto bad = connections("~/bad.toml", env);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("~/bad.toml: ")) << bad.error();
    // The broken line may hold a token, so the parser's message must not quote the file's text.
    EXPECT_EQ(bad.error().find("unterminated"), std::string::npos) << bad.error();

    // A name that isn't found is an error, even when the file holds just one connection that could
    // stand in.
    auto miss = entry(sf("Dev", "~/mine.toml"), env);
    ASSERT_FALSE(miss);
    EXPECT_EQ(miss.error(), "no Snowflake connection named \"Dev\"");
}

// Files that hold a secret and let group or others read them are refused.
TEST(SftomlConnections, ReadableSecretsAreRefused) {
    struct Case {
        const char* what;
        const char* text;
        mode_t mode;
        bool refused;
    };
    // One read bit is enough to refuse: 0640 opens the file to the group alone, 0604 to others
    // alone. A blank secret counts as no secret.
    const Case cases[] = {
        {"token, 0644", "[a]\ntoken = \"t\"\n", 0644, true},
        {"password, 0640", "[a]\npassword = \"p\"\n", 0640, true},
        {"key passphrase, 0604", "[a]\nprivate_key_file_pwd = \"p\"\n", 0604, true},
        {"alternative passphrase key", "[a]\nprivate_key_passphrase = \"p\"\n", 0644, true},
        {"token, 0600", "[a]\ntoken = \"t\"\n", 0600, false},
        {"no secret, 0644", "[a]\naccount = \"x\"\nauthenticator = \"externalbrowser\"\n", 0644, false},
        {"blank token, 0644", "[a]\ntoken = \"  \"\n", 0644, false},
    };
    for (const auto& c : cases) {
        TempHome t;
        t.write(".snowflake/connections.toml", c.text, c.mode);
        auto r = connections("", t.env());
        if (c.refused) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(),
                      "~/.snowflake/connections.toml was ignored because other users can read it; run: chmod 600 "
                      "~/.snowflake/connections.toml")
                << c.what;
        } else {
            EXPECT_TRUE(r) << c.what << ": " << r.error();
        }
    }
}

// password_or_error has two readings: with a kind it is what cfg.password must hold after apply,
// without one it is the whole error text. An empty key_path means the key path isn't checked.
struct ApplyCase {
    const char* what;
    const char* table;
    std::optional<config::SnowflakeAuth> kind;  // none: fails
    std::string password_or_error;
    std::string key_path = "";
};

TEST(SftomlApply, SignInKinds) {
    using config::SnowflakeAuth;
    const std::string kPassword =
        "the connection signs in with a password, which Snowflake's SQL API doesn't accept; use a programmatic "
        "access token (token or token_file_path), a key pair (private_key_file) or OAuth";
    TempHome t;
    t.write("tok.txt", "  file-token \n");
    // An empty token file differs from a missing one: it gives an empty token and the password
    // beside it is not considered, while a missing file counts as no token at all.
    t.write("empty.txt", "");
    // A named authenticator decides the kind, in upper or lower case. A key file picks the key
    // pair only when no authenticator is given: with "snowflake" beside it, the same key is passed
    // over and the password error comes back.
    const ApplyCase cases[] = {
        {"token", "token = \" tok \"\npassword = \"pw\"", SnowflakeAuth::AccessToken, "tok"},
        // A password is never sent as a token: the SQL API has no password sign-in.
        {"password when no token", "password = \" pw \"", std::nullopt, kPassword},
        {"token file", "token_file_path = \"~/tok.txt\"", SnowflakeAuth::AccessToken, "file-token"},
        {"blank token falls to the file", "token = \" \"\ntoken_file_path = \"~/tok.txt\"", SnowflakeAuth::AccessToken,
         "file-token"},
        {"empty token file gives an empty token", "token_file_path = \"~/empty.txt\"\npassword = \"pw\"",
         SnowflakeAuth::AccessToken, ""},
        {"missing token file", "token_file_path = \"~/none.txt\"", std::nullopt,
         "the connection has no token, password or private_key_file"},
        {"nothing at all", "account = \"a\"", std::nullopt, "the connection has no token, password or private_key_file"},
        {"jwt in lower case", "authenticator = \"snowflake_jwt\"\nprivate_key_file = \" ~/k.p8 \"\n"
                              "private_key_file_pwd = \"pp\"",
         SnowflakeAuth::KeyPair, "pp", "~/k.p8"},
        {"key file alone picks key pair", "private_key_path = \"/k.p8\"", SnowflakeAuth::KeyPair, "", "/k.p8"},
        {"jwt without key file", "authenticator = \"SNOWFLAKE_JWT\"", std::nullopt,
         "the connection uses a key pair but names no private_key_file"},
        {"oauth", "authenticator = \"oauth\"\ntoken = \"o\"", SnowflakeAuth::OAuth, "o"},
        {"oauth without token", "authenticator = \"OAUTH\"\npassword = \"p\"", std::nullopt,
         "the OAuth connection has no token or token_file_path"},
        {"browser", "authenticator = \"externalbrowser\"\ntoken = \"x\"", std::nullopt,
         "the connection signs in with EXTERNALBROWSER, which Quilvane doesn't support yet; use a programmatic "
         "access token, a key pair or OAuth"},
        {"mfa", "authenticator = \"username_password_mfa\"", std::nullopt,
         "the connection signs in with USERNAME_PASSWORD_MFA, which Quilvane doesn't support yet; use a "
         "programmatic access token, a key pair or OAuth"},
        {"other authenticator with key file", "authenticator = \"snowflake\"\nprivate_key_file = \"k\"\npassword = \"p\"",
         std::nullopt, kPassword},
        {"non-string token ignored", "token = 5\npassword = \"p\"", std::nullopt, kPassword},
    };
    for (const auto& c : cases) {
        auto table = toml::parse(c.table);
        auto cfg = sf();
        // Stale values show that apply overwrites: the empty token file and the key without a
        // passphrase must both leave "" here, not "old".
        cfg.password = "old";
        cfg.private_key_path = "old-key";
        auto r = apply(cfg, table, t.env());
        if (c.kind) {
            ASSERT_TRUE(r) << c.what << ": " << r.error();
            EXPECT_EQ(*r, *c.kind) << c.what;
            EXPECT_EQ(cfg.password, c.password_or_error) << c.what;
            if (!c.key_path.empty()) {
                EXPECT_EQ(cfg.private_key_path, c.key_path) << c.what;
            }
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.password_or_error) << c.what;
        }
    }
}

TEST(SftomlApply, FieldsAndAlternatives) {
    // The first alternative that holds a string is taken, blank or not. The number in account is
    // passed over for accountname, but the blank user and role stop the search, so username and
    // rename's counterpart rolename are not used.
    auto table = toml::parse(
        "account = 5\naccountname = \" acct \"\nuser = \"\"\nusername = \"ignored\"\n"
        "dbname = \"db\"\nwarehouse = \" wh \"\nrole = \"  \"\nrolename = \"r\"\ntoken = \"t\"\n"
        "host = \"h\"\nschema = \"s\"\n");
    auto cfg = sf();
    cfg.user = "keep";
    cfg.role = "keep-role";
    // The temporary home lives until the end of this statement, which covers the whole call.
    auto r = apply(cfg, table, TempHome().env());
    ASSERT_TRUE(r);
    // The account lands in host; the table's own host key, "h", does not replace it.
    EXPECT_EQ(cfg.host, "acct");
    EXPECT_EQ(cfg.user, "keep");  // the blank "user" string is used, and changes nothing
    EXPECT_EQ(cfg.database, "db");
    EXPECT_EQ(cfg.warehouse, "wh");
    EXPECT_EQ(cfg.role, "keep-role");
    EXPECT_EQ(cfg.schema, "s");

    // Fields set before a failure stay set on the working copy.
    auto failing = toml::parse("account = \"a2\"\nauthenticator = \"oauth\"");
    auto cfg2 = sf();
    EXPECT_FALSE(apply(cfg2, failing, TempHome().env()));
    // The account is copied before the missing token is found, so a caller that needs all or
    // nothing must pass a copy.
    EXPECT_EQ(cfg2.host, "a2");
}

TEST(SftomlApply, ReadableTokenFileGivesANote) {
    TempHome t;
    auto table = toml::parse("authenticator = \"oauth\"\ntoken_file_path = \"~/session/token\"");
    // The same file is rewritten with each mode. Unlike a connections file with a secret in it, a
    // readable token file is still used and only adds a note.
    for (mode_t mode : {0600, 0644}) {
        t.write("session/token", "tok\n", mode);
        auto cfg = sf();
        std::vector<std::string> notes;
        auto r = apply(cfg, table, t.env(), &notes);
        ASSERT_TRUE(r);
        EXPECT_EQ(cfg.password, "tok");
        if (mode == 0600) {
            EXPECT_TRUE(notes.empty());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0],
                      "~/session/token holds a token that other users can read; run: chmod 600 ~/session/token");
        }
    }
}

TEST(SftomlMerge, ReplacesAndAppends) {
    std::vector<Connection> list;
    merge(list, {"a", toml::table{}});
    merge(list, {"b", toml::table{}});
    // A repeated name drops the old entry and appends the new one, so a, b becomes b, a instead of
    // a keeping its place.
    merge(list, {"a", toml::table{{"x", 1}}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "b");
    EXPECT_EQ(list[1].first, "a");
    EXPECT_TRUE(list[1].second.contains("x"));
}

}  // namespace
