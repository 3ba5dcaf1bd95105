// read_file's pages and search_files on real files: page bounds, long and
// binary lines, the counting limit, name patterns, levels, links and caps.
#include <gtest/gtest.h>

#include <fstream>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using files::Json;
using files_test::err;
using files_test::ok;
using files_test::Tree;

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ReadFile, Pages) {
    Tree tr;
    const std::vector<files::SharedFolder> f = {tr.share("w", false)};
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + "\n";
    const std::string long_line = "x" + repeat("\u00e9", 150000);  // 300001 bytes, the cut falls inside a character
    const std::string page_cut = repeat(repeat("y", 99999) + "\n", 3);

    struct Case {
        std::string bytes;
        Json args;
        std::string content;
        std::uint64_t first, last;
        Json total;
        bool more;
        std::optional<std::string> note = {};
    };
    std::vector<Case> cases = {
        {"", Json::object(), "", 1, 0, 0, false},
        {"a\nb\nc\n", Json::object(), "a\nb\nc\n", 1, 3, 3, false},
        {"a\nb\nc", Json::object(), "a\nb\nc\n", 1, 3, 3, false},
        {"a\r\nb\rc\n\n\r\n", Json::object(), "a\nb\rc\n\n\n", 1, 4, 4, false},
        {"a\xff b\xe2\x82\n", Json::object(), "a\uFFFD b\uFFFD\n", 1, 1, 1, false},
        {ten, {{"start_line", 3}, {"max_lines", 2}}, "3\n4\n", 3, 4, 10, true},
        {ten, {{"start_line", 11}}, "", 11, 10, 10, false},
        {ten, {{"start_line", 20}}, "", 20, 19, 10, false},
        {ten, {{"start_line", 0}, {"max_lines", 0}}, "1\n", 1, 1, 10, true},
        {ten, {{"start_line", -4}, {"max_lines", 1.0}}, ten, 1, 10, 10, false},
        {ten, {{"start_line", "3"}, {"max_lines", 1e1}}, ten, 1, 10, 10, false},
        {ten, {{"start_line", 10}}, "10\n", 10, 10, 10, false},
        // A page stops before a line that would take it over 262,144 bytes.
        {page_cut, Json::object(), repeat(repeat("y", 99999) + "\n", 2), 1, 2, 3, true},
        {page_cut, {{"start_line", 3}}, repeat("y", 99999) + "\n", 3, 3, 3, false},
        {long_line + "\nnext\n", Json::object(), long_line.substr(0, 262143) + "\n", 1, 1, 2, true,
         "Line 1 is 300001 bytes; only its first 262144 are shown"},
        {"a\n" + long_line + "\n", Json::object(), "a\n", 1, 1, 2, true},
        {"a\n" + long_line + "\r\n", {{"start_line", 2}}, long_line.substr(0, 262143) + "\n", 2, 2, 2, false,
         "Line 2 is 300002 bytes; only its first 262144 are shown"},
    };
    for (const auto& c : cases) {
        tr.file("w/f.txt", c.bytes);
        Json args = c.args;
        args["path"] = "f.txt";
        auto r = ok(f, "read_file", args);
        std::string what = c.args.dump();
        EXPECT_EQ(r["path"], tr.at("w/f.txt"));
        EXPECT_TRUE(r["content"] == c.content) << what << " content of " << r["content"].get<std::string>().size();
        EXPECT_EQ(r["first_line"], c.first) << what;
        EXPECT_EQ(r["last_line"], c.last) << what;
        EXPECT_EQ(r["total_lines"], c.total) << what;
        EXPECT_EQ(r["more"], c.more) << what;
        EXPECT_EQ(r.contains("note") ? std::optional(r["note"].get<std::string>()) : std::nullopt, c.note) << what;
        std::vector<std::string> keys;
        for (auto& [k, v] : r.items()) keys.push_back(k);
        EXPECT_EQ(keys.back(), c.note ? "note" : "more");
    }
}

TEST(ReadFile, RefusalsAndTheCountingLimit) {
    Tree tr;
    const std::vector<files::SharedFolder> f = {tr.share("w", false)};
    tr.file("w/nul.bin", std::string("a\nb\0c", 5));
    // The zero byte lies in a chunk read only to count lines.
    tr.file("w/late.bin", "first\n" + repeat("line\n", 30000) + std::string(1, '\0'));
    tr.folder("w/dir");
    EXPECT_EQ(err(f, "read_file", {{"path", "nul.bin"}}),
              tr.at("w/nul.bin") + " is a binary file (5 bytes) and can't be read as text");
    EXPECT_EQ(err(f, "read_file", {{"path", "late.bin"}, {"max_lines", 1}}),
              tr.at("w/late.bin") + " is a binary file (150007 bytes) and can't be read as text");
    EXPECT_EQ(err(f, "read_file", {{"path", "dir"}}), tr.at("w/dir") + ": Is a directory (os error 21)");
    EXPECT_EQ(err(f, "read_file", {{"path", "nope"}}), tr.at("w/nope") + ": No such file or directory (os error 2)");
    EXPECT_EQ(err(f, "read_file", {{"path", 1}}), "path is required");

    // 100 MiB of short lines: counting gives up after 64 MiB.
    {
        std::ofstream big(tr.t / "w/big.txt", std::ios::binary);
        const std::string block = repeat("0123456\n", 131072);  // 1 MiB
        for (int i = 0; i < 100; ++i) big << block;
    }
    auto r = ok(f, "read_file", {{"path", "big.txt"}, {"max_lines", 2}});
    EXPECT_EQ(r["content"], "0123456\n0123456\n");
    EXPECT_TRUE(r["total_lines"].is_null());
    EXPECT_EQ(r["more"], true);
    EXPECT_EQ(r["last_line"], 2);
}

