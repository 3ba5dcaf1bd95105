#include "db/tool_session.h"

#include "db/run.h"

namespace db {

asio::awaitable<void> forget_if_lost(Pool pool, SessionHandle session) {
    if (!session) co_return;
    // MySQL's session reports itself live whatever became of its
    // connection; the console learns of a lost one from its run's error.
    if (std::holds_alternative<Session::MySql>(session->engine) && session->is_live()) {
        auto r = co_await run_query(session, "SELECT 1", 1);
        if (!r) pool.forget_if_lost(session, r.error());
        co_return;
    }
    pool.forget_if_lost(session, DbError(std::string(), DbErrorKind::Other));
}

}  // namespace db
