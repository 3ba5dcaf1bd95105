// Value names of the enumerations kept in the program's files. Each module
// specialises EnumNames beside its enumerations, listing the names in
// declaration order; these functions are the one way to turn values into
// names and back.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

template <class E>
struct EnumNames;  // static constexpr std::string_view v[] = {...};

template <class E>
constexpr std::string_view enum_name(E e) {
    auto i = static_cast<std::size_t>(e);
    return i < std::size(EnumNames<E>::v) ? EnumNames<E>::v[i] : std::string_view("?");
}

// Exact, case-sensitive match.
template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(EnumNames<E>::v); ++i)
        if (EnumNames<E>::v[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// "unknown variant, expected one of `A`, `B`": the value itself is left out,
// as messages never repeat what a file holds.
template <class E>
std::string unknown_name_text() {
    std::string out = "unknown variant, expected one of ";
    bool first = true;
    for (auto n : EnumNames<E>::v) {
        out += first ? "`" : ", `";
        out += n;
        out += '`';
        first = false;
    }
    return out;
}
