#include "app/prefs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "ai_ui.h"
#include "db/credentials.h"
#include "editor_theme.h"
#include "fonts.h"
#include "form.h"
#include "native_window.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "settings.h"
#include "strutil.h"

namespace settings {

namespace {

bool dark_mode() {
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    return 0.2126f * bg.x + 0.7152f * bg.y + 0.0722f * bg.z < 0.5f;
}

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Text in the small style, faint.
void small_faint(std::string_view text, bool wrap = false) {
    ImGui::PushFont(text_font(TextStyle::Small));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const std::string t = platform::fold_symbols(text);
    if (wrap) ImGui::TextWrapped("%s", t.c_str());
    else ImGui::TextUnformatted(t.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A row of selectable buttons over one value: the one equal to the value
// is drawn selected; a click on another sets it.
template <class T>
void choices(T& value, std::initializer_list<std::pair<const char*, T>> options) {
    bool first = true;
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    for (const auto& [label, v] : options) {
        if (!first) ImGui::SameLine();
        first = false;
        const ImVec2 size(ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2, ImGui::GetFrameHeight());
        if (ImGui::Selectable(label, value == v, 0, size)) value = v;
    }
    ImGui::PopStyleVar();
}

// A button pushed to the right end of the current line.
bool right_button(const char* label) {
    const float w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
    return ImGui::Button(label);
}

void restore_appearance(Settings& s) {
    const Settings d;
    s.theme = d.theme;
    s.density = d.density;
    s.ui_font = d.ui_font;
    s.editor_font = d.editor_font;
    s.ui_size = d.ui_size;
    s.editor_size = d.editor_size;
    s.editor_theme_dark = d.editor_theme_dark;
    s.editor_theme_light = d.editor_theme_light;
}

const Theme* find_theme(const editor_theme::Library& lib, std::string_view name) {
    for (const Theme& t : lib.themes)
        if (t.name == name) return &t;
    return nullptr;
}

void theme_combo(std::string& name, bool dark, const editor_theme::Library& lib) {
    ImGui::PushID("editor_theme");
    ImGui::PushID(dark ? 1 : 0);
    ImGui::SetNextItemWidth(form::field_width().value_or(240.0f));
    if (ImGui::BeginCombo("##theme", name.c_str())) {
        auto entries = [&](bool same) {
            for (std::size_t i = 0; i < lib.themes.size(); ++i) {
                const Theme& t = lib.themes[i];
                if ((t.dark == dark) != same) continue;
                const std::string label = t.builtin ? t.name : t.name + " (imported)";
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(label.c_str(), t.name == name)) name = t.name;
                ImGui::PopID();
            }
        };
        entries(true);
        ImGui::Separator();
        entries(false);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// What the window's own file panel is asked for: the program's panel works
// on every desktop, with or without a desktop chooser installed.
constexpr unsigned kThemeFile = 1, kQueriesFolder = 2;

void ask_theme_file() {
    file_panel::Request r;
    r.title = "Import a Visual Studio Code Theme";
    r.filters = {{"Color theme", {"json", "jsonc"}}, {"All files", {"*"}}};
    file_panel::current().open(kThemeFile, std::move(r));
}

void import_theme(PrefsWindow& w, Settings& s, editor_theme::Library& lib) {
    auto chosen = file_panel::current().take(kThemeFile);
    if (!chosen || chosen->empty()) return;
    const std::optional<std::filesystem::path> path = std::filesystem::path(chosen->front());
    std::string fallback = strutil::lossy_utf8(path->stem().string());
    if (fallback.empty()) fallback = "Imported";
    auto outcome = [&]() -> std::expected<Theme, std::string> {
        auto text = strutil::read_file(*path);
        if (!text) return std::unexpected(text.error().message());
        auto theme = editor_theme::from_vscode(*text, fallback);
        if (!theme) return theme;
        if (const Theme* same = find_theme(lib, theme->name); same && same->builtin) theme->name += " (imported)";
        if (auto r = lib.add(*theme); !r) return std::unexpected(r.error());
        return theme;
    }();
    if (!outcome) {
        w.theme_message = "Couldn't import " + strutil::lossy_utf8(path->string()) + ": " + outcome.error();
        w.theme_message_ok = false;
        return;
    }
    (outcome->dark ? s.editor_theme_dark : s.editor_theme_light) = outcome->name;
    w.theme_message = "Imported " + outcome->name + " for " + (outcome->dark ? "dark" : "light") + " mode";
    w.theme_message_ok = true;
}

void remove_theme(PrefsWindow& w, Settings& s, editor_theme::Library& lib, const std::string& name) {
    if (auto r = lib.remove(name); r) {
        w.theme_message = "Removed " + name;
        w.theme_message_ok = true;
    } else {
        w.theme_message = "Couldn't remove " + name + ": " + r.error();
        w.theme_message_ok = false;
    }
    const Settings d;
    for (auto [field, fallback] : {std::pair{&s.editor_theme_dark, &d.editor_theme_dark},
                                   std::pair{&s.editor_theme_light, &d.editor_theme_light}}) {
        if (*field == name) field->clear();
        if (field->empty()) *field = *fallback;
    }
}

}  // namespace

void PrefsWindow::show_window() {
    if (open) {
        native_window::bring_to_front("settings_window");
        return;
    }
    shown_keys.clear();
    open = true;
}

void PrefsWindow::open_ai() {
    show_window();
    tab = Tab::Ai;
}

PrefsWindow::Shown PrefsWindow::show(Settings& s, FontCatalog& fonts, editor_theme::Library& themes,
                                     std::vector<menu::Command>& edits) {
    if (!open) return {};
    const Settings before = s;
    bool held = false;
    auto out = native_window::show("settings_window", "Settings", {900, 720}, edits, [&] {
        int current = static_cast<int>(tab);
        form::tab_bar(current, {{"\xF0\x9F\x8E\xA8", static_cast<int>(Tab::Appearance), "Appearance"},
                                {"\xE2\x8A\x9E", static_cast<int>(Tab::Data), "Data"},
                                {"\xE2\x9C\xA8", static_cast<int>(Tab::Ai), "AI Engines"}});
        tab = static_cast<Tab>(current);
        file_panel::Using own_panel(files);
        ImGui::BeginChild("page", ImVec2(0, 0), false);
        space(4);
        switch (tab) {
            case Tab::Appearance: appearance(s, fonts, themes); break;
            case Tab::Data: data_tab(s); break;
            case Tab::Ai: ai::settings_ui(s.ai, key_edits, shown_keys); break;
        }
        space(12);
        ImGui::EndChild();
        files.draw();
        held = ImGui::IsAnyItemActive();
    });
    if (out.closed) open = false;
    if (s != before) unsettled_ = true;
    Shown shown{.changed = unsettled_ && (!held || !open), .focused = out.focused};
    if (shown.changed) unsettled_ = false;
    return shown;
}

void PrefsWindow::appearance(Settings& s, FontCatalog& fonts, editor_theme::Library& themes) {
    form::section("Theme", [&](form::Form& f) {
        f.row("Appearance", [&] {
            choices(s.theme, {{"System", ThemeMode::System}, {"Light", ThemeMode::Light}, {"Dark", ThemeMode::Dark}});
        });
        f.row_with_hint("Density", "Condensed fits more on screen; Comfortable adds room around things.", [&] {
            choices(s.density, {{"Comfortable", Density::Comfortable}, {"Condensed", Density::Condensed}});
        });
    });
    // Both sections have a "Size" row: an id scope keeps their drags apart.
    auto size_row = [](form::Form& f, const char* scope, float& size) {
        ImGui::PushID(scope);
        f.row("Size", [&] {
            ImGui::BeginGroup();
            size_picker(size);
            ImGui::SameLine(0, 0);
            ImGui::Dummy(ImVec2(std::max(0.0f, 150 - ImGui::GetItemRectMax().x + ImGui::GetItemRectMin().x), 0));
            ImGui::EndGroup();
        });
        ImGui::PopID();
    };
    form::section("Interface", [&](form::Form& f) {
        f.row("Font", [&] { font_picker("ui_font_picker", s.ui_font, "System Font", fonts, ui_font_query, false); });
        size_row(f, "ui_size", s.ui_size);
    });
    form::section("Editor & Results", [&](form::Form& f) {
        f.row("Font", [&] {
            font_picker("editor_font_picker", s.editor_font, "System Monospace", fonts, editor_font_query,
                        monospaced_only);
        });
        size_row(f, "editor_size", s.editor_size);
        f.row("Only list monospaced fonts", [&] { form::toggle("##mono_only", monospaced_only); });
        f.row_with_hint("Check names", "Underline tables and columns the database doesn't have",
                        [&] { form::toggle("##check_names", s.check_sql_names); });
    });
    editor_colors(s, themes);
    form::section("Format SQL", [&](form::Form& f) {
        f.row_with_hint("Keywords", "How Query \u203A Format SQL writes keywords like SELECT and WHERE.", [&] {
            using sql_format::KeywordCase;
            choices(s.format.keyword_case,
                    {{"UPPERCASE", KeywordCase::Upper}, {"lowercase", KeywordCase::Lower}, {"As Typed", KeywordCase::AsTyped}});
        });
        f.row("Indent", [&] {
            using sql_format::Indent;
            choices(s.format.indent, {{"2 Spaces", Indent::Two}, {"4 Spaces", Indent::Four}, {"Tab", Indent::Tab}});
        });
    });
    form::section("Preview", [&](form::Form&) {
        space(6);
        ImGui::TextUnformatted("The quick brown fox jumps over the lazy dog.");
        ImGui::PushFont(text_font(TextStyle::Monospace));
        ImGui::TextUnformatted("SELECT id, name FROM public.users WHERE id = 42;");
        ImGui::PopFont();
        space(6);
    });
    space(10);
    small_faint("Tip: " + platform::shortcut_label("\u2318=") + " / " + platform::shortcut_label("\u2318-") + " / " +
                platform::shortcut_label("\u23180") + " change both sizes.");
    if (right_button("Restore Defaults")) restore_appearance(s);
}

void PrefsWindow::editor_colors(Settings& s, editor_theme::Library& themes) {
    bool import = false;
    std::optional<std::string> remove;
    form::section("Editor Colors", [&](form::Form& f) {
        f.row("Dark mode", [&] { theme_combo(s.editor_theme_dark, true, themes); });
        f.row("Light mode", [&] { theme_combo(s.editor_theme_light, false, themes); });
        const bool dark = dark_mode();
        const Theme* in_use = find_theme(themes, dark ? s.editor_theme_dark : s.editor_theme_light);
        f.row_with_hint("More themes", "Visual Studio Code color themes (.json)", [&] {
            if (ImGui::Button("Import\u2026")) import = true;
            if (in_use && !in_use->builtin) {
                ImGui::SameLine();
                if (ImGui::Button(("Remove " + in_use->name).c_str())) remove = in_use->name;
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Delete this imported theme");
            }
        });
        f.divider();
        space(6);
        preview(themes.for_mode(s.editor_theme_dark, s.editor_theme_light, dark), s);
        if (theme_message) {
            const ImVec4 col = theme_message_ok ? ImVec4(0x3c / 255.0f, 0xaa / 255.0f, 0x50 / 255.0f, 1)
                                                : ImVec4(1.0f, 0.4f, 0.4f, 1);
            ImGui::PushStyleColor(ImGuiCol_Text, col);
            ImGui::TextWrapped("%s", theme_message->c_str());
            ImGui::PopStyleColor();
        }
        for (const auto& [file, message] : themes.problems) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.25f, 1));
            ImGui::TextWrapped("%s couldn't be read: %s", file.c_str(), message.c_str());
            ImGui::PopStyleColor();
        }
        space(6);
    });
    if (import) ask_theme_file();
    import_theme(*this, s, themes);
    if (remove) remove_theme(*this, s, themes, *remove);
}

void color_swatch(Rgb& color) {
    ImGui::PushID(&color);
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float h = std::min(20.0f, ImGui::GetFrameHeight());
    ImGui::SetCursorScreenPos(ImVec2(cell.x + 4, cell.y + (20 - h) / 2));
    const ImVec4 shown(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1);
    if (ImGui::ColorButton("##swatch", shown, ImGuiColorEditFlags_NoTooltip, ImVec2(36, h))) ImGui::OpenPopup("chooser");
    if (ImGui::BeginPopup("chooser")) {
        float rgb[3] = {shown.x, shown.y, shown.z};
        if (ImGui::ColorPicker3("##picker", rgb, ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_DisplayRGB))
            for (int i = 0; i < 3; ++i) color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255));
        ImGui::EndPopup();
    }
    ImGui::SetCursorScreenPos(cell);
    ImGui::Dummy(ImVec2(44, 20));
    ImGui::PopID();
}

