// Finding the dump tools: folder patterns, the search order, stub tools
// that print versions, what is never started, and Debian's real tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>

#include "dump.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using config::Driver;

// Builds the environment a search reads from a home folder and a map, so the process's own
// variables stay out. The lambda takes the map over by move, so the result doesn't depend on the
// arguments living on.
db::credentials::Env make_env(fs::path home, std::map<std::string, std::string> vars) {
    return {std::move(home), [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
                auto it = vars.find(std::string(name));
                // An unset name gives nullopt, which stays distinct from a variable set to an
                // empty string.
                if (it == vars.end()) return std::nullopt;
                return it->second;
            }};
}

// A shell script that prints text (and leaves a marker file when asked, so a
// test can tell whether it ran).
void stub(const fs::path& path, const std::string& prints, const fs::path& marker = {}) {
    // An ofstream creates no folders, so the parent must exist before the script is opened.
    fs::create_directories(path.parent_path());
    std::ofstream f(path);
    f << "#!/bin/sh\n";
    if (!marker.empty()) f << "touch '" << marker.string() << "'\n";
    // The quoted 'EOF' stops the shell from expanding dollars or backslashes in the text. The
    // script ignores its arguments, so it prints the same whatever option it is started with.
    f << "cat <<'EOF'\n" << prints << "\nEOF\n";
    // Closed before anyone can start it: Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    ::chmod(path.c_str(), 0755);
}

TEST(DumpTools, GlobDirs) {
    peers::TempDir t;
    // The numbers are picked so that byte order and numeric order differ: "ic_3" sorts above
    // "ic_21" because '3' is greater than '2'.
    for (auto d : {"ic_19", "ic_21", "ic_3", "ic_x/bin", "pg/9/bin", "pg/16/bin", "other"}) fs::create_directories(t / d);
    std::ofstream(t / "ic_file") << "x";
    fs::create_directory_symlink(t / "other", t / "ic_link");
    const std::string base = t.path().string();
    // Cuts the temporary folder off each result, so the expected lists hold whatever its path is.
    auto names = [&](std::string pattern) {
        std::vector<std::string> out;
        for (auto& p : dump::glob_dirs(base + pattern)) out.push_back(p.string().substr(base.size()));
        return out;
    };
    using V = std::vector<std::string>;
    // Folders only (links followed), newest name first by bytes.
    EXPECT_EQ(names("/ic*"), (V{"/ic_x", "/ic_link", "/ic_3", "/ic_21", "/ic_19"}));
    // What follows the matched component is appended without a look at the disk: only ic_x has a
    // bin folder, yet all five are listed. A result may therefore name a folder that doesn't
    // exist.
    EXPECT_EQ(names("/ic_*/bin"), (V{"/ic_x/bin", "/ic_link/bin", "/ic_3/bin", "/ic_21/bin", "/ic_19/bin"}));
    EXPECT_EQ(names("/pg/*/bin"), (V{"/pg/9/bin", "/pg/16/bin"}));
    EXPECT_EQ(names("/ic_*9"), (V{"/ic_19"}));
    // Just the first star is a pattern. The one in "b*n" comes back as a plain character.
    EXPECT_EQ(names("/ic_*/b*n"), (V{"/ic_x/b*n", "/ic_link/b*n", "/ic_3/b*n", "/ic_21/b*n", "/ic_19/b*n"}));
    EXPECT_EQ(names("/none*"), V{});
    EXPECT_EQ(names("/absent/*"), V{});
    // Without a star the path is returned as given, existing or not.
    EXPECT_EQ(dump::glob_dirs("/no/such/folder"), std::vector<fs::path>{"/no/such/folder"});
}

