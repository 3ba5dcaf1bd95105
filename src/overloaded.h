// Visiting a variant with one lambda per alternative:
//   std::visit(overloaded{[](A&) {...}, [](B&) {...}}, v);
#pragma once
#include <type_traits>
#include <utility>
#include <variant>

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// A type no variant holds: a visitor that accepts it has a generic arm.
struct unnamed_alternative {};

template <class Visitor, class Variant>
inline constexpr bool names_every_alternative = false;
template <class Visitor, class... T>
inline constexpr bool names_every_alternative<Visitor, std::variant<T...>> =
    (std::is_invocable_v<Visitor&, T&> && ...) && !std::is_invocable_v<Visitor&, unnamed_alternative&>;

// std::visit for dispatch that must name every alternative: a generic arm
// would drop a newly added alternative without a word, so it doesn't compile.
template <class... T, class Visitor>
decltype(auto) visit_each(std::variant<T...>& v, Visitor&& f) {
    static_assert(names_every_alternative<std::remove_cvref_t<Visitor>, std::variant<T...>>,
                  "name each alternative: no generic arm");
    return std::visit(std::forward<Visitor>(f), v);
}
