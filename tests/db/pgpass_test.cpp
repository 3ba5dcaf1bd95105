/*
 * Exercises the choice, vetting and search of a password file against real files in a temporary
 * home folder. The lookup tests build an environment from a TempHome, usually put something at
 * .pgpass with a chosen mode, and pass settings, database name and environment to lookup. Its
 * Outcome variant says how the search ended: Found with password and line, Missing, Unsafe,
 * NotRegular or NoMatch. note turns an outcome into the user's text, so it is called with the same
 * arguments as the lookup that produced it.
 */
#include "db/pgpass.h"

#include <gtest/gtest.h>

#include "config.h"
#include "db/credentials_testing.h"

namespace {

using namespace db::pgpass;
using testing_cred::TempHome;

// pgpass_file stays unset here, so lookup falls back to the variable or the home folder unless a
// test fills it in.
config::ConnectionConfig pg(std::string host = "localhost", std::uint16_t port = 5432, std::string user = "app") {
    config::ConnectionConfig c;
    c.host = std::move(host);
    c.port = port;
    c.user = std::move(user);
    return c;
}

// Gives an empty optional for every alternative but Found, so a test can check for a match and
// read its fields in one step.
std::optional<Found> found(const Outcome& o) {
    if (auto* f = std::get_if<Found>(&o)) return *f;
    return std::nullopt;
}

TEST(PgpassPath, ChosenFileThenVariableThenHome) {
    TempHome t;
    auto env = t.env();
    EXPECT_EQ(path("", env), t.home() / ".pgpass");
    EXPECT_EQ(display_path(pg(), env), "~/.pgpass");
    // A path chosen in the settings is trimmed and its leading ~/ is replaced by the home folder
    // from env.
    EXPECT_EQ(path("  ~/pw/file  ", env), t.home() / "pw/file");

    (*t.vars)["PGPASSFILE"] = " /etc/pg pass";
    EXPECT_EQ(path("", env), std::filesystem::path(" /etc/pg pass"));  // taken unchanged
    EXPECT_EQ(path("/chosen", env), std::filesystem::path("/chosen"));
    (*t.vars)["PGPASSFILE"] = "";
    // An empty variable counts as unset, so the home folder decides again.
    EXPECT_EQ(path("", env), t.home() / ".pgpass");

    // With no home there is no default path, yet display_path still has a text and lookup reports
    // Missing.
    env.home.reset();
    EXPECT_FALSE(path("", env));
    auto c = pg();
    EXPECT_EQ(display_path(c, env), "~/.pgpass");
    EXPECT_TRUE(std::holds_alternative<Missing>(lookup(c, "db", env)));
}

TEST(PgpassHosts, SplitsTrimsAndMapsSocketFolders) {
    // The text splits into four pieces; the empty third one is dropped.
    EXPECT_EQ(hosts("a, b ,,c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(hosts("/var/run/postgresql"), std::vector<std::string>{"localhost"});
    EXPECT_EQ(hosts("  "), std::vector<std::string>{"localhost"});
    EXPECT_EQ(hosts(""), std::vector<std::string>{"localhost"});
}

TEST(PgpassLookup, ModesDecideWhetherTheFileIsRead) {
    TempHome t;
    auto env = t.env();
    auto file = t.write(".pgpass", "*:*:*:*:secret\n", 0600);
    EXPECT_EQ(found(lookup(pg(), "db", env))->password, "secret");

    // 0601 and 0610 show that a lone execute bit for others or the group is enough to refuse the
    // file.
    for (mode_t m : {0644, 0640, 0604, 0601, 0610}) {
        ::chmod(file.c_str(), m);
        auto o = lookup(pg(), "db", env);
        EXPECT_TRUE(std::holds_alternative<Unsafe>(o)) << std::oct << m;
        EXPECT_EQ(note(o, pg(), "db", env),
                  "~/.pgpass was ignored because other users can read it; run: chmod 600 ~/.pgpass");
    }

    // A link is judged by its target.
    ::chmod(file.c_str(), 0600);
    auto c = pg();
    c.pgpass_file = (t.dir / "link").string();
    std::filesystem::create_symlink(file, t.dir / "link");
    EXPECT_TRUE(found(lookup(c, "db", env)));
    ::chmod(file.c_str(), 0644);
    EXPECT_TRUE(std::holds_alternative<Unsafe>(lookup(c, "db", env)));
}

TEST(PgpassLookup, MissingFolderAndNonText) {
    TempHome t;
    auto env = t.env();
    auto o = lookup(pg(), "db", env);
    EXPECT_TRUE(std::holds_alternative<Missing>(o));
    EXPECT_EQ(note(o, pg(), "db", env), "~/.pgpass doesn't exist");

    // Mode 0700 gives others no access, so the outcome comes from this being a folder, not from
    // its permissions.
    std::filesystem::create_directories(t.home() / "dir");
    ::chmod((t.home() / "dir").c_str(), 0700);
    auto c = pg();
    c.pgpass_file = "~/dir";
    EXPECT_TRUE(std::holds_alternative<Missing>(lookup(c, "db", env)));

    // The bytes ff and fe can't occur in UTF-8, so a readable file with a matching line still
    // counts as Missing.
    t.write(".pgpass", "*:*:*:*:\xff\xfe\n", 0600);
    EXPECT_TRUE(std::holds_alternative<Missing>(lookup(pg(), "db", env)));
}

// Opening a FIFO would wait for a writer that never comes.
TEST(PgpassLookup, FifoIsRefusedUnopened) {
    TempHome t;
    auto env = t.env();
    ASSERT_EQ(::mkfifo((t.home() / ".pgpass").c_str(), 0600), 0);
    auto o = lookup(pg(), "db", env);
    EXPECT_TRUE(std::holds_alternative<NotRegular>(o));
    EXPECT_EQ(note(o, pg(), "db", env), "~/.pgpass was ignored because it is not a regular file");
}

TEST(PgpassLookup, Lines) {
    struct Case {
        const char* what;
        std::string file;
        config::ConnectionConfig cfg;
        std::string database;
        std::optional<std::string> password;
        // Counted from 1 over blank, comment and malformed lines too; not compared when no
        // password is expected.
        std::size_t line;
    };
    const Case cases[] = {
        {"all wildcards", "*:*:*:*:pw\n", pg(), "db", "pw", 1},
        {"six pieces: colon in the password", "h:5432:db:app:a:b\n", pg("h"), "db", "a:b", 1},
        {"escaped colon in host", "my\\:host:*:*:*:pw\n", pg("my:host"), "db", "pw", 1},
        {"escaped backslash", "*:*:*:*:a\\\\b\n", pg(), "db", "a\\b", 1},
        {"escaped star is a wildcard too", "\\*:*:*:*:pw\n", pg("anything"), "db", "pw", 1},
        {"trailing backslash dropped", "*:*:*:*:pw\\", pg(), "db", "pw", 1},
        {"four fields skipped, numbering counts every line",
         "\n# comment\n   # indented comment\nh:5432:db:app\n*:*:*:*:pw\n", pg("h"), "db", "pw", 5},
        {"carriage returns stripped", "*:*:*:*:pw\r\r\n", pg(), "db", "pw", 1},
        {"port compared as text", "*:05432:*:*:pw\n", pg(), "db", std::nullopt, 0},
        {"case matters", "LOCALHOST:*:*:*:pw\n", pg(), "db", std::nullopt, 0},
        {"user is trimmed", "*:*:*:app:pw\n", pg("localhost", 5432, "  app "), "db", "pw", 1},
        {"blank user matches only a star", "*:*:*:app:pw\n*:*:*:*:star\n", pg("localhost", 5432, " "), "db", "star",
         2},
        {"database compared exactly", "*:*:other:*:no\n*:*:db:*:yes\n", pg(), "db", "yes", 2},
        {"first host with any line wins", "b:*:*:*:for-b\na:*:*:*:for-a\n", pg("a, b"), "db", "for-a", 2},
        {"socket folder is localhost", "/tmp:*:*:*:no\nlocalhost:*:*:*:yes\n", pg("/tmp"), "db", "yes", 2},
        {"socket folder and star", "*:*:*:*:star\n", pg("/var/run/postgresql"), "db", "star", 1},
        {"empty password", "*:*:*:*:\n", pg(), "db", "", 1},
    };
    for (const auto& c : cases) {
        TempHome t;
        t.write(".pgpass", c.file);
        auto o = lookup(c.cfg, c.database, t.env());
        if (c.password) {
            auto f = found(o);
            // Has to end the test on failure, because the next lines dereference f.
            ASSERT_TRUE(f) << c.what;
            EXPECT_EQ(f->password, *c.password) << c.what;
            EXPECT_EQ(f->line, c.line) << c.what;
        } else {
            EXPECT_TRUE(std::holds_alternative<NoMatch>(o)) << c.what;
        }
    }
}

TEST(PgpassLookup, NoMatchNoteNamesFirstHost) {
    TempHome t;
    t.write(".pgpass", "x:1:y:z:pw\n");
    auto c = pg(" db1 , db2", 6543, " bob ");
    auto o = lookup(c, "shop", t.env());
    ASSERT_TRUE(std::holds_alternative<NoMatch>(o));
    // Host and user appear trimmed, and db2 is left out though it was tried too.
    EXPECT_EQ(note(o, c, "shop", t.env()), "no line in ~/.pgpass matches db1:6543:shop:bob");
}

}  // namespace
