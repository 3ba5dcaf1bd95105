// Saved queries as a folder of .sql files: the file format, listing, names,
// saves that meet edits made outside, and the check for outside changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/queries_place.h"
#include "db/credentials.h"
#include "saved_env.h"

namespace {

using namespace saved_test;
using saved::Library;
using saved::SavedQuery;

// Tests write this to connections.json, where saving finds the name for a connection id and
// loading finds the id for a name.
constexpr const char* connections =
    R"([{"id":"c1","name":"Production","driver":"Postgres"},{"id":"c2","name":"Staging","driver":"Postgres"}])";

TEST(SavedFile, WritesTheHeaderInItsOrder) {
    // A header value has to fit on one line, so the name ends at its line break and the
    // description gets one line per line of text. The final newline of "a\n\nb\n" adds no fourth
    // line. 1709820309 is day 19789 * 86400 + 50709 s, hence 14:05:09.
    SavedQuery q{"i1", "Monthly revenue\r\nsecond", "a\n\nb\n", {"reporting", "finance"}, "select 1", "c1", "shop",
                 1709820309, 0};
    EXPECT_EQ(saved::to_file(q, "Production"),
              "-- name: Monthly revenue\n-- description: a\n-- description:\n-- description: b\n"
              "-- tags: reporting, finance\n-- connection: Production\n-- connection-id: c1\n-- database: shop\n"
              "-- id: i1\n-- created: 2024-03-07T14:05:09Z\n-- updated: 1970-01-01T00:00:00Z\n\nselect 1\n");
    // Empty description, tags, connection and database leave no line at all, while name, id and
    // both dates are written even when empty or zero.
    SavedQuery bare{"i2", "", "", {}, "x", "", "", 0, 0};
    EXPECT_EQ(saved::to_file(bare, std::nullopt),
              "-- name:\n-- id: i2\n-- created: 1970-01-01T00:00:00Z\n-- updated: 1970-01-01T00:00:00Z\n\nx\n");
}

TEST(SavedFile, ReadsHeadersAndBody) {
    struct Case {
        const char* what;
        std::string bytes;
        SavedQuery want;  // created and updated: the file's time unless given
    };
    const std::uint64_t mtime = 1000;
    // The header ends at the first line that isn't a known key, and that line already belongs to
    // the SQL. One blank line after the header and one final newline are dropped, so "select
    // 1\n\n" keeps one newline. Without an id the query gets "file:" plus its relative path, and
    // without a name the file's stem. A repeated name takes the last value, while repeated
    // descriptions are joined as lines. Fractions of a second are cut, dates before 1970 become 0,
    // and an unreadable date falls back to the file's time.
    const Case cases[] = {
        {"no header", "select 1\n\n", {"file:t/x.sql", "x", "", {}, "select 1\n", "", "", mtime, mtime}},
        {"no colon", "-- Monthly report\nselect 1\n",
         {"file:t/x.sql", "x", "", {}, "-- Monthly report\nselect 1", "", "", mtime, mtime}},
        {"unknown key", "-- note: x\nselect 1", {"file:t/x.sql", "x", "", {}, "-- note: x\nselect 1", "", "", mtime, mtime}},
        {"keys are case-sensitive", "-- id: a\n-- Name: x\nselect 1\n",
         {"a", "x", "", {}, "-- Name: x\nselect 1", "", "", mtime, mtime}},
        {"one space removed", "-- name:  x\n\nselect 1\n", {"file:t/x.sql", " x", "", {}, "select 1", "", "", mtime, mtime}},
        {"mark and CRLF", "\xEF\xBB\xBF-- name: A\r\n-- id: i\r\n\r\nselect 1\r\nfrom t\r\n",
         {"i", "A", "", {}, "select 1\nfrom t", "", "", mtime, mtime}},
        {"everything",
         "-- name: a\n-- name: b\n-- description: one\n-- description:\n-- description: two\n-- tags: a, , A , b\n"
         "-- connection-id: c1\n-- database: shop\n-- id: q\n-- created: 2024-03-07T14:05:09.9Z\n"
         "-- updated: 1969-12-31\n\nselect 2\n",
         {"q", "b", "one\n\ntwo", {"a", "b"}, "select 2", "c1", "shop", 1709820309, 0}},
        {"a date that is not one", "-- created: yesterday\n-- updated: 2024-03-07\nx\n",
         {"file:t/x.sql", "x", "", {}, "x", "", "", mtime, 1709769600}},
    };
    for (const Case& c : cases) {
        const auto got = saved::from_file(c.bytes, "t/x.sql", mtime);
        EXPECT_EQ(got.query, c.want) << c.what;
    }
    // What the program writes reads back the same.
    SavedQuery q{"i", "N", "d1\n\nd2", {"x", "y"}, "select\n  1;\n", "c1", "db", 5, 6};
    // The SQL ends in a newline on purpose: writing adds one and reading takes one away, so it
    // survives. The file time of 0 differs from 5 and 6, so the dates can only come from the
    // header.
    EXPECT_EQ(saved::from_file(saved::to_file(q, "Production"), "N.sql", 0).query, q);
}

TEST(SavedFile, NamesStemsAndTags) {
    struct Stem {
        std::string name, stem;
    };
    // Characters such as / : ? become dashes, and dots and spaces are trimmed from both ends. If
    // nothing remains, as with "...", the stem is "query". The length stops at 80.
    for (const Stem& c : {Stem{"a/b: c?", "a-b- c-"}, Stem{"...", "query"}, Stem{std::string(100, 'x'), std::string(80, 'x')},
                          Stem{" .Qué (v2) & más+. ", "Qué (v2) & más+"}, Stem{"", "query"}})
        EXPECT_EQ(saved::file_stem(c.name), c.stem) << c.name;

    struct Name {
        std::string sql, name;
    };
    const std::string long_line(60, 'a');
    // The name is the first line that is neither blank nor a -- comment, trimmed, and cut to 48
    // characters plus an ellipsis. A single dash is not a comment.
    for (const Name& c : {Name{"-- note\n\n  SELECT 1  \n", "SELECT 1"}, Name{"-- a\r\n--b\n", "Query"},
                          Name{"-\n", "-"}, Name{long_line, std::string(48, 'a') + "…"}})
        EXPECT_EQ(saved::suggest_name(c.sql), c.name) << c.sql;

    // Empty tags are dropped and duplicates are found without regard to case; the first spelling
    // stays.
    EXPECT_EQ(saved::parse_tags(" a ,, A , b,"), (std::vector<std::string>{"a", "b"}));
}

TEST(SavedFolder, ListsSqlFilesOnceSkippingHiddenOnes) {
    Env env;
    const fs::path f = env.dir / "q";
    for (const char* name : {"b.sql", "Report.SQL", "Report.sqlite", "Report.psql", "team/a.sql", ".git/x.sql",
                             ".hidden.sql", "team/.cache/y.sql", "sql"})
        put(f / name, "x");
    // This link leads back to the folder above it, so a listing that followed it blindly would
    // never end. The next one offers a second way to team/a.sql, which must still be listed once.
    fs::create_directory_symlink(f, f / "team" / "loop");
    fs::create_directory_symlink(f / "team", f / "z-link");
    // The extension matches in any case, and paths sort by character code, which puts the capital
    // R before b.
    EXPECT_EQ(saved::sql_files(f), (std::vector<fs::path>{f / "Report.SQL", f / "b.sql", f / "team/a.sql"}));
}

TEST(SavedFolder, LoadsIdsConnectionsAndOrder) {
    Env env;
    put(env.dir / "connections.json", connections);
    const fs::path f = env.dir / "q";
    // This file and b.sql claim the same id and the same date. The first path keeps the id; b.sql
    // is then known by its path, so that ids stay unique.
    put(f / "a.sql", "-- id: same\n-- updated: 2024-01-01\n\nselect 1\n");
    // The id "gone" matches no connection, so the name Staging decides and gives c2.
    put(f / "b.sql", "-- id: same\n-- connection-id: gone\n-- connection: Staging\n-- updated: 2024-01-01\n\nx\n");
    // Here the id is known, so it wins over the name that contradicts it.
    put(f / "team/c.sql", "-- connection-id: c1\n-- connection: Staging\n-- updated: 2025-01-01\n\ny\n");
    // These bytes are not valid UTF-8, and the file is left out of the list without spoiling the
    // load.
    put(f / "bad.sql", "\xFF\xFE");
    ASSERT_EQ(::mkfifo((f / "fifo.sql").c_str(), 0600), 0);  // never opened, so never waited on
    Library lib = Library::load_from(f);
    std::vector<std::string> ids;
    for (const auto& q : lib.queries) ids.push_back(q.id);
    // Newest update first; the two files with equal dates stay in path order.
    EXPECT_EQ(ids, (std::vector<std::string>{"file:team/c.sql", "same", "file:b.sql"}));
    EXPECT_EQ(find(lib, "file:b.sql")->conn_id, "c2");
    EXPECT_EQ(find(lib, "file:team/c.sql")->conn_id, "c1");
    EXPECT_EQ(lib.stored.at("same").path, f / "a.sql");
    EXPECT_EQ(lib.signature, saved::signature(f));
    // A folder that doesn't exist loads as an empty library.
    EXPECT_EQ(Library::load_from(env.dir / "missing").queries.size(), 0u);
}

// Building on make_default gives every query its own id, which tests rely on when they save two
// queries with the same name.
SavedQuery named(const std::string& name, const std::string& sql = "select 1") {
    SavedQuery q = SavedQuery::make_default();
    q.name = name;
    q.sql = sql;
    return q;
}

TEST(SavedFolder, SavesNamesRenamesAndUnchangedFiles) {
    Env env;
    put(env.dir / "connections.json", connections);
    const fs::path f = env.dir / "q";
    Library lib = Library::load_from(f);
    SavedQuery one = named("Report"), two = named("Report");
    one.conn_id = "c1";
    // A new query goes to the front of the list, so the second upsert puts two ahead of one.
    lib.upsert(one);
    lib.upsert(two);
    ASSERT_TRUE(lib.save());
    EXPECT_EQ(lib.stored.at(two.id).path, f / "Report.sql");  // the first in the list is written first
    EXPECT_EQ(lib.stored.at(one.id).path, f / "Report (2).sql");
    EXPECT_NE(slurp(f / "Report (2).sql").find("-- connection: Production\n"), std::string::npos);
    EXPECT_EQ(lib.signature, saved::signature(f));

    // Report (2).sql stays the file of a query named Report; a rename moves the file.
    lib.queries[1].sql = "select 2";
    // Index 0 is two, the owner of Report.sql. Its rename frees that name, yet the other query
    // must not move into it.
    lib.queries[0].name = "Sales";
    ASSERT_TRUE(lib.save());
    EXPECT_EQ(lib.stored.at(one.id).path, f / "Report (2).sql");
    EXPECT_TRUE(fs::exists(f / "Sales.sql"));
    EXPECT_FALSE(fs::exists(f / "Report.sql"));

    // A CRLF file with a mark saved unchanged is not rewritten.
    put(f / "team/crlf.sql", "\xEF\xBB\xBF-- name: C\r\n-- id: crlf\r\n\r\nselect 3\r\n");
    lib = Library::load_from(f);
    const auto before = fs::last_write_time(f / "team/crlf.sql");
    ASSERT_TRUE(lib.save());
    EXPECT_EQ(slurp(f / "team/crlf.sql"), "\xEF\xBB\xBF-- name: C\r\n-- id: crlf\r\n\r\nselect 3\r\n");
    // Writing the query afresh would give plain newlines and no mark, which the byte comparison
    // catches; the time also catches a rewrite with equal bytes.
    EXPECT_EQ(fs::last_write_time(f / "team/crlf.sql"), before);
    // Renamed, it keeps its subfolder.
    lib.upsert([&] { SavedQuery q = *find(lib, "crlf"); q.name = "D"; return q; }());
    ASSERT_TRUE(lib.save());
    EXPECT_TRUE(fs::exists(f / "team/D.sql"));
    EXPECT_FALSE(fs::exists(f / "team/crlf.sql"));
}

TEST(SavedFolder, EditsMadeOutsideAreNeverOverwrittenOrDeleted) {
    Env env;
    const fs::path f = env.dir / "q";
    put(f / "Report.sql", "-- name: Report\n-- id: r\n\nselect 1\n");
    put(f / "Old.sql", "-- name: Old\n-- id: o\n\nselect 1\n");
    put(f / "Gone.sql", "-- name: Gone\n-- id: g\n\nselect 1\n");
    Library lib = Library::load_from(f);
    // From here on the library holds older text than the disk, which save has to notice for each
    // file it wants to replace or delete.
    put(f / "Report.sql", "-- name: Report\n-- id: r\n\nselect 'editor'\n");
    put(f / "Old.sql", "-- name: Old\n-- id: o\n\nselect 'editor'\n");
    fs::remove(f / "Gone.sql");

    // The lambda changes a copy, and upsert puts it in place of the query with the same id.
    lib.upsert([&] { SavedQuery q = *find(lib, "r"); q.sql = "select 'mine'"; return q; }());
    // This only takes the query off the list; its file is dealt with in save, which finds text
    // there that was never loaded.
    lib.remove("o");
    auto r = lib.save();
    // A conflict is returned as an error even though the copy was written, so the user hears of
    // it. One error text carries the messages for both files.
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("\u201CReport\u201D was changed outside Quilvane, so your version was saved as " +
                             persist::display(f / "Report (conflicting copy).sql")),
              std::string::npos)
        << r.error();
    EXPECT_NE(r.error().find(persist::display(f / "Old.sql") + " was changed outside Quilvane, so it wasn't deleted"),
              std::string::npos);
    EXPECT_NE(slurp(f / "Report.sql").find("'editor'"), std::string::npos);
    EXPECT_NE(slurp(f / "Report (conflicting copy).sql").find("'mine'"), std::string::npos);
    EXPECT_FALSE(fs::exists(f / "Gone.sql"));  // unchanged in the program: not written again
    // The library now is what the folder holds.
    EXPECT_EQ(find(lib, "r")->sql, "select 'editor'");
    // Its file was kept, so the removed query is back in the list.
    EXPECT_TRUE(find(lib, "o"));
    EXPECT_FALSE(find(lib, "g"));
    // Report, its conflicting copy and Old. The copy needs an id of its own, since "r" stays with
    // Report.sql.
    ASSERT_EQ(lib.queries.size(), 3u);