TEST(DumpTools, SearchOrder) {
    peers::TempDir t;
    // PATH holds an empty entry, /p1 twice, and /p2, which is also passed as the chosen folder.
    // The empty entry is dropped and each repeat keeps its first place only.
    auto env = make_env(t / "home", {{"PATH", "/p1::/p2:/p1:/usr/bin"}, {"ORACLE_HOME", "/ora"}});
    fs::create_directories(t / "home/.dotnet/tools");
    for (auto d : {"Downloads/sqlpackage-linux", "Downloads/instantclient_23", "instantclient_21", "instantclient_19",
                   "oracle/instantclient_23", "sqlpackage"})
        fs::create_directories(t / "home" / d);
    auto dirs = dump::search_dirs(std::string("/p2"), env);
    // Stops the test before the iterator arithmetic below could run past the end of a short list.
    ASSERT_GE(dirs.size(), 7u);
    EXPECT_EQ(std::vector<fs::path>(dirs.begin(), dirs.begin() + 6),
              (std::vector<fs::path>{"/p2", "/p1", "/usr/bin", "/ora/bin", "/ora", "/usr/local/bin"}));
    // The archives unpacked at home, after the system's places; Downloads isn't searched.
    const auto home = t / "home";
    // Places come in a fixed order, and names are sorted newest first only within one place:
    // instantclient_21 precedes 19, but oracle/instantclient_23 still comes last.
    EXPECT_EQ(std::vector<fs::path>(dirs.end() - 5, dirs.end()),
              (std::vector<fs::path>{home / ".dotnet/tools", home / "sqlpackage", home / "instantclient_21",
                                     home / "instantclient_19", home / "oracle/instantclient_23"}));
    for (const char* place : {"/usr/local/sqlpackage", "/opt/sqlpackage"})
        EXPECT_NE(std::ranges::find(dirs, fs::path(place)), dirs.end()) << place;
    for (auto& d : dirs) EXPECT_EQ(std::ranges::count(dirs, d), 1) << d;
    // With no chosen folder, home or variables, the system's places start at /usr/bin. In the list
    // above PATH had already supplied it, so /usr/local/bin came next there.
    EXPECT_EQ(dump::search_dirs(std::nullopt, make_env({}, {})).front(), fs::path("/usr/bin"));
}

TEST(DumpTools, Major) {
    // The leading number, or 0 when there is none or it doesn't fit 32 bits. Plain wrapping would
    // also turn 4294967296 into 0, but not the twenty-digit value, so that one shows overflow is
    // really detected.
    std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"16.2", 16}, {"9.6.24", 9}, {"15", 15}, {"", 0}, {"v16", 0}, {"4294967295.1", 4294967295u},
        {"4294967296", 0}, {"99999999999999999999", 0},
    };
    for (auto& [v, want] : cases) EXPECT_EQ(dump::major(v), want) << v;
}

