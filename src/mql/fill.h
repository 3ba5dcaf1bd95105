// Fills the "{}" holes of a message template in order (g++ 12 has no
// std::format). Extra holes stay as written; extra arguments are ignored.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace mql {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    auto it = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != args.end()) {
            out += *it++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace mql
