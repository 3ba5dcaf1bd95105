/*
 * Turns the marked-up licence text into a list and draws it as searchable, bordered blocks.
 * licenses() keeps the one result of parse() for the life of the process. On each frame contents()
 * asks matches() for the indices that fit the filter, then calls entry() once per index. These
 * indices refer to the whole list, so a block stays expanded while the filter hides it or moves
 * it. contents() sets mono_ and the item width before entry() reads them.
 */
#include "licences.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "build_info.h"
#include "strutil.h"

std::string_view quilvane_licences();

namespace licenses {

// One pass over the lines, with used_by and name holding what the next "@@end" will store. Unknown
// lines outside a text are skipped, and a text that never reaches "@@end" is left out of the list.
Parsed parse(std::string_view text) {
    Parsed out;
    std::vector<std::string_view> used_by;
    std::string_view name;
    bool inside = false;
    std::size_t text_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        // Kept because pos moves on to the next line at once; a licence text must stop where its
        // "@@end" line begins.
        std::size_t line_start = pos;
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Within a text only a line that is exactly "@@end" counts, so licence wording that looks
        // like another marker is kept as text.
        if (inside) {
            if (line == "@@end") {
                out.list.push_back(License{std::move(used_by), name,
                                           strutil::trim_end(text.substr(text_start, line_start - text_start))});
                // A moved-from vector has no guaranteed contents; clearing it lets the next block
                // start without components.
                used_by.clear();
                inside = false;
            }
            continue;
        }
        if (line.starts_with("@@crates ")) {
            out.fingerprint = line.substr(9);
        } else if (line == "@@text") {
            inside = true;
            text_start = pos;
        } else if (line.starts_with("@@name ")) {
            name = line.substr(7);
        } else if (line.starts_with("@@used-by ")) {
            used_by.clear();
            std::string_view rest = line.substr(10);
            // For "a 1, b 2" sep is 3: "a 1" is stored, 5 characters are dropped, and "b 2" is
            // stored by the last round, where find() gives npos and substr() takes the rest.
            for (;;) {
                std::size_t sep = rest.find(", ");
                used_by.push_back(rest.substr(0, sep));
                if (sep == std::string_view::npos) break;
                rest.remove_prefix(sep + 2);
            }
        }
    }
    return out;
}

const std::vector<License>& licenses() {
    // The static holds views, not copies, so the text behind quilvane_licences() must stay in
    // place until the program ends.
    static const std::vector<License> LICENSES = parse(quilvane_licences()).list;
    return LICENSES;
}

std::vector<std::size_t> matches(const std::vector<License>& list, std::string_view filter) {
    const std::string query = strutil::ascii_lower(strutil::trim(filter));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool hit = query.empty() || strutil::ascii_lower(list[i].name).find(query) != std::string::npos;
        // Components are searched only if the name didn't match, and the first hit ends the loop,
        // so an index is listed once.
        for (std::size_t k = 0; !hit && k < list[i].used_by.size(); ++k)
            hit = strutil::ascii_lower(list[i].used_by[k]).find(query) != std::string::npos;
        if (hit) out.push_back(i);
    }
    return out;
}

namespace {

ImVec4 weak() { return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled); }

// The end pointer is passed because a view need not end in a null character.
void wrapped(std::string_view s) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopTextWrapPos();
}

}  // namespace

void LicensesWindow::entry(std::size_t index, const License& l) {
    // Read before the button is handled, so label and body agree within a frame and a click shows
    // on the next one.
    const bool open = expanded.contains(index);
    const float left = ImGui::GetCursorPosX(), width = ImGui::CalcItemWidth();
    // The buttons share their labels across blocks; the pushed index keeps their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(index));
    ImGui::TextUnformatted(l.name.data(), l.name.data() + l.name.size());
    const char* label = open ? "Hide License" : "Show License";
    // Text plus padding on both sides, needed before drawing to align the button right. After a
    // name too long for that, the max() below leaves the button behind the name instead of on top
    // of it.
    const float bw = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine();
    // SameLine's own position would count from the group's start.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + width - bw));
    if (ImGui::SmallButton(label)) {
        if (open) expanded.erase(index);
        else expanded.insert(index);
    }
    std::string comps;
    for (auto& c : l.used_by) {
        if (!comps.empty()) comps += ", ";
        comps += c;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, weak());
    wrapped(comps);
    ImGui::PopStyleColor();
    if (open) {
        ImGui::Dummy(ImVec2(0, 4));
        if (mono_) ImGui::PushFont(mono_);
        wrapped(l.text);
        if (mono_) ImGui::PopFont();
    }
    ImGui::PopID();
}

void LicensesWindow::contents(ImFont* mono) {
    wrapped(std::string(build_info::product) +
            " includes the open-source software below. Each license's terms and copyright notices apply to the "
            "components listed under it.");
    ImGui::PushStyleColor(ImGuiCol_Text, weak());
    wrapped("unixODBC (LGPL 2.1) is a separate library you may replace: the libodbc.so.2 Quilvane loads from "
            "your system, with its source code in Debian's unixodbc source package.");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##filter", "Search components or licenses", &filter);
    ImGui::Dummy(ImVec2(0, 6));
    mono_ = mono;
    const auto& list = licenses();
    const auto shown = matches(list, filter);
    if (shown.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, weak());
        ImGui::TextUnformatted("No components match.");
        ImGui::PopStyleColor();
    }
    ImGui::BeginChild("##licences", ImVec2(0, 0), false);
    // Fetched after BeginChild() so that the borders scroll and clip with the child's contents.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    for (std::size_t i : shown) {
        // A bordered frame with 6 of margin inside; the border is drawn
        // after the contents, once their height is known.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 6));
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 12);
        // entry() reads this width back through CalcItemWidth() to place its button. A width of
        // 400 leaves 388, which is 6 free on either side.
        ImGui::PushItemWidth(width - 12);
        // Has no height, but makes the group span the full inner width even when its text is
        // short.
        ImGui::Dummy(ImVec2(width - 12, 0));
        entry(i, list[i]);
        ImGui::PopItemWidth();
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        // Right after EndGroup() the last item is the whole group, so this is the lowest edge of
        // all that entry() drew, plus the margin.
        const float bottom = ImGui::GetItemRectMax().y + 6;
        dl->AddRect(top, ImVec2(top.x + width - 1, bottom), border, 6.0f);
        ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
        ImGui::Dummy(ImVec2(0, 4));
    }
    ImGui::EndChild();
}

}  // namespace licenses
