// OSON images and VECTOR values against the protocol's byte vectors; random
// documents round trip; malformed images fail cleanly.
#include <gtest/gtest.h>

#include <random>

#include "oracle_net/types/oson.h"
#include "oracle_net/types/vector.h"

using namespace oracle_net;
using B = std::vector<std::uint8_t>;

namespace {

B cat(std::initializer_list<B> parts) {
    B out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A scalar image around one node.
B scalar(const B& node) {
    // The node length is a 16-bit field, so a node may have at most 65535 bytes.
    return cat({{0xFF, 0x4A, 0x5A, 0x01, 0x00, 0x12, std::uint8_t(node.size() >> 8), std::uint8_t(node.size())}, node});
}

// A container image with names a (id 1) and b (id 2) and the given tree.
B with_tree(const B& tree, std::uint16_t flags = 0x2102) {
    // The names segment starts at byte 19 and the tree at byte 23. Child offsets in the tests
    // count from that tree start, not from the image. The default flags give a 16-bit tree length
    // and absolute offsets.
    return cat({{0xFF, 0x4A, 0x5A, 0x01, std::uint8_t(flags >> 8), std::uint8_t(flags), 0x02, 0x00, 0x04,
                 std::uint8_t(tree.size() >> 8), std::uint8_t(tree.size()), 0x00, 0x00, 0x2C, 0xE5, 0x00, 0x00, 0x00,
                 0x02, 0x01, 0x61, 0x01, 0x62},
                tree});
}

// A decode that succeeds holds no error to read, so after the failed expectation an empty text is
// returned, which then fails the caller's comparison as well.
std::string protocol_text(const Result<Json>& r) {
    EXPECT_FALSE(r);
    if (r) return "";
    EXPECT_TRUE(r.error().is<Error::Protocol>()) << r.error().to_string();
    return r.error().to_string();
}

}  // namespace

TEST(Oson, ObjectImage) {
    // The tree is the last 11 bytes (0x0B): an object with one field, name id 1, and a 32-bit
    // child offset of 7. Offset 7 in the tree is 0x34, a NUMBER of two bytes, C1 02, which is 1.
    B image{0xFF, 0x4A, 0x5A, 0x01, 0x21, 0x02, 0x01, 0x00, 0x02, 0x00, 0x0B, 0x00, 0x00, 0x2C, 0x00,
            0x00, 0x01, 0x61, 0xA4, 0x01, 0x01, 0x00, 0x00, 0x00, 0x07, 0x34, 0x02, 0xC1, 0x02};
    Json doc = Json::object();
    doc["a"] = 1;
    EXPECT_EQ(OsonEncoder::encode(doc).value(), image);
    EXPECT_EQ(OsonDecoder::decode(image).value(), doc);

    // These are the low bytes of 32-bit FNV-1a. The empty name leaves the start value's 0xC5; for
    // a, 0xC5 xor 0x61 is 0xA4, and 0xA4 times 0x93 is 0x5E2C, so 0x2C remains.
    EXPECT_EQ(oson_name_hash("a"), 0x2C);
    EXPECT_EQ(oson_name_hash("b"), 0xE5);
    EXPECT_EQ(oson_name_hash("id"), 0xE0);
    EXPECT_EQ(oson_name_hash("name"), 0xE6);
    EXPECT_EQ(oson_name_hash(""), 0xC5);

    auto s = OsonEncoder::encode(Json("hi")).value();
    // The encoder puts a length byte after 0x33 even for a short string, while the decoder also
    // takes the form with the length in the node byte, tested in ScalarNodes.
    EXPECT_EQ(s, (B{0xFF, 0x4A, 0x5A, 0x01, 0x00, 0x12, 0x00, 0x04, 0x33, 0x02, 'h', 'i'}));
    EXPECT_EQ(OsonDecoder::decode(s).value(), Json("hi"));
    EXPECT_EQ(base64_encode(B{0, 1, 2}), "AAEC");
    EXPECT_EQ(base64_encode(B{0xFF}), "/w==");
}

TEST(Oson, HeaderErrors) {
    EXPECT_EQ(protocol_text(OsonDecoder::decode(B{0xFF, 0x4A, 0x5A})), "protocol error: OSON data too short");
    EXPECT_EQ(protocol_text(OsonDecoder::decode(B{0xFF, 0x4A, 0x5B, 0x01, 0, 0})),
              "protocol error: Invalid OSON magic bytes");
    EXPECT_EQ(protocol_text(OsonDecoder::decode(B{0xFF, 0x4A, 0x5A, 0x02, 0, 0})),
              "protocol error: Unsupported OSON version: 2");
    // Five bytes get past the first length check and hold a valid magic and version, but the
    // two-byte flags are cut in half.
    EXPECT_EQ(protocol_text(OsonDecoder::decode(B{0xFF, 0x4A, 0x5A, 0x01, 0})),
              "protocol error: Unexpected end of OSON data");
}

TEST(Oson, ScalarNodes) {
    struct Case {
        B node;
        Json want;
    };
    B vec{0xDB, 0x00, 0x00, 0x12, 0x02, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xBF, 0x80, 0, 0, 0x3F, 0xFF, 0xFF, 0xFF};
    // Small nodes carry their length in the node byte: 0x05 is a string of five bytes, and 0x21 a
    // NUMBER of two. Broken UTF-8 is repaired, so 0xC3 becomes U+FFFD and the ( after it survives.
    // A NUMBER of length zero is null. Zoned times keep the stored clock fields and only gain the
    // offset as a suffix. Binary values come out as base64 text, and vectors as arrays.
    std::vector<Case> cases = {
        {{0x00}, ""},
        {{0x05, 'h', 'e', 'l', 'l', 'o'}, "hello"},
        {{0x02, 0xC3, 0x28}, "\xEF\xBF\xBD("},
        {{0x30}, nullptr},
        {{0x31}, true},
        {{0x32}, false},
        {{0x21, 0xC1, 0x02}, 1},
        {{0x34, 0x02, 0xC0, 0x33}, 0.5},
        {{0x34, 0x00}, nullptr},
        {{0x40}, nullptr},
        {{0x36, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0x7F, 0xBF, 0x80, 0, 0}, 1.0},
        {{0x3C, 0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01}, "2024-01-15T10:30:00"},
        {{0x39, 0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01, 0x1D, 0xCD, 0x65, 0x00}, "2024-01-15T10:30:00.500000"},
        {{0x7C, 0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01, 0x1D, 0xCD, 0x65, 0x00, 0x0F, 0x1E},
         "2024-01-15T10:30:00.500000-05:30"},
        {{0x7C, 0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01, 0, 0, 0, 0, 0x19, 0x5A}, "2024-01-15T10:30:00.000000+05:30"},
        {{0x7E, 0x03, 0x00, 0x01, 0x02}, "AAEC"},
        {{0x3A, 0x00, 0x03, 0x00, 0x01, 0x02}, "AAEC"},
        {cat({{0x7B, 0x01, 0x00, 0x00, 0x00, std::uint8_t(vec.size())}, vec}), Json::array({1.0, -2.0})},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = OsonDecoder::decode(scalar(cases[i].node));
        ASSERT_TRUE(r) << "case " << i << ": " << r.error().to_string();
        EXPECT_EQ(*r, cases[i].want) << "case " << i;
    }
    struct Bad {
        B node;
        const char* message;
    };
    std::vector<Bad> bad = {
        {{0x3D}, "Interval types not supported in JSON"},
        {{0x7B, 0x02}, "Unsupported extended OSON type: 0x02"},
        {{0x35}, "Unsupported OSON node type: 0x35"},
        {{0x05, 'h'}, "Unexpected end of OSON data"},
        // A NUMBER image the codec refuses fails; it does not turn into null.
        {{0x21, 0xC1, 0xFF}, "Invalid digit in Oracle NUMBER image"},
    };
    for (const auto& b : bad) {
        auto r = OsonDecoder::decode(scalar(b.node));
        ASSERT_FALSE(r) << b.message;
        // Searching for the message alone lets one loop cover every row, whatever prefix the error
        // kind puts before the text.
        EXPECT_NE(r.error().to_string().find(b.message), std::string::npos) << r.error().to_string();
    }
}

TEST(Oson, ContainersNamesAndOffsets) {
    // {"a": 1, "b": [true]} with u16 offsets.
    B tree{0x84, 0x02, 0x01, 0x02, 0x00, 0x08, 0x00, 0x0B, 0x21, 0xC1, 0x02, 0xC0, 0x01, 0x00, 0x0F, 0x31};
    Json want = Json::parse(R"({"a":1,"b":[true]})");
    EXPECT_EQ(OsonDecoder::decode(with_tree(tree)).value(), want);

    // Relative offsets: the child offsets count from the container itself.
    B rel{0x84, 0x02, 0x01, 0x02, 0x00, 0x08, 0x00, 0x0B, 0x21, 0xC1, 0x02, 0xC0, 0x01, 0x00, 0x04, 0x31};
    EXPECT_EQ(OsonDecoder::decode(with_tree(rel, 0x2103)).value(), want);

    // Field id 0 and one past the names; a repeated name keeps its place and the last value.
    B ids{0x84, 0x03, 0x00, 0x09, 0x01, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x0D, 0x31, 0x32, 0x30};
    auto odd = OsonDecoder::decode(with_tree(ids)).value();
    EXPECT_EQ(odd.dump(), R"({"field_0":true,"field_9":false,"a":null})");
    B dup{0x84, 0x02, 0x01, 0x01, 0x00, 0x08, 0x00, 0x09, 0x31, 0x32};
    EXPECT_EQ(OsonDecoder::decode(with_tree(dup)).value().dump(), R"({"a":false})");

    // Shared field ids: the second object reuses the first one's count and ids.
    B shared{0xC0, 0x02, 0x00, 0x06, 0x00, 0x0C, 0x84, 0x01, 0x02, 0x00, 0x0B, 0x31,
             0x9C, 0x00, 0x06, 0x00, 0x11, 0x32};
    EXPECT_EQ(OsonDecoder::decode(with_tree(shared)).value().dump(), R"([{"b":true},{"b":false}])");
}

// Malformed images: cycles, endless nesting and names past their segment
// fail cleanly instead of recursing or reading past the end.
TEST(Oson, MalformedImagesFailCleanly) {
    // The array's only child offset is 0, which is the array itself.
    B cycle{0xC0, 0x01, 0x00, 0x00};
    EXPECT_NE(protocol_text(OsonDecoder::decode(with_tree(cycle))).find("cycle"), std::string::npos);

    B deep;
    for (std::size_t i = 0; i < 100000; ++i) {
        // Each level is a 6-byte array with one child directly behind it. Every offset is new, so
        // a search for cycles finds nothing and only the depth limit can stop the descent.
        auto next = static_cast<std::uint32_t>(deep.size() + 6);
        deep.insert(deep.end(), {0xE0, 0x01, std::uint8_t(next >> 24), std::uint8_t(next >> 16), std::uint8_t(next >> 8),
                                 std::uint8_t(next)});
    }
    deep.push_back(0x30);
    // The tree has 600001 bytes, too many for a 16-bit length, so these flags announce a 32-bit
    // one. There are no names, hence the zero count and segment size.
    B image = cat({{0xFF, 0x4A, 0x5A, 0x01, 0x31, 0x02, 0x00, 0x00, 0x00, std::uint8_t(deep.size() >> 24),
                    std::uint8_t(deep.size() >> 16), std::uint8_t(deep.size() >> 8), std::uint8_t(deep.size()), 0x00,
                    0x00},
                   deep});
    EXPECT_NE(protocol_text(OsonDecoder::decode(image)).find("deeper than 1000"), std::string::npos);

    B names = with_tree({0x30});
    names[21] = 0x09;  // name b claims 9 bytes in a 4-byte segment
    EXPECT_NE(protocol_text(OsonDecoder::decode(names)).find("runs past"), std::string::npos);
    B segment = with_tree({});
    // Names occupy bytes 19 to 22, so a cut at 20 leaves one of the four bytes that the header
    // promises.
    segment.resize(20);
    EXPECT_NE(protocol_text(OsonDecoder::decode(segment)).find("names segment runs past"), std::string::npos);
    // A count far beyond the image is refused before anything is read for it.
    EXPECT_EQ(protocol_text(OsonDecoder::decode(scalar({0xF0, 0xFF, 0xFF, 0xFF, 0xFF}))),
              "protocol error: Unexpected end of OSON data");
}

TEST(Oson, EncoderLimits) {
    Json many = Json::object();
    // One more distinct name than the 255 that the encoder takes; likewise the name below is one
    // byte past 255.
    for (int i = 0; i < 256; ++i) many["k" + std::to_string(i)] = i;
    EXPECT_FALSE(OsonEncoder::encode(many));
    Json longname = Json::object();
    longname[std::string(256, 'n')] = 1;
    EXPECT_FALSE(OsonEncoder::encode(longname));
    // Doubles are written as NUMBER, so a value that a double holds easily still fails above that
    // type's range.
    EXPECT_EQ(OsonEncoder::encode(Json(1e200)).error().to_string(),
              "data conversion error: Number out of range for Oracle NUMBER");
}

// Random documents with at most 255 names encode and decode back equal.
TEST(Oson, RandomDocumentsRoundTrip) {
    // A fixed seed keeps the documents the same from run to run.
    std::mt19937_64 rng(4711);
    auto text = [&](std::size_t max) {
        std::string s;
        std::size_t n = rng() % (max + 1);
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + rng() % 26);
        return s;
    };
    std::function<Json(int)> gen = [&](int depth) -> Json {
        // Below depth 3 only the six scalar cases can be drawn, which is what ends the recursion.
        switch (rng() % (depth > 3 ? 6 : 8)) {
            case 0: return nullptr;
            case 1: return rng() % 2 == 0;
            case 2: return static_cast<std::int64_t>(rng()) >> (rng() % 64);
            // The random shift spreads integers over all magnitudes, and the sign is kept.
            case 3: return static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 64.0 + 0.5;
            // Multiples of 1/64 are exact in binary and need at most six decimals, as in 1/64 =
            // 0.015625, so going through decimal NUMBER loses nothing and strict equality holds.
            case 4: return text(300);
            // Lengths up to 300 fall on both sides of 255, where one length byte no longer
            // suffices.
            case 5: return text(5);
            case 6: {
                Json a = Json::array();
                for (int i = 0, n = rng() % 6; i < n; ++i) a.push_back(gen(depth + 1));
                return a;
            }
            default: {
                Json o = Json::object();
                // Names of up to three letters may repeat or be empty; a repeat overwrites the
                // earlier value, so the object can end up with fewer fields than n.
                for (int i = 0, n = rng() % 6; i < n; ++i) o[text(3)] = gen(depth + 1);
                return o;
            }
        }
    };
    for (int n = 0; n < 500; ++n) {
        Json doc = gen(0);
        auto img = OsonEncoder::encode(doc);
        ASSERT_TRUE(img) << doc.dump() << ": " << img.error().to_string();
        auto back = OsonDecoder::decode(*img);
        ASSERT_TRUE(back) << doc.dump() << ": " << back.error().to_string();
        ASSERT_EQ(*back, doc) << doc.dump();
    }
}

