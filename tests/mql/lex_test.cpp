#include "mql/lex.h"

#include <gtest/gtest.h>

#include <random>

using namespace mql::lex;

namespace {

std::string kinds(std::string_view src) {
    static const char* names[] = {"S", "LC", "BC", "I", "Str", "N", "Re", "P"};
    std::string out;
    for (auto& t : tokens(src)) {
        if (t.kind == TokenKind::Space) continue;
        if (!out.empty()) out += ' ';
        out += names[static_cast<int>(t.kind)];
        out += ':';
        out += t.text(src);
    }
    return out;
}

TEST(Lex, TokenTable) {
    struct Case {
        std::string src, want;
    } cases[] = {
        {"", ""},
        {"a/b/c", "I:a P:/ I:b P:/ I:c"},
        {"x = /ab+c/gi", "I:x P:= Re:/ab+c/gi"},
        {"(a)/2", "P:( I:a P:) P:/ N:2"},
        {"/[/]/", "Re:/[/]/"},
        {"/abc\nx", "P:/ I:abc I:x"},
        {"return /a/", "I:return Re:/a/"},
        {"f(1) /a/", "I:f P:( N:1 P:) P:/ I:a P:/"},
        {"\"abc\ndef", "Str:\"abc I:def"},
        {"`a\nb`", "Str:`a\nb`"},
        {R"("a\"b")", R"(Str:"a\"b")"},
        {"'it''s'", "Str:'it' Str:'s'"},
        {"10n", "N:10n"},
        {"0x1Fn", "N:0x1F I:n"},
        {"0x", "N:0x"},
        {"1e5", "N:1e5"},
        {"1e", "N:1 I:e"},
        {"1e+", "N:1 I:e P:+"},
        {"1e-7n", "N:1e-7n"},
        {"1_000 1. .5 1.2.3", "N:1_000 N:1. N:.5 N:1.2.3"},
        {"a...b", "I:a P:... I:b"},
        {"a..b", "I:a P:. P:. I:b"},
        {"a?.b", "I:a P:?. I:b"},
        {"a??b", "I:a P:?? I:b"},
        {"a===b!==c", "I:a P:=== I:b P:!== I:c"},
        {"=>==!=<=>=&&||++--", "P:=> P:== P:!= P:<= P:>= P:&& P:|| P:++ P:--"},
        {"// note\nx", "LC:// note I:x"},
        {"/* a\n b */x", "BC:/* a\n b */ I:x"},
        {"/*/ x", "BC:/*/ x"},
        {"$match _id café ünï2", "I:$match I:_id I:café I:ünï2"},
        {"x\u00A0y\u3000z", "I:x I:y I:z"},
        {"€", "P:€"},
        // A failed regex scan is remembered; later slashes still find their
        // own regex when their scan takes another path.
        {"(/[/a/", "P:( P:/ P:[ Re:/a/"},
        {"(/[/[/a]/", "P:( Re:/[/[/a]/"},
        {"(/[\\/x/\n(/y/", "P:( P:/ P:[ P:\\ Re:/x/ P:( Re:/y/"},
        {"(/[/[/[\n(/[/]/", "P:( P:/ P:[ P:/ P:[ P:/ P:[ P:( Re:/[/]/"},
        {"[/a/, /[/, /b/]", "P:[ Re:/a/ P:, P:/ P:[ Re:/, /b P:/ P:]"},
        // JavaScript's line terminators end a line comment, a quoted string
        // (U+2028 and U+2029 may stand in one) and a regex.
        {"// a\rb", "LC:// a I:b"},
        {"// a\r\nb", "LC:// a I:b"},
        {"// a\u2028b", "LC:// a I:b"},
        {"// a\u2029b", "LC:// a I:b"},
        {"\"abc\rdef", "Str:\"abc I:def"},
        {"'a\u2028b'", "Str:'a\u2028b'"},
        {"x = /a\rb/", "I:x P:= P:/ I:a I:b P:/"},
        {"x = /a\u2028b/", "I:x P:= P:/ I:a I:b P:/"},
    };
    for (auto& c : cases) EXPECT_EQ(kinds(c.src), c.want) << c.src;
}

// Remembering failed regex scans changes no token: every slash where a
// regex may start gets the answer a fresh scan from it gives.
TEST(Lex, RegexScansAgreeWithAFreshScan) {
    std::mt19937 rng(7);
    const std::string alphabet = "(/[]\\\na,x";
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        for (int k = 0, n = static_cast<int>(rng() % 40); k < n; ++k) s += alphabet[rng() % alphabet.size()];
        auto toks = tokens(s);
        for (std::size_t i = 0; i < toks.size(); ++i) {
            const auto& t = toks[i];
            if (s[t.start] != '/' || t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment) continue;
            if (!regex_allowed(s, std::span(toks).first(i))) continue;
            auto fresh = regex_end(s, t.start);
            if (t.kind == TokenKind::Regex)
                EXPECT_EQ(fresh, t.end) << s;
            else
                EXPECT_EQ(fresh, std::nullopt) << s;
        }
    }
}

