// Moving the saved queries when the settings name another place, over a
// small library whose places live in memory.
#include "app/queries_place.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Query {
    std::string id;
    long updated = 0;
    bool operator==(const Query&) const = default;
};

// Places on "disk": none is the program's own file. A place in `broken`
// refuses saves.
std::map<std::optional<fs::path>, std::vector<Query>> disk;
std::set<std::optional<fs::path>> broken;

struct Lib {
    std::optional<fs::path> folder;
    std::vector<Query> queries;
    static Lib load_from(const std::optional<fs::path>& place) { return {place, disk[place]}; }
    std::expected<void, std::string> save() {
        if (broken.contains(folder)) return std::unexpected(folder->string() + ": Permission denied");
        disk[folder] = queries;
        return {};
    }
};

db::credentials::Env home(const char* dir) {
    db::credentials::Env e;
    e.home = dir;
    e.var = [](std::string_view) { return std::nullopt; };
    return e;
}

struct QueriesPlace : ::testing::Test {
    void SetUp() override {
        disk.clear();
        broken.clear();
        disk[std::nullopt] = {{"a", 10}, {"b", 30}};
        disk[fs::path("/h/q")] = {{"b", 5}, {"c", 20}};
    }
};

TEST_F(QueriesPlace, SamePlaceOrBlankMovesNothing) {
    const auto env = home("/h");
    struct Case {
        std::optional<fs::path> current;
        std::optional<std::string> setting;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt}, Case{std::nullopt, "   "}, Case{fs::path("/h/q"), "~/q"},
                          Case{fs::path("/h/q"), " /h/q "}}) {
        Lib lib = Lib::load_from(c.current);
        auto setting = c.setting;
        EXPECT_EQ(app::move_queries(lib, setting, env), std::nullopt) << setting.value_or("(none)");
        EXPECT_EQ(setting, c.setting);
    }
}

TEST_F(QueriesPlace, MovesQueriesNotThereAlreadyNewestFirst) {
    const auto env = home("/h");
    Lib lib = Lib::load_from(std::nullopt);
    std::optional<std::string> setting = "~/q";
    EXPECT_EQ(app::move_queries(lib, setting, env), "Saved queries are now .sql files in ~/q (1 moved there)");
    EXPECT_EQ(lib.folder, fs::path("/h/q"));
    const std::vector<Query> want{{"c", 20}, {"a", 10}, {"b", 5}};  // "b" was there: not copied again
    EXPECT_EQ(lib.queries, want);
    EXPECT_EQ(disk[fs::path("/h/q")], want);

    setting.reset();
    EXPECT_EQ(app::move_queries(lib, setting, env), "Saved queries are kept in Quilvane again (1 moved back)");
    EXPECT_EQ(lib.folder, std::nullopt);
}

TEST_F(QueriesPlace, FailedMoveKeepsTheOldLibraryAndRestoresTheSetting) {
    const auto env = home("/h");
    broken.insert(fs::path("/h/ro"));
    struct Case {
        std::optional<fs::path> current;
        std::optional<std::string> restored;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt}, Case{fs::path("/h/q"), "/h/q"}}) {
        Lib lib = Lib::load_from(c.current);
        const auto before = lib.queries;
        std::optional<std::string> setting = "~/ro";
        EXPECT_EQ(app::move_queries(lib, setting, env), "Could not move the saved queries: /h/ro: Permission denied");
        EXPECT_EQ(lib.folder, c.current);
        EXPECT_EQ(lib.queries, before);
        EXPECT_EQ(setting, c.restored);
        // The next change of something else moves nothing.
        EXPECT_EQ(app::move_queries(lib, setting, env), std::nullopt);
    }
}

}  // namespace