    // Deleted outside but edited here: written again at its old path.
    fs::remove(f / "Old.sql");
    // Unlike Gone.sql above, this query has a change that exists nowhere else, so save must create
    // the file anew.
    lib.upsert([&] { SavedQuery q = *find(lib, "o"); q.sql = "select 'again'"; return q; }());
    ASSERT_TRUE(lib.save());
    EXPECT_NE(slurp(f / "Old.sql").find("'again'"), std::string::npos);
}

TEST(SavedFolder, ASaveStoppedPartWayIsNotTakenForOutsideEdits) {
    Env env;
    const fs::path f = env.dir / "q";
    // The later date puts a ahead of b in the list, and save follows the list, so a.sql is already
    // written when b fails.
    put(f / "a.sql", "-- name: a\n-- id: a\n-- updated: 2024-01-02\n\nselect 1\n");
    put(f / "team/b.sql", "-- name: b\n-- id: b\n-- updated: 2024-01-01\n\nselect 1\n");
    Library lib = Library::load_from(f);
    for (auto& q : lib.queries) q.sql = "select 2";
    const std::string b_file = slurp(f / "team/b.sql");
    // The second file's folder can't be written.
    fs::rename(f / "team", env.dir / "team-away");
    // A plain file in the folder's place makes the write fail whatever the user's permissions are,
    // even for root.
    put(f / "team", "not a folder");
    ASSERT_FALSE(lib.save());
    fs::remove(f / "team");
    fs::rename(env.dir / "team-away", f / "team");

    // a.sql now differs from what was loaded, but only through the first save. The library must
    // have remembered that write despite the failure, or it would take its own text for an outside
    // edit and make a conflicting copy.
    ASSERT_TRUE(lib.save());
    for (const auto& p : saved::sql_files(f))
        EXPECT_EQ(p.filename().string().find("conflicting"), std::string::npos) << p;
    EXPECT_NE(slurp(f / "a.sql").find("select 2"), std::string::npos);
    EXPECT_NE(slurp(f / "team/b.sql").find("select 2"), std::string::npos);
}

