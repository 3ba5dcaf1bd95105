/*
 * Checks how the release notes are read from their Markdown-like text. whats_new::item splits one
 * bullet into a bold label and a sentence, and parse groups bullets into titled sections, using
 * indentation to tell nested items and continuation lines apart. The last test applies the same
 * rules to the compiled-in notes, so a badly written note fails here.
 */
#include <gtest/gtest.h>

#include "release_notes.h"

namespace {

TEST(ReleaseNotes, ItemLabelsAndSentences) {
    // A label needs a closed ** pair at the very start; otherwise the whole text stays as the
    // sentence. Punctuation and dashes after the label are dropped, even when nothing else
    // remains, and backticks vanish from both parts. Bold marks later in the sentence are left
    // alone.
    struct Case {
        const char* text;
        const char* label;
        const char* sentence;
    } cases[] = {
        {"**Start page**: shows your connections.", "Start page", "shows your connections."},
        {"**Fixed**.", "Fixed", ""},
        {"**Fixed** \u2014 a crash on exit.", "Fixed", "a crash on exit."},
        {"**Grid** - sorts by two columns.", "Grid", "sorts by two columns."},
        {"Plain sentence without a label.", "", "Plain sentence without a label."},
        {"**Open but never closed: text", "", "**Open but never closed: text"},
        {"**`Ctrl+K`**: opens `the` palette.", "Ctrl+K", "opens the palette."},
        {"** spaced **: kept trimmed", "spaced", "kept trimmed"},
        {"**Only punctuation** !?.", "Only punctuation", ""},
        {"**Later bold** has **more** bold", "Later bold", "has **more** bold"},
    };
    for (const auto& c : cases) {
        auto it = whats_new::item(c.text);
        EXPECT_EQ(it.label, c.label) << c.text;
        EXPECT_EQ(it.text, c.sentence) << c.text;
        // Nesting comes from the indent, which item never sees; parse sets it.
        EXPECT_FALSE(it.nested);
    }
}

TEST(ReleaseNotes, SectionsItemsNestingAndContinuations) {
    const char* text =
        "# What's New\n"
        "- **Lost**: a bullet above the first section.\n"
        "\n"
        "## Unreleased\n"
        "\n"
        "## Build 7 \u00B7 2026-12-17\r\n"
        "  continues nothing: no item yet\n"
        "- **Grid**: sorts.\r\n"
        "  and filters.\n"
        "  - nested under it\n"
        " - one space is ignored\n"
        "\t- a tab is ignored\n"
        "##    \n"
        "- **Editor**: undo.\n"
        "## Build 3 \u00B7 2026-12-16\n"
        "- first build";
    auto r = whats_new::parse(text);
    ASSERT_EQ(r.size(), 2u);  // the empty Unreleased section is gone
    EXPECT_EQ(r[0].title, "Build 7 \u00B7 2026-12-17");
    ASSERT_EQ(r[0].items.size(), 3u);
    EXPECT_EQ(r[0].items[0].label, "Grid");
    // Two leading spaces without a dash continue the item above. The \r is stripped before joining
    // with one space, giving "sorts. and filters.".
    EXPECT_EQ(r[0].items[0].text, "sorts. and filters.");
    EXPECT_TRUE(r[0].items[1].nested);
    EXPECT_EQ(r[0].items[1].text, "nested under it");
    EXPECT_EQ(r[0].items[2].label, "Editor");  // "##" with only spaces starts nothing
    EXPECT_EQ(r[1].title, "Build 3 \u00B7 2026-12-16");
    // The last bullet has no newline after it and must still be kept.
    ASSERT_EQ(r[1].items.size(), 1u);
    EXPECT_EQ(r[1].items[0].text, "first build");
}

TEST(ReleaseNotes, UnreleasedWithItemsComesFirst) {
    // One bullet is enough to keep the section that is dropped when empty.
    auto r = whats_new::parse("## Unreleased\n- **New**: thing.\n## Build 2 \u00B7 2026-01-01\n- old\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].title, "Unreleased");
}

TEST(ReleaseNotes, CompiledInNotesParse) {
    const auto& r = whats_new::releases();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(&r, &whats_new::releases());  // parsed once
    for (auto& rel : r) {
        EXPECT_FALSE(rel.items.empty()) << rel.title;
        // A top-level note needs a bold label; nested ones may go without.
        for (auto& it : rel.items) EXPECT_FALSE(it.label.empty() && !it.nested) << rel.title << ": " << it.text;
    }
}

}  // namespace