TEST(OracleVectors, ImagesAndErrors) {
    OracleVector f32{VectorData{VectorData::Float32{{1.0f, -2.0f}}}};
    // Nine header bytes give version, flags, format and a 32-bit count of 2; eight zero bytes for
    // the norm follow, so values start at offset 17. Floats use the same ordered form as
    // BINARY_FLOAT: 1.0 is BF 80 00 00.
    B img{0xDB, 0x00, 0x00, 0x12, 0x02, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xBF, 0x80, 0, 0, 0x3F, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(encode_vector(f32), img);
    EXPECT_EQ(decode_vector(img).value(), f32);

    OracleVector bin{VectorData{VectorData::Binary{{0xAA, 0x55}}}};
    // A binary vector counts bits, so two bytes make 16 dimensions, and that number goes into the
    // header.
    EXPECT_EQ(bin.dimensions(), 16u);
    auto bimg = encode_vector(bin);
    EXPECT_EQ(B(bimg.begin(), bimg.begin() + 9), (B{0xDB, 0x01, 0x00, 0x10, 0x05, 0, 0, 0, 16}));
    EXPECT_EQ(decode_vector(bimg).value(), bin);

    OracleVector sparse{SparseVector{100, {7}, VectorData{VectorData::Float64{{0.5}}}}};
    // The header holds the full width, 100 (0x64), not the number of stored values. After the norm
    // come a 16-bit count of 1, the 32-bit index 7 and the value 0.5.
    B simg{0xDB, 0x02, 0x00, 0x32, 0x03, 0, 0, 0, 0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 7,
           0xBF, 0xE0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(encode_vector(sparse), simg);
    EXPECT_EQ(decode_vector(simg).value(), sparse);

    OracleVector i8{VectorData{VectorData::Int8{{-1, 2}}}};
    EXPECT_EQ(decode_vector(encode_vector(i8)).value(), i8);

    // No norm flag: values at offset 9; extra bytes ignored.
    EXPECT_EQ(decode_vector(B{0xDB, 0, 0, 0, 4, 0, 0, 0, 2, 0xFF, 0x02, 0x77}).value(),
              (OracleVector{VectorData{VectorData::Int8{{-1, 2}}}}));
    // 12 binary dimensions read one byte.
    EXPECT_EQ(decode_vector(B{0xDB, 1, 0, 0, 5, 0, 0, 0, 12, 0xAB}).value(),
              (OracleVector{VectorData{VectorData::Binary{{0xAB}}}}));

    struct Bad {
        B in;
        const char* text;
    };
    B f64_short{0xDB, 0, 0, 0x12, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    // The header claims three doubles, 24 bytes, but only 16 follow it.
    f64_short.resize(f64_short.size() + 16, 0x80);
    // Nine bytes are too short even with the right magic, so the other rows have at least ten to
    // get past that check and fail on the field they test. In the sparse rows, one byte is left
    // for a two-byte count, then a count of 65535 has three bytes behind it. The last row would
    // need 17179869180 bytes.
    std::vector<Bad> bad = {
        {B(9, 0xDB), "Vector data too short"},
        {{0xDA, 0, 0, 0, 2, 0, 0, 0, 0, 0}, "Invalid vector magic byte: 0xDA, expected 0xDB"},
        {{0xDB, 3, 0, 0, 2, 0, 0, 0, 0, 0}, "Unsupported vector version: 3"},
        {{0xDB, 0, 0, 0, 1, 0, 0, 0, 0, 0}, "Unsupported vector format: 1"},
        {{0xDB, 0, 0, 0, 6, 0, 0, 0, 0, 0}, "Unsupported vector format: 6"},
        {f64_short, "Vector FLOAT64 data truncated"},
        {{0xDB, 2, 0, 0x20, 2, 0, 0, 0, 9, 0}, "Sparse vector data too short"},
        {{0xDB, 2, 0, 0x20, 2, 0, 0, 0, 9, 0xFF, 0xFF, 0, 0, 0}, "Sparse vector indices truncated"},
        // A dimension count of four billion with no bytes behind it.
        {{0xDB, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0}, "Vector FLOAT32 data truncated"},
    };
    for (const auto& b : bad) {
        auto r = decode_vector(b.in);
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.error().to_string(), std::string("protocol error: ") + b.text);
    }
}