TEST(SavedFolder, CheckReloadsAfterOutsideChangesAndApplyDropsOvertakenResults) {
    Env env;
    const fs::path f = env.dir / "q";
    put(f / "a.sql", "-- id: a\n\nselect 1\n");
    Library lib = Library::load_from(f);
    // check only reads the folder against a given signature; the library changes when apply
    // accepts the result. An unchanged folder gives apply nothing to do, so it returns false.
    auto same = Library::check(f, lib.signature);
    EXPECT_TRUE(std::holds_alternative<saved::FolderCheck::Unchanged>(same.result));
    EXPECT_FALSE(lib.apply(f, lib.signature, std::move(same)));

    // Touched only: a new modification time.
    fs::last_write_time(f / "a.sql", fs::last_write_time(f / "a.sql") + std::chrono::seconds(5));
    // The text is the same as before, so this shows that modification times count in the
    // signature.
    auto touched = Library::check(f, lib.signature);
    ASSERT_TRUE(std::holds_alternative<saved::FolderCheck::Reloaded>(touched.result));
    // Copied first, because apply replaces the library's signature with the new one.
    const auto started = lib.signature;
    EXPECT_TRUE(lib.apply(f, started, std::move(touched)));
    EXPECT_EQ(lib.signature, saved::signature(f));

    // A save between a check's start and its result.
    put(f / "b.sql", "-- id: b\n\nselect 2\n");
    const auto at_start = lib.signature;
    // This result was read before "New" was saved, so applying it later would drop that query from
    // the list. The save changes the library's signature, which then no longer equals at_start,
    // and apply refuses.
    auto late = Library::check(f, at_start);
    lib.upsert(named("New"));
    ASSERT_TRUE(lib.save());
    EXPECT_FALSE(lib.apply(f, at_start, std::move(late)));
    EXPECT_TRUE(find(lib, lib.queries[0].id));
    EXPECT_EQ(lib.queries[0].name, "New");
    // Another folder by now.
    auto other = Library::check(f, lib.signature);
    // The signature still matches here, so the folder alone makes apply refuse.
    EXPECT_FALSE(lib.apply(env.dir / "elsewhere", lib.signature, std::move(other)));

    // Deleted outside: the next check drops the query.
    fs::remove(f / "a.sql");
    auto gone = Library::check(f, lib.signature);
    EXPECT_TRUE(lib.apply(f, lib.signature, std::move(gone)));
    EXPECT_FALSE(find(lib, "a"));
}

