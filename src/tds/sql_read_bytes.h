// The shared readers over the byte reader: byte runs and length-prefixed
// UTF-16 strings. Integers are ByteReader::read_le.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds {

// Appends exactly len bytes to out, growing it at most 8192 bytes ahead of
// the bytes received; when the stream ends early, out keeps what arrived.
Task<std::expected<void, Error>> read_bytes_into(ByteReader& r, std::vector<std::uint8_t>& out, std::size_t len);
// UTF-16LE with a u8 (B_VARCHAR) or u16 (US_VARCHAR) count of code units.
Task<std::expected<std::string, Error>> read_b_varchar(ByteReader& r);
Task<std::expected<std::string, Error>> read_us_varchar(ByteReader& r);
// The UTF-16 text of n units.
Task<std::expected<std::string, Error>> read_utf16(ByteReader& r, std::size_t units);

inline Error invalid_utf16() { return Error::io(IoKind::InvalidData, "Invalid UTF-16 data."); }

}  // namespace tds
