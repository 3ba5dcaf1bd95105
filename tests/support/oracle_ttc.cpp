// TTC reply fixtures.
#include "support/oracle_ttc.h"

#include <algorithm>
#include <stdexcept>

namespace oracle_fake::ttc {

// Picks the narrowest of five widths (0, 1, 2, 4 or 8 bytes), so 300 becomes 02 01 2C while
// 0x12345 takes four bytes: 04 00 01 23 45. Zero is the lone length byte 00, since the loop below
// then has nothing to write.
Bytes ub(std::uint64_t v) {
    std::size_t n = v == 0 ? 0 : v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFull ? 4 : 8;
    Bytes out{std::uint8_t(n)};
    for (std::size_t i = n; i-- > 0;) out.push_back(std::uint8_t(v >> (8 * i)));
    return out;
}

Bytes lp(const Bytes& b) {
    // One byte of value 0, not an empty vector: an empty value still takes up its place in the
    // stream.
    if (b.empty()) return {0};
    if (b.size() <= 252) {
        Bytes out{std::uint8_t(b.size())};
        add(out, b);
        return out;
    }
    // Each chunk has its own ub length. 40000 bytes go out as FE, 02 7F FF, 32767 bytes, 02 1C 41,
    // the other 7233 bytes, then 00 to end the list.
    Bytes out{0xFE};
    for (std::size_t at = 0; at < b.size(); at += 32767) {
        std::size_t n = std::min<std::size_t>(32767, b.size() - at);
        add(out, ub(n));
        out.insert(out.end(), b.begin() + at, b.begin() + at + n);
    }
    add(out, ub(0));
    return out;
}

Bytes lp(const std::string& s) { return lp(Bytes(s.begin(), s.end())); }
Bytes null_value() { return {0xFF}; }

// The two arguments must be different vectors, because insert may not take iterators into its own
// destination.
void add(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) add(out, p);
    return out;
}

Bytes describe_body(const std::vector<Column>& cols, std::uint8_t fv) {
    Bytes out = cat({ub(2000), ub(cols.size())});
    // Without columns the reply ends at the zero count; the date section at the bottom is left out
    // too.
    if (cols.empty()) return out;
    out.push_back(0);
    std::uint16_t pos = 1;
    for (const auto& c : cols) {
        out.insert(out.end(), {c.type, 0, c.precision, c.scale});
        add(out, ub(c.size));                    // buffer size
        add(out, cat({ub(0), ub(0)}));            // array elements, continuation flags
        add(out, {0});                            // type OID: empty
        add(out, cat({ub(0), ub(c.csfrm == 2 ? 2000 : 873)}));  // version, charset id
        out.push_back(c.csfrm);
        add(out, ub(c.size));
        // From here on the layout depends on fv. Nothing marks which optional fields are present,
        // so fv must equal the version the reader works with, or every later byte is read as the
        // wrong field.
        if (fv >= 8) add(out, ub(0));
        out.insert(out.end(), {1, 0});            // nullable
        // An empty name is a bare zero; a named column gives its length twice, once as ub and
        // again inside lp.
        if (c.name.empty()) {
            add(out, ub(0));
        } else {
            add(out, ub(c.name.size()));
            add(out, lp(c.name));
        }
        for (const auto* t : {&c.type_schema, &c.type_name}) {
            if (*t) {
                add(out, ub((*t)->size()));
                add(out, lp(**t));
            } else {
                add(out, ub(0));
            }
        }
        // Column positions count from 1 in the order of cols.
        add(out, cat({ub(pos++), ub(0)}));
        if (fv >= 17) add(out, cat({ub(0), ub(0)}));  // no domain
        if (fv >= 20) {
            // One annotation, to show it is read and dropped.
            add(out, ub(1));
            out.push_back(0);
            add(out, ub(1));
            out.push_back(0);
            add(out, cat({ub(3), lp(std::string("KEY")), ub(5), lp(std::string("VALUE")), ub(0)}));
            add(out, ub(0));
        }
        if (fv >= 24) {
            add(out, ub(0));
            out.insert(out.end(), {0, 0});
        }
    }
    // Current date present, four skipped numbers, a second run present.
    add(out, ub(1));
    add(out, lp(Bytes{1, 2, 3}));
    add(out, cat({ub(0), ub(0), ub(0), ub(0), ub(1)}));
    add(out, lp(Bytes{9}));
    return out;
}

Bytes describe(const std::vector<Column>& cols, std::uint8_t fv) {
    Bytes out{16};
    add(out, lp(Bytes{0xAA, 0xBB}));
    add(out, describe_body(cols, fv));
    return out;
}

Bytes row_header(const Bytes& bits) {
    Bytes out{6, 0x01};
    add(out, cat({ub(1), ub(0), ub(1), ub(100)}));
    // The bit vector's byte count is written even when it is zero; the filler byte and the bits
    // follow only when there are some.
    add(out, ub(bits.size()));
    if (!bits.empty()) {
        out.push_back(0);
        add(out, bits);
    }
    add(out, ub(0));
    return out;
}

