// The SQL formatter: golden layouts, keyword marking, settings form,
// idempotence over a corpus of scripts, and the re-lex refusal.
#include "sql_format.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "format/files.h"

namespace fs = std::filesystem;
using namespace sql_format;

namespace {

using format_files::dialect_of;
// Root of the test data; the golden and corpus tests append their own subdirectory to it.
fs::path data_dir() { return format_files::dir(); }
std::string read_file(const fs::path& p) { return format_files::read(p); }

// Formats with defaults that suit most rows: Postgres, upper-case keywords and four-space indents.
// A refusal is recorded as a non-fatal failure showing the SQL, and the placeholder text is
// returned so that the caller's comparison still runs instead of reading an empty result.
std::string fmt(std::string_view sql, Dialect d = Dialect::Postgres, FormatSettings s = {}) {
    auto r = format(sql, d, s);
    EXPECT_TRUE(r.has_value()) << sql;
    return r.value_or("<refused>");
}

// Lexes the text and keeps the tokens marked as keywords, in source order and with repeats. The
// text is copied as typed, not upper-cased, which is why an expected list can hold "View" next to
// "select".
std::vector<std::string> keywords(std::string_view sql, Dialect d = Dialect::Postgres) {
    std::vector<std::string> out;
    for (const auto& t : lex(sql, d))
        if (t.keyword) out.emplace_back(t.text);
    return out;
}

}  // namespace

// Formats each .sql file under golden with default settings and compares the result with the
// stored layout. The dialect comes from the file's path through dialect_of, so renaming or moving
// a script can change how it is read.
TEST(SqlFormatGolden, EveryCaseByteForByte) {
    // Counts the scripts handled. Without the check after the loop, a data directory holding no
    // .sql files would let the test pass having compared nothing.
    std::size_t seen = 0;
    for (const auto& e : fs::directory_iterator(data_dir() / "golden")) {
        if (e.path().extension() != ".sql") continue;
        auto expected_path = e.path();
        // The expected layout sits beside the script under the same stem: a.sql is paired with
        // a.expected.
        expected_path.replace_extension(".expected");
        // A script without its .expected file stops the whole test here, so the files after it in
        // the directory order are not checked in that run.
        ASSERT_TRUE(fs::exists(expected_path)) << expected_path;
        auto got = format(read_file(e.path()), dialect_of(e.path()), {});
        ASSERT_TRUE(got.has_value()) << e.path().filename() << ": " << got.error();
        EXPECT_EQ(*got, read_file(expected_path)) << e.path();
        // The second pass takes the formatter's own output as input. It catches a layout that
        // matches the golden file yet would shift again the next time a user formats it.
        auto again = format(*got, dialect_of(e.path()), {});
        ASSERT_TRUE(again.has_value()) << e.path();
        EXPECT_EQ(*again, *got) << "formatting twice: " << e.path();
        ++seen;
    }
    EXPECT_GT(seen, 0u);
}

// Corpus scripts have no stored layout. What is checked is that they are accepted and that a
// second pass gives the same bytes, so a script can be added here without writing its expected
// output.
TEST(SqlFormatCorpus, FormattingTwiceChangesNothing) {
    std::size_t seen = 0;
    for (const auto& e : fs::directory_iterator(data_dir() / "corpus")) {
        if (e.path().extension() != ".sql") continue;
        Dialect d = dialect_of(e.path());
        // Three keyword cases times three indents give nine runs per script. Stability has to hold
        // for each pair, since indent width moves the point where a line gets too long and a
        // changed keyword case can alter how a word is read on the next pass.
        for (auto kc : {KeywordCase::Upper, KeywordCase::Lower, KeywordCase::AsTyped})
            for (auto ind : {Indent::Two, Indent::Four, Indent::Tab}) {
                FormatSettings s{kc, ind};
                auto once = format(read_file(e.path()), d, s);
                ASSERT_TRUE(once.has_value()) << e.path() << ": " << once.error();
                auto twice = format(*once, d, s);
                ASSERT_TRUE(twice.has_value()) << e.path();
                // The enum values are cast to int because scoped values have no stream output of
                // their own; the numbers in a failure message are their underlying values.
                EXPECT_EQ(*twice, *once) << e.path() << " case " << int(kc) << " indent " << int(ind);
            }
        ++seen;
    }
    EXPECT_GT(seen, 0u);
}

// Damaged T-SQL where a keyword is spelled as a qualifier too: the
// keyword's new case must not make it an alias the next time.
TEST(SqlFormatCorpus, DamagedMergeFormatsOnceAndForAll) {
    // In each input WHEN is joined to a dot and also appears as a plain word, so one spelling
    // serves as both name and keyword. The upper-case and lower-case runs make the two spellings
    // drift apart or meet.
    const char* inputs[] = {
        "merge WHEN.id when matched",
        "merge into id when matched WHEN.",
        "create WHEN.daily\nmerge into id when matched ",
    };
    for (const char* in : inputs)
        for (auto kc : {KeywordCase::Upper, KeywordCase::Lower, KeywordCase::AsTyped}) {
            // When the second fmt call fails, its message shows the already formatted text, so the
            // trace is what ties the failure to the original input and keyword case.
            SCOPED_TRACE(std::string(in) + " case " + std::to_string(int(kc)));
            FormatSettings s{kc, Indent::Four};
            std::string once = fmt(in, Dialect::MsSql, s);
            EXPECT_EQ(fmt(once, Dialect::MsSql, s), once);
        }
}