TEST(Lex, UnclosedStringStopsBeforeLineFeed) {
    std::string src = "\"abc\nx";
    auto t = tokens(src);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].end, 4u);
    EXPECT_EQ(t[1].kind, TokenKind::Space);
    EXPECT_EQ(t[1].text(src), "\n");
}

TEST(Lex, LineBreaks) {
    EXPECT_EQ(line_breaks("a\nb\r\nc\rd\u2028e\u2029f"), 5u);
    EXPECT_EQ(line_breaks("a\u00A0b\u2027"), 0u);
    EXPECT_TRUE(has_line_break(" \r "));
}

TEST(Lex, IsMatchesOnlyPunct) {
    std::string src = "a.b '.'";
    auto t = tokens(src);
    EXPECT_TRUE(t[1].is(src, "."));
    EXPECT_FALSE(t[0].is(src, "a"));
    EXPECT_FALSE(t[4].is(src, "'.'"));
}

TEST(Lex, Unquote) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {R"("\u{1F600}")", "\U0001F600"},
        {R"("\uD83D\uDE00")", "\U0001F600"},
        {R"("\uD83D")", "\uFFFD"},
        {R"("\uD83Dx")", "\uFFFDx"},
        {R"("\uD83D\u0041")", "\uFFFDA"},
        {R"("\uDE00")", "\uFFFD"},
        {R"("\xZZ")", "\uFFFD"},
        {R"("\x41\x+F")", "A\x0F"},
        {R"("\u+041")", "A"},
        {R"("\u{110000}")", "\uFFFD"},
        {R"("\u{D800}")", "\uFFFD"},
        {R"("\u{41")", "A"},
        {"\"ab", "ab"},
        {"\"", ""},
        {"", ""},
        {"\"\"", ""},
        {R"("a\"b")", "a\"b"},
        {R"('a\\b\qc')", "a\\bqc"},
        {R"("\n\t\r\b\f\v")", "\n\t\r\b\f\v"},
        {std::string("\"a\\0b\"", 6), std::string("a\0b", 3)},
        {"\"a\\\nb\"", "ab"},
        {"\"a\\\r\nb\"", "ab"},
        {"\"a\\\rb\"", "ab"},
        {"\"a\\\u2028b\"", "ab"},
        {"\"ab\\", "ab\\"},
        {"`x`", "x"},
        {R"("\é")", "é"},
    };
    for (auto& c : cases) EXPECT_EQ(unquote(c.in), c.want) << c.in;
}

TEST(Lex, Quote) {
    EXPECT_EQ(quote("a\"b\nc"), R"("a\"b\nc")");
    EXPECT_EQ(quote("\x01"), R"("\u0001")");
    EXPECT_EQ(quote("\\ / \x7f é \x1f"), "\"\\\\ / \x7f é \\u001f\"");
    EXPECT_EQ(quote("\b\f\r\t"), R"("\b\f\r\t")");
    for (std::string s : {"plain", "with \"quotes\" and \\", "ctl\x02\x1b", "ünï"}) EXPECT_EQ(unquote(quote(s)), s);
}

// Every text, however broken, is covered by tokens end to end, each at least
// one character long and cut on character boundaries.
TEST(Lex, TokensCoverArbitraryText) {
    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {
        "\"", "'", "`", "\\", "/", "*", "\n", " ", "\t", "a", "$", "_", "0", "9", "x", "e", "+", "-", ".", "n", "[",
        "]", "(", ")", "{", "}", "?", "=", "!", "é", "€", "\U0001F600", "\xC3", "\xA9", "\xF0\x9F", "\xFF", "\xE2\x82",
        "\u00A0", "\u2028", "//", "/*", "*/", "${", "0x", ";", ",", ":"};
    for (int iter = 0; iter < 20000; ++iter) {
        std::string src;
        int n = std::uniform_int_distribution<int>(0, 24)(rng);
        for (int k = 0; k < n; ++k) src += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        auto toks = tokens(src);
        std::string joined;
        std::size_t at = 0;
        for (auto& t : toks) {
            ASSERT_EQ(t.start, at) << src;
            ASSERT_GT(t.end, t.start) << src;
            // Both ends fall on the boundaries char_at walks.
            std::size_t p = t.start;
            while (p < t.end) p += char_at(src, p).len;
            ASSERT_EQ(p, t.end) << src;
            joined += t.text(src);
            at = t.end;
        }
        ASSERT_EQ(joined, src);
        (void)unquote(src);  // never throws or reads out of bounds
    }
}

TEST(Lex, CharClasses) {
    EXPECT_TRUE(is_ident_start(U'é'));
    EXPECT_TRUE(is_ident_start(U'Ж'));
    EXPECT_TRUE(is_ident_start(U'中'));
    EXPECT_FALSE(is_ident_start(U'1'));
    EXPECT_TRUE(is_ident_part(U'1'));
    EXPECT_TRUE(is_ident_part(U'٣'));  // Arabic-Indic digit
    EXPECT_FALSE(is_ident_part(U'-'));
    EXPECT_FALSE(is_ident_part(U'€'));
    EXPECT_TRUE(is_white_space(0x2028));
    EXPECT_FALSE(is_white_space(0x200B));
}

}  // namespace
