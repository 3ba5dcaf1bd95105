// A restored script's own \restrict pair left out, and the psql commands a
// script would run found where psql would find them: never inside quotes,
// comments or COPY data, and never missed where psql reads one.
#include <gtest/gtest.h>

#include "dump.h"

namespace {

// The text through the filter, fed whole and a byte at a time.
std::pair<std::string, std::string> filtered(std::string_view text) {
    dump::PairFilter whole, bytes;
    std::string a = whole.take(text) + whole.finish();
    std::string b;
    for (char c : text) b += bytes.take(std::string_view(&c, 1));
    b += bytes.finish();
    return {a, b};
}

TEST(PsqlScript, PairLinesLeftOutLinesKept) {
    struct Case {
        std::string text, want;  // no want: passed as it is
    };
    const std::vector<Case> cases = {
        {"--\n\\restrict K1x\n\nselect 1;\n\\unrestrict K1x\n", "--\n\n\nselect 1;\n\n"},
        {"\\restrict K\r\nselect 1;\n\\unrestrict K", "\nselect 1;\n"},
        {"\\restrictive K\n\\restrict\n\\restrict a b\n", "\\restrictive K\n\\restrict\n\\restrict a b\n"},
        {"select 1; \\restrict K\n", "select 1; \\restrict K\n"},
        {"\\! id\n", "\\! id\n"},
        {"\\N\t" + std::string(600, 'x') + "\n", ""},
    };
    for (const auto& c : cases) {
        auto [a, b] = filtered(c.text);
        const std::string& want = c.want.empty() ? c.text : c.want;
        EXPECT_EQ(a, want) << c.text;
        EXPECT_EQ(b, want) << c.text;
    }
}

TEST(PsqlScript, CommandsFoundWherePsqlReadsThem) {
    struct Case {
        std::string text;
        std::optional<dump::ScriptCommand> want;
    };
    const std::string copy =
        "select 1;\n--\n/* data */\nCOPY public.t (a, \"b c\") FROM stdin;\n1\tx\\\\y\n\\N\t\\!\n\\.\n";
    const std::vector<Case> cases = {
        {"select 1;\n", std::nullopt},
        {"--\n\\restrict K\nselect 1;\n\\unrestrict K\n", std::nullopt},
        {"\\! id > f\n", dump::ScriptCommand{1, "\\!"}},
        {"select 1;\nselect 2; \\! id\n", dump::ScriptCommand{2, "\\!"}},
        {"select 1 \\g /tmp/x\n", dump::ScriptCommand{1, "\\g"}},
        {"\\connect other\n", dump::ScriptCommand{1, "\\connect"}},
        {"\\restrict K \\! id\n", dump::ScriptCommand{1, "\\restrict"}},
        {"\\copy t to '/tmp/x'", dump::ScriptCommand{1, "\\copy"}},
        // A standard string ends at its quote; an E string's backslash
        // escapes it.
        {"select 'a\\'; \\! id; --'\n", dump::ScriptCommand{1, "\\!"}},
        {"select E'a\\'; \\! id; --'\n", std::nullopt},
        {"select 'it''s\n\\! inside';\n", std::nullopt},
        {"select \"a\\\"; \\o x\n", dump::ScriptCommand{1, "\\o"}},
        {"select $$ \\! id $$;\n", std::nullopt},
        {"select $f$ \\! $x$ \\! $f$;\n", std::nullopt},
        // Inside an identifier a dollar sign opens no quote.
        {"select a$x$; \\! id; $x$\n", dump::ScriptCommand{1, "\\!"}},
        {"select $1, \\! id\n", dump::ScriptCommand{1, "\\!"}},
        {"-- \\! id\n/* \\! /* nested */ still \\! */ select 1;\n", std::nullopt},
        {"/* open */ \\! id\n", dump::ScriptCommand{1, "\\!"}},
        {copy, std::nullopt},
        {copy + "\\! id\n", dump::ScriptCommand{8, "\\!"}},
        {"select 1 - 2;\nCOPY t FROM stdin;\n\\.\n", std::nullopt},
        {"select 1 -\nCOPY t FROM stdin;\n\\.\n", dump::ScriptCommand{3, "\\."}},
        // Data after any COPY ... FROM STDIN that psql sends, and only there.
        {"select 1; COPY t FROM stdin;\n\\! id\n\\.\n", std::nullopt},
        {"COPY (SELECT 1) TO STDOUT; WITH stdin AS (SELECT 1) SELECT * FROM stdin;\n\\! id > M\n\\.\n",
         dump::ScriptCommand{2, "\\!"}},
        {"COPY tt FROM STDIN;\nit's\n\\.\n\\! id\n", dump::ScriptCommand{4, "\\!"}},
        {"COPY tt\nFROM stdin;\n$$\n\\.\n\\! id\n", dump::ScriptCommand{5, "\\!"}},
        {"COPY tt FROM stdin WITH (FORMAT text);\n/*\n\\.\n\\! id\n", dump::ScriptCommand{4, "\\!"}},
        {"copy tt (a, \"b\") from/**/STDIN (format csv);\n\"\n\\.\n\\! id\n", dump::ScriptCommand{4, "\\!"}},
        {"COPY tt FROM '/tmp/stdin';\n\\! id\n", dump::ScriptCommand{2, "\\!"}},
        {"COPY tt FROM PROGRAM 'x' ; select 'stdin';\n\\! id\n", dump::ScriptCommand{2, "\\!"}},
        {"SELECT (1; COPY t FROM stdin;\n\\! id\n", dump::ScriptCommand{2, "\\!"}},
        {"COPY tt FROM STDIN; \\! id\n1\n\\.\n",
         dump::ScriptCommand{1, "", "text after a COPY ... FROM STDIN on its line"}},
        // Inside a function's BEGIN ... END a ";" ends no statement for psql
        // 14 and later, and does for older ones: both readings go on.
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; COPY t FROM stdin;\n"
         "it's\n\\.\n\\! id\nEND;\n",
         dump::ScriptCommand{4, "\\!"}},
        {"CREATE OR REPLACE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT CASE WHEN true THEN 1 END; "
         "END;\nCOPY t FROM stdin;\nit's \\!\n\\.\nselect 1;\n",
         std::nullopt},
        // A script may turn standard_conforming_strings off, by SET or in
        // ways no scan sees: a backslash in a plain string is read both ways.
        {"SET standard_conforming_strings = off;\nSELECT '\\'' \\! id > file\n", dump::ScriptCommand{2, "\\!"}},
        {"select set_config('standard_' || 'conforming_strings', 'off', false);\nselect '\\'' \\! id\n",
         dump::ScriptCommand{2, "\\!"}},
        // In Shift JIS a backslash byte may end a character, escaping nothing.
        {"SET client_encoding = 'SJIS';\nSELECT E'\x95\\'; \\! id\n", dump::ScriptCommand{2, "\\!"}},
        // pg_dump's own strings with backslashes stay a script without commands.
        {"SET standard_conforming_strings = on;\nINSERT INTO t VALUES ('C:\\dir\\f', 'x', 'a\\');\n", std::nullopt},
        {"INSERT INTO t VALUES ('\\', 'x');\nselect 1;\n", std::nullopt},
    };
    for (const auto& c : cases) {
        for (bool bytewise : {false, true}) {
            dump::CommandScan scan;
            if (bytewise)
                for (char ch : c.text) scan.take(std::string_view(&ch, 1));
            else
                scan.take(c.text);
            EXPECT_EQ(scan.finish(), c.want) << c.text << (bytewise ? " (byte by byte)" : "");
        }
    }
}

}  // namespace
