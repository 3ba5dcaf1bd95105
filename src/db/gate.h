// The one door for text into a session. Every script, dry run and
// statement list the program runs on a Session is admitted here first; on a
// read-only session that is the engine's own fence set again and the word
// and effect check (read_only::gate). The engine dispatch takes only an
// Admitted, which nothing but `admit` makes from text, so no path can reach
// a session's engine with text the gate hasn't seen.
#pragma once
#include <asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/session.h"
#include "read_only.h"

namespace db::gate {

class Admitted;

// Admits the texts for this session: a NUL anywhere is refused; on a
// read-only session, what read_only::gate refuses is, and the engine's
// read-only mode is set again (an earlier run may have changed it in a way
// no text check sees).
asio::awaitable<std::expected<Admitted, DbError>> admit(const Session& session, std::vector<std::string> texts);

// Texts the gate let through, for the session it judged them for.
class Admitted {
public:
    Admitted(Admitted&&) = default;
    Admitted& operator=(Admitted&&) = default;
    Admitted(const Admitted&) = delete;
    Admitted& operator=(const Admitted&) = delete;

    const Session& session() const { return *session_; }
    const std::vector<std::string>& texts() const { return texts_; }
    std::vector<std::string> take() && { return std::move(texts_); }
    // The one text of a script run.
    std::string script() &&;

private:
    Admitted(const Session& s, std::vector<std::string> texts) : session_(&s), texts_(std::move(texts)) {}
    friend asio::awaitable<std::expected<Admitted, DbError>> admit(const Session&, std::vector<std::string>);

    const Session* session_;
    std::vector<std::string> texts_;
};

// What stands behind the word check on this session.
read_only::Fence fence_of(const Session& session);

}  // namespace db::gate
