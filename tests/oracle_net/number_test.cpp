// NUMBER, DATE, TIMESTAMP, binary floats and ROWID against the protocol's
// byte vectors, and NUMBER round trips against an independent reference.
#include <gtest/gtest.h>

#include <random>

#include "oracle_net/types/date.h"
#include "oracle_net/types/number.h"
#include "oracle_net/types/rowid.h"

using namespace oracle_net;
using B = std::vector<std::uint8_t>;

namespace {

// The kind is checked with EXPECT because ASSERT macros return without a value and so fit only
// void functions. A wrong kind is recorded as a failure, and the text still goes back for the
// caller to compare.
std::string conversion_text(const Error& e) {
    EXPECT_TRUE(e.is<Error::DataConversion>()) << e.to_string();
    return e.to_string();
}

}  // namespace

TEST(OracleNumber, EncodeAndDecodeBack) {
    struct Case {
        std::string text;
        B image;
        std::string canonical;
    };
    // The first image byte places the point in base 100, and the rest are digit pairs. For 123,
    // 0xC2 means two pairs before the point, then 1 + 1 = 0x02 and 23 + 1 = 0x18. A negative
    // complements the first byte to 0x3D, stores 101 - 1 = 0x64 and 101 - 23 = 0x4E, and closes
    // with 102. Trailing zero pairs are dropped, so 100 keeps one pair and differs from 1 only in
    // its first byte.
    std::vector<Case> cases = {
        {"123", {0xC2, 0x02, 0x18}, "123"},
        {"-123", {0x3D, 0x64, 0x4E, 0x66}, "-123"},
        {"100", {0xC2, 0x02}, "100"},
        {"0.5", {0xC0, 0x33}, "0.5"},
        {"0.05", {0xC0, 0x06}, "0.05"},
        {"0.0012", {0xBF, 0x0D}, "0.0012"},
        {"1e125", {0xFF, 0x0B}, "1" + std::string(125, '0')},
        {"1e-130", {0x80, 0x02}, "0." + std::string(129, '0') + "1"},
        {"0", {0x80}, "0"},
        {"-0", {0x80}, "0"},
        {"000", {0x80}, "0"},
        {"0.000", {0x80}, "0"},
        {"0e5", {0x80}, "0"},
        {"  42 ", {0xC1, 0x2B}, "42"},
        {"1.5e3xyz", {0xC2, 0x10}, "1500"},
        {"-1", {0x3E, 0x64, 0x66}, "-1"},
        {"12.50", {0xC1, 0x0D, 0x33}, "12.5"},
    };
    for (const auto& c : cases) {
        auto img = encode_oracle_number(c.text);
        // ASSERT ends the test on an error, because the next lines dereference img.
        ASSERT_TRUE(img) << c.text << ": " << img.error().to_string();
        EXPECT_EQ(*img, c.image) << c.text;
        auto back = decode_oracle_number(*img);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(back->value, c.canonical) << c.text;
        // Wholeness follows from the canonical text, not the input: 1.5e3xyz has a point but
        // decodes to the whole number 1500.
        EXPECT_EQ(back->is_integer, c.canonical.find('.') == std::string::npos) << c.text;
    }
    // 40 digits fit; a negative one carries no terminator.
    std::string forty(40, '9');
    // Forty digits make 20 pairs, 21 bytes with the exponent byte. A negative pair of 99 is stored
    // as 101 - 99 = 2, so the image ends in 2, not in the 102 that closes the shorter negatives
    // above.
    auto neg = encode_oracle_number("-" + forty).value();
    EXPECT_EQ(neg.size(), 21u);
    EXPECT_NE(neg.back(), 102);
    EXPECT_EQ(decode_oracle_number(neg)->value, "-" + forty);
}

