// What the caller of a transaction hears between its statements.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace db {

// Called after each statement of a transaction with the number run so far,
// on whatever thread runs them; false rolls the transaction back before the
// next statement, and the transaction fails with kStoppedBetween.
using Between = std::function<bool(std::uint64_t done)>;

inline constexpr std::string_view kStoppedBetween = "Stopped before every statement had run; none of them was kept";

}  // namespace db
