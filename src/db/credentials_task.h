// The password command as a task of the async runtime: it runs on the
// blocking pool, never on a worker. Kept apart from credentials.h because
// it pulls in Asio.
#pragma once
#include <expected>
#include <string>
#include <utility>

#include "db/credentials.h"
#include "rt/asio.h"

namespace db::credentials {

// options.env, when set, must outlive the task.
inline asio::awaitable<std::expected<std::string, std::string>> password_task(std::string command,
                                                                             CommandOptions options = {}) {
    // A named job, not a temporary inside the co_await: g++ 12 mishandles
    // the lifetime of such temporaries.
    auto job = [command = std::move(command), options = std::move(options)] {
        return password_from_command(command, options);
    };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::move(*r);
}

}  // namespace db::credentials
