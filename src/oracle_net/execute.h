// The requests that run statements and page through rows: the execute
// request (full execute or re-execute of a held cursor, with binds or column
// defines), the fetch request and the close-cursors message.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "oracle_net/buffer.h"
#include "oracle_net/capabilities.h"
#include "oracle_net/row.h"
#include "oracle_net/statement.h"

namespace oracle_net {

struct ExecuteOptions {
    std::uint32_t prefetch_rows = 0;
    std::uint32_t executions = 1;
    bool execute = true;
    bool fetch = false;

    // What the query calls use.
    static ExecuteOptions query() { return {100, 1, true, true}; }
    // What the execute and PL/SQL calls use.
    static ExecuteOptions exec() { return {0, 1, true, false}; }
};

struct BindMetadata {
    std::uint32_t max_size = 0;
    OracleType oracle_type = OracleType::Varchar;
};

struct BindParam;
// One entry for a PL/SQL parameter and the value that goes with it.
BindMetadata bind_metadata_for(const BindParam& param, const Value& value);

inline constexpr std::uint8_t kFunctionExecute = 94;
inline constexpr std::uint8_t kFunctionReexecute = 4;
inline constexpr std::uint8_t kFunctionReexecuteFetch = 78;

struct ExecuteMessage {
    std::vector<std::vector<Value>> bind_rows;
    std::optional<std::vector<BindMetadata>> bind_metadata;
    const Statement* statement = nullptr;
    ExecuteOptions options;
    std::uint8_t function_code = kFunctionExecute;
    std::uint8_t sequence = 1;

    ExecuteMessage(const Statement& statement, ExecuteOptions options);
    void set_bind_values(std::vector<Value> row) { bind_rows = {std::move(row)}; }
    void set_bind_metadata(std::vector<BindMetadata> m) { bind_metadata = std::move(m); }

    // The TTC message alone, appended to `w`.
    Result<void> write(WriteBuffer& w, const Capabilities& caps) const;
    // One whole DATA packet.
    Result<Bytes> build_request_with_sdu(const Capabilities& caps, bool large_sdu) const;
};

struct FetchMessage {
    std::uint16_t cursor_id = 0;
    std::uint32_t num_rows = 0;
    std::uint32_t scroll_operation = 0;
    std::uint32_t scroll_offset = 0;

    Result<void> write(WriteBuffer& w, const Capabilities& caps) const;
    Result<Bytes> build_request_with_sdu(const Capabilities& caps, bool large_sdu) const;
};

// The piggyback message that closes server cursors; it rides in front of a
// function call in the same packet.
Result<void> write_close_cursors(WriteBuffer& w, std::span<const std::uint16_t> cursor_ids, std::uint8_t sequence,
                                 const Capabilities& caps);

// One bind value as the execute request carries it.
Result<void> write_bind_value(WriteBuffer& w, const Value& value);

// A DATA packet around TTC messages that `body` writes after the header and
// the data flags.
template <class F>
Result<Bytes> data_request(bool large_sdu, F&& body);

}  // namespace oracle_net

#include "oracle_net/packet.h"

namespace oracle_net {

template <class F>
Result<Bytes> data_request(bool large_sdu, F&& body) {
    WriteBuffer w;
    ORA_CHECK(w.write_zeros(kDataOffset));
    ORA_CHECK(body(w));
    return finish_packet(std::move(w), PacketType::Data, large_sdu);
}

}  // namespace oracle_net
