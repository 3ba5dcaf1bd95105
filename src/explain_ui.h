// The plan view: a plan drawn as a tree of operators with their figures,
// or as the engine's own text. Immediate-mode: only the small view state
// below outlives a frame, kept by the console with each tab.
#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "explain.h"

namespace explain {

struct ViewState {
    std::set<std::vector<std::size_t>> collapsed;  // paths of child positions from the top
    bool raw = false;                             // the engine's text instead of the tree
};

// "12.50 ms" below a second, "1.50 s" from there.
std::string time_text(double ms);

// What one row shows beside the figures, worked out apart from drawing.
struct RowMarks {
    std::optional<double> share;
    bool hot = false;  // the costliest node, and only when it takes over a fifth
    // Set when the measured rows are more than ten times off the estimate:
    // the hover text naming both.
    std::optional<std::string> misestimate;
};
RowMarks row_marks(const Plan& plan, const PlanNode& node, double max_share);
// The largest share of any node, 0 when none has one.
double max_share(const Plan& plan);
// The first property in a line, cut to 60 characters.
std::string property_summary(const PlanNode& node);

// Draws the whole view: header, Tree/Raw switch and the chosen body.
void show(const Plan& plan, ViewState& view);
// One grid row, then its children's unless the node is collapsed.
void row(const Plan& plan, const PlanNode& node, const std::vector<std::size_t>& path, int depth, ViewState& view,
         double max_share);

}  // namespace explain
