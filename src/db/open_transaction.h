// What becomes of the transaction open around a run, for a runner that
// could end the server's work at the fetch limit: ending it there aborts
// that transaction.
#pragma once
#include <cstdint>

namespace db {

enum class OpenTransaction : std::uint8_t {
    Kept,        // the user's (or the script's): a run must not abort it
    RolledBack,  // the caller's own, rolled back after the run whatever it did
    OnlyReads,   // the caller's text was judged to only read: stopping the
                 // rest of it at the limit loses nothing it asked for
};

}  // namespace db
