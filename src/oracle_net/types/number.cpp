// NUMBER images. An image holds an exponent byte and up to 20 base-100
// digit bytes; negative numbers store complemented bytes and, when shorter
// than the maximum, the terminator 102.
#include "oracle_net/types/number.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace oracle_net {

namespace {

// Translates NUMBER images to decimal text and back, working on digit strings and a decimal point
// position p. When decoding, append_number_text settles the one-byte images and picks a digit
// buffer, then number_text does the work; decode_oracle_number wraps the result in a value. The
// encoder reduces its text to significant digits and p before it pairs the digits up. parse_i64
// stands apart from the images and serves to_i64.
Error conversion(std::string message) { return Error::DataConversion{std::move(message)}; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The whole UTF-8 character starting at s[i], for messages.
std::string char_at(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // A stray continuation byte counts as one character, and substr stops at the end of the text
    // if the sequence is cut short.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::string(s.substr(i, n));
}

}  // namespace

namespace {

// The digits go into `digits` (room for three per mantissa byte), then the
// text is put together in `out`.
Result<NumberShape> number_text(std::span<const std::uint8_t> image, char* digits, std::string& out) {
    // The top bit of the exponent byte is the sign. The image must have at least two bytes here,
    // because the code below calls back() on the mantissa.
    bool positive = (image[0] & 0x80) != 0;
    auto mantissa = image.subspan(1);
    // A full-length negative image carries no terminator, so 102 is removed only when it is there.
    if (!positive && mantissa.back() == 102) mantissa = mantissa.first(mantissa.size() - 1);
    int e = positive ? image[0] : 255 - image[0];
    // p is the number of decimal digits before the point, two for each base-100 place. Exponent
    // byte 194 gives p = 4; for 123 the pairs are 01 and 23, and dropping the leading zero lowers
    // p to 3.
    int p = 2 * e - 384;
    std::size_t n = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        auto m = mantissa[i];
        // The cast makes out-of-range bytes wrap to large values (a positive 0 becomes 255), so
        // the tens > 10 branch catches them.
        auto v = static_cast<std::uint8_t>(positive ? m - 1 : 101 - m);
        int tens = v / 10;
        if (tens == 0 && n == 0) {
            --p;
        } else if (tens == 10) {
            // Values 100 to 109 write two characters here and possibly one more below, which is
            // why the buffer needs three per mantissa byte.
            digits[n++] = '1';
            digits[n++] = '0';
            ++p;
        } else if (tens > 10) {
            // A pair above 109 has no decimal digit: the text would not be a number.
            return std::unexpected(conversion("Invalid digit in Oracle NUMBER image"));
        } else {
            digits[n++] = static_cast<char>('0' + tens);
        }
        int units = v % 10;
        if (units == 0 && n == 0) {
            // Only a malformed image leads with a zero pair: keep the text
            // free of leading zeros, as for the tens digit.
            if (i + 1 != mantissa.size()) --p;
        } else if (units != 0 || i + 1 != mantissa.size()) {
            digits[n++] = static_cast<char>('0' + units);
        }
    }
    while (static_cast<int>(n) > p && n > 0 && digits[n - 1] == '0') --n;
    std::string_view d(digits, n);
    if (d.find_first_not_of('0') == std::string_view::npos) {
        out += '0';
        return NumberShape{true, false};
    }

    std::string& t = out;
    if (!positive) t += '-';
    int count = static_cast<int>(n);
    // The number is below one, so -p zeros stand between the point and the digits: digits 5 with p
    // = -1 give 0.05.
    if (p <= 0) {
        t += "0.";
        t.append(static_cast<std::size_t>(-p), '0');
        t += d;
        return NumberShape{false, false};
    }
    t += d.substr(0, static_cast<std::size_t>(std::min(p, count)));
    // Digits 125 with p = 2 give 12.5, while digits 12 with p = 4 are padded to 1200.
    if (count > p) {
        t += '.';
        t += d.substr(static_cast<std::size_t>(p));
    } else {
        t.append(static_cast<std::size_t>(p - count), '0');
    }
    return NumberShape{count <= p, false};
}

}  // namespace

Result<NumberShape> append_number_text(std::span<const std::uint8_t> image, std::string& out) {
    if (image.empty()) return std::unexpected(conversion("Empty data for Oracle NUMBER"));
    if (image.size() == 1) {
        // A lone exponent byte has no mantissa: with the top bit set it is zero, otherwise it is
        // the maximum-negative marker, which succeeds without adding text.
        if (image[0] & 0x80) {
            out += '0';
            return NumberShape{true, false};
        }
        return NumberShape{false, true};
    }
    // A NUMBER has at most 20 digit bytes; only a malformed image is longer.
    constexpr std::size_t kRoom = 3 * 24;
    // Images of up to 24 bytes use a stack buffer of 72 characters; longer ones take the same path
    // with a heap buffer.
    if (image.size() <= kRoom / 3) {
        char digits[kRoom];
        return number_text(image, digits, out);
    }
    std::string digits(3 * image.size(), '\0');
    return number_text(image, digits.data(), out);
}

Result<OracleNumber> decode_oracle_number(std::span<const std::uint8_t> image) {
    OracleNumber n;
    ORA_TRY(shape, append_number_text(image, n.value));
    n.is_integer = shape.is_integer;
    n.is_max_negative = shape.is_max_negative;
    return n;
}

