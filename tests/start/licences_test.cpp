/*
 * Covers the licence list from its marked-up text to the search over it. parse turns blocks of @@
 * lines into a fingerprint and a list of licences, and matches returns indexes into that list. The
 * first tests use small handwritten texts to fix the edge cases, while the last one parses the
 * compiled-in text and checks it against licenses::licenses().
 */
#include <gtest/gtest.h>

#include "licences.h"

std::string_view quilvane_licences();

namespace {

// Copies the components into strings, so they compare directly with a vector of strings.
std::vector<std::string> comps(const licenses::License& l) { return {l.used_by.begin(), l.used_by.end()}; }

TEST(Licences, ParsesBlocks) {
    const char* text =
        "@@crates 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
        "@@license MIT\n"
        "@@name MIT License\n"
        "@@used-by libfoo 1.0, libbar 0.2.1\n"
        "@@text\n"
        "  Copyright (c) Foo\n"
        "@@name inside the text stays text\n"
        "\n"
        "Permission is granted.   \n"
        "\n"
        "@@end\n"
        "@@license Zlib\n"
        "@@used-by \n"
        "@@used-by libbaz 2\n"
        "@@text\n"
        "zlib text\r\n"
        "@@end\r\n"
        "still zlib\n"
        "@@end\n"
        "@@used-by libgone 1\n"
        "@@text\n"
        "no end marker\n";
    auto p = licenses::parse(text);
    EXPECT_EQ(p.fingerprint, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    ASSERT_EQ(p.list.size(), 2u);  // the block without @@end is dropped
    EXPECT_EQ(p.list[0].name, "MIT License");
    EXPECT_EQ(comps(p.list[0]), (std::vector<std::string>{"libfoo 1.0", "libbar 0.2.1"}));
    // Trailing blanks and empty lines are cut, but the indent of the first line stays. Once @@text
    // has begun, a line such as @@name is plain text until @@end.
    EXPECT_EQ(p.list[0].text,
              "  Copyright (c) Foo\n@@name inside the text stays text\n\nPermission is granted.");
    // The name carries over; the second @@used-by replaced the first.
    EXPECT_EQ(p.list[1].name, "MIT License");
    EXPECT_EQ(comps(p.list[1]), (std::vector<std::string>{"libbaz 2"}));
    // An @@end followed by \r does not close the block, so it lands in the text and reading goes
    // on to the bare @@end.
    EXPECT_EQ(p.list[1].text, "zlib text\r\n@@end\r\nstill zlib");
}

// An empty value still counts as one piece when split at the commas, so callers get a list holding
// "" and not an empty list.
TEST(Licences, EmptyUsedByGivesOneEmptyComponent) {
    auto p = licenses::parse("@@name X\n@@used-by \n@@text\nt\n@@end\n");
    ASSERT_EQ(p.list.size(), 1u);
    EXPECT_EQ(comps(p.list[0]), std::vector<std::string>{""});
}

TEST(Licences, SearchMatchesNamesAndComponentsNotTexts) {
    auto p = licenses::parse(
        "@@name MIT License\n@@used-by libfoo 1.0\n@@text\napache in the text\n@@end\n"
        "@@name Apache License 2.0\n@@used-by libssl3 3.0.2\n@@text\nt\n@@end\n"
        "@@name zlib License\n@@used-by zlib1g 1.2.13, submit 0.2\n@@text\nt\n@@end\n");
    // The query is trimmed, case is ignored and any substring counts. For "0.2", entry 1 matches
    // inside "3.0.2" and entry 2 in "submit 0.2", while "libfoo 1.0" has no such run.
    struct Case {
        const char* query;
        std::vector<std::size_t> hits;
    } cases[] = {
        {"", {0, 1, 2}},
        {"  MIT  ", {0, 2}},  // "submit" holds the letters too
        {"apache", {1}},
        {"APACHE", {1}},
        {"0.2", {1, 2}},  // a version part
        {"libfoo", {0}},
        {"nothing like it", {}},
    };
    for (auto& c : cases) EXPECT_EQ(licenses::matches(p.list, c.query), c.hits) << c.query;
}

TEST(Licences, CompiledInListNamesWhatTheProgramLinks) {
    auto p = licenses::parse(quilvane_licences());
    ASSERT_EQ(p.fingerprint.size(), 64u);
    EXPECT_EQ(p.fingerprint.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    EXPECT_EQ(licenses::licenses().size(), p.list.size());
    std::string all;
    for (auto& l : p.list) {
        EXPECT_FALSE(l.name.empty());
        EXPECT_FALSE(l.text.empty());
        // The newline closes each entry, so "duckdb 1.4.4\n" below pins the full version and must
        // change with it. The other names end in a space, which accepts any version but no longer
        // package name.
        for (auto c : l.used_by) all += std::string(c) + "\n";
    }
    for (const char* want : {"duckdb 1.4.4\n", "libpq5 ", "libsqlite3-0 ", "libimgui-dev ", "libodbc2 ", "libssh-4 "})
        EXPECT_NE(all.find(want), std::string::npos) << want;
}

}  // namespace
