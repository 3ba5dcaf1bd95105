// The "#" column's width: the documented 8 points a digit while the font's
// digits fit in that, wider when they don't, so no row number is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "grid/cells.h"

namespace {

TEST(RowNumberWidth, EveryDigitFitsWhateverTheFont) {
    struct Case {
        std::size_t rows;
        float digit;
    };
    const Case cases[] = {{0, 7.0f},        {9, 8.0f},       {100000, 7.0f},   {999999, 8.0f},
                          {1000000, 8.0f},  {1000000, 9.0f}, {1000000, 10.5f}, {123456789, 12.0f},
                          {10000000, 9.6f}, {42, 0.0f}};
    for (const Case& c : cases) {
        const std::size_t digits = std::to_string(c.rows == 0 ? 0 : c.rows).size();
        const float w = grid::row_number_width(c.rows, c.digit);
        SCOPED_TRACE(std::to_string(c.rows) + " rows, digit " + std::to_string(c.digit));
        // The cell pads its text by 4 points on either side.
        EXPECT_GE(w - 8.0f, c.digit * static_cast<float>(digits));
        // Digits no wider than 8 points keep the documented width.
        if (c.digit <= 8.0f) EXPECT_EQ(w, 8.0f * static_cast<float>(digits) + 14.0f);
    }
}

}  // namespace
