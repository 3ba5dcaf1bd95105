// Server replies of any shape: the query, fetch, DML, error-only and LOB
// reply readers must end in a value or an error, never in a crash or
// endless work.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oracle_net/lob_op.h"
#include "oracle_net/reply.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    auto caps = Capabilities::make();
    if (size > 0) caps.field_version = static_cast<std::uint8_t>(data[0] % 25);
    static const std::vector<ColumnInfo> cols = [] {
        std::vector<ColumnInfo> c;
        for (auto t : {OracleType::Number, OracleType::Varchar, OracleType::Date, OracleType::Clob, OracleType::Json,
                       OracleType::Vector, OracleType::Cursor, OracleType::Object, OracleType::Timestamp,
                       OracleType::Boolean})
            c.push_back(ColumnInfo{.oracle_type = t});
        return c;
    }();
    (void)parse_query_response(in, caps);
    (void)parse_fetch_response(in, caps, cols);
    (void)parse_dml_response(in);
    (void)parse_error_response(in);
    LobLocator clob{Bytes(std::vector<std::uint8_t>(8, 0x80)), 10, 0, OracleType::Clob, 1};
    (void)parse_lob_read_response(in, clob);
    return 0;
}