TEST(DumpTools, StubFoldersPerEngine) {
    peers::TempDir t;
    // The order a, b, c, d decides between equal majors.
    auto env = make_env(t / "home", {{"PATH", (t / "a").string() + ":" + (t / "b").string() + ":" +
                                                  (t / "c").string() + ":" + (t / "d").string()}});
    stub(t / "a/pg_dump", "pg_dump (PostgreSQL) 14.2");
    // Major 99 also beats any real pg_dump in the system's places, which are searched besides
    // PATH. The blank lines, the comma and the carriage return must not end up in the version.
    stub(t / "b/pg_dump", "\n  \npg_dump (PostgreSQL) 99.1, patched\r");
    stub(t / "c/pg_dump", "no version here");
    stub(t / "d/pg_dump", "pg_dump (PostgreSQL) 99.9");

    auto pg = dump::find_tools(Driver::Postgres, std::nullopt, env);
    ASSERT_TRUE(pg) << pg.error();
    // The newest major wins; of two with the same major, the first found.
    EXPECT_EQ(pg->folder, t / "b");
    EXPECT_EQ(pg->version, "99.1");
    // With true the restore tools count as well; with false the dump tool alone is enough.
    EXPECT_EQ(pg->missing(true), (std::vector<std::string>{"pg_restore", "psql"}));
    EXPECT_EQ(pg->missing(false), std::vector<std::string>{});
    // The user's folder stands even when newer tools exist elsewhere.
    auto chosen = dump::find_tools(Driver::Postgres, (t / "a").string(), env);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->folder, t / "a");
    EXPECT_EQ(chosen->version, "14.2");

    // MySQL connection with only MariaDB's tools; the client offers --sandbox.
    stub(t / "m/mariadb-dump", "mariadb-dump  Ver 10.19 Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)");
    stub(t / "m/mariadb", "  --sandbox           Disallow commands that access the file system");
    auto my = dump::find_tools(Driver::MySql, (t / "m").string(), env);
    ASSERT_TRUE(my) << my.error();
    EXPECT_EQ(std::vector<std::string_view>({my->dump, my->restore, my->client}),
              (std::vector<std::string_view>{"mariadb-dump", "mariadb", "mariadb"}));
    EXPECT_TRUE(my->mariadb);
    EXPECT_TRUE(my->sandbox);
    // The number after "Ver" is taken, not the 10.11.6 after "Distrib".
    EXPECT_EQ(my->version, "10.19");

    struct Version {
        std::string prints, version;
        bool mariadb;
    };
    // A version is read after "Ver" or "from" and must start with a digit. Otherwise it is empty,
    // with no fallback to "Distrib", and the tool is still accepted.
    std::vector<Version> versions = {
        {"mysqldump  Ver 8.0.36 for Linux on x86_64 (MySQL Community Server - GPL)", "8.0.36", false},
        {"mysqldump from 11.4.2-MariaDB, client 10.19", "11.4.2-MariaDB", true},
        {"mysqldump Ver vX Distrib 10.5", "", false},
        {"mysqldump 8.0", "", false},
    };
    int n = 0;
    for (auto& v : versions) {
        // A folder for each case, so no earlier stub can answer for a later one.
        const fs::path dir = t / ("my" + std::to_string(n++));
        stub(dir / "mysqldump", v.prints);
        auto k = dump::find_tools(Driver::MySql, dir.string(), env);
        ASSERT_TRUE(k) << v.prints;
        EXPECT_EQ(k->dump, "mysqldump");
        EXPECT_EQ(k->version, v.version) << v.prints;
        EXPECT_EQ(k->mariadb, v.mariadb) << v.prints;
        EXPECT_FALSE(k->sandbox);
        EXPECT_EQ(k->missing(true), std::vector<std::string>{"mysql"});
    }

    // A folder or a file without execute permission is not a tool; a link to one is.
    fs::create_directories(t / "s1/sqlite3");
    std::ofstream(t / "s2/sqlite3") << "#!/bin/sh\n";
    stub(t / "real/sqlite3", "3.45.0 2024-01-15");
    fs::create_directories(t / "s3");
    fs::create_symlink(t / "real/sqlite3", t / "s3/sqlite3");
    auto lite_env = make_env(t / "home", {{"PATH", (t / "s1").string() + ":" + (t / "s2").string() + ":" +
                                                       (t / "s3").string()}});
    auto lite = dump::find_tools(Driver::Sqlite, std::nullopt, lite_env);
    ASSERT_TRUE(lite);
    // The folder is the one holding the link, not the one it points to.
    EXPECT_EQ(lite->folder, t / "s3");
    EXPECT_EQ(lite->version, "3.45.0");
    EXPECT_TRUE(lite->missing(true).empty());
    // One program fills all three roles here and is reported once. In s1 the name belongs to a
    // folder, which counts as missing.
    EXPECT_EQ((dump::Toolkit{t / "s1", "", "sqlite3", "sqlite3", "sqlite3"}.missing(true)),
              std::vector<std::string>{"sqlite3"});

    // Oracle's tool is never asked for a version.
    stub(t / "o/expdp", "Export: Release 23.0", t / "expdp-ran");
    auto ora = dump::find_tools(Driver::Oracle, (t / "o").string(), env);
    ASSERT_TRUE(ora);
    EXPECT_EQ(ora->version, "");
    EXPECT_EQ(ora->missing(true), std::vector<std::string>{"impdp"});
    // The stub touches this file when started, so its absence proves expdp never ran.
    EXPECT_FALSE(fs::exists(t / "expdp-ran"));
}

