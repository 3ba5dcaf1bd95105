// The flag a blocking transaction job reads to learn that its caller left.
#pragma once
#include <atomic>
#include <memory>

namespace db {

// Raised when the calling task stops waiting (its await cancelled, or its
// frame destroyed). A transaction job that still runs on the blocking pool
// then rolls back at its next step instead of committing work whose caller
// was told it failed.
struct StopOnExit {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    StopOnExit() = default;
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() { flag->store(true); }
};

}  // namespace db
