// What the grid asks of the results pane after one frame.
#pragma once
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace grid {

struct GridAction {
    struct None {};
    struct Submit {};
    struct ViewData {};
    struct AddRow {};
    struct DeleteRows {
        std::vector<std::size_t> rows;  // result rows
    };
    struct Revert {};
    struct Paste {
        std::string text;
    };
    std::variant<None, Submit, ViewData, AddRow, DeleteRows, Revert, Paste> value;

    bool is_none() const { return std::holds_alternative<None>(value); }
};

}  // namespace grid