// Checks which words the lexer marks as keywords. The mark decides what the formatter may re-case,
// so a name marked by mistake would have its spelling changed in the user's SQL.
TEST(SqlFormatLex, KeywordMarking) {
    struct Case {
        std::string_view sql;
        Dialect dialect;
        // Expected keywords in source order, repeats included: the row with CREATE TABLE and DROP
        // TABLE lists "table", "if" and "exists" twice.
        std::vector<std::string> keywords;
    };
    // Many rows come in pairs that differ in one thing. "first" is a keyword after NULLS but a
    // name in a select list, "filter" is one after count(*) but not as a column, and "percent,
    // qualify, minus" gives a different result in each of four dialects. A change to the marking
    // rules should be tried against both halves of a pair.
    const Case cases[] = {
        {"select t.select from schema.t", Dialect::Postgres, {"select", "from"}},
        {"order by x nulls first", Dialect::Postgres, {"order", "by", "nulls", "first"}},
        {"select first_name, first from t", Dialect::Postgres, {"select", "from"}},
        {"count(*) filter (where x)", Dialect::Postgres, {"filter", "where"}},
        {"select filter from t", Dialect::Postgres, {"select", "from"}},
        {"select percent, qualify, minus", Dialect::Postgres, {"select"}},
        {"select percent, qualify, minus", Dialect::MsSql, {"select", "percent"}},
        {"select percent, qualify, minus", Dialect::Snowflake, {"select", "qualify"}},
        {"select percent, qualify, minus", Dialect::Oracle, {"select", "minus"}},
        {"vacuum t;  select vacuum from t", Dialect::Postgres, {"vacuum", "select", "from"}},
        {"select $1", Dialect::Postgres, {"select"}},
        {"rows between current row and unbounded following", Dialect::Postgres,
         {"rows", "between", "current", "row", "and", "unbounded", "following"}},
        {"select current from t", Dialect::Postgres, {"select", "from"}},
        {"listagg(x) within group (order by x)", Dialect::Postgres, {"within", "group", "order", "by"}},
        {"first", Dialect::Postgres, {}},
        {"select \"select\" from t", Dialect::Postgres, {"select", "from"}},
        // Where the engine tells names apart by case, a table name or alias
        // that is also a keyword is a name; reserved words stay keywords.
        {"select row.a from t1 as row, View v, db.Window w join full on 1 = 1", Dialect::MySql,
         {"select", "from", "as", "join", "on"}},
        {"select row.a from t1 as row, View v, db.Window w join full on 1 = 1", Dialect::Postgres,
         {"select", "from", "as", "row", "View", "join", "full", "on"}},
        {"create table if not exists row (a int); drop table if exists Database; insert into function values (1)",
         Dialect::MySql, {"create", "table", "if", "not", "exists", "drop", "table", "if", "exists", "insert", "into",
                          "values"}},
        {"update Merge set a = 1 where exists (select 1 from some as any)", Dialect::MySql,
         {"update", "set", "where", "exists", "select", "from", "as"}},
        {"alter table t add foreign key (a) references p (id) on update cascade", Dialect::MySql,
         {"alter", "table", "add", "foreign", "key", "references", "on", "update", "cascade"}},
        {"select * from window as row, Row join full on 1 = 1", Dialect::MsSql,
         {"select", "from", "as", "join", "full", "on"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keywords(c.sql, c.dialect), c.keywords) << c.sql;

    // A numbered parameter is a single word token, not a "$" followed by a number. If it were
    // split in two, the layout could put a space inside it.
    auto toks = lex("select $1", Dialect::Postgres);
    ASSERT_EQ(toks.size(), 2u);
    EXPECT_EQ(toks[1].kind, Kind::Word);
    EXPECT_EQ(toks[1].upper(), "$1");
    EXPECT_EQ(fmt("select $1"), "SELECT $1");
}

// The field newlines counts the line breaks between a token and the one before it. In this input
// that gives 0 for a, 2 for the comment after the blank line and 1 for b.
TEST(SqlFormatLex, NewlinesAndUpper) {
    auto toks = lex("a\n\n  -- c\nb 'x'", Dialect::Postgres);
    ASSERT_EQ(toks.size(), 4u);
    EXPECT_EQ(toks[0].newlines, 0u);
    EXPECT_EQ(toks[1].newlines, 2u);
    // The break that ends the comment is counted here, on b, so it is not part of the comment
    // token's text.
    EXPECT_EQ(toks[2].newlines, 1u);
    // A string has an empty upper form, so its contents can't be mistaken for a word when tokens
    // are compared by their upper-cased text.
    EXPECT_EQ(toks[3].upper(), "");
    // is_word takes the upper-case spelling and matches the token typed as a lower-case b.
    EXPECT_TRUE(toks[2].is_word("B"));
}

TEST(SqlFormatTree, SplitCommasKeepsTrailingComments) {
    // a, -- c <newline> b
    auto toks = lex("a, -- c\nb", Dialect::Postgres);
    std::vector<Node> nodes;
    for (const auto& t : toks) nodes.push_back(Node{t});
    // The four tokens are a, the comma, the comment and b. The comma goes into neither part's
    // items, and the comment after it goes to the part before the comma, because it stands on that
    // part's line. Given to b instead, it would move down a line and seem to describe the wrong
    // column.
    auto parts = split_commas(nodes);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts[0].items.size(), 1u);
    EXPECT_EQ(parts[0].items[0].tok.text, "a");
    ASSERT_EQ(parts[0].trailing_comments.size(), 1u);
    EXPECT_EQ(parts[0].trailing_comments[0].tok.text, "-- c");
    ASSERT_EQ(parts[1].items.size(), 1u);
    EXPECT_EQ(parts[1].items[0].tok.text, "b");
    EXPECT_TRUE(parts[1].trailing_comments.empty());

    // An empty list still yields one part, not zero, so code that reads the first part needs no
    // check for emptiness.
    EXPECT_EQ(split_commas({}).size(), 1u);
}

TEST(SqlFormatTree, SubqueryDetection) {
    // The tokens are stored in the caller's vector and so outlive the nodes made from them. Each
    // call replaces the contents of that vector, so nodes from an earlier call should not be used
    // after the next one.
    auto nodes_of = [](std::string_view sql, std::vector<Tok>& keep) {
        keep = lex(sql, Dialect::Postgres);
        std::vector<Node> nodes;
        for (const auto& t : keep) nodes.push_back(Node{t});
        return nodes;
    };
    std::vector<Tok> keep;
    // Leading comments are skipped before the first word is judged, and VALUES counts as a query
    // as well as SELECT. A plain list and an empty group do not.
    EXPECT_TRUE(is_subquery(nodes_of("/* c */ select 1", keep)));
    EXPECT_TRUE(is_subquery(nodes_of("values (1)", keep)));
    EXPECT_FALSE(is_subquery(nodes_of("1, 2", keep)));
    EXPECT_FALSE(is_subquery({}));
}

// A procedural statement is copied as typed instead of being laid out. The second flag tells
// whether semicolons inside it belong to it, so that the statement is not cut at the first one.
TEST(SqlFormatPieces, ProceduralStatements) {
    struct Case {
        std::string_view sql;
        Dialect dialect;
        bool procedural, holds;
    };
    // BEGIN is the delicate word: followed by a semicolon, WORK or TRANSACTION it opens a
    // transaction and is laid out as usual, while "begin null; end;" in Oracle is a block that
    // holds its semicolons. For CREATE, the kind of object is found past a leading comment and a
    // DEFINER clause, but the word function does not count inside a parenthesis or after twelve
    // other words.
    const Case cases[] = {
        {"declare x int;", Dialect::Postgres, true, false},
        {"begin;", Dialect::Postgres, false, false},
        {"begin work;", Dialect::Oracle, false, false},
        {"begin transaction;", Dialect::MsSql, false, false},
        {"begin", Dialect::MySql, true, false},
        {"begin null; end;", Dialect::Oracle, true, true},
        {"if 1 = 1 select 1", Dialect::MsSql, true, true},
        {"if 1 = 1 select 1", Dialect::MySql, false, false},
        {"while 1 = 1 break", Dialect::MsSql, true, true},
        {"create or replace view v as select 1", Dialect::Postgres, false, false},
        {"create or replace procedure p() as $$ $$", Dialect::Postgres, true, false},
        {"/* c */ create definer = x event e on schedule every 1 day do select 1", Dialect::MySql, true, false},
        {"alter function f() owner to bob", Dialect::Postgres, true, false},
        {"create table t (a int)", Dialect::Postgres, false, false},
        {"create (function", Dialect::Postgres, false, false},
        {"create a b c d e f g h i j k l function", Dialect::Postgres, false, false},
        {"select 1", Dialect::Oracle, false, false},
    };
    for (const auto& c : cases) {
        auto toks = lex(c.sql, c.dialect);
        // The scan starts at token 0 even for the row that opens with a comment, so is_procedural
        // itself has to step over comments.
        auto p = is_procedural(toks, 0, c.dialect);
        EXPECT_EQ(p.procedural, c.procedural) << c.sql;
        EXPECT_EQ(p.holds_across_semicolons, c.holds) << c.sql;
    }
    // A MySQL procedure body runs past its inner semicolons up to the END.
    EXPECT_EQ(fmt("create procedure p() begin select 1; select 2; end; select 3;", Dialect::MySql),
              "create procedure p() begin select 1; select 2; end;\nSELECT 3;");
    // END IF and END LOOP close no block.
    EXPECT_EQ(fmt("create function f() begin if a then loop x; end loop; end if; end; select 3;", Dialect::MySql),
              "create function f() begin if a then loop x; end loop; end if; end;\nSELECT 3;");
}

// Re-casing touches keywords alone: Id, T and X come back as typed in each mode. The layout is the
// same in both modes shown.
TEST(SqlFormatLayout, KeywordCaseAndIndent) {
    EXPECT_EQ(fmt("Select Id From T Where X = 1", Dialect::Postgres, {KeywordCase::Lower, Indent::Four}),
              "select Id\nfrom T\nwhere X = 1");
    EXPECT_EQ(fmt("Select Id From T Where X = 1", Dialect::Postgres, {KeywordCase::AsTyped, Indent::Four}),
              "Select Id\nFrom T\nWhere X = 1");
    // In MySQL the table VIEW and the alias ROW are names, so they stay in capitals while select,
    // from and as around them are lowered.
    EXPECT_EQ(fmt("SELECT * FROM VIEW AS ROW", Dialect::MySql, {KeywordCase::Lower, Indent::Four}),
              "select *\nfrom VIEW as ROW");
    // On one line this select list would pass 100 columns, so it breaks to one column per line and
    // the indent unit shows up in the output.
    const std::string cols = "select aaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbb, cccccccccccccccccccccccc, "
                             "dddddddddddddddddddddddddd, eeeee from t";
    EXPECT_EQ(fmt(cols, Dialect::Postgres, {KeywordCase::Upper, Indent::Two}),
              "SELECT\n  aaaaaaaaaaaaaaaaaaaa,\n  bbbbbbbbbbbbbbbbbbbbbbbbb,\n  cccccccccccccccccccccccc,\n"
              "  dddddddddddddddddddddddddd,\n  eeeee\nFROM t");
    EXPECT_EQ(fmt(cols, Dialect::Postgres, {KeywordCase::Upper, Indent::Tab}),
              "SELECT\n\taaaaaaaaaaaaaaaaaaaa,\n\tbbbbbbbbbbbbbbbbbbbbbbbbb,\n\tcccccccccccccccccccccccc,\n"
              "\tdddddddddddddddddddddddddd,\n\teeeee\nFROM t");
}

TEST(SqlFormatLayout, HundredColumnBoundary) {
    // "SELECT " is 7 columns; a group written flat from there ends at 7 + its width.
    auto group_of_width = [](std::size_t w) {
        // The width must be at least 3. At 3 the group is "f()"; at 2 the inner string is empty
        // and substr(1) throws; below that the subtraction wraps around, since the type is
        // unsigned.
        std::string inner(w - 2, 'x');
        return "select f(" + inner.substr(1) + ") from t";  // f( ... ) is 1 + 1 + (w-3) + 1 = w
    };
    std::string at100 = fmt(group_of_width(93));
    // A width of 93 ends the group at column 7 + 93 = 100, which still fits. The first line break
    // in the output is then the one before FROM, so the group was left whole.
    EXPECT_EQ(at100.find('\n'), at100.find("\nFROM")) << at100;
    std::string at101 = fmt(group_of_width(94));
    // One column more gives 101, and now a line break comes before the one at FROM, which means
    // the group was opened. Together the two checks fix the limit at exactly 100.
    EXPECT_LT(at101.find('\n'), at101.find("\nFROM")) << at101;
}

// A long list of short values is filled, with as many per line as fit, instead of taking one line
// for each value.
TEST(SqlFormatLayout, FillModeBreaksBeforeColumn100) {
    std::string sql = "select * from t where id in (";
    // Builds 101 to 123, with no separator before the first. These 23 three-digit numbers and 22
    // separators take 69 + 44 = 113 columns, so the list can't fit on one line at any indent.
    for (int i = 101; i <= 123; ++i) sql += (i > 101 ? ", " : "") + std::to_string(i);
    sql += ")";
    std::string out = fmt(sql);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_NE(out.find("        101, 102"), std::string::npos);
    // The fill point can be worked out: 8 columns of indent, 18 numbers of 3 digits, 17 separators
    // of 2 and a closing comma make 8 + 54 + 34 + 1 = 97. Adding a space, 119 and its comma would
    // reach 102, so 119 opens the next line.
    EXPECT_NE(out.find("118,\n        119"), std::string::npos);
}

// One row for each small layout rule, run with the default settings, so the expected texts use
// four-space indents. The comparison is exact, down to whether the output ends in a line break.
TEST(SqlFormatLayout, SmallCases) {
    struct Case {
        std::string_view in;
        Dialect dialect;
        std::string_view out;
    };
    // Unbalanced input is laid out too: a missing or extra parenthesis is written back as it came,
    // and nothing is added to close it. Procedural rows stay in their typed case; in the T-SQL IF
    // row that covers both selects up to the GO line, after which layout resumes. The BEGIN rows
    // check for three dialects that a transaction start does not swallow the statements after it.
    const Case cases[] = {
        {"", Dialect::Postgres, ""},
        {"   \n\t ", Dialect::Postgres, ""},
        // An own-line comment inside a short group breaks it.
        {"select f(a,\n-- why\nb) from t", Dialect::Postgres, "SELECT\n    f(\n        a,\n        -- why\n        b\n    )\nFROM t"},
        // BETWEEN's AND never breaks the condition.
        {"select a from t where xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx between 1 and 2 and yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy = 3 "
         "and zzzzzzzzzzzzzzzz = 4",
         Dialect::Postgres,
         "SELECT a\nFROM t\nWHERE xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx BETWEEN 1 AND 2\n    AND yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy = 3\n"
         "    AND zzzzzzzzzzzzzzzz = 4"},
        // An unclosed CASE runs to the end and writes no END.
        {"select case when aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = 1 then 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxx' else "
         "'yyyyyyyyyyyyyyyyyyyyyyyy'",
         Dialect::Postgres,
         "SELECT\n    CASE\n        WHEN aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = 1 THEN 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxx'\n"
         "        ELSE 'yyyyyyyyyyyyyyyyyyyyyyyy'"},
        {"(select 1) union (select 2)", Dialect::Postgres, "(SELECT 1) UNION (SELECT 2)"},
        {"grant select on t to bob", Dialect::Postgres, "GRANT SELECT ON t TO bob"},
        {"explain select 1", Dialect::Postgres, "EXPLAIN\nSELECT 1"},
        {"select distinct on (a) a, b from t", Dialect::Postgres, "SELECT DISTINCT ON (a) a, b\nFROM t"},
        {"select top 10 percent * from t", Dialect::MsSql, "SELECT TOP 10 PERCENT *\nFROM t"},
        {"insert or replace into t values (1)", Dialect::Sqlite, "INSERT OR REPLACE INTO t\nVALUES (1)"},
        {"BEGIN; UPDATE t SET a = 1; COMMIT;", Dialect::Postgres, "BEGIN;\nUPDATE t\nSET a = 1;\nCOMMIT;"},
        {"BEGIN; UPDATE t SET a = 1; COMMIT;", Dialect::Sqlite, "BEGIN;\nUPDATE t\nSET a = 1;\nCOMMIT;"},
        {"BEGIN; UPDATE t SET a = 1; COMMIT;", Dialect::DuckDb, "BEGIN;\nUPDATE t\nSET a = 1;\nCOMMIT;"},
        {"create or replace view v as select a from t; select 1;", Dialect::Postgres,
         "CREATE OR REPLACE VIEW v AS\nSELECT a\nFROM t;\nSELECT 1;"},
        {"create or replace procedure p() as begin null; end; select 1;", Dialect::Postgres,
         "create or replace procedure p() as begin null; end;\nSELECT 1;"},
        {"if 1 = 1 select 1; select 2\nGO\nselect 3", Dialect::MsSql, "if 1 = 1 select 1; select 2\nGO\nSELECT 3"},
        {"select 1; -- same line", Dialect::Postgres, "SELECT 1; -- same line"},
        {"select 1 -- same line\n", Dialect::Postgres, "SELECT 1 -- same line\n"},
        {"/* head */ select a from t", Dialect::Postgres, "/* head */\nSELECT a\nFROM t"},
        {"select a, -- first\n b from t", Dialect::Postgres, "SELECT\n    a, -- first\n    b\nFROM t"},
        {"select a,\n-- own line\nb from t", Dialect::Postgres, "SELECT\n    a,\n    -- own line\n    b\nFROM t"},
        {"with a as (select 1), b as (select 2) select * from a, b", Dialect::Postgres,
         "WITH a AS (\n    SELECT 1\n),\nb AS (\n    SELECT 2\n)\nSELECT *\nFROM a, b"},
        {"select (a", Dialect::Postgres, "SELECT (a"},
        {"select a) from t", Dialect::Postgres, "SELECT a)\nFROM t"},
        {"select left(a, 1), right(b, 2) from t", Dialect::Postgres, "SELECT LEFT(a, 1), RIGHT(b, 2)\nFROM t"},
        {"select * from a cross apply f(a.x)", Dialect::MsSql, "SELECT *\nFROM a\nCROSS apply f(a.x)"},
        {"insert into t (a, b) values (1, 2)", Dialect::Postgres, "INSERT INTO t (a, b)\nVALUES (1, 2)"},
        {"select 1 as \"from\" from t", Dialect::Postgres, "SELECT 1 AS \"from\"\nFROM t"},
        {"delete from t where a = 1 returning *", Dialect::Postgres, "DELETE FROM t\nWHERE a = 1\nRETURNING *"},
        {"insert into t values (1) on duplicate key update a = 2", Dialect::MySql,
         "INSERT INTO t\nVALUES (1)\nON DUPLICATE KEY UPDATE a = 2"},
        {"select a from t fetch first 1 rows only", Dialect::Postgres, "SELECT a\nFROM t\nFETCH first 1 ROWS only"},
        {"select * from (select 1) a", Dialect::Postgres, "SELECT *\nFROM (SELECT 1) a"},
        {"select * from t join (select 1 as b) u on true", Dialect::Postgres, "SELECT *\nFROM t\nJOIN (SELECT 1 AS b) u ON TRUE"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt(c.in, c.dialect), c.out) << c.in;
}

// Text the engines read one way must come out reading the same way: tokens
// that touched stay touching unless a space is neutral there, strings
// continued across a line stay on two lines, and valid text is not refused.
TEST(SqlFormatLayout, KeepsWhatTheEnginesRead) {
    struct Case {
        const char* name;
        std::string_view in;
        Dialect dialect;
        std::string_view out;
    };
    // Two rows rest on engine rules. MySQL starts a comment at "--" only when a blank or control
    // character follows, so in "1--2" a space may go before the pair but not after it. Postgres
    // joins adjacent strings only across a line break, so the parts must stay on separate lines.
    // In the DELIMITER ~ row a semicolon still separates laid-out statements, although "~" is the
    // terminator that was set.
    const Case cases[] = {
        {"mysql account", "grant select on db.* to 'jeffrey'@'localhost'", Dialect::MySql,
         "GRANT SELECT ON db.* TO 'jeffrey'@'localhost'"},
        {"mysql backtick account", "create user `admin`@`localhost`", Dialect::MySql,
         "CREATE user `admin`@`localhost`"},
        {"duckdb operators", "select 10//5, a=='A', b~~*'x' from t", Dialect::DuckDb,
         "SELECT 10 // 5, a == 'A', b~~*'x'\nFROM t"},
        {"duckdb positional column", "select #1 from t", Dialect::DuckDb, "SELECT #1\nFROM t"},
        {"sqlite parameters", "select ?2, @name, :n, $v", Dialect::Sqlite, "SELECT ?2, @name, :n, $v"},
        {"snowflake stage", "copy into t from @~/files/ file_format=(type=csv)", Dialect::Snowflake,
         "COPY INTO t FROM @~/files/ file_format = (type = csv)"},
        {"snowflake file url", "put file:///tmp/data/ @~/staged", Dialect::Snowflake,
         "put file:///tmp/data/ @~/staged"},
        {"snowflake variable", "select $VAR, v:a.b from t", Dialect::Snowflake, "SELECT $VAR, v:a.b\nFROM t"},
        {"mssql action", "merge t using s on t.id = s.id when matched then delete output $action;", Dialect::MsSql,
         "MERGE t\nUSING s ON t.id = s.id\nWHEN MATCHED THEN DELETE output $action;"},
        {"operators that touched", "select a=-1, b@>c, d#>>'{x}' from t", Dialect::Postgres,
         "SELECT a = -1, b@>c, d#>>'{x}'\nFROM t"},
        {"mysql minus minus", "select 1--2", Dialect::MySql, "SELECT 1 --2"},
        {"string continuation", "SELECT x'1234'\n'abcd', 'a'\n   'b' as c", Dialect::Postgres,
         "SELECT\n  x'1234'\n  'abcd',\n  'a'\n  'b' AS c"},
        {"snowflake slash comment", "SELECT 1; // don't run the next one\nDELETE FROM orders;", Dialect::Snowflake,
         "SELECT 1; // don't run the next one\nDELETE FROM orders;"},
        {"go on the line of a statement", "select 1; GO", Dialect::MsSql, "SELECT 1; GO"},
        {"go on its own line", "select 1;\nGO\nselect 2", Dialect::MsSql, "SELECT 1;\nGO\nSELECT 2"},
        {"oracle json colon", "select json_object('hired' : hire_date) from emp", Dialect::Oracle,
         "SELECT json_object('hired' : hire_date)\nFROM emp"},
        {"duckdb struct keeps its spacing", "select {'a': 1, 'b':2}", Dialect::DuckDb, "SELECT {'a': 1, 'b':2}"},
        {"mysql tables named by keywords", "select row.a from row join view as v on v.a = row.a", Dialect::MySql,
         "SELECT row.a\nFROM row\nJOIN view AS v ON v.a = row.a"},
        {"mssql at sign inside a name", "SELECT b@nanas FROM t", Dialect::MsSql, "SELECT b@nanas\nFROM t"},
        {"go ending the line of a statement", "SELECT 1; GO\nALTER TABLE t ADD c int", Dialect::MsSql,
         "SELECT 1; GO\nALTER TABLE t ADD c int"},
        {"snowflake row pattern",
         "select * from t match_recognize (order by a pattern (A{1,} (D|E){2} B*?) define A as a > 0)",
         Dialect::Snowflake, "SELECT *\nFROM t match_recognize(ORDER BY a pattern (A{1,} (D|E){2} B*?) define A AS a > 0)"},
        {"snowflake long row pattern",
         "select * from t match_recognize (measures match_number() as m pattern (start_row{1,} (dropping_row|flat_row){2,} "
         "rising_row+? final_row*?) define dropping_row as price < lag(price))",
         Dialect::Snowflake,
         "SELECT *\nFROM t match_recognize(\n  measures match_number() AS m pattern (start_row{1,} (dropping_row|flat_row){2,} "
         "rising_row+? final_row*?) define dropping_row AS price < lag(\n    price\n  )\n)"},
        {"oracle attributes", "select ex_tab.a%TYPE, c%ROWCOUNT from dual", Dialect::Oracle,
         "SELECT ex_tab.a%TYPE, c%ROWCOUNT\nFROM dual"},
        // Aliases are case-sensitive there: one that is a keyword keeps its case.
        {"mysql keyword alias", "select any.a from `any` any where any.a >= 0", Dialect::MySql,
         "SELECT any.a\nFROM `any` any\nWHERE any.a >= 0"},
        {"mysql keyword alias of a bare name", "select some.a from t some join u any on any.b = some.a",
         Dialect::MySql, "SELECT some.a\nFROM t some\nJOIN u any ON any.b = some.a"},
        // DELIMITER lines stay as typed on their own lines, and the terminator
        // they set ends the statements after them.
        {"mysql delimiter", "DELIMITER $$\ncreate procedure p() begin select 1; end$$\nDELIMITER ;\nselect 1;",
         Dialect::MySql, "DELIMITER $$\ncreate procedure p() begin select 1; end$$\nDELIMITER ;\nSELECT 1;"},
        {"mysql delimiter before a statement", "DELIMITER ~\nselect a from t~ select 1; select 2~\nDELIMITER ;",
         Dialect::MySql, "DELIMITER ~\nSELECT a\nFROM t~\nSELECT 1;\nSELECT 2~\nDELIMITER ;"},
    };
    for (const auto& c : cases) {
        // Each row runs under four settings, but the expected text is written for upper case with
        // two-space indents. The other three runs check that valid text is not refused when the
        // case or the indent changes.
        for (auto kc : {KeywordCase::Upper, KeywordCase::AsTyped})
            for (auto ind : {Indent::Two, Indent::Tab}) {
                auto r = format(c.in, c.dialect, FormatSettings{kc, ind});
                ASSERT_TRUE(r.has_value()) << c.name;
                if (kc == KeywordCase::Upper && ind == Indent::Two) EXPECT_EQ(*r, c.out) << c.name;
            }
    }
}

TEST(SqlFormatLayout, DeepNestingIsCopiedAsTyped) {
    // Every level would indent further; past 64 levels the statement is
    // copied as typed rather than laid out.
    auto nested = [](std::size_t depth) {
        // The trailing comment matters: the semicolon has to stay on the line after it, since on
        // the same line it would become part of the comment.
        return "select " + std::string(depth, '(') + "1" + std::string(depth, ')') + " -- deep\n;";
    };
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of more than 200,000
    // characters each.
    EXPECT_TRUE(fmt(nested(100000)) == nested(100000));
    std::string cases = "select ";
    // CASE counts as a nesting level just as a parenthesis does. These 20,000 are left unclosed,
    // so the depth limit has to work without an END to match.
    for (int i = 0; i < 20000; ++i) cases += "case when a then ";
    cases += "1";
    EXPECT_TRUE(fmt(cases) == cases);
    // Depth 64 is the last one laid out. The 64 pairs and the 1 take 129 columns, more than a line
    // holds, so the group has to open and the output shows that it was not merely copied.
    std::string laid_out = fmt(nested(64));
    EXPECT_TRUE(laid_out.starts_with("SELECT\n    (\n")) << laid_out.substr(0, 20);
    EXPECT_TRUE(laid_out.ends_with(" -- deep\n;"));
}

TEST(SqlFormatSafety, RefusesWhenRelexDiffers) {
    // The unterminated string's trailing blanks are trimmed away, so the
    // re-lexed token differs: the text is refused and left as it is.
    const std::string_view cases[] = {
        "select 'abc   ",
        "select \"abc  \n",
        "select 1 /* open  ",
    };
    for (auto sql : cases) {
        auto r = format(sql, Dialect::Postgres, {});
        ASSERT_FALSE(r.has_value()) << sql;
        // The message is compared in full, so a change to its wording has to be made here as well.
        EXPECT_EQ(r.error(), "This SQL couldn't be formatted safely, so it was left as it is");
    }
    // Without trailing blanks the same text is safe.
    EXPECT_TRUE(format("select 'abc", Dialect::Postgres, {}).has_value());
    // The mysql client drops a line that begins with "--" (in the first
    // column, or after blanks: either way): a layout that moves such a line
    // to or from the first column, or a token that runs on past it, is
    // refused.
    for (std::string_view sql : {"select a,\n--x\nb from t;", "  --indented\nselect 1;", "--x 'a\nb';"}) {
        // In the first text the comment would move from the first column to an indented line; in
        // the second it would move from an indent to the first column. In the third, the string
        // opened on the "--" line runs on to the next line.
        auto r = format(sql, Dialect::MySql, {});
        EXPECT_FALSE(r.has_value()) << sql;
    }
    // The check sees spacing that changes what an engine reads: a layout
    // that split touching tokens or joined a continued string is refused.
    auto toks = lex("select a=-1, b?|c", Dialect::Postgres);
    // The tokens are select, a, =, -, 1, the comma, b, ?| and c, numbered from 0, so token 3 is
    // the minus sign that touches the equals sign.
    EXPECT_TRUE(toks[3].glued);
    EXPECT_TRUE(spacing_is_neutral(toks[1], toks[2]));  // a=
    EXPECT_TRUE(spacing_is_neutral(toks[2], toks[3]));  // =-
    // A space here could change how the operator is read, so tokens that touched must go on
    // touching, unlike the two pairs above.
    EXPECT_FALSE(spacing_is_neutral(toks[6], toks[7]));  // b?|
}

// Checks the stored form of the settings: the exact text written, what is accepted when reading,
// and the exact error texts.
TEST(SqlFormatSettings, JsonForm) {
    FormatSettings s{KeywordCase::AsTyped, Indent::Tab};
    // The key order is part of the check. A plain nlohmann::json object sorts its keys and would
    // write "indent" first, so the returned type has to keep the order of insertion.
    EXPECT_EQ(settings_to_json(s).dump(), R"({"keyword_case":"AsTyped","indent":"Tab"})");
    EXPECT_EQ(settings_to_json({}).dump(), R"({"keyword_case":"Upper","indent":"Four"})");

    struct Case {
        std::string_view json;
        // Holds the settings the text must parse to; when it is empty, parsing must fail with
        // exactly the text in error.
        std::optional<FormatSettings> ok;
        std::string_view error;
    };
    // A missing field takes its default, an unknown key is ignored, and an array is read by
    // position, keyword case first and then indent. A repeated field is an error; since a parsed
    // nlohmann object holds a key once, the repeat has to be noticed while the text is being read.
    const Case cases[] = {
        {R"({})", FormatSettings{}, ""},
        {R"({"indent":"Two"})", FormatSettings{KeywordCase::Upper, Indent::Two}, ""},
        {R"({"keyword_case":"Lower","indent":"Tab","colour":1})", FormatSettings{KeywordCase::Lower, Indent::Tab}, ""},
        {R"(["AsTyped","Two"])", FormatSettings{KeywordCase::AsTyped, Indent::Two}, ""},
        {R"({"indent":"Two","indent":"Four"})", std::nullopt, "duplicate field `indent`"},
        {R"({"keyword_case":"Title"})", std::nullopt,
         "unknown variant `Title`, expected one of `Upper`, `Lower`, `AsTyped`"},
        {R"({"indent":"Eight"})", std::nullopt, "unknown variant `Eight`, expected one of `Two`, `Four`, `Tab`"},
        {R"({"indent":4})", std::nullopt, "invalid type: integer `4`, expected variant identifier"},
        {R"("Upper")", std::nullopt, "invalid type: string \"Upper\", expected struct FormatSettings"},
        {R"(true)", std::nullopt, "invalid type: boolean `true`, expected struct FormatSettings"},
        {R"(["Upper","Two","Tab"])", std::nullopt, "invalid length 3, expected struct FormatSettings with 2 elements"},
    };
    for (const auto& c : cases) {
        auto r = parse_settings(c.json);
        if (c.ok) {
            ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error();
            EXPECT_EQ(r->keyword_case, c.ok->keyword_case) << c.json;
            EXPECT_EQ(r->indent, c.ok->indent) << c.json;
        } else {
            ASSERT_FALSE(r.has_value()) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        }
    }
    // Both fields of s differ from the defaults, so a field lost on the way out or back would turn
    // into its default and fail the comparison.
    auto round = settings_from_json(settings_to_json(s));
    ASSERT_TRUE(round.has_value());
    EXPECT_EQ(round->keyword_case, s.keyword_case);
    EXPECT_EQ(round->indent, s.indent);

    // These are display texts and differ from the stored names: "UPPERCASE" here is "Upper" in the
    // JSON.
    EXPECT_EQ(label(KeywordCase::Upper), "UPPERCASE");
    EXPECT_EQ(label(KeywordCase::AsTyped), "As Typed");
    EXPECT_EQ(label(Indent::Two), "2 Spaces");
    EXPECT_EQ(label(Indent::Tab), "Tab");
}

namespace {

// A MySQL dialect with the two session settings that change where strings end. With ansi set,
// double quotes enclose a name instead of a string; with plain set, a backslash in a string is an
// ordinary character.
Dialect mysql_mode(bool ansi, bool plain) {
    Dialect d(Dialect::MySql);
    d.ansi_quotes = ansi;
    d.no_backslash_escapes = plain;
    return d;
}

// True means that a backslash escapes inside plain strings, which is how a session with
// standard_conforming_strings off reads them. The flag is thus the inverse of that setting.
Dialect postgres_mode(bool escapes) {
    Dialect d(Dialect::Postgres);
    d.escape_strings = escapes;
    return d;
}

// What the text holds as the session reads it: its statements, each as its
// strings and quoted names (with the values they hold) and the words and
// marks between them (upper-cased).
std::vector<std::string> read_as(std::string_view text, Dialect d) {
    // One entry per statement, so text that splits into a different number of statements compares
    // as different even when its tokens are the same.
    std::vector<std::string> out;
    for (std::string_view st : sql_lex::statements(text, d)) {
        std::string line;
        for (const auto& t : sql_lex::tokens(st, d)) {
            // Comments are left out, so two texts that differ only in their comments count as
            // equal here.
            if (t.is_comment()) continue;
            std::string s(t.text(st));
            // Strings and quoted names keep their exact bytes, since a change there would change a
            // value. Everything else is upper-cased because the formatter may re-case keywords; a
            // bare name whose case changed therefore goes unnoticed by this comparison. The cast
            // to unsigned char is needed because toupper is undefined for negative values.
            if (t.kind != sql_lex::Kind::String && t.kind != sql_lex::Kind::QuotedIdent)
                for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The bar marks where each token ends, so two words that got joined show up: "a b"
            // gives A|B| while "ab" gives AB|.
            line += s + "|";
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

// The formatter reads the text in the mode it is given; a formatted copy
// reads in that mode as the same statements with the same values.
TEST(FormatModes, FormatsAsTheSessionReads) {
    struct Case {
        const char* name;
        std::string text;
        Dialect dialect;
    };
    // The backslash rows hinge on where the first string ends. In 'x\'  ,  'y' without backslash
    // escapes it ends right after the backslash, and the blanks around the comma are free to
    // change. With escapes on, the quote after the backslash belongs to the value, so the string
    // runs on and the double blanks inside it must survive.
    const Case cases[] = {
        {"mysql NO_BACKSLASH_ESCAPES", "INSERT INTO n (v,w) VALUES ('x\\'  ,  'y')", mysql_mode(false, true)},
        {"mysql NO_BACKSLASH_ESCAPES, two statements", "SELECT 'a\\';SELECT   'b'  ;", mysql_mode(false, true)},
        {"mysql ANSI_QUOTES", "SELECT \"a  ,  b\" ,  'c'", mysql_mode(true, false)},
        {"mysql default", "INSERT INTO n (v,w) VALUES ('x\\'  ,  ',  'y')", mysql_mode(false, false)},
        {"postgres standard_conforming_strings off", "INSERT INTO n (v,w) VALUES ('x\\'  ,  ')", postgres_mode(true)},
        {"postgres standard_conforming_strings on", "INSERT INTO n (v,w) VALUES ('x\\'  ,  'y')", postgres_mode(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = format(c.text, c.dialect, {});
        ASSERT_TRUE(out) << out.error();
        // Both texts are read in the mode that was used for formatting. Reading them in another
        // mode could split the strings elsewhere and hide a changed value.
        EXPECT_EQ(read_as(*out, c.dialect), read_as(c.text, c.dialect)) << *out;
    }
}

// Where the console formats, the session's settings aren't known: a text
// that reads alike in every mode is formatted, one that doesn't is refused
// with the settings named, and what is given reads as the input in every mode.
TEST(FormatModes, UnknownSessionFormatsOnlyWhatEveryModeReadsAlike) {
    struct Case {
        const char* name;
        std::string text;
        Dialect dialect;
        // Whether formatting is expected to succeed; when false, the error must name the setting
        // that the reading depends on.
        bool formats;
    };
    // A backslash alone does not cause a refusal. In 'C:\\dir' the doubled backslash stands for
    // one character or two depending on the mode, but the string ends at the same quote either
    // way. In 'x\' the mode decides whether the quote closes the string, so the modes disagree on
    // everything after it.
    const Case cases[] = {
        {"mysql backslash quote", "INSERT INTO n (v,w) VALUES ('x\\'  ,  'y')", Dialect::MySql, false},
        // A string or a name by ANSI_QUOTES: its bytes stay either way.
        {"mysql double-quoted text", "SELECT \"a  ,  b\" ,  'c'", Dialect::MySql, true},
        {"mysql plain strings", "select a,b from t where c='x  y' and d='C:\\\\dir'", Dialect::MySql, true},
        {"postgres backslash quote", "INSERT INTO n (v,w) VALUES ('x\\'  ,  ')", Dialect::Postgres, false},
        {"postgres plain strings", "select a,b from t where c='x  y'", Dialect::Postgres, true},
        {"sqlite as typed", "select 'x\\'  ,  'y'", Dialect::Sqlite, true},
    };
    // All combinations of the settings: two for Postgres, and four for MySQL from its two
    // independent flags.
    std::vector<Dialect> modes_mysql, modes_pg = {postgres_mode(false), postgres_mode(true)};
    for (bool a : {false, true})
        for (bool p : {false, true}) modes_mysql.push_back(mysql_mode(a, p));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = format_any_session(c.text, c.dialect, {});
        ASSERT_EQ(out.has_value(), c.formats) << (out ? *out : out.error());
        if (!out) {
            EXPECT_NE(out.error().find(c.dialect == Dialect::MySql ? "sql_mode" : "standard_conforming_strings"),
                      std::string::npos)
                << out.error();
            continue;
        }
        // Each accepted input has spacing or case that the formatter changes. If the text came
        // back untouched, the comparison below would hold without showing anything.
        EXPECT_NE(*out, c.text);
        // Dialects without such settings are checked in their single mode. The last branch builds
        // a temporary, so the whole expression yields a new vector, and binding it to a const
        // reference keeps it alive through the loop.
        const auto& modes = c.dialect == Dialect::MySql ? modes_mysql : c.dialect == Dialect::Postgres ? modes_pg
                                                                                                         : std::vector<Dialect>{c.dialect};
        for (Dialect d : modes) EXPECT_EQ(read_as(*out, d), read_as(c.text, d)) << *out;
    }
}
