// The table both the SVG fixture and the window's sample diagram start with.
#pragma once
#include "er.h"

namespace er_test {

// s.orders at (0, 0): a key, a foreign key and a plain column.
inline er::Table orders() {
    return {.schema = "s",
            .name = "orders",
            .columns = {{"id", "int", true, false}, {"customer_id", "int", false, true}, {"note", "text"}},
            .pos = {0, 0},
            .size = {200, 95}};
}

}  // namespace er_test
