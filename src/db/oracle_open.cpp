// Opening Oracle sessions and cancelling their statements from a second
// connection.
#include "config.h"
#include "db/oracle.h"

namespace db::oracle {

OraCancel::OraCancel() = default;
OraCancel::OraCancel(std::string service, std::string session_id, std::unique_ptr<config::ConnectionConfig> config)
    : service(std::move(service)), session_id(std::move(session_id)), config(std::move(config)) {}
OraCancel::OraCancel(OraCancel&&) noexcept = default;
OraCancel& OraCancel::operator=(OraCancel&&) noexcept = default;
OraCancel::~OraCancel() = default;

OraCancel OraSession::cancel_handle() const {
    auto copy = cancel.config ? std::make_unique<config::ConnectionConfig>(*cancel.config) : nullptr;
    return OraCancel(cancel.service, cancel.session_id, std::move(copy));
}

std::string service_name(const config::ConnectionConfig&, const std::string& override_name) {
    return override_name;
}

asio::awaitable<std::expected<oracle_net::Connection, DbError>> open(const config::ConnectionConfig&, std::string) {
    co_return std::unexpected(DbError("opening Oracle sessions is not built yet"));
}

asio::awaitable<std::expected<void, std::string>> cancel(const OraCancel&) {
    co_return std::unexpected(std::string("cancelling Oracle statements is not built yet"));
}

}  // namespace db::oracle