TEST(OracleNumber, EncodeErrors) {
    struct Case {
        std::string text;
        std::string message;
    };
    // A zero mantissa does not excuse its exponent: 0e500 is refused although 0e5 encodes as zero.
    // 1e126 and 1e-131 lie one power of ten outside the limits accepted above. A letter is refused
    // in the mantissa, as in 12a, yet ignored after a complete exponent, as in 1.5e3xyz.
    std::vector<Case> cases = {
        {"0e500", "Number out of range for Oracle NUMBER"},
        {"1e126", "Number out of range for Oracle NUMBER"},
        {"1e-131", "Number out of range for Oracle NUMBER"},
        {std::string(41, '9'), "Number out of range for Oracle NUMBER"},
        {"+5", "Invalid character '+' in number"},
        {"1.2.3", "Invalid character '.' in number"},
        {"12a", "Invalid character 'a' in number"},
        {"1é", "Invalid character 'é' in number"},
        {"1e", "Missing exponent value"},
        {"1e-", "Missing exponent value"},
        {"1e99999999999", "Invalid exponent"},
        {std::string(173, '1'), "Number string too long for Oracle NUMBER"},
        {"", "Empty string cannot be encoded as Oracle NUMBER"},
        {"   ", "Empty string cannot be encoded as Oracle NUMBER"},
    };
    for (const auto& c : cases) {
        auto r = encode_oracle_number(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(conversion_text(r.error()), "data conversion error: " + c.message) << c.text;
    }
}

TEST(OracleNumber, DecodeCasesAndToI64) {
    EXPECT_EQ(decode_oracle_number(B{}).error().to_string(), "data conversion error: Empty data for Oracle NUMBER");
    auto zero = decode_oracle_number(B{0x80}).value();
    EXPECT_EQ(zero, (OracleNumber{"0", true, false}));
    // A lone 0x00 has no decimal text, so value stays empty and is_max_negative must be tested
    // before value is used. to_i64 reports this case in its own words, not with the empty-string
    // reason tested below.
    auto maxneg = decode_oracle_number(B{0x00}).value();
    EXPECT_TRUE(maxneg.is_max_negative);
    EXPECT_EQ(maxneg.value, "");
    EXPECT_EQ(maxneg.to_i64().error().to_string(),
              "data conversion error: Maximum negative Oracle number cannot be represented as i64");
    EXPECT_EQ(decode_oracle_number(B{0xC1, 0x02})->value, "1");
    EXPECT_EQ(decode_oracle_number(B{0x3E, 0x64, 0x66})->value, "-1");
    auto half = decode_oracle_number(B{0xC0, 0x33}).value();
    EXPECT_EQ(half.value, "0.5");
    EXPECT_FALSE(half.is_integer);
    // A pair value above 109 has no decimal digits.
    EXPECT_FALSE(decode_oracle_number(B{0xC1, 0xFF}));
    // A malformed leading zero pair moves the point instead of leading the text.
    EXPECT_EQ(decode_oracle_number(B{0xFF, 0x01, 0x0A})->value, "9" + std::string(122, '0'));

    struct Case {
        std::string text;
        std::optional<std::int64_t> want;
        std::string reason;
    };
    // Each number is built with is_integer set, even 1.5, so the outcome rests on parsing the
    // text. Both ends of the range are tried at the last value that fits and at the one beyond it.
    std::vector<Case> cases = {
        {"1.5", {}, "invalid digit found in string"},
        {"9223372036854775808", {}, "number too large to fit in target type"},
        {"-9223372036854775809", {}, "number too small to fit in target type"},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"", {}, "cannot parse integer from empty string"},
    };
    for (const auto& c : cases) {
        auto r = OracleNumber{c.text, true, false}.to_i64();
        if (c.want) {
            EXPECT_EQ(r.value(), *c.want);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().to_string(), "data conversion error: Cannot parse as i64: " + c.reason);
        }
    }
}

// Random decimals of up to 40 digits across the exponent range: the text
// written in scientific form encodes and decodes to the canonical text that
// the reference builds straight from the digits and the point position.
TEST(OracleNumber, RandomDecimalsRoundTrip) {
    // The fixed seed makes a failing input come up again on the next run.
    std::mt19937_64 rng(20261217);
    for (int n = 0; n < 20000; ++n) {
        int count = std::uniform_int_distribution<int>(1, 40)(rng);
        std::string digits;
        for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + rng() % 10);
        // Both ends must be non-zero, since canonical text carries no leading or trailing zeros to
        // match. With one digit the second assignment simply replaces the first.
        digits[0] = static_cast<char>('1' + rng() % 9);
        digits.back() = static_cast<char>('1' + rng() % 9);
        // The first digit stands at 10^(p - 1), so this range covers exponents -130 to 125,
        // exactly the limits that the encoder accepts.
        int p = std::uniform_int_distribution<int>(-129, 126)(rng);  // point position
        bool negative = rng() % 2;
        // Reference: the canonical text of digits × 10^(p - count).
        std::string want = negative ? "-" : "";
        // With digits 123, p = -2 gives 0.00123, p = 1 gives 1.23 and p = 5 gives 12300.
        if (p <= 0) {
            want += "0." + std::string(-p, '0') + digits;
        } else if (p >= count) {
            want += digits + std::string(p - count, '0');
        } else {
            want += digits.substr(0, p) + "." + digits.substr(p);
        }
        // One digit precedes the point, hence the exponent p - 1: digits 123 with p = 5 become
        // 1.23e4. A single digit gives a bare point, as in 7.e4, which the encoder must accept
        // too.
        std::string input = (negative ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "e" +
                            std::to_string(p - 1);
        // Half the rounds feed plain text instead. Its longest form is a sign, "0.", 129 zeros and
        // 40 digits, 172 characters, one less than the length refused in EncodeErrors.
        if (rng() % 2) input = want;
        auto img = encode_oracle_number(input);
        ASSERT_TRUE(img) << input << ": " << img.error().to_string();
        // Forty digits that start in the low half of a pair spread over 21 pairs, which with the
        // exponent byte makes 22.
        ASSERT_LE(img->size(), 22u);
        auto back = decode_oracle_number(*img);
        ASSERT_TRUE(back) << input;
        ASSERT_EQ(back->value, want) << input;
        ASSERT_EQ(encode_oracle_number(back->value).value(), *img) << input;
    }
}

