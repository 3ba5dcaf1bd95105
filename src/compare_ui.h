// The structure compare window: the two tables' columns, indexes and keys
// side by side, one row per compared item with its marker, worked out anew
// every frame from the details the application hands in. It holds only the
// pair and its filter; the application reads the details and acts on the
// Reload it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compare.h"
#include "db/catalog.h"
#include "menu.h"
#include "native_window.h"

namespace compare {

// One table's entry of the application's details cache, as a window sees
// it each frame. No entry at all counts as Loading.
struct Loading {};
struct Failed {
    std::string message;
};
struct Loaded {
    std::shared_ptr<const db::RelationDetails> details;
};
using SideState = std::variant<Loading, Failed, Loaded>;

// Read both tables' details again.
enum class CompareAction : std::uint8_t { Reload };

struct CompareWindow {
    TableRef left, right;
    bool only_differences = false;

    // "Compare Structure — <left table> ↔ <right table>".
    std::string title() const;
    // The window already shows this pair (in this order).
    bool is_for(const TableRef& l, const TableRef& r) const { return left.same(l) && right.same(r); }

    // One frame in the dialog host's window "compare_window" (960 × 640).
    native_window::WindowOutput<std::optional<CompareAction>> show(std::vector<menu::Command>& edits,
                                                                   const SideState& l, const SideState& r);
    // One frame of the body in the current window.
    std::optional<CompareAction> contents(const SideState& l, const SideState& r);
};

// The width of one side for the width available: half of what is left
// after the marker column, the spacing and the margins, at least 120.
float side_width(float available);
// The name column of one side of a section's shown rows: the widest name
// there, capped at half the side, plus 12; 12 when no row has that side.
// Measures with the current font.
float name_width(const std::vector<const Row*>& rows, bool left_side, float side);
// "Columns  12  ·  3 different" (the tail only when some rows differ).
std::string section_heading(std::string_view title, const std::vector<Row>& rows);
// "n difference(s)" or "✔ Identical structure".
std::string differences_text(std::size_t n);

}  // namespace compare