TEST(SearchFiles, PatternsAsATable) {
    struct Case {
        std::u32string pattern, name;
        bool match;
    };
    std::vector<Case> cases = {
        {U"*.SQL", U"a.sql", true},   {U"?.sql", U"a.sql", true},      {U"?.sql", U"ab.sql", false},
        {U"a*", U"a", true},          {U"", U"a", false},              {U"", U"", true},
        {U"*", U"", true},            {U"**", U"", true},              {U"?", U"", false},
        {U"a?c", U"abc", true},       {U"A", U"a", true},              {U"\u00c9*", U"\u00e9", false},
        {U"\u00e9?", U"\u00e9\u00e9", true}, {U"*a*b", U"xaxb", true}, {U"*a*b", U"xaxbx", false},
        {U"ab", U"a", false},         {U"a", U"ab", false},            {U"*.[ch]", U"x.c", false},
        {U"*a*a*a*a*a*a*a*a*a*b", std::u32string(60, U'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::glob::go(c.pattern, c.name), c.match)
            << std::string(c.pattern.begin(), c.pattern.end()) << " / " << c.name.size();
}

TEST(SearchFiles, WalkContentsLinksAndCap) {
    Tree tr;
    tr.file("w/a.sql", "SELECT 1\nno\nselect 2\r\n");
    tr.file("w/B.SQL", "x");
    tr.file("w/ab.sql", "");
    tr.file("w/.hidden/h.sql", "select");
    tr.file("w/sub/c.sql", "c");
    tr.file("w/sub/note.txt", "select");
    tr.file("w/zz/d.sql", "d");
    tr.file("outside/o.sql", "select");
    tr.link("w/out.sql", tr.t / "outside/o.sql");
    tr.link("w/in.sql", tr.t / "w/sub/c.sql");
    tr.link("w/dir.sql", tr.t / "w/sub");
    std::string deep = "w/deep";
    for (int level = 1; level <= 13; ++level) {
        deep += "/" + std::to_string(level);
        tr.file(deep + "/l" + std::to_string(level) + ".sql", "");
    }
    tr.file("w/many.sql", repeat("Select " + repeat("\u00e9", 250) + "\n", 7));
    tr.file("w/huge.sql", repeat("select\n", 900000));  // 6.3 MB
    const std::vector<files::SharedFolder> f = {tr.share("w", false), tr.share("w/sub", false)};

    auto paths = [&](const Json& r) {
        std::vector<std::string> out;
        for (auto& e : r["results"]) out.push_back(fs::path(e["path"].get<std::string>()).lexically_relative(tr.t).string());
        return out;
    };
    auto all = ok(f, "search_files", {{"name", "*.sql"}});
    EXPECT_EQ(paths(all), (std::vector<std::string>{
                              "w/many.sql", "w/in.sql", "w/huge.sql", "w/ab.sql", "w/a.sql", "w/B.SQL", "w/deep/1/l1.sql",
                              "w/deep/1/2/l2.sql", "w/deep/1/2/3/l3.sql", "w/deep/1/2/3/4/l4.sql",
                              "w/deep/1/2/3/4/5/l5.sql", "w/deep/1/2/3/4/5/6/l6.sql", "w/deep/1/2/3/4/5/6/7/l7.sql",
                              "w/deep/1/2/3/4/5/6/7/8/l8.sql", "w/deep/1/2/3/4/5/6/7/8/9/l9.sql",
                              "w/deep/1/2/3/4/5/6/7/8/9/10/l10.sql", "w/deep/1/2/3/4/5/6/7/8/9/10/11/l11.sql",
                              "w/sub/c.sql", "w/zz/d.sql"}));
    EXPECT_EQ(all["results"][1]["size"], 1);  // the link's target
    EXPECT_EQ(all["truncated"], false);

    auto found = ok(f, "search_files", {{"contains", "SELECT"}});
    EXPECT_EQ(paths(found), (std::vector<std::string>{"w/many.sql", "w/a.sql", "w/sub/note.txt"}));
    EXPECT_EQ(found["results"][1].dump(), R"({"path":")" + tr.at("w/a.sql") +
                                              R"(","size":22,"matches":[{"line":1,"text":"SELECT 1"},{"line":3,"text":"select 2"}]})");
    auto& many = found["results"][0]["matches"];
    ASSERT_EQ(many.size(), 5u);
    EXPECT_EQ(many[4]["line"], 5);
    EXPECT_EQ(many[4]["text"], "Select " + repeat("\u00e9", 193));

    EXPECT_EQ(paths(ok(f, "search_files", {{"path", "sub"}, {"name", "?.SQL"}})), (std::vector<std::string>{"w/sub/c.sql"}));
    EXPECT_TRUE(ok(f, "search_files", {{"name", ""}})["results"].empty());
    EXPECT_TRUE(ok(f, "search_files", {{"path", "a.sql"}})["results"].empty());

    // The cap: 250 results end the search, even when nothing more would match.
    for (int i = 0; i < 250; ++i) tr.file("w/cap/" + std::to_string(1000 + i) + ".csv");
    auto capped = ok(f, "search_files", {{"path", "cap"}});
    EXPECT_EQ(capped["results"].size(), 250u);
    EXPECT_EQ(capped["truncated"], true);
    EXPECT_EQ(fs::path(capped["results"][0]["path"].get<std::string>()).filename(), "1249.csv");
}

}  // namespace
