// The active console's toolbar row, its editor with the completion popup,
// and carrying out what they asked for once the whole area is drawn.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/host_dialect.h"
#include "app/console.h"
#include "app/console_inspect.h"
#include "app/workspace.h"
#include "complete_popup.h"
#include "config.h"
#include "editor.h"
#include "fonts.h"
#include "form.h"
#include "motion.h"
#include "platform/fonts.h"
#include "platform/keys.h"

namespace app {

namespace {

const ImVec4 kGreen(60 / 255.f, 170 / 255.f, 80 / 255.f, 1);
const ImVec4 kRed(220 / 255.f, 80 / 255.f, 70 / 255.f, 1);

std::string with_key(std::string text, const char* mac_key) {
    return text + "(" + platform::shortcut_label(mac_key) + ")";
}

ImU32 u32(editor_theme::Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

namespace workspace {

float spinner_width() { return 2 * ImGui::GetTextLineHeight() * 0.4f + 2; }

void spinner() {
    float r = ImGui::GetTextLineHeight() * 0.4f;
    ImVec2 p = ImGui::GetCursorScreenPos();
    float h = ImGui::GetFrameHeight();
    ImVec2 c(p.x + r + 1, p.y + h / 2);
    float a = static_cast<float>(motion::clock()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathClear();
    for (int i = 0; i <= 16; ++i) {
        float t = a + i * (4.5f / 16);
        dl->PathLineTo(ImVec2(c.x + std::cos(t) * r, c.y + std::sin(t) * r));
    }
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2);
    ImGui::Dummy(ImVec2(spinner_width(), h));
}

void hover(std::string_view text, bool disabled) {
    if (ImGui::IsItemHovered(disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        ImGui::SetTooltip("%s", platform::fold_symbols(text).c_str());
}

void vertical_separator() {
    ImVec2 p = ImGui::GetCursorScreenPos();
    float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 1, p.y + 2), ImVec2(p.x + 1, p.y + h - 2),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(kSeparatorWidth, h));
}

void running_row(const char* label) {
    spinner();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(platform::fold_symbols(label).c_str());
}

}  // namespace workspace

std::shared_ptr<const complete::Catalog> QuilvaneApp::loaded_catalog(const std::string& id,
                                                                    const std::string& database) const {
    auto it = catalogs.find({id, database});
    if (it == catalogs.end()) return nullptr;
    auto* c = std::get_if<std::shared_ptr<const complete::Catalog>>(&it->second);
    return c ? *c : nullptr;
}

void QuilvaneApp::toolbar(workspace::Requests& r) {
    QueryTab& t = tabs[active_tab];
    const Host* h = find_host(t.conn_id);
    std::optional<config::Driver> driver;
    if (h) driver = h->config.driver;
    const bool mongo = driver == config::Driver::MongoDb;
    const char* lang = mongo ? "MQL" : "SQL";
    const char* mongo_no = "Not for MongoDB: add .explain() to a query to see its plan";

    ImGui::AlignTextToFramePadding();
    if (!t.running) {
        ImGui::PushStyleColor(ImGuiCol_Text, kGreen);
        if (ImGui::Button(platform::fold_symbols("\u25B6 Run").c_str())) r.run = console::selected_or_all(t);
        ImGui::PopStyleColor();
        workspace::hover(with_key("Run the selection, or the whole editor ", "\u2318\u21A9").c_str());
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, kRed);
        if (ImGui::Button(platform::fold_symbols("\u23F9 Cancel").c_str())) r.cancel = true;
        ImGui::PopStyleColor();
    }

    auto gated = [&](const char* label, bool enabled, const std::string& tip, const char* tip_disabled) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!enabled);
        bool clicked = ImGui::Button(label);
        ImGui::EndDisabled();
        if (enabled) workspace::hover(tip.c_str());
        else if (tip_disabled) workspace::hover(tip_disabled, true);
        return clicked;
    };
    const bool free = !t.running && !mongo;
    const std::optional<std::string> no_explain =
        h ? workspace::explain_unavailable(h->config.driver, h->config.read_only) : std::nullopt;
    if (gated("Explain", free && !no_explain,
              with_key("Show how the database will run the selected statement, or the one at the cursor ", "\u2318E"),
              mongo ? mongo_no : no_explain ? no_explain->c_str() : nullptr))
        r.explain = workspace::ExplainAsk::Explain;
    if (gated("Analyze", free && !no_explain && workspace::analyze_available(driver),
              with_key("Run the statement and show the measured plan; changes it makes are rolled back on "
                       "PostgreSQL ",
                       "\u2325\u2318E"),
              no_explain                                      ? no_explain->c_str()
              : mongo || !workspace::analyze_available(driver) ? "Explain Analyze isn't available for this database"
                                                               : nullptr))
        r.explain = workspace::ExplainAsk::Analyze;
    if (gated("Dry Run", free,
              with_key("Run the selected statement, or the one at the cursor, in a transaction that's rolled back, "
                       "and show what it would change ",
                       "\u21E7\u2318\u21A9"),
              mongo ? mongo_no : nullptr))
        r.dry_run = true;
    if (gated(platform::fold_symbols("\U0001F4BE").c_str(), true,
              with_key(std::string("Save the selected ") + lang + " (or all of it) as a saved query ", "\u21E7\u2318S"),
              nullptr))
        r.save = true;
    if (gated(platform::fold_symbols("\u2261 Format").c_str(), true,
              with_key(std::string("Format the selected ") + lang + ", or all of it ", "\u21E7\u2318F"), nullptr))
        r.format = true;
    if (!mongo) {
        // The columns behind a star come from the editor's inspections; until
        // they are known the button says what it waits for.
        const console::ExpandState can = console::expand_state(*this, active_tab);
        if (gated(platform::fold_symbols("\u2733 Expand *").c_str(), can.enabled,
                  "Replace SELECT * with the column names it stands for, and format the statement",
                  can.enabled ? nullptr : can.reason.c_str()))
            r.expand_stars = true;
    }
    // The two choosers share what the row has left (the running indicator
    // keeps its place at the end), from their full widths down to a
    // narrow least; below that the target goes to a line of its own.
    const ImGuiStyle& style = ImGui::GetStyle();
    constexpr float kHostWidth = 180, kDbWidth = 160, kLeast = 90;
    float running_w = 0;
    if (t.running) {
        running_w = style.ItemSpacing.x + workspace::spinner_width();
        if (t.started) running_w += style.ItemSpacing.x + ImGui::CalcTextSize("00m 00s").x;
    }
    const float label_w = ImGui::CalcTextSize("Target:").x;
    std::string shown = h ? h->config.display_name() : "Choose connection\u2026";
    std::string db_shown = t.database.empty() ? "\u2014" : t.database;
    // Neither chooser gets narrower than its chosen name needs, so the name
    // is never cut while the row is short; names too long for a line of
    // their own are cut short with "…" and shown whole as the tooltip.
    auto least = [&](const std::string& text) {
        const float need = ImGui::CalcTextSize(platform::fold_symbols(text).c_str()).x + ImGui::GetFrameHeight() +
                           2 * style.FramePadding.x;
        return std::max(std::ceil(need), kLeast);
    };
    const float host_least = least(shown), db_least = least(db_shown);
    ImGui::SameLine();
    workspace::vertical_separator();
    form::same_line_if_fits(label_w + 2 * style.ItemSpacing.x + host_least + db_least + running_w);
    const float room = ImGui::GetContentRegionAvail().x - label_w - 2 * style.ItemSpacing.x - running_w;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Target:");
    // Full widths when they fit; else each gives up what it has above its
    // name's need, in proportion; else the names are cut.
    const float host_full = std::max(host_least, kHostWidth), db_full = std::max(db_least, kDbWidth);
    float host_w = host_full, db_w = db_full;
    if (host_full + db_full > room) {
        const float spare = room - host_least - db_least, slack = host_full + db_full - host_least - db_least;
        if (spare >= 0) {
            host_w = std::floor(host_least + spare * (host_full - host_least) / slack);
            db_w = std::floor(db_least + spare * (db_full - db_least) / slack);
        } else {
            const float share = std::max(room, 2 * kLeast) / (host_least + db_least);
            host_w = std::max(kLeast, std::floor(host_least * share));
            db_w = std::max(kLeast, std::floor(db_least * share));
        }
    }

