// The Export Data window: the output kind and its options at the left, ten
// rows of the output at the right, and the file and clipboard buttons. It
// only draws and answers one action a frame; the application writes the
// file, fills the clipboard and keeps the settings.
#include "export_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>

#include "file_panel.h"
#include "fonts.h"
#include "strutil.h"

namespace export_data {

namespace fs = std::filesystem;
using K = settings::ExportExtractor;

struct ExportWindowState {
    file_panel::Panel files;
};

namespace {

enum Owner : unsigned { kChooseOutput = 1 };

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The kinds after the presets, in the drop-down's order.
constexpr std::array<K, 7> kOtherKinds = {K::Excel, K::Json, K::Markdown, K::Html, K::Xml, K::SqlInserts, K::SqlUpdates};

bool sql_kind(K k) { return k == K::SqlInserts || k == K::SqlUpdates; }

Bytes bytes_of(Output out) {
    if (auto* b = std::get_if<Bytes>(&out)) return std::move(*b);
    const std::string& s = std::get<std::string>(out);
    return Bytes(s.begin(), s.end());
}

// A button that is greyed out, with its own hover text either way.
bool button(const char* label, bool enabled, std::string_view hover = {}) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    return clicked;
}

void caption(const char* text, bool first) {
    space(first ? 4 : 12);
    ImGui::TextUnformatted(text);
    space(2 - ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

std::string rows_label(std::size_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

std::string_view copy_hint(settings::ExportExtractor kind) {
    if (kind == K::Html) return "Copy as a table that pastes into Mail, Pages or Word";
    if (kind == K::Excel) return "Copy as tab-separated text, which pastes into Excel's cells";
    return "Copy the text";
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line;
        for (char c : text.substr(at, end - at)) {
            if (c == '\t') line += "→";
            else if (c == '\r') line += "␍";
            else line += c;
        }
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

void preview_ui(std::string_view text, ImFont* font) {
    const auto lines = split_lines(text);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    ImGui::BeginChild("export_preview_frame", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 1));
    if (font) ImGui::PushFont(font);
    if (ImGui::BeginTable("export_preview", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextDisabled("%zu", i + 1);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(lines[i].c_str());
        }
        ImGui::EndTable();
    }
    if (font) ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

native_window::WindowOutput<ExportAction> ExportDialog::show(const Preview& p, std::vector<menu::Command>& edits) {
    auto out = native_window::show("export_data", "Export Data", {980, 620}, edits, [&] { return contents(p); });
    if (out.closed) out.action = act::Close{};
    return out;
}

bool ExportDialog::close_front() { return true; }

ExportAction ExportDialog::contents(const Preview& p) {
    if (!window) window = std::make_shared<ExportWindowState>();
    ExportAction action = act::Nothing{};
    const auto preview = preview_text(p);
    const ImGuiStyle& st = ImGui::GetStyle();

    const float footer_h = 6 + ImGui::GetFrameHeight() + 4 + 4 + st.ItemSpacing.y * 2;
    ImGui::BeginChild("export_settings", ImVec2(400, -footer_h), false);
    {
        caption("Source:", true);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        const float h = ImGui::GetTextLineHeight() + 10;
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg),
                                                  4);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 5));
        ImGui::TextUnformatted(name.c_str());
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h));
        ImGui::Dummy(ImVec2(w, 0));

        caption("Extractor:", false);
        ImGui::SetNextItemWidth(240);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 400));
        const std::string face = extractor_name(extractor);
        if (ImGui::BeginCombo("##extractor", face.c_str())) {
            auto entry = [&](const std::string& label, Extractor e, int id) {
                ImGui::PushID(id);
                const bool cur = e == extractor;
                if (ImGui::Selectable(label.c_str(), cur) && !cur) set_extractor(e.kind, e.preset);
                ImGui::PopID();
            };
            for (std::size_t i = 0; i < presets.size(); ++i)
                entry(presets[i].name, {K::Csv, i}, static_cast<int>(i));
            ImGui::Separator();
            for (K k : kOtherKinds) {
                const Extractor e{k, 0};
                entry(extractor_name(e), e, -1 - static_cast<int>(k));
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        const bool csv = extractor.kind == K::Csv;
        // The presets editor window is not part of this window yet.
        button("CSV Formats…", false,
               csv ? "The CSV Formats editor isn't available yet"
                   : "Choose a delimited format (CSV, TSV, …) to change its settings");

        if (sql_kind(extractor.kind)) {
            if (!table) table = p.target.table;
            caption("Table:", false);
            ImGui::SetNextItemWidth(-1);
            ImGui::InputText("##table", &*table);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Written as is: quote it if it needs quotes");
            if (extractor.kind == K::SqlUpdates && !p.target.key.empty()) {
                std::vector<std::string> keys;
                for (std::size_t k : p.target.key) keys.push_back(k < p.columns.size() ? p.columns[k] : std::string());
                ImGui::TextDisabled("Rows are matched on %s", strutil::join(keys, ", ").c_str());
            }
        }

        caption("Output file:", false);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 36);
        ImGui::InputText("##output", &path);
        ImGui::SameLine();
        if (button("🗁", true, "Choose…")) {
            file_panel::Request r;
            r.save = true;
            r.filters = {{extractor_name(extractor), {std::string(extension(extractor, presets))}}};
            const fs::path cur(strutil::trim(path));
            r.suggested_name = cur.filename().string();
            r.start_folder = cur.parent_path().string();
            window->files.open(kChooseOutput, std::move(r));
        }
        if (auto chosen = window->files.take(kChooseOutput); chosen && !chosen->empty()) path = chosen->front();
    }
    ImGui::EndChild();
    ImGui::SameLine();

    ImGui::BeginChild("export_central", ImVec2(0, -footer_h), false);
    if (extractor.kind == K::Excel)
        ImGui::Text("Export preview (the first %zu rows of the sheet's cells):", kPreviewRows);
    else
        ImGui::Text("Export preview (first %zu rows are shown):", kPreviewRows);
    space(2 - st.ItemSpacing.y);
    if (!preview) {
        space(8);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.86f, 0.31f, 0.27f, 1));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(("⚠ " + preview.error()).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else {
        preview_ui(*preview, settings::text_font(settings::TextStyle::Monospace));
    }
    ImGui::EndChild();

    ImGui::BeginChild("export_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    space(6);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(st.FramePadding.x + 6, st.FramePadding.y + 2));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(rows_label(p.rows.size()).c_str());
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float right = button_width("Export to File") + button_width("Copy to Clipboard") + button_width("Cancel") + 2 * gap;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - right));
    if (button("Cancel", true)) action = act::Close{};
    ImGui::SameLine();
    if (button("Copy to Clipboard", preview.has_value(), copy_hint(extractor.kind))) {
        if (auto c = clipboard(p)) {
            if (c->html) action = act::CopyTable{std::move(*c->html), std::move(c->text)};
            else action = act::CopyText{std::move(c->text)};
        }
    }
    ImGui::SameLine();
    const std::string target(strutil::trim(path));
    if (button("Export to File", preview.has_value() && !target.empty())) {
        if (auto all = render(p, kAllRows)) action = act::WriteFile{target, bytes_of(std::move(*all))};
    }
    ImGui::PopStyleVar();
    space(4);
    ImGui::EndChild();

    window->files.draw();
    return action;
}

}  // namespace export_data