TEST(DumpTools, DownloadedProgramsAreNeverStartedUnasked) {
    peers::TempDir t;
    const fs::path home = t / "home";
    const fs::path marker = t / "ran";
    // All these stubs share one marker, so a single check covers them. The name "tools-not" guards
    // against matching .dotnet/tools by prefix.
    for (auto d : {"Downloads/sqlpackage-linux", "Downloads/sqlpackage", ".dotnet/tools-not"})
        stub(home / d / "sqlpackage", "162.3.566.1", marker);
    for (auto d : {"Downloads/instantclient_23", "Downloads/oracle/instantclient_19"})
        stub(home / d / "expdp", "", marker);
    // This keeps the real PATH out, but the system's places are still searched: the test needs a
    // machine without sqlpackage or expdp there.
    auto env = make_env(home, {{"PATH", "/nonexistent"}});

    auto ms = dump::find_tools(Driver::MsSql, std::nullopt, env);
    ASSERT_FALSE(ms);
    EXPECT_EQ(ms.error(), "sqlpackage or SqlPackage wasn't found.");
    auto ora = dump::find_tools(Driver::Oracle, std::nullopt, env);
    ASSERT_FALSE(ora);
    EXPECT_EQ(ora.error(), "expdp wasn't found.");
    // Has to come before the chosen folder is tried, since that search runs a stub and leaves the
    // marker.
    EXPECT_FALSE(fs::exists(marker));

    // Chosen by the user, the folder in Downloads is used.
    auto chosen = dump::find_tools(Driver::MsSql, (home / "Downloads/sqlpackage-linux").string(), env);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->version, "162.3.566.1");
    // Also shows that the marker works, so its absence above means something.
    EXPECT_TRUE(fs::exists(marker));

    // Unpacked in the home folder's own places (not Downloads), they are found.
    stub(home / "sqlpackage/sqlpackage", "162.3.566.1");
    stub(home / "oracle/instantclient_19/expdp", "");
    ms = dump::find_tools(Driver::MsSql, std::nullopt, env);
    ASSERT_TRUE(ms) << ms.error();
    EXPECT_EQ(ms->folder, home / "sqlpackage");
    ora = dump::find_tools(Driver::Oracle, std::nullopt, env);
    ASSERT_TRUE(ora) << ora.error();
    EXPECT_EQ(ora->folder, home / "oracle/instantclient_19");
}

TEST(DumpTools, DebianTools) {
    // Uses the real environment, so it needs a machine with PostgreSQL 15, MariaDB 10 and SQLite 3
    // tools installed.
    auto pg = dump::find_tools(Driver::Postgres, std::nullopt);
    ASSERT_TRUE(pg) << pg.error();
    EXPECT_EQ(dump::major(pg->version), 15u) << pg->version;
    EXPECT_TRUE(pg->missing(true).empty());
    EXPECT_TRUE(pg->psql_restrict);

    for (Driver d : {Driver::MariaDb, Driver::MySql}) {
        auto my = dump::find_tools(d, std::nullopt);
        ASSERT_TRUE(my) << my.error();
        EXPECT_TRUE(my->mariadb);
        EXPECT_TRUE(my->sandbox);
        EXPECT_TRUE(my->version.starts_with("10.")) << my->version;
        EXPECT_TRUE(my->missing(true).empty());
    }
    EXPECT_EQ(dump::find_tools(Driver::MariaDb, std::nullopt)->dump, "mariadb-dump");

    auto lite = dump::find_tools(Driver::Sqlite, std::string("/usr/bin"));
    ASSERT_TRUE(lite);
    EXPECT_EQ(lite->folder, fs::path("/usr/bin"));
    EXPECT_EQ(dump::major(lite->version), 3u) << lite->version;

    EXPECT_EQ(dump::find_tools(Driver::DuckDb, std::nullopt).error(), *dump::unsupported(Driver::DuckDb));
}

TEST(DumpTools, SearchRunsOnItsOwnThread) {
    auto slot = std::make_shared<dump::ToolSlot>();
    // Filled beforehand, so the test passes only if the search replaces an old result.
    slot->result = std::unexpected(std::string("an older search"));
    std::promise<void> done;
    // The callback must come after the result is stored, or the checks below could still see the
    // old error.
    dump::search_in_background(Driver::Sqlite, std::string("/usr/bin"), slot, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
    std::lock_guard lock(slot->mutex);
    // Two layers: the first test asks whether a result is there, the second whether it is a
    // toolkit rather than an error.
    ASSERT_TRUE(slot->result && *slot->result);
    EXPECT_EQ((*slot->result)->dump, "sqlite3");
}

}  // namespace