Result<std::vector<std::uint8_t>> encode_oracle_number(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::unexpected(conversion("Empty string cannot be encoded as Oracle NUMBER"));
    if (text.size() > 172) return std::unexpected(conversion("Number string too long for Oracle NUMBER"));
    auto bad = [&](std::size_t i) {
        return std::unexpected(conversion("Invalid character '" + char_at(text, i) + "' in number"));
    };

    std::size_t i = 0;
    bool negative = text[0] == '-';
    if (negative) ++i;
    std::string digits;
    // p is where the decimal point falls, counted from the first significant digit.
    std::int64_t p = 0;
    for (; i < text.size() && text[i] != '.' && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] < '0' || text[i] > '9') return bad(i);
        // Leading zeros are not stored, so 007 and 7 produce the same digits.
        if (text[i] == '0' && digits.empty()) continue;
        digits += text[i];
    }
    p = static_cast<std::int64_t>(digits.size());
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
            if (text[i] < '0' || text[i] > '9') return bad(i);
            if (text[i] == '0' && digits.empty()) {
                // A zero between the point and the first significant digit moves the point left:
                // .05 ends with digits 5 and p = -1.
                --p;
                continue;
            }
            digits += text[i];
        }
    }
    if (i < text.size()) {  // an exponent
        ++i;
        bool neg_exp = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg_exp = text[i++] == '-';
        std::size_t start = i;
        std::int64_t exp = 0;
        bool overflow = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // After an overflow the remaining digits are still consumed but no longer added, so
            // exp cannot outgrow 64 bits.
            if (overflow) continue;
            exp = exp * 10 + (text[i] - '0');
            // The bound is one above the 32-bit maximum because -2147483648 is still a valid
            // exponent; the check after the loop refuses the positive value.
            overflow = exp > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        }
        if (i == start) return std::unexpected(conversion("Missing exponent value"));
        if (neg_exp) exp = -exp;
        if (overflow || exp > std::numeric_limits<std::int32_t>::max() || exp < std::numeric_limits<std::int32_t>::min())
            return std::unexpected(conversion("Invalid exponent"));
        p += exp;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    auto out_of_range = [] { return std::unexpected(conversion("Number out of range for Oracle NUMBER")); };
    if (digits.empty()) {
        // Zero has no digits, yet its exponent must still be in range: 0e200 is refused.
        if (p < -129 || p > 126) return out_of_range();
        return std::vector<std::uint8_t>{0x80};
    }
    // This range of p keeps the exponent byte valid and the sign bit true: p = 126 gives 255 for a
    // positive number and 0 for a negative one, p = -129 is rounded to -128 below and gives 128 or
    // 127.
    if (digits.size() > 40 || p < -129 || p > 126) return out_of_range();
    // Base-100 pairs must line up with the decimal point, so an odd p gets a leading zero: 123
    // becomes 0123 with p = 4.
    if (p % 2 != 0) {
        digits.insert(digits.begin(), '0');
        ++p;
    }
    if (digits.size() % 2 != 0) digits += '0';
    std::vector<std::uint8_t> image;
    image.reserve(22);
    int half = static_cast<int>(p / 2);
    // For 123 half is 2, so the byte is 194, or 61 for -123; number_text reverses the latter with
    // 255 - 61.
    image.push_back(static_cast<std::uint8_t>(negative ? 63 - half : half + 192));
    for (std::size_t k = 0; k < digits.size(); k += 2) {
        int v = (digits[k] - '0') * 10 + (digits[k + 1] - '0');
        // The pair 23 is stored as 24, or as 78 in a negative number.
        image.push_back(static_cast<std::uint8_t>(negative ? 101 - v : v + 1));
    }
    if (negative && digits.size() < 40) image.push_back(102);
    return image;
}

Result<std::int64_t> parse_i64(std::string_view s) {
    auto fail = [](const char* why) { return std::unexpected(conversion(std::string("Cannot parse as i64: ") + why)); };
    if (s.empty()) return fail("cannot parse integer from empty string");
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        s.remove_prefix(1);
        if (s.empty()) return fail("invalid digit found in string");
    }
    // The negative range reaches one further than the positive one, so the limit on the magnitude
    // depends on the sign.
    std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
        auto d = static_cast<std::uint64_t>(c - '0');
        // Testing before multiplying avoids overflow. With v = 922337203685477580 and the positive
        // limit, a next digit of 7 passes and 8 fails.
        if (v > (limit - d) / 10) return fail(neg ? "number too small to fit in target type" : "number too large to fit in target type");
        v = v * 10 + d;
    }
    // A magnitude of 2^63 has no positive int64 counterpart to negate, so it is returned as the
    // minimum directly.
    if (neg) return v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

Result<std::int64_t> OracleNumber::to_i64() const {
    // The marker has no text, so it is reported here before the parser can complain about an empty
    // string.
    if (is_max_negative)
        return std::unexpected(conversion("Maximum negative Oracle number cannot be represented as i64"));
    // Text with a fraction, such as 12.5, fails at the point; nothing is rounded.
    return parse_i64(value);
}

}  // namespace oracle_net
