/*
 * Draws a query plan with Dear ImGui, redrawing it from the Plan on each call. show() lays out the
 * header and the switch, then either prints the raw text or finds the top share once and hands
 * each root to row(), which recurses into the children. row() takes its colours and warnings from
 * row_marks(), which does no drawing itself. Clicks are written straight into the caller's
 * ViewState: the switch sets raw, and the fold arrows add or remove a node's path in collapsed.
 */
#include "explain_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>

#include "fonts.h"
#include "platform/fonts.h"

namespace explain {

namespace {

const ImVec4 kHot(230 / 255.f, 120 / 255.f, 60 / 255.f, 1);
const ImVec4 kMisestimate(220 / 255.f, 150 / 255.f, 50 / 255.f, 1);
constexpr float kIndent = 18;

std::string property_line(const std::pair<std::string, std::string>& p) {
    // A property without a name prints its value alone, with no leading colon.
    return p.first.empty() ? p.second : p.first + ": " + p.second;
}

// Selectable as wide as its label, for the Tree/Raw switch.
bool switch_label(const char* label, bool selected) {
    // A width of 0 would stretch the first label to the right edge and leave no room for the
    // second one beside it.
    return ImGui::Selectable(label, selected, 0, ImVec2(ImGui::CalcTextSize(label).x, 0));
}

}  // namespace

// The unit is picked from the unrounded value, so 999.996 still prints in ms. snprintf cuts an
// extremely long number at the buffer's end instead of overrunning it.
std::string time_text(double ms) {
    char buf[64];
    if (ms < 1000) std::snprintf(buf, sizeof buf, "%.2f ms", ms);
    else std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000);
    return buf;
}

double max_share(const Plan& plan) {
    double m = 0;
    // Nodes without a share are skipped, so they can't pull the result anywhere.
    for (const PlanNode* n : plan.all())
        if (auto s = plan.share(*n)) m = std::max(m, *s);
    return m;
}

RowMarks row_marks(const Plan& plan, const PlanNode& node, double max_share) {
    RowMarks m;
    m.share = plan.share(node);
    // The 0.999 factor absorbs rounding, so near ties are marked too: with a top share of 0.5, a
    // node at 0.4996 passes the 0.4995 threshold. The 0.2 floor keeps a plan with evenly spread
    // work free of marks.
    m.hot = m.share && *m.share > 0.2 && *m.share >= 0.999 * max_share;
    if (node.est_rows && node.actual_rows) {
        // The estimate is taken per loop and the measured rows as a total: 100 estimated rows over
        // 3 loops are compared as 300. A missing loop count means one loop.
        const double expected = *node.est_rows * node.loops.value_or(1);
        // Both sides are raised to at least 1, which avoids dividing by zero and keeps tiny counts
        // quiet. An estimate of 5 with 0 actual rows gives 1 / 5 = 0.2 and no warning; 300
        // expected against 5000 gives 16.7 and one.
        const double ratio = std::max(*node.actual_rows, 1.0) / std::max(expected, 1.0);
        if (ratio > 10 || ratio < 0.1)
            m.misestimate = "Estimated " + short_number(expected) + " rows but got " + short_number(*node.actual_rows) +
                            ": the planner's statistics may be out of date";
    }
    return m;
}

std::string property_summary(const PlanNode& node) {
    if (node.props.empty()) return {};
    std::string text = property_line(node.props.front());
    // Cut at 60 characters, not bytes, so no character is split.
    std::size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and belong to the character already
        // counted, so the loop stops only at the start of a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == 60) break;
        ++chars;
    }
    // Exactly 60 characters run the loop to the end and stay as they are; a 61st stops it at that
    // character's first byte, and the ellipsis replaces the rest.
    if (i < text.size()) text = text.substr(0, i) + "\u2026";
    return text;
}

