// Running a script on an open session: the one entry point for SQL text.
#pragma once
#include <asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <string>

#include "db/error.h"
#include "db/result.h"
#include "db/session.h"

namespace db {

// Dispatches to the engine's script runner; the session handle keeps the
// session alive for the whole run. fetch_limit: most rows kept per result.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(SessionHandle session, std::string script,
                                                                std::size_t fetch_limit);

}  // namespace db