    // Connection chooser.
    ImGui::SameLine();
    if (form::begin_combo(("##tab_host" + std::to_string(t.id)).c_str(), shown, host_w)) {
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            const Host& c = hosts[i];
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(platform::fold_symbols(c.config.display_name()).c_str(), c.config.id == t.conn_id) &&
                c.config.id != t.conn_id) {
                t.conn_id = c.config.id;
                t.database = c.config.default_database();
                if (!c.databases) r.connect = c.config.id;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    h = find_host(t.conn_id);

    // Database chooser.
    ImGui::SameLine();
    if (form::begin_combo(("##tab_db" + std::to_string(t.id)).c_str(), db_shown, db_w)) {
        std::vector<std::string> names{t.database};
        if (h && h->databases)
            if (auto* list = std::get_if<std::vector<std::string>>(&*h->databases)) names = *list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(platform::fold_symbols(names[i]).c_str(), names[i] == t.database))
                t.database = names[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    if (t.running) {
        ImGui::SameLine();
        workspace::spinner();
        if (t.started) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(workspace::elapsed_text(std::chrono::steady_clock::now() - *t.started).c_str());
        }
    }
}

void QuilvaneApp::console_editor(std::size_t index, const Theme& theme, workspace::Requests& r) {
    QueryTab& t = tabs[index];
    const Host* h = find_host(t.conn_id);
    const bool mongo = h && h->config.driver == config::Driver::MongoDb;
    const Dialect dialect = host_dialect(h);
    const std::string id = console::editor_id(t.id);
    editor::State& st = editor::state(id);
    if (st.text() != t.editor) st.set_text(t.editor);

    // The run shortcut belongs to the menu: the completion list must not
    // take it as an acceptance, nor the editor break the line, also not by
    // a key repeat while Enter stays down after Ctrl went up (a slow frame
    // can make the toolkit see one).
    const ImGuiIO& io = ImGui::GetIO();
    const int enter = ImGui::GetKeyIndex(ImGuiKey_Enter), pad_enter = ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter);
    bool& run_enter_held = *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("run_enter_held"), false);
    if ((io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl) && st.focused &&
        (ImGui::IsKeyPressed(enter, false) || ImGui::IsKeyPressed(pad_enter, false))) {
        run_enter_held = true;
        t.popup.open = false;
    }
    if (!ImGui::IsKeyDown(enter) && !ImGui::IsKeyDown(pad_enter)) run_enter_held = false;
    if (run_enter_held) {
        editor::take_key(enter);
        editor::take_key(pad_enter);
    }

    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, u32(theme.selection));
    ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
    const bool list_was_open = t.popup.open;
    t.popup.before_editor(st.focused);
    t.popup.apply_accept(st);

    editor::Options o;
    o.language = mongo ? editor::Language::Shell : editor::Language::Sql;
    o.dialect = dialect;
    o.theme = &theme;
    o.hint = (mongo ? "// Write MQL here, such as db.collection.find({}), then press "
                    : "-- Write SQL here, then press ") +
             platform::shortcut_label("\u2318\u21A9");
    o.marks = console::inspect_before(*this, index, st);
    editor::Output out = editor::show(st, id, o);

    // The inspections' hover texts, rename menu and F2 come before the
    // completion list sees the keys.
    console::inspect_after(*this, index, st, out);
    std::shared_ptr<const complete::Catalog> catalog = loaded_catalog(t.conn_id, t.database);
    if (t.popup.after_editor(id, st, out, catalog, dialect)) r.catalog_wanted = true;
    ImGui::PopFont();
    ImGui::PopStyleColor();
    if (st.text() != t.editor) t.editor = st.text();
    // What typing changed shows at once, without waiting for the next event.
    if ((out.changed || t.popup.open != list_was_open) && ctx_) ctx_->request_repaint();
}

void QuilvaneApp::carry_out(const workspace::Requests& r) {
    if (active_tab >= tabs.size()) return;
    std::size_t i = active_tab;
    for (workspace::Step s : workspace::steps(r)) {
        switch (s) {
        case workspace::Step::Save: save_query(); break;
        case workspace::Step::Format: format_sql(); break;
        case workspace::Step::ExpandStars: console::expand_stars(*this, i); break;
        case workspace::Step::Explain: explain_tab(i, r.explain == workspace::ExplainAsk::Analyze); break;
        case workspace::Step::DryRun: dry_run_tab(i); break;
        case workspace::Step::Catalog:
            if (i < tabs.size()) ensure_catalog(tabs[i].conn_id, tabs[i].database);
            break;
        case workspace::Step::Cancel: cancel_tab(i); break;
        case workspace::Step::Run: run_tab_checked(i, *r.run, false); break;
        case workspace::Step::Connect: connect(*r.connect); break;
        }
    }
}

}  // namespace app
