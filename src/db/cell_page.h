// One page of rows whose text cells are views into storage the page keeps
// alive (a driver's own result, or rows of strings): reading a page and
// comparing its cells take no copy of a cell.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

class CellPage {
public:
    using Cell = std::optional<std::string_view>;  // absent = NULL
    // One cell of the storage.
    using Read = Cell (*)(const void* storage, std::size_t row, std::size_t col);

    CellPage() = default;
    CellPage(std::shared_ptr<const void> storage, std::size_t rows, std::size_t width, Read read)
        : storage_(std::move(storage)), read_(read), rows_(rows), width_(width) {}

    std::size_t rows() const { return rows_; }
    std::size_t width() const { return width_; }
    bool empty() const { return rows_ == 0; }
    Cell cell(std::size_t row, std::size_t col) const { return read_(storage_.get(), row, col); }

    // Every cell's view, laid out on first use by whoever works through
    // the page, so the reader that hands it over pays nothing per cell.
    // Moving the page keeps the views where they are.
    std::span<const Cell> row(std::size_t i) {
        if (cells_.size() != rows_ * width_) lay_out();
        return {cells_.data() + i * width_, width_};
    }

private:
    void lay_out() {
        cells_.clear();
        cells_.reserve(rows_ * width_);
        for (std::size_t r = 0; r < rows_; ++r)
            for (std::size_t c = 0; c < width_; ++c) cells_.push_back(cell(r, c));
    }

    std::shared_ptr<const void> storage_;
    Read read_ = nullptr;
    std::size_t rows_ = 0, width_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace db