TEST(OracleDate, DatesAndTimestamps) {
    // Century and year are stored plus 100, and the time fields plus 1: 0x78 - 100 = 20 and 0x7C -
    // 100 = 24 give 2024, and 0x0B - 1 is hour 10.
    auto d = decode_oracle_date(B{0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01}).value();
    EXPECT_EQ(d, (OracleDate{2024, 1, 15, 10, 30, 0}));
    EXPECT_EQ(encode_oracle_date(d), (B{0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01}));
    EXPECT_EQ(decode_oracle_date(B(6, 1)).error().to_string(),
              "data conversion error: Oracle DATE requires 7 bytes, got 6");
    auto bc = OracleDate{-4712, 1, 1, 0, 0, 0};
    EXPECT_EQ(decode_oracle_date(encode_oracle_date(bc)).value(), bc);

    B base{0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01};
    // Appends the tail to a fixed 7-byte date, so each case below differs only in its fraction and
    // zone bytes.
    auto with = [&](B tail) {
        B b = base;
        b.insert(b.end(), tail.begin(), tail.end());
        return decode_oracle_timestamp(b);
    };
    // The four bytes are big-endian nanoseconds: 0x1DCD6500 is 500000000, or 500000 microseconds.
    EXPECT_EQ(with({0x1D, 0xCD, 0x65, 0x00})->microsecond, 500000u);
    // Zone hours are stored plus 20 and minutes plus 60: 0x19 - 20 = 5 and 0x5A - 60 = 30. Both
    // parts carry the sign, so the next case gives -5 and -30.
    auto plus = with({0, 0, 0, 0, 0x19, 0x5A}).value();
    EXPECT_EQ(plus.tz_hour_offset, 5);
    EXPECT_EQ(plus.tz_minute_offset, 30);
    auto minus = with({0, 0, 0, 0, 0x0F, 0x1E}).value();
    EXPECT_EQ(minus.tz_hour_offset, -5);
    EXPECT_EQ(minus.tz_minute_offset, -30);
    // A zero zone byte means no offset for that part, rather than -20 hours or -60 minutes.
    EXPECT_EQ(with({0, 0, 0, 0, 0x00, 0x5A})->tz_hour_offset, 0);
    EXPECT_EQ(with({0, 0, 0, 0, 0x19, 0x00})->tz_minute_offset, 0);
    // A region (bit 7) keeps the UTC fields and no offset.
    auto region = with({0, 0, 0, 0, 0x81, 0x5A}).value();
    EXPECT_EQ(region.hour, 10);
    EXPECT_EQ(region.tz_hour_offset, 0);
    EXPECT_EQ(region.tz_minute_offset, 0);
    // A fraction cut short of four bytes counts as zero and is not an error; only the 7-byte date
    // is required.
    EXPECT_EQ(with({0x01, 0x02})->microsecond, 0u);
    EXPECT_EQ(with({})->hour, 10);
    EXPECT_EQ(decode_oracle_timestamp(B(6, 1)).error().to_string(),
              "data conversion error: Oracle TIMESTAMP requires at least 7 bytes, got 6");
    auto t = OracleTimestamp{2024, 1, 15, 10, 30, 0, 500000};
    EXPECT_EQ(decode_oracle_timestamp(encode_oracle_timestamp(t)).value(), t);
}

TEST(OracleBinary, FloatsAndRowids) {
    // A positive value has its sign bit flipped and a negative one has all bits inverted, so 1.0
    // turns from 0x3FF0... into 0xBFF0... and -1.0 from 0xBFF0... into 0x400F....
    EXPECT_EQ(decode_binary_double(B{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}), 1.0);
    EXPECT_EQ(decode_binary_double(B{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1.0);
    EXPECT_EQ(decode_binary_double(B{0x80, 0, 0, 0, 0, 0, 0, 0}), 0.0);
    // An image of the wrong length decodes to zero here, since this decoder returns a plain value
    // with no error.
    EXPECT_EQ(decode_binary_float(B{0xBF, 0x80, 0}), 0.0f);
    EXPECT_EQ(decode_binary_float(B{0xBF, 0x80, 0, 0}), 1.0f);
    for (double v : {1.0, -1.0, 0.5, -123.25, 1e300})
        EXPECT_EQ(decode_binary_double(encode_binary_double(v)), v);
    EXPECT_EQ(encode_binary_float(-2.0f), (B{0x3F, 0xFF, 0xFF, 0xFF}));

    // The four parts take 6, 3, 6 and 3 base-64 letters, padded with A for zero: AAAAAB, AAC,
    // AAAAAD, AAE.
    EXPECT_EQ((RowId{1, 2, 3, 4}).to_string(), "AAAAABAACAAAAADAAE");
    EXPECT_EQ((RowId{}).display(), "NULL");
}
