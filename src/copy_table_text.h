// Filling "{}" holes of a statement template, and the small text readers
// the copy's files share.
#pragma once
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace copy_table {

namespace detail {
inline std::string piece(std::string_view s) { return std::string(s); }
inline std::string piece(char c) { return std::string(1, c); }
template <std::integral T>
    requires(!std::same_as<T, char>)
std::string piece(T n) { return std::to_string(n); }
}  // namespace detail

// Each "{}" in turn gets the next value; extra holes stay as they are.
template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
    const std::string values[] = {detail::piece(args)..., std::string()};
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "{}" && next < sizeof...(Args)) {
            out += values[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// 1, t, y, on, yes, true and their opposites, trimmed, in any case.
std::optional<bool> boolean_word(std::string_view value);
// The first 40 characters (not bytes) of a value, for a message.
std::string clip40(std::string_view s);

}  // namespace copy_table
