#pragma once
// TTC reply fixtures for the fake Oracle server, written byte by byte from
// the documented layouts (independent of the client's own writers): column
// descriptions, row headers, rows, error blocks, LOB data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/oracle_fake.h"

namespace oracle_fake::ttc {

// Variable-length integer: a length byte, then the big-endian value.
Bytes ub(std::uint64_t v);
// Up to 252 bytes one length byte, longer ones FE, chunks and a zero.
Bytes lp(const Bytes& b);
Bytes lp(const std::string& s);
Bytes null_value();  // FF
Bytes cat(std::initializer_list<Bytes> parts);
void add(Bytes& to, const Bytes& b);

struct Column {
    std::string name;
    std::uint8_t type = 1;  // VARCHAR
    std::uint32_t size = 100;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::uint8_t csfrm = 1;
    std::optional<std::string> type_schema;
    std::optional<std::string> type_name;
};

// Message 16: the skipped run, then the describe info for `field_version`.
Bytes describe(const std::vector<Column>& columns, std::uint8_t field_version = 24);
// The describe info alone (nested cursors).
Bytes describe_body(const std::vector<Column>& columns, std::uint8_t field_version = 24);
// Message 6; with `bits` the header carries a bit vector.
Bytes row_header(const Bytes& bits = {});
// Message 7 with already-encoded values.
Bytes row(std::initializer_list<Bytes> values);
// Message 21.
Bytes bit_vector(std::uint16_t sent, const Bytes& bits);
// Message 4: the 22 fields of the error block. With `batch`, one batch
// error code, offset and message ride along (as only an array DML reply
// has them; a driver that reads them takes the call for a batch).
Bytes error(std::uint32_t number, std::uint64_t row_count = 0, std::uint16_t cursor = 0,
            const std::optional<std::string>& message = std::nullopt, bool batch = true,
            std::uint16_t position = 0);
// Message 9.
Bytes status();
// Value images.
Bytes number(const std::string& decimal);
Bytes lob(std::uint64_t size, const Bytes& locator, bool bfile = false);
// Message 14.
Bytes lob_data(const Bytes& content);

}  // namespace oracle_fake::ttc
