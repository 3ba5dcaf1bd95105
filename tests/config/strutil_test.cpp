// The shared text and file helpers.
#include "strutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/scratch.h"

namespace {

TEST(Strutil, Trim) {
    EXPECT_EQ(strutil::trim(" \t\r\n\v\fa b\n "), "a b");
    EXPECT_EQ(strutil::trim("   "), "");
    EXPECT_EQ(strutil::trim("\xc2\xa0x"), "\xc2\xa0x");  // ASCII white space only
    EXPECT_TRUE(strutil::is_blank(" \t"));
    EXPECT_FALSE(strutil::is_blank(" x "));
}

TEST(Strutil, Utf8Forms) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
        std::string lossy;
        std::string escaped;
    };
    const std::string r = "\xef\xbf\xbd";
    const Case cases[] = {
        {"ascii", "abc", true, "abc", "abc"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true,
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"stray byte", "a\xff" "b", false, "a" + r + "b", "a\\xFFb"},
        {"overlong slash", "\xc0\xaf", false, r + r, "\\xC0\\xAF"},
        {"overlong three bytes", "\xe0\x80\xaf", false, r + r + r, "\\xE0\\x80\\xAF"},
        {"surrogate", "\xed\xa0\x80", false, r + r + r, "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false, r + r + r + r, "\\xF4\\x90\\x80\\x80"},
        {"cut short", "\xe2\x82", false, r, "\\xE2\\x82"},
        {"cut short before ascii", "\xe2\x82x", false, r + "x", "\\xE2\\x82x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strutil::valid_utf8(c.bytes), c.valid) << c.what;
        EXPECT_EQ(strutil::lossy_utf8(c.bytes), c.lossy) << c.what;
        EXPECT_EQ(strutil::escape_invalid(c.bytes), c.escaped) << c.what;
        EXPECT_TRUE(strutil::valid_utf8(strutil::escape_invalid(c.bytes))) << c.what;
    }
}

TEST(Strutil, ReadFileReadsOnlyRegularFiles) {
    scratch::Dir dir;
    scratch::write(dir / "f", std::string("a\0b", 3));
    EXPECT_EQ(strutil::read_file(dir / "f"), std::string("a\0b", 3));

    auto missing = strutil::read_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    auto folder = strutil::read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), std::errc::is_a_directory);

    // A FIFO with no writer would block a plain open for reading forever.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto fifo = strutil::read_file(dir / "fifo");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error(), std::errc::invalid_argument);
    EXPECT_EQ(fifo.error().message(), "not a regular file");
}

}  // namespace
