/*
 * Pins down, dialect by dialect, how the lexer divides SQL: into tokens, then into statements and
 * batches, and finally into the different readings a text allows when the session's settings
 * aren't known. Most tests are tables of a text, a dialect and the expected result, run through
 * small helpers that copy the lexer's output into strings that can be compared and printed.
 * Session settings are flags on a Dialect value, and three helpers build the flagged ones. Many
 * rows come in pairs, where the same characters mean something else in another dialect, so a
 * change made for one engine shows at once if it reaches another.
 */
#include "sql_lex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using sql_lex::Kind;
using sql_lex::Token;

namespace {

// Holds the token's own text, where Token holds offsets, so a row can be written without counting
// bytes. A row names unterminated just for a token still open at the end of the text, such as {S,
// "'abc", true}. Positions are not compared through this type; ByteExactRanges does that.
struct Tok {
    Kind kind;
    std::string text;
    bool unterminated = false;
    friend bool operator==(const Tok&, const Tok&) = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
    // GoogleTest prints a failed comparison through this operator. The kind appears as its number,
    // so it has to be looked up in the declaration of Kind.
    return os << int(t.kind) << ":" << t.text << (t.unterminated ? "(open)" : "");
}

std::vector<Tok> lex(std::string_view text, Dialect d) {
    std::vector<Tok> out;
    // A token's text is cut out of the string that was lexed, so both calls must get the same
    // text. Blanks leave no token behind: a text of nothing else gives an empty vector.
    for (const Token& t : sql_lex::tokens(text, d)) out.push_back({t.kind, std::string(t.text(text)), t.unterminated});
    return out;
}

// Gives the statements as trimmed text without the semicolon that ended them, except where a
// PL/SQL unit keeps its own. Pieces with nothing but blanks or comments don't appear.
std::vector<std::string> stmts(std::string_view text, Dialect d) {
    std::vector<std::string> out;
    for (auto s : sql_lex::statements(text, d)) out.emplace_back(s);
    return out;
}

// The coarser division: a batch may hold several statements with their semicolons, and the
// separator lines belong to no batch.
std::vector<std::string> batches(std::string_view text, Dialect d) {
    std::vector<std::string> out;
    for (auto s : sql_lex::batches(text, d)) out.emplace_back(s);
    return out;
}

// Short names keep a row readable. OP is an opening bracket and not an operator, which is O; OP
// and CL serve for square brackets as well as round ones. GO is any batch separator, so it also
// labels Oracle's slash line and MySQL's DELIMITER line.
constexpr Kind W = Kind::Word, Q = Kind::QuotedIdent, S = Kind::String, N = Kind::Number, P = Kind::Param,
               O = Kind::Operator, OP = Kind::Open, CL = Kind::Close, CM = Kind::Comma, SC = Kind::Semicolon,
               DT = Kind::Dot, LC = Kind::LineComment, BC = Kind::BlockComment, GO = Kind::BatchSeparator;

// MySQL as read by a session whose sql_mode has ANSI_QUOTES.
Dialect ansi_mysql() {
    Dialect d = Dialect::MySql;
    // Double quotes then hold a name, in which a backslash is an ordinary character: "c\" is
    // complete. Without the flag the backslash would escape the second quote and the string would
    // run on.
    d.ansi_quotes = true;
    return d;
}

// PostgreSQL as read by a session with standard_conforming_strings off.
Dialect pg_escapes() {
    Dialect d = Dialect::Postgres;
    // With the flag, 'a\'b' is one string of six characters. Without it the string ends after 'a\'
    // and b starts a new word.
    d.escape_strings = true;
    return d;
}

// MySQL as read by a session whose sql_mode has NO_BACKSLASH_ESCAPES.
Dialect plain_mysql() {
    Dialect d = Dialect::MySql;
    // This moves the end of a string and with it the end of a statement: '\'; z' is one string by
    // default, but with the flag it is '\' followed by a real semicolon.
    d.no_backslash_escapes = true;
    return d;
}

// The name serves as the label of a failed row. The text is a std::string because some rows join
// it from parts at run time.
struct LexCase {
    const char* name;
    Dialect dialect;
    std::string text;
    std::vector<Tok> want;
};

// Each row lists all the tokens of its text, in order, so a new row must spell out the punctuation
// too. Where a rule belongs to one engine, add a row for another engine beside it: [my col] is one
// name for SQLite, while a[1] in PostgreSQL is a name, two brackets and a number.
TEST(SqlLex, TokenTables) {
    const std::vector<LexCase> cases = {
        {"empty", Dialect::Postgres, "", {}},
        {"blank", Dialect::Postgres, " \t\r\n\f ", {}},
        {"name dot name", Dialect::Postgres, "s.t", {{W, "s"}, {DT, "."}, {W, "t"}}},
        {"leading dot number", Dialect::Postgres, ".5", {{N, ".5"}}},
        {"name dot digit", Dialect::Postgres, "a.5", {{W, "a"}, {DT, "."}, {N, "5"}}},
        {"exponents", Dialect::Postgres, "1e-5 1.5E+3", {{N, "1e-5"}, {N, "1.5E+3"}}},
        {"hex stops at minus", Dialect::MySql, "0x1e-5", {{N, "0x1e"}, {O, "-"}, {N, "5"}}},
        {"odd numbers", Dialect::Sqlite, "12abc 1.2.3", {{N, "12abc"}, {N, "1.2.3"}}},
        // SQL Server, DuckDB, Oracle and Snowflake end a number at a letter
        // that can't continue it; PostgreSQL and SQLite refuse the whole run.
        {"number then word", Dialect::MsSql, "1DELETE", {{N, "1"}, {W, "DELETE"}}},
        {"decimal then word", Dialect::MsSql, "1.DELETE", {{N, "1."}, {W, "DELETE"}}},
        {"fraction then word", Dialect::MsSql, ".5DELETE", {{N, ".5"}, {W, "DELETE"}}},
        {"exponent then word", Dialect::MsSql, "1e1DELETE", {{N, "1e1"}, {W, "DELETE"}}},
        {"binary then word", Dialect::MsSql, "0x1FKILL", {{N, "0x1F"}, {W, "KILL"}}},
        {"duckdb number then word", Dialect::DuckDb, "1FROM 1_000x", {{N, "1"}, {W, "FROM"}, {N, "1_000"}, {W, "x"}}},
        {"oracle float suffix", Dialect::Oracle, "1.5f 2d 1FROM", {{N, "1.5f"}, {N, "2d"}, {N, "1"}, {W, "FROM"}}},
        {"snowflake number then word", Dialect::Snowflake, "1DELETE", {{N, "1"}, {W, "DELETE"}}},
        {"postgres number run", Dialect::Postgres, "1DELETE", {{N, "1DELETE"}}},
        {"punctuation", Dialect::Sqlite, "f(a,b);", {{W, "f"}, {OP, "("}, {W, "a"}, {CM, ","}, {W, "b"}, {CL, ")"}, {SC, ";"}}},
        {"cast and json ops", Dialect::Sqlite, "a::int b->>'k'", {{W, "a"}, {O, "::"}, {W, "int"}, {W, "b"}, {O, "->>"}, {S, "'k'"}}},
        {"cast in mysql", Dialect::MySql, "x::y", {{W, "x"}, {O, "::"}, {W, "y"}}},
        {"doubled quote", Dialect::Postgres, "'it''s'", {{S, "'it''s'"}}},
        {"unterminated string", Dialect::Postgres, "select 'abc", {{W, "select"}, {S, "'abc", true}}},
        {"unterminated ident", Dialect::Postgres, "\"ab", {{Q, "\"ab", true}}},
        {"line comment keeps newline out", Dialect::Postgres, "a -- c\nb", {{W, "a"}, {LC, "-- c"}, {W, "b"}}},
        {"line comment at end", Dialect::Postgres, "-- c", {{LC, "-- c"}}},
        // backslash escapes
        {"mysql backslash quote", Dialect::MySql, R"('a\'b' c)", {{S, R"('a\'b')"}, {W, "c"}}},
        {"snowflake backslash quote", Dialect::Snowflake, R"('a\'b')", {{S, R"('a\'b')"}}},
        {"postgres no backslash", Dialect::Postgres, R"('a\' b)", {{S, R"('a\')"}, {W, "b"}}},
        {"postgres E string escapes", Dialect::Postgres, R"(E'a\'b' x)", {{S, R"(E'a\'b')"}, {W, "x"}}},
        {"prefix letters", Dialect::Postgres, "B'01' X'ff' N'x'", {{S, "B'01'"}, {S, "X'ff'"}, {S, "N'x'"}}},
        {"prefix needs no ident before", Dialect::Postgres, "ab'x'", {{W, "ab"}, {S, "'x'"}}},
        {"mysql double quotes are strings", Dialect::MySql, R"("a\"b" "id")", {{S, R"("a\"b")"}, {S, R"("id")"}}},
        {"mysql ANSI_QUOTES names", ansi_mysql(), R"("a""b" "c\" 'd')", {{Q, R"("a""b")"}, {Q, R"("c\")"}, {S, "'d'"}}},
        {"backtick everywhere", Dialect::Postgres, "`a``b`", {{Q, "`a``b`"}}},
        // nested comments
        {"pg nested comment", Dialect::Postgres, "/* a /* b */ c */ x", {{BC, "/* a /* b */ c */"}, {W, "x"}}},
        {"sqlite flat comment", Dialect::Sqlite, "/* a /* b */ c */", {{BC, "/* a /* b */"}, {W, "c"}, {O, "*"}, {O, "/"}}},
        {"mssql nested comment", Dialect::MsSql, "/*/**/*/", {{BC, "/*/**/*/"}}},
        {"unterminated comment", Dialect::DuckDb, "/* a /* b */", {{BC, "/* a /* b */", true}}},
        // dollar quotes
        {"pg dollar body", Dialect::Postgres, "$$ a; b $$;", {{S, "$$ a; b $$"}, {SC, ";"}}},
        {"pg tagged body", Dialect::Postgres, "$fn$ x $$ y $fn$", {{S, "$fn$ x $$ y $fn$"}}},
        {"pg unterminated dollar", Dialect::Postgres, "$a$ x", {{S, "$a$ x", true}}},
        {"pg param", Dialect::Postgres, "$1 $12", {{P, "$1"}, {P, "$12"}}},
        {"digit tag is param", Dialect::Postgres, "$1$", {{P, "$1"}, {O, "$"}}},
        {"mysql dollar not quote", Dialect::MySql, "$$", {{O, "$"}, {O, "$"}}},
        {"sqlite param", Dialect::Sqlite, "$3", {{P, "$3"}}},
        // square brackets
        {"mssql bracket name", Dialect::MsSql, "[a]]b] x", {{Q, "[a]]b]"}, {W, "x"}}},
        {"sqlite bracket name", Dialect::Sqlite, "[my col]", {{Q, "[my col]"}}},
        {"pg brackets are punctuation", Dialect::Postgres, "a[1]", {{W, "a"}, {OP, "["}, {N, "1"}, {CL, "]"}}},
        // mysql
        {"mysql dashes need blank", Dialect::MySql, "1--2", {{N, "1"}, {O, "-"}, {O, "-"}, {N, "2"}}},
        {"mysql dash comment", Dialect::MySql, "a -- c", {{W, "a"}, {LC, "-- c"}}},
        {"mysql dashes at end", Dialect::MySql, "a --", {{W, "a"}, {LC, "--"}}},
        {"mysql hash comment", Dialect::MySql, "a # c\nb", {{W, "a"}, {LC, "# c"}, {W, "b"}}},
        {"mysql executable comment", Dialect::MySql, "/*!50100 KEY (a) */ x",
         {{BC, "/*!50100"}, {W, "KEY"}, {OP, "("}, {W, "a"}, {CL, ")"}, {BC, "*/"}, {W, "x"}}},
        {"mysql M executable comment", Dialect::MySql, "/*M!100500 a*/", {{BC, "/*M!100500"}, {W, "a"}, {BC, "*/"}}},
        // The server reads five or six digits as the version; fewer, or a seventh, are code.
        {"mysql short version is code", Dialect::MySql, "/*!100 a*/", {{BC, "/*!"}, {N, "100"}, {W, "a"}, {BC, "*/"}}},
        {"mysql seventh digit is code", Dialect::MySql, "/*!1000009*/", {{BC, "/*!100000"}, {N, "9"}, {BC, "*/"}}},
        // The session's sql_mode: NO_BACKSLASH_ESCAPES and ANSI_QUOTES.
        {"mysql backslash escapes", Dialect::MySql, "'\\'; z'", {{S, "'\\'; z'"}}},
        {"mysql no backslash escapes", plain_mysql(), "'\\'; z'", {{S, "'\\'"}, {SC, ";"}, {W, "z"}, {S, "'", true}}},
        {"mysql plain double quotes", plain_mysql(), "\"a\\\" b", {{S, "\"a\\\""}, {W, "b"}}},
        {"mysql plain introducer", plain_mysql(), "_utf8'\\' b", {{S, "_utf8'\\'"}, {W, "b"}}},
        {"mysql has no E strings", plain_mysql(), "e'\\' b", {{W, "e"}, {S, "'\\'"}, {W, "b"}}},
        // Only PostgreSQL and DuckDB have E'...'; elsewhere e is a name.
        {"duckdb E string escapes", Dialect::DuckDb, R"(e'a\'b' x)", {{S, R"(e'a\'b')"}, {W, "x"}}},
        {"sqlite has no E strings", Dialect::Sqlite, R"(e'\' y')", {{W, "e"}, {S, R"('\')"}, {W, "y"}, {S, "'", true}}},
        {"mssql has no E strings", Dialect::MsSql, R"(e'\' y')", {{W, "e"}, {S, R"('\')"}, {W, "y"}, {S, "'", true}}},
        {"oracle has no E strings", Dialect::Oracle, R"(e'\' y')", {{W, "e"}, {S, R"('\')"}, {W, "y"}, {S, "'", true}}},
        {"odbc has no E strings", Dialect::Odbc, R"(e'\' y')", {{W, "e"}, {S, R"('\')"}, {W, "y"}, {S, "'", true}}},
        // PostgreSQL without standard_conforming_strings: '...' and N'...'
        // escape as E'...' does; bit strings and U&'...' never do.
        {"pg escape strings", pg_escapes(), R"('a\'b' N'\'' x)", {{S, R"('a\'b')"}, {S, R"(N'\'')"}, {W, "x"}}},
        {"pg escape strings leave bits", pg_escapes(), R"(B'\' U&'\' x)", {{S, R"(B'\')"}, {S, R"(U&'\')"}, {W, "x"}}},
        {"pg escape strings leave names", pg_escapes(), R"("a\" x)", {{Q, R"("a\")"}, {W, "x"}}},
        {"mysql ansi quotes", ansi_mysql(), "\"a\\\" b", {{Q, "\"a\\\""}, {W, "b"}}},
        // A byte-order mark where a token starts is skipped by SQLite and
        // DuckDB; PostgreSQL and MariaDB read it as a letter.
        {"bom", Dialect::Sqlite, "\xEF\xBB\xBF" "DELETE a\xEF\xBB\xBF", {{W, "DELETE"}, {W, "a\xEF\xBB\xBF"}}},
        {"pg bom is a letter", Dialect::Postgres, "IF \xEF\xBB\xBF" "EXISTS", {{W, "IF"}, {W, "\xEF\xBB\xBF" "EXISTS"}}},
        {"mysql bom is a letter", Dialect::MySql, "\xEF\xBB\xBF" "DELETE", {{W, "\xEF\xBB\xBF" "DELETE"}}},
        {"duckdb bom inside a word", Dialect::DuckDb, "DELETE\xEF\xBB\xBF" "FROM", {{W, "DELETE"}, {W, "FROM"}}},
        {"mysql charset introducer", Dialect::MySql, "_utf8mb4'a\\'b' c", {{S, "_utf8mb4'a\\'b'"}, {W, "c"}}},
        {"mysql variables", Dialect::MySql, "@v @@global.x", {{W, "@v"}, {W, "@@global"}, {DT, "."}, {W, "x"}}},
        // A DELIMITER line between statements sets the terminator, which
        // ends statements even where a word would run on (END$$).
        {"mysql delimiter line", Dialect::MySql, "DELIMITER $$\nEND$$ a; b '$$'$$",
         {{GO, "DELIMITER $$"}, {W, "END"}, {SC, "$$"}, {W, "a"}, {SC, ";"}, {W, "b"}, {S, "'$$'"}, {SC, "$$"}}},
        {"mysql delimiter back", Dialect::MySql, "delimiter //\nx//\ndelimiter ;\ny;",
         {{GO, "delimiter //"}, {W, "x"}, {SC, "//"}, {GO, "delimiter ;"}, {W, "y"}, {SC, ";"}}},
        {"mysql delimiter inside a statement", Dialect::MySql, "SET\ndelimiter = 1",
         {{W, "SET"}, {W, "delimiter"}, {O, "="}, {N, "1"}}},
        {"delimiter only in mysql", Dialect::Postgres, "DELIMITER $$", {{W, "DELIMITER"}, {S, "$$", true}}},
        {"pg hash is operator", Dialect::Postgres, "a #> b", {{W, "a"}, {O, "#>"}, {W, "b"}}},
        // oracle
        {"q quote parens", Dialect::Oracle, "q'(it's)' x", {{S, "q'(it's)'"}, {W, "x"}}},
        {"nq quote same delimiter", Dialect::Oracle, "NQ'!a'b!'", {{S, "NQ'!a'b!'"}}},
        {"q quote braces", Dialect::Oracle, "Q'{a}}'", {{S, "Q'{a}}'"}}},
        {"q quote unterminated", Dialect::Oracle, "q'[abc", {{S, "q'[abc", true}}},
        {"q after ident char is word", Dialect::Oracle, "aq'x'", {{W, "aq"}, {S, "'x'"}}},
        {"oracle bind variable", Dialect::Oracle, ":name :1", {{W, ":name"}, {O, ":"}, {N, "1"}}},
        {"oracle hash in names", Dialect::Oracle, "emp#1", {{W, "emp#1"}}},
        // postgres unicode escapes
        {"U& string", Dialect::Postgres, "U&'d\\0061t''a'", {{S, "U&'d\\0061t''a'"}}},
        {"U& ident", Dialect::Postgres, "u&\"a\"\"b\"", {{Q, "u&\"a\"\"b\""}}},
        {"U& only on postgres", Dialect::DuckDb, "U&'x'", {{W, "U"}, {O, "&"}, {S, "'x'"}}},
        // The name's UESCAPE clause is part of it, comments and all.
        {"U& ident with UESCAPE", Dialect::Postgres, "U&\"a!0061\" UESCAPE '!'(1)",
         {{Q, "U&\"a!0061\" UESCAPE '!'"}, {OP, "("}, {N, "1"}, {CL, ")"}}},
        {"U& ident UESCAPE after comments", Dialect::Postgres, "u&\"a\"/* c */uescape\n-- d\n'!' x",
         {{Q, "u&\"a\"/* c */uescape\n-- d\n'!'"}, {W, "x"}}},
        {"U& ident without its string", Dialect::Postgres, "U&\"a\" UESCAPE x", {{Q, "U&\"a\""}, {W, "UESCAPE"}, {W, "x"}}},
        {"UESCAPE needs a whole word", Dialect::Postgres, "U&\"a\" UESCAPEx '!'", {{Q, "U&\"a\""}, {W, "UESCAPEx"}, {S, "'!'"}}},
        {"pg operators", Dialect::Postgres, "a<>-1", {{W, "a"}, {O, "<>"}, {O, "-"}, {N, "1"}}},
        {"pg plus minus split", Dialect::Postgres, "a+-b", {{W, "a"}, {O, "+"}, {O, "-"}, {W, "b"}}},
        {"pg special operator keeps minus", Dialect::Postgres, "a @-b", {{W, "a"}, {O, "@-"}, {W, "b"}}},
        {"at sign after a name is an operator", Dialect::Postgres, "b@>c", {{W, "b"}, {O, "@>"}, {W, "c"}}},
        {"pg operator stops before comment", Dialect::Postgres, "a=--c", {{W, "a"}, {O, "="}, {LC, "--c"}}},
        // sql server
        {"mssql temp tables and variables", Dialect::MsSql, "#t ##g @v @@rowcount",
         {{W, "#t"}, {W, "##g"}, {W, "@v"}, {W, "@@rowcount"}}},
        {"mssql at sign inside a name", Dialect::MsSql, "b@nanas a@b@c@@", {{W, "b@nanas"}, {W, "a@b@c@@"}}},
        {"control char is operator", Dialect::Postgres, std::string("a\x01") + "b", {{W, "a"}, {O, "\x01"}, {W, "b"}}},
        {"non-ascii word", Dialect::Postgres, "Straße x", {{W, "Straße"}, {W, "x"}}},
    };
    for (const auto& c : cases) {
        // The vectors are compared whole, so an extra token fails as much as a wrong one.
        // EXPECT_EQ lets the remaining rows run after a failure.
        EXPECT_EQ(lex(c.text, c.dialect), c.want) << c.name;
    }
}

// Tokens the engines read as one must not be split: the formatter would
// put spaces between the parts.
TEST(SqlLex, TokensTheEnginesReadAsOne) {
    const std::vector<LexCase> cases = {
        {"mysql quoted account", Dialect::MySql, "'jeffrey'@'localhost' x", {{S, "'jeffrey'@'localhost'"}, {W, "x"}}},
        {"mysql backtick account", Dialect::MySql, "`admin`@`localhost`", {{Q, "`admin`@`localhost`"}}},
        {"mysql bare account", Dialect::MySql, "jeffrey@localhost;", {{W, "jeffrey@localhost"}, {SC, ";"}}},
        {"mysql account wildcard host", Dialect::MySql, "'u'@'%'", {{S, "'u'@'%'"}}},
        {"mysql variable stays apart", Dialect::MySql, "@a := @b", {{W, "@a"}, {O, ":="}, {W, "@b"}}},
        {"duckdb integer division", Dialect::DuckDb, "10 // 5", {{N, "10"}, {O, "//"}, {N, "5"}}},
        {"duckdb double equals", Dialect::DuckDb, "a == 'A'", {{W, "a"}, {O, "=="}, {S, "'A'"}}},
        {"duckdb ilike operator", Dialect::DuckDb, "a ~~* b", {{W, "a"}, {O, "~~*"}, {W, "b"}}},
        {"duckdb named parameter", Dialect::DuckDb, "$name, $1", {{P, "$name"}, {CM, ","}, {P, "$1"}}},
        {"sqlite numbered parameter", Dialect::Sqlite, "?2 ?", {{P, "?2"}, {O, "?"}}},
        {"sqlite named parameters", Dialect::Sqlite, ":a @b $c", {{P, ":a"}, {P, "@b"}, {P, "$c"}}},
        {"snowflake variable", Dialect::Snowflake, "$VAR", {{W, "$VAR"}}},
        {"snowflake user stage", Dialect::Snowflake, "@~/files;", {{W, "@~/files"}, {SC, ";"}}},
        {"snowflake table stage", Dialect::Snowflake, "@%orders", {{W, "@%orders"}}},
        {"snowflake named stage path", Dialect::Snowflake, "@db.s.st/a/b.csv)", {{W, "@db.s.st/a/b.csv"}, {CL, ")"}}},
        {"snowflake file url", Dialect::Snowflake, "put file:///tmp/data/ @~/x",
         {{W, "put"}, {W, "file:///tmp/data/"}, {W, "@~/x"}}},
        {"mssql pseudo column", Dialect::MsSql, "output $action", {{W, "output"}, {W, "$action"}}},
        // Snowflake line comments
        {"snowflake slash comment", Dialect::Snowflake, "1; // don't\nDELETE",
         {{N, "1"}, {SC, ";"}, {LC, "// don't"}, {W, "DELETE"}}},
        {"slashes elsewhere are operators", Dialect::Postgres, "a // b", {{W, "a"}, {O, "//"}, {W, "b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(lex(c.text, c.dialect), c.want) << c.name;
}

// What each engine's scanner skips as white space and where its line
// comment ends (the engine tests judge the same texts).
TEST(SqlLex, EachEnginesBlanksAndCommentEnds) {
    // Written as UTF-8 bytes, since the characters themselves would look like plain blanks here.
    // En quad (U+2000) and hair space (U+200A) are the two ends of one run of Unicode spaces, so a
    // range that is off by one at either end fails.
    const std::string nbsp = "\xC2\xA0", en_quad = "\xE2\x80\x80", hair = "\xE2\x80\x8A", narrow = "\xE2\x80\xAF",
                      math = "\xE2\x81\x9F", ideo = "\xE3\x80\x80";
    // The end of a comment decides whether DELETE is code: "-- x\rDELETE" is a comment and a word
    // for PostgreSQL and DuckDB, but a single comment for SQLite and MySQL. Literals such as
    // "\x7F" "a" are written in two parts because a hex escape in C++ takes in all the hex digits
    // that follow, and the letter a is one of them.
    const std::vector<LexCase> cases = {
        {"duckdb no-break space in front", Dialect::DuckDb, nbsp + "DELETE", {{W, "DELETE"}}},
        {"duckdb no-break space in a word", Dialect::DuckDb, "DELETE" + nbsp + "FROM", {{W, "DELETE"}, {W, "FROM"}}},
        {"duckdb unicode spaces", Dialect::DuckDb, "a" + en_quad + "b" + hair + "c" + narrow + "d" + math + "e" + ideo + "f",
         {{W, "a"}, {W, "b"}, {W, "c"}, {W, "d"}, {W, "e"}, {W, "f"}}},
        {"duckdb space ends a number", Dialect::DuckDb, "1" + nbsp + "2", {{N, "1"}, {N, "2"}}},
        {"duckdb space inside a string stays", Dialect::DuckDb, "'a" + nbsp + "'", {{S, "'a" + nbsp + "'"}}},
        {"pg no-break space is a letter", Dialect::Postgres, nbsp + "DELETE", {{W, nbsp + "DELETE"}}},
        {"sqlite no-break space is a letter", Dialect::Sqlite, "DELETE" + nbsp + "FROM", {{W, "DELETE" + nbsp + "FROM"}}},
        {"pg comment ends at a carriage return", Dialect::Postgres, "1; -- x\rDELETE",
         {{N, "1"}, {SC, ";"}, {LC, "-- x"}, {W, "DELETE"}}},
        {"duckdb comment ends at a carriage return", Dialect::DuckDb, "-- x\rDELETE", {{LC, "-- x"}, {W, "DELETE"}}},
        {"sqlite comment runs over a carriage return", Dialect::Sqlite, "-- x\rDELETE", {{LC, "-- x\rDELETE"}}},
        {"mysql comment runs over a carriage return", Dialect::MySql, "-- x\rDELETE", {{LC, "-- x\rDELETE"}}},
        {"mysql dashes and a control character", Dialect::MySql, "t --\x01WHERE a", {{W, "t"}, {LC, "--\x01WHERE a"}}},
        {"mysql dashes and delete", Dialect::MySql, "t --\x7F" "a", {{W, "t"}, {LC, "--\x7F" "a"}}},
        {"mysql dashes and a vertical tab", Dialect::MySql, "t --\va", {{W, "t"}, {LC, "--\va"}}},
        {"mysql dashes and a letter", Dialect::MySql, "t --a", {{W, "t"}, {O, "-"}, {O, "-"}, {W, "a"}}},
        {"mysql vertical tab", Dialect::MySql, "\vDELETE\vFROM\ft", {{W, "DELETE"}, {W, "FROM"}, {W, "t"}}},
        {"pg vertical tab is a character", Dialect::Postgres, "\vDELETE", {{O, "\v"}, {W, "DELETE"}}},
        {"sqlite vertical tab is a character", Dialect::Sqlite, "\vDELETE", {{O, "\v"}, {W, "DELETE"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(lex(c.text, c.dialect), c.want) << c.name;
    // PostgreSQL 16 skips the vertical tab: a guard reads the text both ways.
    auto pg = sql_lex::readings("\vDELETE FROM t", Dialect::Postgres, false, std::nullopt);
    ASSERT_EQ(pg.size(), 2u);
    // The vertical tab has become one space, so the second reading is as long as the first and
    // offsets found in it fit the original text.
    EXPECT_EQ(pg[1].text, " DELETE FROM t");
}

TEST(SqlLex, ControlCharacterAloneIsOperator) {
    std::string text = "\x01";
    // A byte that fits no other kind still becomes a token, even when it is the whole text.
    // Dropping it would make the text look empty.
    EXPECT_EQ(lex(text, Dialect::Postgres), (std::vector<Tok>{{O, "\x01"}}));
}

TEST(SqlLex, ByteExactRanges) {
    std::string_view text = "SELECT \"a b\", 'x' -- c\n FROM t;/* z";
    // Ranges are byte offsets with the end excluded. The line comment is 18 to 22 and FROM starts
    // at 24, as the newline at 22 and the blank at 23 belong to no token. The open comment runs to
    // the end of the text at 35.
    std::vector<Token> want = {
        {0, 6, W, false},   {7, 12, Q, false},  {12, 13, CM, false}, {14, 17, S, false},  {18, 22, LC, false},
        {24, 28, W, false}, {29, 30, W, false}, {30, 31, SC, false}, {31, 35, BC, true},
    };
    EXPECT_EQ(sql_lex::tokens(text, Dialect::Postgres), want);
    // Multi-byte characters stay whole inside words and strings.
    std::string_view u = "é 'ü'";
    // The letter é takes two bytes, so the word ends at 2, and the string covers 3 to 7: two
    // quotes and the two bytes of ü. Counted in characters the string would be 2 to 5.
    std::vector<Token> want_u = {{0, 2, W, false}, {3, 7, S, false}};
    EXPECT_EQ(sql_lex::tokens(u, Dialect::Sqlite), want_u);
}

struct SepCase {
    const char* name;
    std::string text;
    bool separator;  // does the GO line form a kind-13 token
};

TEST(SqlLex, GoLines) {
    // GO counts when it is the first thing on its line and is followed by nothing but a number,
    // blanks or a comment. Anything else, even a semicolon, leaves it an ordinary word, so the
    // text isn't cut there.
    const std::vector<SepCase> cases = {
        {"alone", "a\nGO\nb", true},
        {"lower with count and blanks", "a\n  go 5  \nb", true},
        {"with trailing comment", "a\nGO -- done\nb", true},
        {"first line", "GO\nb", true},
        {"with semicolon", "a\nGO;\nb", false},
        {"non-numeric word", "a\nGO now\nb", false},
        {"after other sql", "a GO\nb", false},
        {"longer word", "a\nGOTO x\nb", false},
    };
    for (const auto& c : cases) {
        auto toks = lex(c.text, Dialect::MsSql);
        bool found = false;
        // Finding one is enough, because each text has a single line that could be a separator.
        for (auto& t : toks) found |= t.kind == GO;
        EXPECT_EQ(found, c.separator) << c.name;
    }
    // The token starts at the word, not at the indentation, and runs over the count and the blanks
    // after it up to the newline.
    EXPECT_EQ(lex("a\n  go 5  \nb", Dialect::MsSql), (std::vector<Tok>{{W, "a"}, {GO, "go 5  "}, {W, "b"}}));
    EXPECT_EQ(lex("a\nGO\n", Dialect::Postgres), (std::vector<Tok>{{W, "a"}, {W, "GO"}}));
    // The count is not carried out here: "go 2" yields "select 3" once. The blank lines around a
    // batch are trimmed, while the semicolon and newline inside the first one stay.
    EXPECT_EQ(batches("select 1;\nselect 2\nGO\n\nselect 3\ngo 2 -- twice\n", Dialect::MsSql),
              (std::vector<std::string>{"select 1;\nselect 2", "select 3"}));
    // A line after a multi-line comment is not at a line start.
    EXPECT_EQ(batches("/* a\n*/ GO\nx", Dialect::MsSql), (std::vector<std::string>{"/* a\n*/ GO\nx"}));
}

TEST(SqlLex, OracleSlashLines) {
    // The slash has to be alone on its line, though blanks may stand on both sides. The token
    // takes the blank behind it but not the one in front. With an x after it, the slash is
    // division again.
    EXPECT_EQ(lex("a\n / \nb", Dialect::Oracle), (std::vector<Tok>{{W, "a"}, {GO, "/ "}, {W, "b"}}));
    EXPECT_EQ(lex("a\n/ x\n", Dialect::Oracle), (std::vector<Tok>{{W, "a"}, {O, "/"}, {W, "x"}}));
    EXPECT_EQ(lex("a\n/\n", Dialect::Postgres), (std::vector<Tok>{{W, "a"}, {O, "/"}}));
    std::string plsql =
        "CREATE OR REPLACE PROCEDURE p IS\nBEGIN\n  x := 1;\n  y := 2;\nEND;\n/\n"
        "CREATE OR REPLACE VIEW v AS SELECT 1 FROM dual; SELECT 2 FROM dual;";
    // No semicolon inside the procedure cuts, not even the one after END; the slash line does.
    // That last semicolon stays in the statement because PL/SQL requires it after END. Behind the
    // slash plain SQL is cut at semicolons again and loses them.
    EXPECT_EQ(stmts(plsql, Dialect::Oracle),
              (std::vector<std::string>{"CREATE OR REPLACE PROCEDURE p IS\nBEGIN\n  x := 1;\n  y := 2;\nEND;",
                                        "CREATE OR REPLACE VIEW v AS SELECT 1 FROM dual",
                                        "SELECT 2 FROM dual"}));
    // The comment in front of SELECT is dropped for Oracle. The Splitting test has the same rule
    // beside PostgreSQL, which keeps a leading comment.
    EXPECT_EQ(stmts("DECLARE x NUMBER; BEGIN NULL; END;\n/\n-- note\nSELECT 1 FROM dual", Dialect::Oracle),
              (std::vector<std::string>{"DECLARE x NUMBER; BEGIN NULL; END;", "SELECT 1 FROM dual"}));
    // The words between CREATE and PACKAGE or TRIGGER must be passed over to recognise PL/SQL. If
    // they weren't, the semicolon before END would cut and each of these texts would give two
    // statements.
    EXPECT_EQ(stmts("CREATE EDITIONABLE PACKAGE BODY k AS x; END;", Dialect::Oracle).size(), 1u);
    EXPECT_EQ(stmts("CREATE NONEDITIONABLE TRIGGER t BEFORE INSERT ON x BEGIN a; END;", Dialect::Oracle).size(), 1u);
    // A word passed over must be followed by another word: CREATE OR; splits.
    EXPECT_EQ(stmts("CREATE OR; x", Dialect::Oracle).size(), 2u);
}

TEST(SqlLex, SqliteTriggerBodies) {
    // The END after ELSE 0 closes the CASE and not the trigger. Taken for the trigger's own, it
    // would let the next semicolon cut, and DELETE FROM v would become a statement that runs by
    // itself.
    std::string text =
        "CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN\n"
        "  UPDATE u SET n = CASE WHEN new.a > 0 THEN 1 ELSE 0 END;\n"
        "  DELETE FROM v;\n"
        "END;\n"
        "SELECT 1;";
    auto got = stmts(text, Dialect::Sqlite);
    ASSERT_EQ(got.size(), 2u);
    // The semicolon after the trigger's END is taken as the terminator and left out, unlike after
    // an Oracle unit.
    EXPECT_TRUE(got[0].ends_with("DELETE FROM v;\nEND"));
    EXPECT_EQ(got[1], "SELECT 1");
    // Other dialects cut at every semicolon.
    EXPECT_EQ(stmts(text, Dialect::Postgres).size(), 4u);
}

// Routine bodies and script blocks are split as the engines read them.
TEST(SqlLex, BodiesHoldTheirSemicolons) {
    // A count is enough here, because nearly all the rows put one more statement behind the body.
    // Too low a count means that the body swallowed it, too high a count that the body was cut.
    struct Case {
        const char* name;
        Dialect d;
        std::string text;
        std::size_t want;  // statements
    };
    // In the MySQL row with control flow, BEGIN opens level 1, IF goes to 2 and END IF back to 1,
    // and CASE and LOOP do the same, so just the final END reaches 0 and lets the next semicolon
    // cut. In Snowflake the token after BEGIN decides: "BEGIN;" starts a transaction and gives
    // three statements, while "BEGIN select" opens a block. The SQL Server procedure ends at no
    // semicolon, but at the GO line.
    const std::vector<Case> cases = {
        {"pg begin atomic", Dialect::Postgres,
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC select 1; select 2; END; select 3", 2},
        {"pg case inside atomic", Dialect::Postgres,
         "CREATE PROCEDURE p() BEGIN ATOMIC select case when true then 1 end; END; select 3", 2},
        {"pg dollar body", Dialect::Postgres, "CREATE FUNCTION f() RETURNS int AS $$ select 1 $$ LANGUAGE sql; select 2",
         2},
        {"pg begin is a transaction", Dialect::Postgres, "BEGIN; select 1; COMMIT;", 3},
        {"mysql function", Dialect::MySql, "CREATE FUNCTION f(x int) RETURNS int BEGIN RETURN x; END; select f(1)",
         2},
        {"mysql definer and control flow", Dialect::MySql,
         "CREATE DEFINER=`root`@`%` PROCEDURE p() BEGIN IF 1 THEN select 1; END IF; "
         "CASE 1 WHEN 1 THEN select 2; END CASE; lbl: LOOP LEAVE lbl; END LOOP; END; select 3",
         2},
        {"mysql trigger without block", Dialect::MySql,
         "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1; select 1", 2},
        {"mariadb anonymous block", Dialect::MySql, "BEGIN NOT ATOMIC select 1; select 2; END; select 3", 2},
        {"snowflake block", Dialect::Snowflake, "BEGIN select 1; select 2; END; select 3", 2},
        {"snowflake declare", Dialect::Snowflake, "DECLARE x int; BEGIN x := 1; RETURN x; END; select 3", 2},
        {"snowflake task", Dialect::Snowflake, "ALTER TASK t MODIFY AS BEGIN select 1; END; select 2", 2},
        {"snowflake transaction", Dialect::Snowflake, "BEGIN; select 1; COMMIT", 3},
        {"snowflake loops", Dialect::Snowflake,
         "BEGIN FOR i IN 1 TO 3 DO select 1; END FOR; IF (true) THEN select 2; END IF; END; select 3", 2},
        {"mssql procedure takes its batch", Dialect::MsSql,
         "CREATE OR ALTER PROCEDURE p AS BEGIN DELETE FROM t; SELECT 1; END;\nGO\nselect 2", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(stmts(c.text, c.d).size(), c.want) << c.name;
}

TEST(SqlLex, Splitting) {
    struct Case {
        Dialect d;
        std::string text;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {Dialect::Postgres, "", {}},
        {Dialect::Postgres, "  \n ", {}},
        {Dialect::Postgres, "select 1; select 2;", {"select 1", "select 2"}},
        {Dialect::Postgres, "select 1;; -- only\n; /* c */ ; select 2", {"select 1", "select 2"}},
        {Dialect::Postgres, "select 1", {"select 1"}},
        {Dialect::Postgres, "-- lead\nselect 1 /* before */;", {"-- lead\nselect 1 /* before */"}},
        {Dialect::Oracle, "-- lead\nselect 1 from dual;", {"select 1 from dual"}},
        {Dialect::Postgres, "do $$ begin a; b; end $$; select 3", {"do $$ begin a; b; end $$", "select 3"}},
        {Dialect::Postgres, "select ';'; select \"a;b\"", {"select ';'", "select \"a;b\""}},
        // Trimming stops where the lexer's tokens do: these characters are
        // part of the words beside them, as the engines read them.
        {Dialect::Postgres, "\u00a0select 1\u3000;", {"\u00a0select 1\u3000"}},
        {Dialect::Postgres, "select a\u2028; select \u2028b", {"select a\u2028", "select \u2028b"}},
        {Dialect::Postgres, "select 1 \u3000 ;", {"select 1 \u3000"}},
        {Dialect::MySql, "select 1; # c;\nselect 2", {"select 1", "# c;\nselect 2"}},
        // The DELIMITER lines are no statements; the procedure stays whole.
        {Dialect::MySql,
         "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; DELETE FROM t; END$$\nDELIMITER ;\nCALL p();",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; DELETE FROM t; END", "CALL p()"}},
        // Between two terminators the server still runs each statement.
        {Dialect::MySql, "delimiter //\nSELECT 1; DELETE FROM t // -- done\nSELECT ';'//",
         {"SELECT 1", "DELETE FROM t", "-- done\nSELECT ';'"}},
        {Dialect::MySql, "DELIMITER ;;\nSELECT 1; SELECT 2;;", {"SELECT 1", "SELECT 2"}},
        // Format characters the engines skip are no part of the word after them.
        {Dialect::DuckDb, "\u200bselect 1;\u2060select 2", {"select 1", "select 2"}},
        {Dialect::Sqlite, "SELECT 1;\n\xEF\xBB\xBF" "DELETE FROM t", {"SELECT 1", "DELETE FROM t"}},
    };
    for (const auto& c : cases) EXPECT_EQ(stmts(c.text, c.d), c.want) << c.text;
    // Without semicolons only separator lines cut.
    EXPECT_EQ(batches("select 1; select 2", Dialect::MsSql), (std::vector<std::string>{"select 1; select 2"}));
    auto ranges = sql_lex::split("  a ;b", Dialect::Sqlite, true);
    // Ranges refer to the text as given: a is at 2 behind two blanks, the blank at 3 and the
    // semicolon at 4 lie outside, and b is 5 to 6.
    EXPECT_EQ(ranges, (std::vector<sql_lex::Range>{{2, 3}, {5, 6}}));
}

// An ODBC source on MySQL or MariaDB is read as that server reads it, so a
// quote in a "#" comment starts no string, a backslash escapes in quotes and
// brackets quote nothing; on another server the source reads as before.
TEST(SqlLex, OdbcOnMySqlReadsAsMySql) {
    Dialect on_mysql = Dialect::Odbc;
    // The value itself stays Odbc. The flag alone changes the reading, so the same text can be run
    // both ways below.
    on_mysql.mysql_server = true;
    struct Case {
        std::string text;
        // mysql is what the flagged dialect must give, other what plain Odbc gives.
        std::vector<std::string> mysql, other;
    };
    // In the first row MySQL ends the # comment at the newline, so the semicolon cuts and DELETE
    // is a second statement; the last piece is a mere comment and is dropped. Read the other way,
    // the quote opens a string that closes at the very last character, and DELETE is hidden inside
    // it. The second row is the reverse: the backslash escapes the quote for MySQL, so there
    // DELETE is part of the string.
    const std::vector<Case> cases = {
        {"SELECT 1 # '\n; DELETE FROM t; -- '", {"SELECT 1 # '", "DELETE FROM t"},
         {"SELECT 1 # '\n; DELETE FROM t; -- '"}},
        {"SELECT 'a\\' ; DELETE FROM t; -- '", {"SELECT 'a\\' ; DELETE FROM t; -- '"},
         {"SELECT 'a\\'", "DELETE FROM t"}},
        {"SELECT \"a\\\";\" FROM x", {"SELECT \"a\\\";\" FROM x"}, {"SELECT \"a\\\"", "\" FROM x"}},
        {"SELECT [a;b] FROM x", {"SELECT [a", "b] FROM x"}, {"SELECT [a;b] FROM x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stmts(c.text, on_mysql), c.mysql) << c.text;
        // Comparing with MySql directly ties the two together: a change to the MySQL rules that
        // misses the ODBC route fails here even if the expected texts above are still met.
        EXPECT_EQ(stmts(c.text, on_mysql), stmts(c.text, Dialect::MySql)) << c.text;
        EXPECT_EQ(stmts(c.text, Dialect::Odbc), c.other) << c.text;
    }
    // The guard reads it every way a MySQL session might, as for MySQL.
    auto ways = sql_lex::readings("select 1", on_mysql, true, std::nullopt);
    ASSERT_EQ(ways.size(), 4u);
    // The readings carry MySql and not Odbc with a flag. The cast compares that value alone and
    // leaves the session flags out of it.
    for (const auto& w : ways) EXPECT_EQ(static_cast<Dialect::Value>(w.dialect), Dialect::MySql);
    EXPECT_EQ(sql_lex::readings("select 1", Dialect::Odbc, true, std::nullopt).size(), 1u);
}

// A versioned comment is code only where the server's version reaches its
// number; MySQL never runs MariaDB's. Those skipped become blanks, as far
// as the first closing mark the server stops at.
TEST(SqlLex, VersionedCommentsTheServerSkips) {
    struct Case {
        const char* name;
        std::string text;
        sql_lex::MySqlSession server;
        // As long as the text itself, since skipped characters are replaced and not removed.
        // Offsets therefore stay valid.
        std::string want;
    };
    // A version is a single number, in the form the comments use: 5.7 is written 50700.
    const sql_lex::MySqlSession maria{.mariadb = true, .version = 101106};
    const sql_lex::MySqlSession mysql{.mariadb = false, .version = 80035};
    const std::vector<Case> cases = {
        {"reached", "a /*!50600 b */", maria, "a /*!50600 b */"},
        {"not reached", "a /*!999999 b */ c", maria, "a                c"},
        {"mariadb form", "a /*M!100500 b */", maria, "a /*M!100500 b */"},
        {"mariadb form on mysql", "a /*M!100500 b */", mysql, "a                "},
        {"mariadb form without version", "a /*M! b */", mysql, "a          "},
        {"no version", "a /*! b */", mysql, "a /*! b */"},
        {"mysql 5.7 on mariadb", "a /*!50700 b */", maria, "a              "},
        {"mysql 5.7 on mysql", "a /*!50700 b */", mysql, "a /*!50700 b */"},
        {"first closing mark", "/*!999999 'x */ y ' */", maria, "                y ' */"},
        {"one nested comment", "/*!999999 /* x */ y */ z", maria, "                       z"},
        {"quotes before it", "'/*!999999' /*!999999 b */", maria, "'/*!999999'               "},
        {"unterminated", "a /*!999999 b", maria, "a            "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sql_lex::blank_skipped(c.text, Dialect::MySql, c.server), c.want) << c.name;
    // In another dialect the text comes back unchanged, whatever the number and the server.
    EXPECT_EQ(sql_lex::blank_skipped("a /*!99999 b */", Dialect::Postgres, maria), "a /*!99999 b */");
}

// A guard without the session reads MySQL text every way it could be read;
// with one, only as that session does.
TEST(SqlLex, Readings) {
    // An empty optional means that the session is unknown, which is what multiplies the readings.
    auto count = [](std::string_view text, std::optional<sql_lex::MySqlSession> s) {
        return sql_lex::readings(text, Dialect::MySql, true, s).size();
    };
    // Two settings, ansi_quotes and no_backslash_escapes, each on or off, make four.
    EXPECT_EQ(count("select 1", std::nullopt), 4u);
    // The versioned comment may be run or skipped, which doubles the four to eight.
    EXPECT_EQ(count("select 1 /*!999999 x */", std::nullopt), 8u);
    // A default session still counts as a known one, so a single reading is left.
    EXPECT_EQ(count("select 1 /*!999999 x */", sql_lex::MySqlSession{}), 1u);
    auto one = sql_lex::readings("a", Dialect::MySql, true,
                                 sql_lex::MySqlSession{.ansi_quotes = true, .no_backslash_escapes = true});
    ASSERT_EQ(one.size(), 1u);
    // The session's settings have to arrive in the dialect of the reading, because that is what
    // the lexer goes by.
    EXPECT_TRUE(one[0].dialect.ansi_quotes && one[0].dialect.no_backslash_escapes);
    // With neither a vertical tab nor a backslash in the text, PostgreSQL leaves nothing open.
    EXPECT_EQ(sql_lex::readings("a", Dialect::Postgres, false, std::nullopt).size(), 1u);
    // PostgreSQL text with a backslash: with standard_conforming_strings and
    // without, for each vertical-tab reading.
    auto pg = sql_lex::readings("\v'\\'", Dialect::Postgres, false, std::nullopt);
    ASSERT_EQ(pg.size(), 4u);
    // Two of the four, so both vertical-tab readings are paired with both backslash readings.
    EXPECT_EQ(std::count_if(pg.begin(), pg.end(), [](const auto& r) { return r.dialect.escape_strings; }), 2);
}

TEST(SqlLex, Unquote) {
    struct Case {
        std::string in, out;
    };
    // An unquoted name passes through, and an open one just loses its first quote. In E'a\' the
    // backslash stays, as escapes are decoded for U& names and not here. There, \005f is an
    // underscore in four hex digits and !+00005F the same in six. The pair \D83D\DE00 joins into
    // U+1F600, four bytes in UTF-8. A broken escape such as \zz is kept as written, and so is
    // \005f once UESCAPE has named another character.
    const std::vector<Case> cases = {
        {"[a]]b]", "a]]b"},       {"\"a\"\"b\"", "a\"b"}, {"plain", "plain"},   {"'it''s'", "it's"},
        {"`a``b`", "a`b"},        {"U&\"x\"", "x"},       {"E'a\\'", "a\\"},    {"\"open", "open"},
        {"N'x'", "x"},            {"\"\"", ""},
        // Unicode-escape names as PostgreSQL decodes them.
        {"U&\"pg\\005fread\\005ffile\"", "pg_read_file"},
        {"u&\"pg!005fread!+00005Ffile\" UESCAPE '!'", "pg_read_file"},
        {"U&\"a\\\\b\"\"c\"", "a\\b\"c"},
        {"U&\"\\D83D\\DE00\"", "\xF0\x9F\x98\x80"},
        {"U&\"\\00e9t\\00E9\"", "\xC3\xA9t\xC3\xA9"},
        {"U&\"a\\zz\"", "a\\zz"},
        {"U&\"a\\005f\" UESCAPE '!'", "a\\005f"},
    };
    for (const auto& c : cases) EXPECT_EQ(sql_lex::unquote(c.in), c.out) << c.in;
}

TEST(SqlLex, DollarTagLen) {
    // The length takes in both dollar signs, so it is also the offset at which the body starts.
    EXPECT_EQ(sql_lex::dollar_tag_len("$$ x"), 2u);
    EXPECT_EQ(sql_lex::dollar_tag_len("$fn$x"), 4u);
    // A digit is accepted here, although the lexer reads $1$ in PostgreSQL as the parameter $1 and
    // an operator. A length from this function is therefore not enough to say that a quote opens.
    EXPECT_EQ(sql_lex::dollar_tag_len("$1$"), 3u);
    // Without a complete tag at the very start there is no length: a blank breaks the tag, $abc
    // lacks its second dollar sign, and x$$ starts with another character.
    EXPECT_EQ(sql_lex::dollar_tag_len("$a b$"), std::nullopt);
    EXPECT_EQ(sql_lex::dollar_tag_len("$abc"), std::nullopt);
    EXPECT_EQ(sql_lex::dollar_tag_len("x$$"), std::nullopt);
}

TEST(SqlLex, MongoStatementsFollowTheShellLanguage) {
    // The newline inside the open brackets of find doesn't cut, while the one after the closing
    // bracket ends the statement without a semicolon. On one line a semicolon does the same.
    EXPECT_EQ(stmts("db.a.find({\n x: 1 })\ndb.b.count(); db.c.drop()", Dialect::Mongo),
              (std::vector<std::string>{"db.a.find({\n x: 1 })", "db.b.count()", "db.c.drop()"}));
}

}  // namespace
