// VECTOR values: dense and sparse vectors of FLOAT32, FLOAT64, INT8 or
// packed-bit elements, and their images.
#pragma once
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "oracle_net/error.h"

namespace oracle_net {

struct VectorData {
    struct Float32 { std::vector<float> v; bool operator==(const Float32&) const = default; };
    struct Float64 { std::vector<double> v; bool operator==(const Float64&) const = default; };
    struct Int8 { std::vector<std::int8_t> v; bool operator==(const Int8&) const = default; };
    // Eight dimensions per byte.
    struct Binary { std::vector<std::uint8_t> v; bool operator==(const Binary&) const = default; };
    std::variant<Float32, Float64, Int8, Binary> data;
    std::size_t size() const;
    bool operator==(const VectorData&) const = default;
};

struct SparseVector {
    std::uint32_t num_dimensions = 0;
    std::vector<std::uint32_t> indices;
    VectorData values;
    bool operator==(const SparseVector&) const = default;
};

struct OracleVector {
    std::variant<VectorData, SparseVector> v;  // Dense or Sparse
    std::uint64_t dimensions() const;
    bool operator==(const OracleVector&) const = default;
};

// Element formats of the image.
inline constexpr std::uint8_t kVectorFloat32 = 2;
inline constexpr std::uint8_t kVectorFloat64 = 3;
inline constexpr std::uint8_t kVectorInt8 = 4;
inline constexpr std::uint8_t kVectorBinary = 5;

Result<OracleVector> decode_vector(std::span<const std::uint8_t> image);
std::vector<std::uint8_t> encode_vector(const OracleVector& v);
// For BINARY, count is in dimensions (count / 8 bytes).
Result<VectorData> decode_vector_values(std::span<const std::uint8_t> bytes, std::size_t count, std::uint8_t format);

}  // namespace oracle_net