TEST(SavedFolder, MovesBetweenTheFileAndAFolder) {
    Env env;
    // Without a folder the library lives in this one JSON file, which load_from reads when given
    // nullopt.
    put(Library::json_path(), R"([{"id":"a","name":"A","updated":2},{"id":"b","name":"B","updated":1}])");
    Library lib = Library::load_from(std::nullopt);
    const fs::path f = env.dir / "q";
    std::optional<std::string> setting = f.string();
    // A setting with a path moves the queries into that folder; an empty one, as further down,
    // moves them back to the JSON file.
    EXPECT_EQ(app::move_queries(lib, setting),
              "Saved queries are now .sql files in " + db::credentials::tilde(f) + " (2 moved there)");
    EXPECT_EQ(lib.folder, f);
    EXPECT_TRUE(fs::exists(f / "A.sql") && fs::exists(f / "B.sql"));
    // Loaded afresh, so this counts what is on disk and not what lib still holds in memory.
    EXPECT_EQ(Library::load_from(f).queries.size(), 2u);

    lib.upsert(named("C"));
    ASSERT_TRUE(lib.save());
    setting.reset();
    // The count is 1 although three queries end up in the file: C is the only one that was never
    // in it before.
    EXPECT_EQ(app::move_queries(lib, setting), "Saved queries are kept in Quilvane again (1 moved back)");
    EXPECT_FALSE(lib.folder);
    const auto back = Library::load_from(std::nullopt).queries;
    ASSERT_EQ(back.size(), 3u);
    // C was added last, and it keeps its place at the front after the move.
    EXPECT_EQ(back[0].name, "C");
}

}  // namespace
