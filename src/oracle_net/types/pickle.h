// Pickled collection images: nested tables, VARRAYs and index-by tables.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "oracle_net/buffer.h"
#include "oracle_net/dbobject.h"
#include "oracle_net/error.h"

namespace oracle_net {

Result<DbObject> decode_collection(const DbObjectType& type, std::span<const std::uint8_t> image);
Result<std::vector<std::uint8_t>> encode_collection(const DbObject& object, const DbObjectType& type);
// Below 246 one byte, else FE and a u32.
Result<void> write_length(WriteBuffer& buf, std::uint32_t length);

}  // namespace oracle_net