std::optional<std::string> local_zone_name() {
    auto from_zoneinfo = [](std::string_view p) -> std::optional<std::string> {
        auto at = p.find("zoneinfo/");
        if (at == std::string_view::npos) return std::nullopt;
        return std::string(p.substr(at + 9));
    };
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view v(tz);
        if (v.starts_with(":")) v.remove_prefix(1);
        if (v.starts_with("/")) return from_zoneinfo(v);
        if (!v.empty()) return std::string(v);
    }
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec)
        if (auto z = from_zoneinfo(target.string())) return z;
    if (auto text = strutil::read_file("/etc/timezone")) {
        std::string_view t = strutil::trim(*text);
        if (!t.empty()) return std::string(t);
    }
    return std::nullopt;
}

void data_tab(Settings& s) {
    const bool dark = dark_mode();
    DataSettings& d = s.data;
    form::section("Value Colors", [&](form::Form& f) {
        space(6);
        // The headings stand over the two swatch columns at the rows' right end.
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float right = start.x + ImGui::CalcItemWidth();
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        const float fh = ImGui::GetFrameHeight();
        ImFont* small = text_font(TextStyle::Small);
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (fh - small->FontSize) / 2));
        small_faint("Colors values in the results grid by column type.");
        ImGui::PushFont(small);
        for (auto [label, x] : {std::pair{"Dark", right - 44 - gap - 44}, std::pair{"Light", right - 44}}) {
            ImGui::SetCursorScreenPos(ImVec2(x + (44 - ImGui::CalcTextSize(label).x) / 2, start.y + (fh - 14) / 2));
            ImGui::TextUnformatted(label);
        }
        ImGui::PopFont();
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + fh));
        space(6);
        struct Row {
            const char* label;
            const char* sample;
            TypeColor& color;
        };
        for (Row r : {Row{"Strings", "'hello'", d.strings}, Row{"Numbers", "1234.5", d.numbers},
                      Row{"Booleans", "true", d.booleans}, Row{"Dates & times", "2026-10-05 14:30", d.dates}}) {
            f.row(r.label, [&] {
                const Rgb& c = dark ? r.color.dark : r.color.light;
                ImGui::PushFont(text_font(TextStyle::Monospace));
                ImGui::AlignTextToFramePadding();
                if (r.color.enabled)
                    ImGui::TextColored(ImVec4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1), "%s", r.sample);
                else
                    ImGui::TextUnformatted(r.sample);
                ImGui::PopFont();
                ImGui::SameLine(0, 12);
                form::toggle("##on", r.color.enabled);
                ImGui::SameLine(0, 8);
                color_swatch(r.color.dark);
                ImGui::SameLine();
                color_swatch(r.color.light);
            });
        }
    });
    form::footnote("Other types (JSON, UUID, arrays, \u2026) and NULL keep the default style.");
    const std::string zone = "timestamptz values are shown in " + local_zone_name().value_or("unknown");
    form::section("Formatting", [&](form::Form& f) {
        f.row_with_hint("Column order", "Results grid and explorer", [&] {
            choices(d.column_order, {{"Table Order", ColumnOrder::Natural}, {"Alphabetical", ColumnOrder::Alphabetical}});
        });
        f.row_with_hint("Primary key first", "Key columns always leftmost, in key order",
                        [&] { form::toggle("##pk_first", d.primary_key_first); });
        f.row("Right-align numbers", [&] { form::toggle("##right_align", d.right_align_numbers); });
        f.row_with_hint("Show timestamps in local time", zone, [&] { form::toggle("##local_time", d.local_timestamps); });
    });
    form::footnote("Local time sets each session's TimeZone, so functions such as now()::date also use your time zone.");
    form::section("Opening Tables", [&](form::Form& f) {
        f.row_with_hint("Run the query when a table is opened", "Off: clicking a table opens its SELECT, ready to edit and run",
                        [&] { form::toggle("##run_on_open", d.run_on_open); });
    });
    space(10);
    ImGui::Dummy(ImVec2(0, 0));
    if (right_button("Restore Defaults")) d = DataSettings{};
    queries_folder_ui(s);
}

