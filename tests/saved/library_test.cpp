// The record and library in JSON mode: reading, writing, upsert, tags, and
// which place the settings choose.
#include <gtest/gtest.h>

#include "saved_env.h"

namespace {

using namespace saved_test;
using saved::Library;
using saved::SavedQuery;

// Reading fills in whatever a record lacks and ignores keys it doesn't know, while writing puts
// out the full set of keys for each query.
TEST(SavedJson, RecordsReadLenientlyAndWriteAllKeysInOrder) {
    Env env;
    put(Library::json_path(), R"([{}, {"id":"x","name":"N","extra":[1,2],"tags":["a"],"created":3,"updated":4}])");
    // Taken before the load, because a record without times gets the current one while it is read:
    // this is the lower bound for it.
    const auto before = saved::now();
    Library lib = Library::load_from(std::nullopt);
    ASSERT_EQ(lib.queries.size(), 2u);
    const SavedQuery& empty = lib.queries[0];
    // A record without an id is given a random UUID: 36 characters, and the version digit 4 stands
    // after 8 + 1 + 4 + 1 = 14 others, at index 14.
    EXPECT_EQ(empty.id.size(), 36u);
    EXPECT_EQ(empty.id[14], '4');
    EXPECT_TRUE(empty.name.empty() && empty.sql.empty() && empty.tags.empty() && empty.conn_id.empty());
    EXPECT_GE(empty.created, before);
    EXPECT_EQ(empty.created, empty.updated);
    EXPECT_FALSE(lib.folder || lib.git);

    // The filled-in id and times differ on each run, so that record goes before the exact
    // comparison of bytes. The reference `empty` points into this list and must not be read from
    // here on.
    lib.queries.erase(lib.queries.begin());
    ASSERT_TRUE(lib.save());
    // Keys missing in the input come out as empty values, "extra" is gone, and no newline follows
    // the closing bracket.
    EXPECT_EQ(slurp(Library::json_path()),
              "[\n  {\n    \"id\": \"x\",\n    \"name\": \"N\",\n    \"description\": \"\",\n    \"tags\": [\n"
              "      \"a\"\n    ],\n    \"sql\": \"\",\n    \"conn_id\": \"\",\n    \"database\": \"\",\n"
              "    \"created\": 3,\n    \"updated\": 4\n  }\n]");
    // The previous file is kept as the backup.
    EXPECT_NE(slurp(persist::with_suffix(Library::json_path(), ".bak")).find("extra"), std::string::npos);
}

// The input has its keys in another order than the writer uses and leaves out description and
// tags; neither may change the query on the way through a save and a second load.
TEST(SavedJson, TheStartPagesFileReadsBackUnchanged) {
    Env env;
    put(Library::json_path(),
        R"([{"id":"a1","name":"Orders","sql":"select 1","conn_id":"c9","database":"shop","updated":5,"created":2}])");
    Library lib = Library::load_from(std::nullopt);
    ASSERT_EQ(lib.queries.size(), 1u);
    // The fields are given by position, with created before updated: 2 then 5, although the text
    // names updated first.
    const SavedQuery want{"a1", "Orders", "", {}, "select 1", "c9", "shop", 2, 5};
    EXPECT_EQ(lib.queries[0], want);
    ASSERT_TRUE(lib.save());
    EXPECT_EQ(Library::load_from(std::nullopt).queries, lib.queries);
}

// Three ways to be valid JSON and still no list of queries: a key given twice, an element that is
// no object, and a string where a list belongs.
TEST(SavedJson, AnUnreadableFileIsMovedAsideAndTheBackupRestored) {
    struct Case {
        const char* text;
        const char* problem;
    };
    for (const Case& c : {Case{R"([{"id":"a","name":"x","id":"b"}])", "duplicate field `id`"},
                          Case{R"([3])", "expected struct SavedQuery"},
                          Case{R"([{"tags":"a"}])", "expected a sequence"}}) {
        // A new folder for each case, so that a damaged file left by an earlier case can't satisfy
        // the search below.
        Env env;
        put(Library::json_path(), c.text);
        put(persist::with_suffix(Library::json_path(), ".bak"), R"([{"id":"from-backup"}])");
        Library lib = Library::load_from(std::nullopt);
        ASSERT_EQ(lib.queries.size(), 1u) << c.text;
        EXPECT_EQ(lib.queries[0].id, "from-backup");
        // The backup is written back to the main path, not just loaded into memory.
        EXPECT_NE(slurp(Library::json_path()).find("from-backup"), std::string::npos);
        // Only the start of the new name is known here, so the folder is searched for it.
        bool damaged = false;
        for (const auto& e : fs::directory_iterator(env.dir.path()))
            damaged = damaged || e.path().filename().string().starts_with("saved_queries.json.damaged-");
        EXPECT_TRUE(damaged) << c.text;
        const auto problems = strutil::join(persist::take_problems(), "\n");
        EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    }
}

// The order goes from a, b, a, c to b, a, a, c after the first upsert, and to a, b, c after the
// second, which replaces both copies of "a" with one.
TEST(SavedLibrary, UpsertReplacesEveryCopyAndPutsItFirst) {
    Env env;
    put(Library::json_path(),
        R"([{"id":"a","name":"1"},{"id":"b","created":7,"updated":7},{"id":"a","name":"2"},{"id":"c"}])");
    Library lib = Library::load_from(std::nullopt);
    ASSERT_EQ(lib.queries.size(), 4u);  // repeated ids load as they stand
    // The argument is an element of the very list that is rearranged, so upsert must not lose its
    // value while it takes the old copy out. The created time of 7 checked below shows that it
    // survived.
    lib.upsert(lib.queries[1]);
    SavedQuery a{"a", "new", "", {}, "", "", "", 1, 1};
    lib.upsert(a);
    std::vector<std::string> ids;
    for (const auto& q : lib.queries) ids.push_back(q.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(lib.queries[0].name, "new");
    EXPECT_EQ(lib.queries[0].created, 1u);  // upsert never touches created
    EXPECT_GE(lib.queries[0].updated, saved::now() - 1);
    EXPECT_EQ(lib.queries[1].created, 7u);
    lib.remove("b");
    // An id that isn't there changes nothing: the size falls from 3 to 2 through "b" alone.
    lib.remove("nope");
    EXPECT_EQ(lib.queries.size(), 2u);
}

TEST(SavedLibrary, TagsOnceEachSortedWithoutCase) {
    Library lib;
    EXPECT_TRUE(lib.tags().empty());
    SavedQuery q1, q2;
    q1.tags = {"SQL", "zeta", "Éclair"};
    q2.tags = {"sql", "Reports", "éclair", "alpha"};
    // "SQL" and "sql" count as one tag, kept in the spelling met first. The accented tags come
    // last because their first byte in UTF-8 is above every ASCII letter.
    lib.queries = {q1, q2};
    // "Éclair" and "éclair" differ outside ASCII, so both stay.
    EXPECT_EQ(lib.tags(), (std::vector<std::string>{"alpha", "Reports", "SQL", "zeta", "Éclair", "éclair"}));
}

// Both places hold one query, with different ids, so the id shows which of them was read.
TEST(SavedLibrary, LoadTakesThePlaceFromTheSettings) {
    Env env;
    // "~" in the folder setting must lead to this test's folder, so HOME is set before any load.
    setenv("HOME", env.dir.path().c_str(), 1);
    put(env.dir / "q" / "Report.sql", "select 1\n");
    put(Library::json_path(), R"([{"id":"j"}])");
    struct Case {
        const char* settings;
        std::optional<fs::path> folder;
    };
    // A folder name of nothing but spaces counts as not set, and the JSON file is used.
    for (const Case& c : {Case{"{}", std::nullopt}, Case{R"({"queries_folder":"  "})", std::nullopt},
                          Case{R"({"queries_folder":"~/q"})", env.dir / "q"}}) {
        put(env.dir / "settings.json", c.settings);
        Library lib = Library::load();
        EXPECT_EQ(lib.folder, c.folder) << c.settings;
        ASSERT_EQ(lib.queries.size(), 1u);
        // Report.sql carries no id line, so its id is made from the file name.
        EXPECT_EQ(lib.queries[0].id, c.folder ? "file:Report.sql" : "j");
    }
}

}  // namespace
