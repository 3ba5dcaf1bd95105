#include "app/text.h"

#include <gtest/gtest.h>

namespace {

TEST(HashText, MatchesSipHash13WithZeroKeys) {
    struct Case { const char* text; std::uint64_t n; std::uint64_t want; };
    // Reference values: SipHash-1-3, keys zero, over text, 0xFF, n (LE).
    const Case cases[] = {
        {"", 0ULL, 0x8c2c67c27dc55de3ULL},
        {"abc", 5ULL, 0x130c346694f17c3fULL},
        {"SELECT * FROM t", 1234567890123ULL, 0x0af86919484ae89cULL},
        {"h\xC3\xA9llo w\xC3\xB6rld, a longer text over 16 bytes", 18446744073709551615ULL, 0x5d34a56509e0ebd5ULL},
    };
    for (auto& c : cases) EXPECT_EQ(app::hash_text(c.text, c.n), c.want) << c.text;
    EXPECT_NE(app::hash_text("a", 1), app::hash_text("a", 2));
}

TEST(CharToByte, WalksUtf8Characters) {
    std::string s = "a\xC3\xA9";  // one 1-byte, one 2-byte character
    EXPECT_EQ(app::char_to_byte(s, 0), 0u);
    EXPECT_EQ(app::char_to_byte(s, 1), 1u);
    EXPECT_EQ(app::char_to_byte(s, 2), 3u);
    EXPECT_EQ(app::char_to_byte(s, 3), 3u);
    EXPECT_EQ(app::char_to_byte(s, 100), 3u);
    std::string wide = "\xE2\x9C\xA8\xF0\x9F\x94\x8D!";  // 3-byte, 4-byte, 1-byte
    EXPECT_EQ(app::char_to_byte(wide, 1), 3u);
    EXPECT_EQ(app::char_to_byte(wide, 2), 7u);
    EXPECT_EQ(app::char_to_byte(wide, 3), 8u);
    // A cut-off lead byte never walks past the end.
    EXPECT_EQ(app::char_to_byte("\xF0\x9F", 1), 2u);
}

}  // namespace