void queries_folder_ui(Settings& s) {
    const bool has_folder = s.queries_folder && !strutil::trim(*s.queries_folder).empty();
    const std::string place = has_folder ? db::credentials::tilde(*s.queries_folder) : "In Quilvane";
    form::section("Saved Queries", [&](form::Form& f) {
        f.row_with_hint("Keep them in", "A folder of .sql files works with Git and any editor", [&] {
            ImGui::PushFont(text_font(TextStyle::Monospace));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(place.c_str());
            ImGui::PopFont();
            ImGui::SameLine();
            if (ImGui::Button("Choose Folder\u2026")) {
                file_panel::Request r;
                r.title = "Keep Saved Queries in a Folder";
                r.folder = true;
                if (has_folder) r.start_folder = db::credentials::expand_home(*s.queries_folder).string();
                file_panel::current().open(kQueriesFolder, std::move(r));
            }
            if (auto dir = file_panel::current().take(kQueriesFolder); dir && !dir->empty()) s.queries_folder = dir->front();
            if (has_folder) {
                ImGui::SameLine();
                if (ImGui::Button("Keep in Quilvane")) s.queries_folder.reset();
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Move them back into Quilvane's own storage");
            }
        });
    });
    space(4);
    small_faint("In a folder, each saved query is a .sql file with its name, tags, description and connection in a "
                "comment at the top. Changing the folder moves your saved queries there; files already in it are "
                "added. Changes made to the files outside Quilvane (in an editor, or by git pull) show up within a "
                "few seconds.",
                true);
}

}  // namespace settings
