// Wire buffers, type codes and error texts against the protocol's byte
// vectors.
#include <gtest/gtest.h>

#include <functional>

#include "oracle_net/buffer.h"
#include "oracle_net/constants.h"

using namespace oracle_net;
using B = std::vector<std::uint8_t>;

namespace {

// Pins the wire format byte by byte, for writing and for reading. The helpers seq, cat and written
// build inputs and expected bytes, and most tests are tables of cases run by one loop. Reading
// cases compare the value or the error text, and the integer cases also the number of bytes left,
// since a failed read must stop at a known place. Later tests cover UTF-8 checks, type codes and
// the wording of errors. Values from seq wrap after 255, so long runs repeat every 256 bytes.
B seq(std::size_t n, std::uint8_t start = 0) {
    B b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

B cat(std::initializer_list<B> parts) {
    B out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Runs one write on a fresh buffer, so the result holds only the bytes of that call.
B written(const std::function<Result<void>(WriteBuffer&)>& f) {
    WriteBuffer w;
    EXPECT_TRUE(f(w).has_value());
    return w.bytes();
}

}  // namespace

TEST(WriteBuffer, VariableIntegersAndLengthPrefixedBytes) {
    // The two sizes on either side of the limit for the short form. 252 bytes follow a single
    // length byte 0xFC; 253 bytes go out as 0xFE, a chunk length 01 FD, the data and a closing
    // 0x00.
    B b252 = seq(252), b253 = seq(253);
    struct Case {
        const char* name;
        std::function<Result<void>(WriteBuffer&)> write;
        B want;
    };
    // A UB value is a count byte followed by that many bytes, high byte first, and zero is the
    // count byte alone. The writer uses widths of 1, 2, 4 and 8: 65536 would fit in three bytes
    // but takes four, and 70000 as a UB8 also takes four, 00 01 11 70. An absent value (0xFF) and
    // an empty one (0x00) must stay distinct.
    std::vector<Case> cases = {
        {"ub4 0", [](auto& w) { return w.write_ub4(0); }, {0x00}},
        {"ub4 255", [](auto& w) { return w.write_ub4(255); }, {0x01, 0xFF}},
        {"ub4 256", [](auto& w) { return w.write_ub4(256); }, {0x02, 0x01, 0x00}},
        {"ub4 65536", [](auto& w) { return w.write_ub4(65536); }, {0x04, 0x00, 0x01, 0x00, 0x00}},
        {"ub2 65535", [](auto& w) { return w.write_ub2(65535); }, {0x02, 0xFF, 0xFF}},
        {"ub8 2^32", [](auto& w) { return w.write_ub8(4294967296ull); }, {0x08, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"ub8 70000", [](auto& w) { return w.write_ub8(70000); }, {0x04, 0x00, 0x01, 0x11, 0x70}},
        {"u16 le", [](auto& w) { return w.write_u16_le(0x0102); }, {0x02, 0x01}},
        {"u64 be", [](auto& w) { return w.write_u64_be(0x0102030405060708ull); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"null", [](auto& w) { return w.write_bytes_with_length(std::nullopt); }, {0xFF}},
        {"empty", [](auto& w) { return w.write_bytes_with_length(std::span<const std::uint8_t>{}); }, {0x00}},
        {"252 bytes", [&](auto& w) { return w.write_bytes_with_length(std::span(b252)); }, cat({{0xFC}, b252})},
        {"253 bytes", [&](auto& w) { return w.write_bytes_with_length(std::span(b253)); },
         cat({{0xFE, 0x01, 0xFD}, b253, {0x00}})},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.write), c.want) << c.name;
}

TEST(WriteBuffer, SeventyThousandBytesGoOutInChunksAndReadBack) {
    // The repeat length of 256 does not divide the chunk size of 32767, so the first chunk starts
    // with 7 and the second with 6, and swapped chunks would show.
    B value = seq(70000, 7);
    WriteBuffer w;
    ASSERT_TRUE(w.write_bytes_with_length(std::span(value)));
    const B& out = w.bytes();
    // 70000 splits into 32767 + 32767 + 4466. Each chunk has a 3-byte length in front, and the
    // marker and the terminator add one byte each, 70011 in all.
    ASSERT_EQ(out.size(), 1 + 3 + 32767 + 3 + 32767 + 3 + 4466 + 1);
    EXPECT_EQ(B(out.begin(), out.begin() + 4), (B{0xFE, 0x02, 0x7F, 0xFF}));
    // The second chunk's length follows the marker, the first length and the first chunk, at 4 +
    // 32767; the third lies one length and one chunk further on.
    EXPECT_EQ(B(out.begin() + 4 + 32767, out.begin() + 7 + 32767), (B{0x02, 0x7F, 0xFF}));
    EXPECT_EQ(B(out.begin() + 7 + 2 * 32767, out.begin() + 10 + 2 * 32767), (B{0x02, 0x11, 0x72}));
    EXPECT_EQ(out.back(), 0x00);

    auto r = ReadBuffer::from_slice(out);
    auto back = r.read_bytes_with_length();
    // The first test is for a successful read, the second for a value that is not null.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, value);
    EXPECT_EQ(r.remaining(), 0u);
    auto raw = ReadBuffer::from_slice(out);
    EXPECT_EQ(raw.read_raw_bytes_chunked().value(), value);
    auto skip = ReadBuffer::from_slice(out);
    EXPECT_TRUE(skip.skip_raw_bytes_chunked());
    // Nothing may remain: the skip has to take the closing 0x00 too, or the next field would start
    // one byte early.
    EXPECT_EQ(skip.remaining(), 0u);
}

TEST(WriteBuffer, MaxSizeRefusesAndAppendsNothing) {
    WriteBuffer w;
    // Two bytes go in, which leaves one of the three, so the four-byte write must fail whole
    // instead of writing the part that fits.
    w.max_size = 3;
    ASSERT_TRUE(w.write_u16_be(1));
    auto e = w.write_u32_be(5);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "buffer overflow: need 4 bytes but only 1 available");
    EXPECT_EQ(w.len(), 2u);
    EXPECT_EQ(std::move(w).freeze().size(), 2u);
}

TEST(ReadBuffer, Integers) {
    struct Case {
        B in;
        std::function<Result<std::int64_t>(ReadBuffer&)> read;
        Result<std::int64_t> want;
        // Bytes unread after the call. A refused length or a short payload uses up only the length
        // byte: 03 01 02 03 read as a UB2 leaves 3.
        std::size_t left = 0;
    };
    auto ub2 = [](ReadBuffer& r) -> Result<std::int64_t> { return r.read_ub2(); };
    auto ub4 = [](ReadBuffer& r) -> Result<std::int64_t> { return r.read_ub4(); };
    auto ub8 = [](ReadBuffer& r) -> Result<std::int64_t> {
        auto v = r.read_ub8();
        if (!v) return std::unexpected(v.error());
        // The eight bytes FF … FE are 2^64 - 2 unsigned and become -2 here, so one signed case
        // type serves all the readers.
        return static_cast<std::int64_t>(*v);
    };
    auto sb2 = [](ReadBuffer& r) -> Result<std::int64_t> { return r.read_sb2(); };
    auto u16 = [](ReadBuffer& r) -> Result<std::int64_t> { return r.read_u16_be(); };
    auto u16le = [](ReadBuffer& r) -> Result<std::int64_t> { return r.read_u16_le(); };
    auto u32 = [](ReadBuffer& r) -> Result<std::int64_t> { return r.read_u32_be(); };
    auto bad = [](std::uint8_t l) { return Result<std::int64_t>(std::unexpect, Error::InvalidLengthIndicator{l}); };
    auto under = [](std::size_t n, std::size_t a) {
        return Result<std::int64_t>(std::unexpect, Error::BufferUnderflow{n, a});
    };
    // The top bit of the length byte is not part of the length: 81 05 is a one-byte value 5. The
    // rest may not exceed the width of the type, so 3 is refused for a UB2 but fine for a UB4,
    // where 01 02 03 gives 66051. Signed reads extend the sign from the bytes present, so 01 FF is
    // -1. Empty input fails on the length byte itself, needing 1 with 0 available.
    std::vector<Case> cases = {
        {{0x03, 0x01, 0x02, 0x03}, ub4, 66051},
        {{0x03, 0x01, 0x02, 0x03}, ub2, bad(3), 3},
        {{0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ub8, bad(9), 9},
        {{0x05, 0, 0, 0, 1, 0}, ub4, bad(5), 5},
        {{0x81, 0x05}, ub4, 5},
        {{0x00}, ub4, 0},
        {{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, ub8, -2},
        {{0x01, 0xFF}, sb2, -1},
        {{0x02, 0xFF, 0xFE}, sb2, -2},
        {{0x82, 0x7F, 0xFF}, sb2, 32767},
        {{0x03, 0, 0, 0}, sb2, bad(3), 3},
        {{0x02, 0x01}, ub4, under(2, 1), 1},
        {{}, ub2, under(1, 0)},
        {{0x01}, u16, under(2, 1), 1},
        {{0x01, 0x02}, u16le, 0x0201},
        {{0x01, 0x02, 0x03}, u32, under(4, 3), 3},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = ReadBuffer::from_slice(cases[i].in);
        auto got = cases[i].read(r);
        // Stops on a mismatch, since the branches below read either both values or both errors.
        ASSERT_EQ(got.has_value(), cases[i].want.has_value()) << "case " << i;
        if (got) {
            EXPECT_EQ(*got, *cases[i].want) << "case " << i;
        } else {
            EXPECT_EQ(got.error().to_string(), cases[i].want.error().to_string()) << "case " << i;
        }
        EXPECT_EQ(r.remaining(), cases[i].left) << "case " << i;
    }
}

TEST(ReadBuffer, SkipsTakeTheLengthByteWithoutItsLimit) {
    // 0x85 means five bytes, more than a UB2 may hold, yet the skip accepts it and ends at 1 + 5 =
    // 6. The next length asks for 2 bytes and only 1 is there.
    auto r = ReadBuffer::from_slice(B{0x85, 1, 2, 3, 4, 5, 0x02, 0x01});
    EXPECT_TRUE(r.skip_ub2());
    EXPECT_EQ(r.position(), 6u);
    auto e = r.skip_ub8();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "buffer underflow: need 2 bytes but only 1 available");
}

TEST(ReadBuffer, LengthPrefixedBytes) {
    using Opt = std::optional<B>;
    struct Case {
        B in;
        // Three outcomes are told apart: an error, a null (no value) and bytes, which may be
        // empty.
        Result<Opt> want;
    };
    B ff_then_255 = cat({{0xFF}, seq(255)});
    // 0xFF is null, 0x00 is empty, 0xFD is followed by a separate length byte, and 0xFE starts
    // chunks that run until a zero length. Input that ends after a full chunk is still an error,
    // because the zero length is missing: 1 byte needed, 0 available.
    std::vector<Case> cases = {
        {{0x00}, Opt(B{})},
        {{0xFF}, Opt()},
        {{0xFD, 0x03, 0x41, 0x42, 0x43}, Opt(B{0x41, 0x42, 0x43})},
        // Chunk lengths are UB4s (as the writer puts them): 01 02 is a chunk of two.
        {{0xFE, 0x01, 0x02, 0x41, 0x42, 0x01, 0x01, 0x43, 0x00}, Opt(B{0x41, 0x42, 0x43})},
        {{0xFE, 0x00}, Opt(B{})},
        {{0x02, 0x41, 0x42}, Opt(B{0x41, 0x42})},
        {{0x03, 0x41}, Result<Opt>(std::unexpect, Error::BufferUnderflow{3, 1})},
        {{0xFE, 0x01, 0x02, 0x41}, Result<Opt>(std::unexpect, Error::BufferUnderflow{2, 1})},
        {{0xFE, 0x01, 0x02, 0x41, 0x42}, Result<Opt>(std::unexpect, Error::BufferUnderflow{1, 0})},
        // A chunk length of 4 GiB fails on the missing bytes, not on memory.
        {{0xFE, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}, Result<Opt>(std::unexpect, Error::BufferUnderflow{0xFFFFFFFFu, 1})},
        {{0xFD}, Result<Opt>(std::unexpect, Error::BufferUnderflow{1, 0})},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = ReadBuffer::from_slice(cases[i].in);
        auto got = r.read_bytes_with_length();
        ASSERT_EQ(got.has_value(), cases[i].want.has_value()) << "case " << i;
        if (got) {
            EXPECT_EQ(*got, *cases[i].want) << "case " << i;
        } else {
            EXPECT_EQ(got.error().to_string(), cases[i].want.error().to_string()) << "case " << i;
        }
    }
    // Raw chunked reads treat FF, 00 and FD as plain lengths.
    auto raw = ReadBuffer::from_slice(ff_then_255);
    EXPECT_EQ(raw.read_raw_bytes_chunked().value(), seq(255));
    // A zero length yields no data and takes one byte, so the 0x09 after it stays unread.
    auto zero = ReadBuffer::from_slice(B{0x00, 0x09});
    EXPECT_EQ(zero.read_raw_bytes_chunked().value(), B{});
    EXPECT_EQ(zero.remaining(), 1u);
}

TEST(ReadBuffer, Strings) {
    // The length is 2; 0xC3 calls for a continuation byte, which 0x28 is not, so the error points
    // at index 0.
    auto bad = ReadBuffer::from_slice(B{0x02, 0xC3, 0x28});
    auto e = bad.read_string_with_length();
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().is<Error::DataConversion>());
    EXPECT_EQ(e.error().to_string(), "data conversion error: invalid utf-8 sequence of 1 bytes from index 0");

    auto absent = ReadBuffer::from_slice(B{0x00});
    EXPECT_EQ(absent.read_string_with_ub4_length().value(), std::nullopt);
    // The leading UB4 (01 01) is 1 although the text has three bytes: here it only has to be
    // nonzero for a value to be present, and the length byte 03 that follows sets the size. A UB4
    // of zero, as above, means null and nothing follows.
    auto abc = ReadBuffer::from_slice(B{0x01, 0x01, 0x03, 0x41, 0x42, 0x43});
    EXPECT_EQ(abc.read_string_with_ub4_length().value(), "ABC");
    auto null = ReadBuffer::from_slice(B{0xFF});
    EXPECT_EQ(null.read_string_with_length().value(), std::nullopt);

    struct Case {
        B in;
        bool ok;
    };
    // The rejected cases are, in order, an overlong form of zero (C0 80), a surrogate (ED A0 80),
    // a code point above U+10FFFF (F4 90 80 80), a sequence cut short, a byte that UTF-8 never
    // uses, and a continuation byte with no lead.
    std::vector<Case> utf8 = {
        {{0xE2, 0x82, 0xAC}, true},         {{0xF0, 0x9F, 0x98, 0x80}, true}, {{0xC0, 0x80}, false},
        {{0xED, 0xA0, 0x80}, false},        {{0xF4, 0x90, 0x80, 0x80}, false}, {{0xE2, 0x82}, false},
        {{0xFF}, false},                    {{0x41, 0x80}, false},
    };
    // utf8_error tests as false for valid input, hence the negation.
    for (const auto& c : utf8) EXPECT_EQ(!utf8_error(c.in), c.ok);
}

TEST(ReadBuffer, BytesVecAndPositions) {
    auto r = ReadBuffer::from_slice(B{1, 2, 3});
    EXPECT_EQ(r.read_bytes_vec(0).value(), B{});
    EXPECT_EQ(r.read_bytes_vec(2).value(), (B{1, 2}));
    // One byte is left, so both this read and the skip of 2 fail. Neither may move the position,
    // which is why the last read still returns 3.
    auto e = r.read_bytes_vec(2);
    EXPECT_EQ(e.error().to_string(), "buffer underflow: need 2 bytes but only 1 available");
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_FALSE(r.skip(2));
    EXPECT_EQ(r.read_u8().value(), 3);
}

TEST(OracleTypes, CodesAndNames) {
    EXPECT_EQ(oracle_type_from(112).value(), OracleType::Clob);
    EXPECT_EQ(to_string(OracleType::TimestampLtz), "TimestampLtz");
    // Numbers with no type assigned must give an error that names the code in decimal, not some
    // default type.
    for (std::uint8_t b : {0, 4, 25, 253}) {
        auto t = oracle_type_from(b);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().to_string(), "invalid Oracle type: " + std::to_string(b));
    }
}

TEST(ErrorText, Displays) {
    using namespace std::chrono_literals;
    struct Case {
        Error e;
        const char* want;
    };
    // Missing parts fall back to fixed words, as in "unknown reason" and "service not found", and
    // a missing code drops its parentheses. ORA numbers are padded to five digits, so 942 prints
    // as 00942, while verifier types print in hex. In the unexpected packet error, types print by
    // name, 2 as Accept and 4 as Refuse. Timeouts of a second or more print in seconds with a
    // fraction where needed, 1500ms as 1.5s, and shorter ones in milliseconds.
    std::vector<Case> cases = {
        {Error::ConnectionRefused{}, "connection refused: unknown reason"},
        {Error::ConnectionRefused{12514, "listener does not know the service"},
         "connection refused (error 12514): listener does not know the service"},
        {Error::OracleError{942, "table or view does not exist"}, "ORA-00942: table or view does not exist"},
        {Error::InvalidServiceName{}, "invalid service name: service not found"},
        {Error::InvalidServiceName{"X", std::nullopt}, "invalid service name: X: service not found"},
        {Error::InvalidSid{"ORCL", "gone"}, "invalid SID: ORCL: gone"},
        {Error::UnexpectedPacketType{2, 4}, "unexpected packet type: expected Accept, got Refuse"},
        {Error::UnsupportedVerifier{0x939}, "unsupported verifier type: 0x939"},
        {Error::ConnectionTimeout{10s}, "connection timeout after 10s"},
        {Error::ConnectionTimeout{1500ms}, "connection timeout after 1.5s"},
        {Error::ConnectionTimeout{250ms}, "connection timeout after 250ms"},
        {Error::PacketTooShort{8, 7}, "packet too short: expected at least 8 bytes, got 7"},
        {Error::UnsupportedProtocolVersion{300, 315}, "server protocol version 300 not supported (minimum: 315)"},
        {Error::Server{12, "x"}, "server error (12): x"},
        {Error::InvalidPacketType{8}, "invalid packet type: 8"},
        {Error::Connection{"plain"}, "plain"},
        {Error::NativeEncryptionRequired{},
         "native network encryption and data integrity is required but not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.to_string(), c.want);
}
