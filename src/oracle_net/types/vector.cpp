// Vector images. Counts come from the image, so values are checked against
// the bytes present before anything is reserved for them.
#include "oracle_net/types/vector.h"

#include <cstdio>

#include "oracle_net/types/date.h"
#include "overloaded.h"

namespace oracle_net {

namespace {

// Converts vectors to and from a binary image whose counts and indices are big-endian. The image
// opens with a magic byte, version, flags, element format and dimension count; a sparse vector
// then adds its index list before the values. Encoding derives the format code from the variant
// alternative in use, and decoding uses that code to pick the alternative again. Flag bits tell
// the decoder whether eight more header bytes follow and whether the vector is sparse.
Error protocol(std::string m) { return Error::Protocol{std::move(m)}; }

// There is no generic arm, so a new element alternative won't compile until it is given a code.
std::uint8_t format_of(const VectorData& d) {
    return std::visit(overloaded{[](const VectorData::Float32&) { return kVectorFloat32; },
                                 [](const VectorData::Float64&) { return kVectorFloat64; },
                                 [](const VectorData::Int8&) { return kVectorInt8; },
                                 [](const VectorData::Binary&) { return kVectorBinary; }},
                      d.data);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes no count. The reader has to get it from the header, or from the index count of a sparse
// vector.
void put_values(std::vector<std::uint8_t>& out, const VectorData& d) {
    std::visit(overloaded{[&](const VectorData::Float32& f) {
                              for (float x : f.v) {
                                  auto b = encode_binary_float(x);
                                  out.insert(out.end(), b.begin(), b.end());
                              }
                          },
                          [&](const VectorData::Float64& f) {
                              for (double x : f.v) {
                                  auto b = encode_binary_double(x);
                                  out.insert(out.end(), b.begin(), b.end());
                              }
                          },
                          [&](const VectorData::Int8& f) {
                              // Keeps the bit pattern: -1 goes out as FF and the decoder casts it
                              // back.
                              for (auto x : f.v) out.push_back(static_cast<std::uint8_t>(x));
                          },
                          [&](const VectorData::Binary& f) { out.insert(out.end(), f.v.begin(), f.v.end()); }},
               d.data);
}

std::uint32_t be32(std::span<const std::uint8_t> b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

}  // namespace

std::size_t VectorData::size() const {
    // Counts stored elements, which for Binary are bytes; dimensions() converts those.
    return std::visit([](const auto& x) { return x.v.size(); }, data);
}

std::uint64_t OracleVector::dimensions() const {
    if (auto* s = std::get_if<SparseVector>(&v)) return s->num_dimensions;
    const auto& d = std::get<VectorData>(v);
    // Three packed bytes are 24 dimensions. Widening before the multiplication keeps the product
    // from wrapping where size_t has 32 bits.
    return std::holds_alternative<VectorData::Binary>(d.data) ? std::uint64_t{d.size()} * 8 : d.size();
}

std::vector<std::uint8_t> encode_vector(const OracleVector& vec) {
    std::vector<std::uint8_t> out{0xDB};
    if (auto* s = std::get_if<SparseVector>(&vec.v)) {
        // Flag 0x20 makes the decoder read an index list, and the 0x12 bits make it pass over the
        // eight zero bytes written below.
        out.insert(out.end(), {2, 0x00, 0x32, format_of(s->values)});
        put_u32(out, s->num_dimensions);
        out.insert(out.end(), 8, 0);
        out.push_back(static_cast<std::uint8_t>(s->indices.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(s->indices.size()));
        for (auto i : s->indices) put_u32(out, i);
        // One count serves indices and values on reading, so both must have the same number of
        // entries.
        put_values(out, s->values);
        return out;
    }
    const auto& d = std::get<VectorData>(vec.v);
    bool binary = std::holds_alternative<VectorData::Binary>(d.data);
    // Dense flags leave out 0x20, but either value shares a bit with 0x12, so the eight zero bytes
    // are expected here too.
    out.insert(out.end(), {std::uint8_t(binary ? 1 : 0), 0x00, std::uint8_t(binary ? 0x10 : 0x12), format_of(d)});
    put_u32(out, static_cast<std::uint32_t>(vec.dimensions()));
    out.insert(out.end(), 8, 0);
    put_values(out, d);
    return out;
}

Result<VectorData> decode_vector_values(std::span<const std::uint8_t> b, std::size_t count, std::uint8_t format) {
    auto truncated = [](const char* name) {
        return std::unexpected(protocol(std::string("Vector ") + name + " data truncated"));
    };
    VectorData out;
    switch (format) {
        case kVectorFloat32: {
            // Dividing the size avoids the overflow that 4 * count could cause. Ten bytes hold two
            // floats, so a count of 3 is refused before reserve.
            if (b.size() / 4 < count) return truncated("FLOAT32");
            VectorData::Float32 f;
            f.v.reserve(count);
            for (std::size_t i = 0; i < count; ++i) f.v.push_back(decode_binary_float(b.subspan(4 * i, 4)));
            out.data = std::move(f);
            break;
        }
        case kVectorFloat64: {
            if (b.size() / 8 < count) return truncated("FLOAT64");
            VectorData::Float64 f;
            f.v.reserve(count);
            for (std::size_t i = 0; i < count; ++i) f.v.push_back(decode_binary_double(b.subspan(8 * i, 8)));
            out.data = std::move(f);
            break;
        }
        case kVectorInt8: {
            if (b.size() < count) return truncated("INT8");
            VectorData::Int8 f;
            for (std::size_t i = 0; i < count; ++i) f.v.push_back(static_cast<std::int8_t>(b[i]));
            out.data = std::move(f);
            break;
        }
        case kVectorBinary: {
            if (b.size() < count / 8) return truncated("BINARY");
            // 16 dimensions take 2 bytes; the packed bits are copied as they are.
            out.data = VectorData::Binary{{b.begin(), b.begin() + static_cast<std::ptrdiff_t>(count / 8)}};
            break;
        }
        default: return std::unexpected(protocol("Unsupported vector format: " + std::to_string(format)));
    }
    return out;
}

Result<OracleVector> decode_vector(std::span<const std::uint8_t> b) {
    // Covers the fixed fields at offsets 0 to 8, which are read below without further checks.
    if (b.size() < 10) return std::unexpected(protocol("Vector data too short"));
    if (b[0] != 0xDB) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Invalid vector magic byte: 0x%02X, expected 0xDB", b[0]);
        return std::unexpected(protocol(buf));
    }
    if (b[1] >= 3) return std::unexpected(protocol("Unsupported vector version: " + std::to_string(b[1])));
    std::uint8_t format = b[4];
    if (format < 2 || format > 5) return std::unexpected(protocol("Unsupported vector format: " + std::to_string(format)));
    std::uint8_t flags = b[3];
    std::uint32_t dims = be32(b.subspan(5, 4));
    // Nine bytes are the fixed header. With either flag bit set, the eight after it are skipped
    // unread.
    std::size_t at = (flags & 0x12) ? 17 : 9;
    if (flags & 0x20) {
        if (b.size() < at + 2) return std::unexpected(protocol("Sparse vector data too short"));
        std::size_t n = std::size_t{b[at]} << 8 | b[at + 1];
        at += 2;
        // The check above ensures at is within the image, so this subtraction can't wrap.
        if ((b.size() - at) / 4 < n) return std::unexpected(protocol("Sparse vector indices truncated"));
        SparseVector s;
        s.num_dimensions = dims;
        s.indices.reserve(n);
        for (std::size_t i = 0; i < n; ++i) s.indices.push_back(be32(b.subspan(at + 4 * i, 4)));
        at += 4 * n;
        // The count is that of the stored entries, not dims: a vector of 1000 dimensions with 3
        // indices has 3 values.
        ORA_TRY(values, decode_vector_values(b.subspan(at), n, format));
        s.values = std::move(values);
        return OracleVector{std::move(s)};
    }
    // A short image can end before offset 17, where subspan would be undefined. The empty span
    // makes the value decoder report truncation if any bytes are needed.
    auto rest = at <= b.size() ? b.subspan(at) : std::span<const std::uint8_t>{};
    ORA_TRY(values, decode_vector_values(rest, dims, format));
    return OracleVector{std::move(values)};
}

}  // namespace oracle_net
