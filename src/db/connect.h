// From a saved connection to an open Session: credentials and the SSH
// tunnel (connect), then the engine's own opening steps (open).
#pragma once
#include <asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "config.h"
#include "db/error.h"
#include "db/session.h"

namespace db {

// Works on a private copy of `config`; the caller's record never changes.
asio::awaitable<std::expected<Session, DbError>> connect(config::ConnectionConfig config, std::string database);

// Opens the engine session for a prepared copy (password filled in, tunnel
// port set). Engines whose adapters aren't built yet fail with kind other.
asio::awaitable<std::expected<Session, DbError>> open(config::ConnectionConfig config, std::string database);

namespace credentials {

// The copy with its password (and for some sources user) filled in, plus
// the note to append when the connect then fails.
struct Prepared {
    config::ConnectionConfig config;
    std::optional<std::string> note;
};
asio::awaitable<std::expected<Prepared, std::string>> resolve(config::ConnectionConfig copy, std::string database);

}  // namespace credentials

}  // namespace db
