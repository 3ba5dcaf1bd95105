// SQL batch payload: one transaction-descriptor header, one outstanding
// request.
#include "tds/codec/batch_request.h"

#include "tds/utf16.h"

namespace tds::codec {

namespace {
// Lowest byte first: 22 is written as the hex bytes 16 00 00 00.
void put_u32(std::vector<std::uint8_t>& d, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

std::expected<void, Error> BatchRequest::encode(std::vector<std::uint8_t>& dst) && {
    // Both lengths count themselves: 18 is 4 for the length, 2 for the type, 8 for the descriptor
    // and 4 for the request count; 22 adds these first 4.
    put_u32(dst, 22);
    put_u32(dst, 18);
    dst.push_back(2);
    dst.push_back(0);
    dst.insert(dst.end(), transaction_descriptor.begin(), transaction_descriptor.end());
    put_u32(dst, 1);
    utf16::append_le(dst, sql);
    sql.clear();
    return {};
}

}  // namespace tds::codec
