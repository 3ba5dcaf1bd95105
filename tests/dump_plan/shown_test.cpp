// What the log shows of a step: secrets masked, words quoted so a shell
// would read them back as they were.
#include <gtest/gtest.h>

#include "config.h"
#include "dump.h"

namespace {

const std::string M(dump::mask);

TEST(DumpShown, Redact) {
    struct Case {
        std::string text;
        std::vector<std::string> secrets;
        std::string want;
    };
    std::vector<Case> cases = {
        {"password s3cret and s3cret again", {"s3cret"}, "password " + M + " and " + M + " again"},
        {"nothing to hide", {}, "nothing to hide"},
        // Two bytes or less would mask half the log.
        {"ab abc a", {"ab", "a", ""}, "ab abc a"},
        // The longer secret first, so none of it is left around the shorter one.
        {"key=hunter2x pw=hunter2", {"hunter2", "hunter2x"}, "key=" + M + " pw=" + M},
        {"key=hunter2x", {"unter", "hunter2x"}, "key=" + M},
        // Exact, case-sensitive, left to right, non-overlapping.
        {"aaaaa AAA", {"aaa"}, M + "aa AAA"},
        {"p\u00e4ss \u00e4", {"p\u00e4ss"}, M + " \u00e4"},
    };
    for (auto& c : cases) EXPECT_EQ(dump::redact(c.text, c.secrets), c.want) << c.text;
}

TEST(DumpShown, ShellWords) {
    std::vector<std::array<std::string, 2>> cases = {
        {"--file=/tmp/out-1_2.dump", "--file=/tmp/out-1_2.dump"},
        {"user@host:5432,a%b+c", "user@host:5432,a%b+c"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"*", "'*'"},
        {"/tmp/caf\u00e9.sql", "'/tmp/caf\u00e9.sql'"},
        {"a\"b", "'a\"b'"},
    };
    for (auto& [in, want] : cases) EXPECT_EQ(dump::shell_word(in), want) << in;
}

TEST(DumpShown, CommandLines) {
    dump::Step s;
    s.program = "/usr/lib/postgresql/15/bin/psql";
    s.args = {"--no-psqlrc", "--command=CREATE DATABASE \"it's\"", "dbname='sales'"};
    s.input = "/tmp/my dump.sql";
    EXPECT_EQ(dump::shown_command(s, {}),
              "psql --no-psqlrc '--command=CREATE DATABASE \"it'\\''s\"' 'dbname='\\''sales'\\''' < '/tmp/my dump.sql'");

    // The connection string's password is masked and the whole word quoted,
    // also when quoting doubled a quote inside it; an output path is quoted
    // but never masked.
    config::ConnectionConfig cfg;
    cfg.driver = config::Driver::MsSql;
    cfg.password = "p;w\"d";
    cfg.ssh.secret = "tunnel pass";
    EXPECT_EQ(dump::secrets(cfg), (std::vector<std::string>{"p;w\"d", "tunnel pass", "\"p;w\"\"d\""}));
    dump::Step ms;
    ms.program = "/opt/sqlpackage/sqlpackage";
    ms.args = {"/Action:Export", "/SourceConnectionString:" + dump::mssql_connection_string(cfg, "sales")};
    ms.output = "/tmp/p;w\"d";
    const std::string line = dump::shown_command(ms, dump::secrets(cfg));
    EXPECT_EQ(line.find("p;w"), line.rfind("p;w")) << line;  // only in the output path
    EXPECT_NE(line.find(";Password=" + M + ";Encrypt="), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with("sqlpackage /Action:Export '/SourceConnectionString:Server=tcp:localhost,5432;")) << line;
    EXPECT_TRUE(line.ends_with("' > '/tmp/p;w\"d'")) << line;
    cfg.password.clear();
    cfg.ssh.secret.clear();
    EXPECT_TRUE(dump::secrets(cfg).empty());
    EXPECT_EQ(dump::command_line({"plain", "a b", "pw=topsecret"}, {"topsecret"}),
              (std::vector<std::string>{"plain", "'a b'", "'pw=" + M + "'"}));
}

}  // namespace
