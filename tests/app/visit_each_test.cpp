// Dispatch over messages and actions names each alternative, so one added
// later without a handler is a compile error rather than a silent no-op.
#include "overloaded.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>


namespace {

using Pair = std::variant<int, std::string>;

auto named = overloaded{[](int&) {}, [](std::string&) {}};
auto generic = overloaded{[](int&) {}, [](auto&) {}};
auto missing = overloaded{[](int&) {}};

static_assert(names_every_alternative<decltype(named), Pair>);
static_assert(!names_every_alternative<decltype(generic), Pair>, "a generic arm hides a missing case");
static_assert(!names_every_alternative<decltype(missing), Pair>);

TEST(VisitEach, CallsTheNamedArm) {
    Pair v = std::string("x");
    int seen = 0;
    visit_each(v, overloaded{[&](int&) { seen = 1; }, [&](std::string&) { seen = 2; }});
    EXPECT_EQ(seen, 2);
}

}  // namespace
