// Every word the engine itself lists as unusable for a bare column name
// still makes a column once the dialect has quoted it.
#include "ddl/engines.h"

namespace ddl_engines {
namespace {

class DdlKeywords : public DdlEngines {};

TEST_P(DdlKeywords, EveryKeywordQuotedMakesAColumn) {
    const std::string list = GetParam() == "postgres"
                                 ? "SELECT word FROM pg_get_keywords() WHERE catcode IN ('R', 'T') ORDER BY 1"
                                 : "SELECT keyword_name FROM duckdb_keywords() "
                                   "WHERE keyword_category IN ('reserved', 'type_function') ORDER BY 1";
    auto words = wait(db::run_query(session(), list, 1000));
    ASSERT_TRUE(words && words->result) << (words ? "no rows" : words.error().message);
    ASSERT_GT(words->result->rows.size(), 50u);
    for (std::size_t r = 0; r < words->result->rows.size(); ++r) {
        const std::string word(*words->result->cell(r, 0));
        const std::string t = dialect.quote_ident(schema) + "." + dialect.quote_ident("kw_" + word);
        EXPECT_TRUE(try_run("CREATE TABLE " + t + " (" + dialect.quote_ident(word) + " int)")) << word;
        EXPECT_TRUE(try_run("SELECT " + dialect.quote_ident(word) + " FROM " + t)) << word;
        // Upper case folds to the same word, so it must be quoted too.
        std::string upper = word;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (GetParam() == "duckdb")
            EXPECT_TRUE(try_run("SELECT " + dialect.quote_ident(upper) + " FROM " + t)) << upper;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DdlKeywords, ::testing::Values("postgres", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ddl_engines