void show(const Plan& plan, ViewState& view) {
    // Header: title, summary, and the Tree/Raw switch at the right end.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(plan.analyzed ? "Explain Analyze (measured)" : "Explain Plan (estimated)");
    std::vector<std::string> parts;
    // Only the first root's cost reaches the summary, even when the plan has several roots.
    if (!plan.roots.empty() && plan.roots.front().cost)
        parts.push_back("Estimated cost " + short_number(*plan.roots.front().cost));
    if (plan.planning_ms) parts.push_back("Planning " + time_text(*plan.planning_ms));
    if (plan.execution_ms) parts.push_back("Execution " + time_text(*plan.execution_ms));
    if (!parts.empty()) {
        std::string summary = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) summary += " \u00B7 " + parts[i];
        ImGui::SameLine();
        // Passing the text through "%s" keeps a percent sign in it from being read as a format;
        // the labels and tooltips below do the same.
        ImGui::TextDisabled("%s", platform::fold_symbols(summary).c_str());
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float switch_w = ImGui::CalcTextSize("Tree").x + ImGui::CalcTextSize("Raw").x + style.ItemSpacing.x;
    ImGui::SameLine();
    // Right-aligns the switch, but never moves left of the cursor, so in a narrow window it
    // follows the summary instead of covering it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - switch_w));
    if (switch_label("Tree", !view.raw)) view.raw = false;
    ImGui::SameLine();
    if (switch_label("Raw", view.raw)) view.raw = true;
    ImGui::Separator();

    if (view.raw) {
        ImGui::BeginChild("plan_raw", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
        // Read-only: the text can be selected and copied, never changed.
        std::string text = plan.raw;
        // The box is made at least as large as its text, so the surrounding child window does the
        // scrolling. The monospace font must be pushed before this, since CalcTextSize measures
        // with the current font.
        const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(text.c_str()).x + 16),
                          std::max(ImGui::GetContentRegionAvail().y, ImGui::CalcTextSize(text.c_str()).y + 16));
        ImGui::InputTextMultiline("##plan_raw_text", &text, size, ImGuiInputTextFlags_ReadOnly);
        ImGui::PopFont();
        ImGui::EndChild();
        return;
    }

    // Worked out once here and passed down, so that row() doesn't walk the whole plan again for
    // each node.
    const double top = max_share(plan);
    ImGui::BeginChild("plan_tree", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9, 2));
    // A narrow view scrolls the plan sideways instead of squeezing its
    // columns down to a letter each.
    if (ImGui::BeginTable("plan_grid", 7,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX |
                              ImGuiTableFlags_ScrollY)) {
        // Keeps the header row in view while the steps scroll; it has to come before the first row
        // is started.
        ImGui::TableSetupScrollFreeze(0, 1);
        // The first TableNextColumn() opens the header row. These seven titles must keep the order
        // in which row() fills its cells and match the column count given to BeginTable.
        for (const char* h : {"Step", "Rows (est.)", "Rows", "Loops", "Time", "Cost", "Share"}) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(h);
        }
        for (std::size_t i = 0; i < plan.roots.size(); ++i) row(plan, plan.roots[i], {i}, 0, view, top);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void row(const Plan& plan, const PlanNode& node, const std::vector<std::size_t>& path, int depth, ViewState& view,
         double max_share) {
    // Read once before the arrow is drawn, so a click changes the set now but the children follow
    // it on the next frame.
    const bool collapsed = view.collapsed.contains(path);
    const RowMarks marks = row_marks(plan, node, max_share);
    // Every arrow shares the "##fold" suffix, so the node's address is what keeps their ImGui ids
    // apart.
    ImGui::PushID(&node);
    ImGui::TableNextRow();

    // Step.
    ImGui::TableNextColumn();
    ImGui::Dummy(ImVec2(kIndent * static_cast<float>(depth), 0));
    ImGui::SameLine(0, 0);
    if (!node.children.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        const std::string arrow = platform::fold_symbols(collapsed ? "\u25B8" : "\u25BE");
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        if (ImGui::Button((arrow + "##fold").c_str(), ImVec2(kIndent, 0))) {
            if (collapsed) view.collapsed.erase(path);
            else view.collapsed.insert(path);
        }
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    } else {
        // A leaf reserves the arrow's width so that its label lines up with those of its siblings.
        ImGui::Dummy(ImVec2(kIndent, 0));
    }
    ImGui::SameLine();
    if (marks.hot) ImGui::TextColored(kHot, "%s", platform::fold_symbols(node.label).c_str());
    else ImGui::TextUnformatted(platform::fold_symbols(node.label).c_str());
    // IsItemHovered() refers to the last item drawn, so this must stay directly after the label
    // and before the detail text.
    if (!node.props.empty() && ImGui::IsItemHovered()) {
        std::string tip;
        for (const auto& p : node.props) tip += (tip.empty() ? "" : "\n") + property_line(p);
        ImGui::SetTooltip("%s", platform::fold_symbols(tip).c_str());
    }
    if (node.detail) {
        ImGui::SameLine();
        ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
        ImGui::TextUnformatted(platform::fold_symbols(*node.detail).c_str());
        ImGui::PopFont();
    }
    if (!node.props.empty()) {
        ImGui::SameLine();
        ImGui::PushFont(settings::text_font(settings::TextStyle::Small));
        ImGui::TextDisabled("%s", platform::fold_symbols(property_summary(node)).c_str());
        ImGui::PopFont();
    }

    // Rows (est.), Rows, Loops, Time, Cost.
    auto figure = [](const std::optional<double>& v) {
        // Moves to the next cell even without a value; otherwise every later figure would slide
        // one column to the left.
        ImGui::TableNextColumn();
        if (v) ImGui::TextUnformatted(short_number(*v).c_str());
    };
    figure(node.est_rows);
    ImGui::TableNextColumn();
    if (node.actual_rows) {
        if (marks.misestimate) {
            ImGui::TextColored(kMisestimate, "%s", short_number(*node.actual_rows).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", marks.misestimate->c_str());
        } else {
            ImGui::TextUnformatted(short_number(*node.actual_rows).c_str());
        }
    }
    figure(node.loops);
    ImGui::TableNextColumn();
    if (node.actual_ms) ImGui::TextUnformatted(time_text(*node.actual_ms).c_str());
    figure(node.cost);

    // Share: a bar and the percentage.
    ImGui::TableNextColumn();
    if (marks.share) {
        const double share = *marks.share;
        const ImVec2 size(70, 10);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float y = at.y + (ImGui::GetTextLineHeight() - size.y) / 2;
        // Draw-list shapes take up no layout space, so this reserves the bar's area and lets the
        // percentage follow it.
        ImGui::Dummy(ImVec2(size.x, ImGui::GetTextLineHeight()));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + size.x, y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
        // The bar turns from orange to red as the share grows: green is 200 at 0, 130 at 0.5 and
        // 60 at 1. The clamp keeps it within one colour byte.
        const int green = std::clamp(static_cast<int>(200 - 140 * share), 0, 255);
        // At least one pixel is filled, so a share of 0.01, which would be 0.7 pixels wide, still
        // shows.
        const float w = std::max(1.0f, size.x * static_cast<float>(share));
        dl->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + w, y + size.y), IM_COL32(230, green, 60, 255), 3);
        ImGui::SameLine();
        ImGui::Text("%.0f%%", share * 100);
    }
    // Popped before the early return and the recursion, so the id stack stays balanced on both
    // ways out.
    ImGui::PopID();

    if (collapsed) return;
    // One copy serves all the children, with only its last element changing: under {0, 2} they get
    // {0, 2, 0}, {0, 2, 1} and so on. These are the keys kept in ViewState::collapsed.
    std::vector<std::size_t> child_path = path;
    child_path.push_back(0);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        child_path.back() = i;
        row(plan, node.children[i], child_path, depth + 1, view, max_share);
    }
}

}  // namespace explain
