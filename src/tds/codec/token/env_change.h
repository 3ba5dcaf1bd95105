// ENVCHANGE: environment changes the server announces, two of which change
// the decode context (packet size, transaction descriptor).
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "tds/byte_reader.h"
#include "tds/collation.h"
#include "tds/context.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::codec {

enum class EnvChangeTy : std::uint8_t {
    Database = 1,
    Language = 2,
    CharacterSet = 3,
    PacketSize = 4,
    UnicodeDataSortingLID = 5,
    UnicodeDataSortingCFL = 6,
    SqlCollation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
    EnlistDTCTransaction = 11,
    DefectTransaction = 12,
    RTLS = 13,
    PromoteTransaction = 15,
    TransactionManagerAddress = 16,
    TransactionEnded = 17,
    ResetConnection = 18,
    UserName = 19,
    Routing = 20,
};
const char* to_string(EnvChangeTy t);

namespace env {
struct Database {
    std::string old_name, new_name;
};
struct PacketSize {
    std::uint32_t old_size = 0, new_size = 0;
};
struct SqlCollation {
    std::optional<Collation> old_value, new_value;
};
struct BeginTransaction {
    std::array<std::uint8_t, 8> descriptor{};
};
struct CommitTransaction {};
struct RollbackTransaction {};
struct DefectTransaction {};
struct Routing {
    std::string host;
    std::uint16_t port = 0;
};
struct MirrorPartner {
    std::string name;
};
struct Ignored {
    EnvChangeTy ty;
};
}  // namespace env

struct TokenEnvChange {
    std::variant<env::Database, env::PacketSize, env::SqlCollation, env::BeginTransaction, env::CommitTransaction,
                 env::RollbackTransaction, env::DefectTransaction, env::Routing, env::MirrorPartner, env::Ignored>
        v;
    std::string to_string() const;

    // Reads the body and applies it to the context (only once it decoded
    // whole, and not for an invalid packet size).
    static Task<std::expected<TokenEnvChange, Error>> decode(ByteReader& r, Context& ctx);
};

}  // namespace tds::codec