// Values are joined without a count or separators, so each must already carry its own length, as
// the results of lp, null_value, number and lob do.
Bytes row(std::initializer_list<Bytes> values) {
    Bytes out{7};
    for (const auto& v : values) add(out, v);
    return out;
}

Bytes bit_vector(std::uint16_t sent, const Bytes& bits) {
    Bytes out{21};
    add(out, ub(sent));
    // The bits go out raw with no length before them, so the reader has to know from elsewhere how
    // many bytes to take.
    add(out, bits);
    return out;
}

Bytes error(std::uint32_t number, std::uint64_t row_count, std::uint16_t cursor,
            const std::optional<std::string>& message, bool batch, std::uint16_t position) {
    Bytes out{4};
    add(out, ub(0));                                         // call status
    add(out, cat({ub(7), ub(0), ub(number), ub(0), ub(0)}));  // skipped numbers
    add(out, ub(cursor));
    add(out, ub(position));                                  // error position
    out.insert(out.end(), {0, 0, 0, 0, 0, 0});
    add(out, cat({ub(0), ub(0)}));
    out.push_back(0);
    add(out, cat({ub(0), ub(0), ub(0)}));
    out.insert(out.end(), {0, 0});
    add(out, cat({ub(0), ub(0)}));
    add(out, ub(0));  // logical row id
    // Both branches fill the same three slots: a zero count means nothing follows, while a count
    // of one brings its entry along.
    if (!batch) {
        add(out, cat({ub(0), ub(0), ub(0)}));
    } else {
    // One batch error code, one offset and one message, to show each is
    // passed over whole.
    add(out, ub(1));
    out.push_back(0);
    add(out, ub(number));
    add(out, ub(1));
    out.push_back(0);
    add(out, ub(0));
    add(out, ub(1));
    out.push_back(0);
    add(out, ub(0));
    add(out, lp(std::string("batch")));
    out.insert(out.end(), {0, 0});
    }
    // The error number is sent a second time here, and this copy must agree with the one near the
    // start.
    add(out, ub(number));
    add(out, ub(row_count));
    add(out, cat({ub(0), ub(0)}));
    // Number 0 ends the block with no message field at all. A non-zero number always has one, with
    // FF standing in when no text was given.
    if (number != 0) add(out, message ? lp(*message) : null_value());
    return out;
}

Bytes status() { return cat({{9}, ub(0), ub(3)}); }

// NUMBER image of a decimal integer or fraction without exponent.
Bytes number(const std::string& decimal) {
    bool neg = !decimal.empty() && decimal[0] == '-';
    std::string s = neg ? decimal.substr(1) : decimal;
    std::string ip = s.substr(0, s.find('.'));
    std::string fp = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
    while (ip.size() > 1 && ip[0] == '0') ip.erase(0, 1);
    if (ip == "0") ip.clear();
    // Digits are paired outward from the decimal point, so the integer part is padded on the left
    // and the fraction on the right: 123.45 becomes 01 23 45, with exp 2 for the two integer
    // pairs.
    if (ip.size() % 2) ip = "0" + ip;
    if (fp.size() % 2) fp += "0";
    std::string digits = ip + fp;
    int exp = static_cast<int>(ip.size() / 2);
    std::size_t lead = 0;
    // Leading zero pairs are dropped and each lowers the exponent: 0.001 gives 00 10, which leaves
    // the pair 10 with exp -1.
    while (lead + 2 <= digits.size() && digits.substr(lead, 2) == "00") {
        lead += 2;
        --exp;
    }
    digits = digits.substr(lead);
    while (digits.size() >= 2 && digits.substr(digits.size() - 2) == "00") digits.resize(digits.size() - 2);
    // Nothing is left for zero in any spelling, including -0, and its image is the single byte 80.
    if (digits.empty()) return lp(Bytes{0x80});
    Bytes img;
    int e = exp - 1 + 65;
    // 123.45 has e = 66, giving C2 and then 02 18 2E, each pair plus one. Negatives invert the
    // exponent byte and take 101 minus the pair, so -5 is 3E 60 66.
    img.push_back(neg ? std::uint8_t(~(e + 128) & 0xFF) : std::uint8_t(e + 128));
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int d = std::stoi(digits.substr(i, 2));
        img.push_back(neg ? std::uint8_t(101 - d) : std::uint8_t(d + 1));
    }
    // The closing 102 of a negative number is left off once the exponent and 20 pairs already fill
    // 21 bytes.
    if (neg && img.size() < 21) img.push_back(102);
    return lp(img);
}

Bytes lob(std::uint64_t size, const Bytes& locator, bool bfile) {
    Bytes out = ub(locator.size() + 40);
    // For a bfile the size argument is ignored and the locator follows the first length directly.
    if (!bfile) add(out, cat({ub(size), ub(8132)}));
    add(out, lp(locator));
    return out;
}

Bytes lob_data(const Bytes& content) {
    Bytes out{14};
    add(out, lp(content));
    return out;
}

}  // namespace oracle_fake::ttc
