// One SELECT read whole into a page of text cells that view libpq's own
// result: for bulk readers that bound the rows themselves (a LIMIT) and
// want no string per cell.
#pragma once
#include <asio/awaitable.hpp>

#include <expected>
#include <string>

#include "db/cell_page.h"
#include "db/postgres.h"

namespace db::postgres {

// The rows of the statement's first result set (an empty page when it has
// none); the error's text when it fails.
asio::awaitable<std::expected<CellPage, std::string>> read_page(PgSession s, std::string sql);

}  // namespace db::postgres
