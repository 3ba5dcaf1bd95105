/*
 * Shows a table diagram in a Dear ImGui window with a toolbar, a canvas that pans and zooms, and
 * export to SVG or PNG. Each frame, contents() collects a finished export, lets toolbar() record
 * clicks in a Requests value, then has canvas() apply them before it draws. Tables are placed in
 * diagram units; a screen position is canvas_min + pan + position * zoom, and hit() and draw()
 * must agree on that. The state variant decides whether progress, an error or the diagram appears.
 * An export job hands its result back through done_, which a mutex guards.
 */
#include "er_ui.h"

#include <glib.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "motion.h"
#include "native_window.h"
#include "strutil.h"

namespace er {

namespace {

// Limits for the zoom buttons and the wheel. Fitting shares the lower limit but stops at 1, so a
// small diagram isn't enlarged.
constexpr float min_zoom = 0.1f, max_zoom = 3.0f;
// ImGui's wheel counts notches; the diagram moves in points.
constexpr float points_per_notch = 50.0f;

// Multiplies each channel by alpha: white at alpha 0.5 gives 128 in all four bytes. The clamp
// comes before the cast because converting an out-of-range float to a byte is undefined.
Rgba rgba(ImVec4 c) {
    auto ch = [&](float v) { return static_cast<std::uint8_t>(std::clamp(v * c.w, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {ch(c.x), ch(c.y), ch(c.z), static_cast<std::uint8_t>(std::clamp(c.w, 0.0f, 1.0f) * 255.0f + 0.5f)};
}

// Premultiplied to the toolkit's straight alpha.
ImU32 im(Rgba c) {
    // Fully transparent colours leave early, since the next step divides by alpha.
    if (c.a == 0) return 0;
    // Undoes the multiplication: 64 at alpha 128 becomes 127. The cap at 255 catches a channel
    // that is larger than its alpha.
    auto un = [&](std::uint8_t v) { return static_cast<unsigned>(std::min(255, v * 255 / c.a)); };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

float luminance(ImVec4 c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

// Lower-cases by Unicode rules, so names outside ASCII also match. The length is passed because a
// string_view need not end in a null, and GLib's buffer must be released with g_free.
std::string lower(std::string_view s) {
    gchar* l = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
    std::string out = l ? l : std::string(s);
    g_free(l);
    return out;
}

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
ImVec2 operator*(ImVec2 a, float f) { return {a.x * f, a.y * f}; }

// Submits the button even when disabled, so the layout stays put and the tooltip still works; a
// click then counts for nothing because of the && enabled. The style push and pop both depend on
// enabled and must stay paired.
bool disabled_button(const char* label, bool enabled, const char* tip) {
    if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    bool pressed = ImGui::Button(label) && enabled;
    if (!enabled) ImGui::PopStyleVar();
    if (tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    return pressed;
}

}  // namespace

Palette palette_of(const ImGuiStyle& style) {
    const ImVec4* c = style.Colors;
    Palette p;
    // The window background alone decides between dark and light, and that choice selects the
    // fixed line and error colours below.
    p.dark = luminance(c[ImGuiCol_WindowBg]) < 0.5f;
    p.background = rgba(c[ImGuiCol_FrameBg]);
    p.body = rgba(c[ImGuiCol_WindowBg]);
    p.header = scaled(rgba(c[ImGuiCol_TextSelectedBg]), p.dark ? 0.55f : 0.25f);
    p.border = rgba(c[ImGuiCol_Separator]);
    p.strong = rgba(c[ImGuiCol_Text]);
    p.weak = rgba(c[ImGuiCol_TextDisabled]);
    p.line = p.dark ? Rgba{120, 120, 120, 255} : Rgba{150, 150, 150, 255};
    p.highlight = rgba(c[ImGuiCol_NavHighlight]);
    p.error = p.dark ? Rgba{220, 80, 70, 255} : Rgba{200, 50, 40, 255};
    return p;
}

// The last branch takes every alternative not named before it, so a new kind of scope needs its
// own branch or a names member.
std::string ErWindow::title() const {
    return std::visit(
        [&](const auto& w) -> std::string {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, Scope::WholeSchema>) return "Diagram — " + schema;
            else if constexpr (std::is_same_v<W, Scope::Linked>) return "Diagram — " + w.table + " and linked tables";
            else return "Diagram — " + std::to_string(w.names.size()) + " tables in " + schema;
        },
        scope.what);
}

// A diagram built around one table is named after that table; the other scopes use the schema
// name.
std::string ErWindow::suggested_name(ExportKind kind) const {
    const auto* linked = std::get_if<Scope::Linked>(&scope.what);
    return (linked ? linked->table : schema) + "." + std::string(extension(kind));
}

ErWindow::Shown ErWindow::show(std::vector<menu::Command>& edits) {
    auto out = native_window::show("er_diagram", title(), {1100, 760}, edits, [&] { return contents(); });
    return {out.action, out.closed, out.focused};
}

// Ignores case and outer spaces. Exact names are tried over the whole list before partial ones:
// with order_items first and order second, typing "order" finds the second. Blank text has to
// return early, because an empty string is found inside any name.
std::optional<std::size_t> ErWindow::find(std::string_view text) const {
    const auto* d = std::get_if<Diagram>(&state);
    const std::string want = lower(strutil::trim(text));
    if (!d || want.empty()) return std::nullopt;
    for (std::size_t i = 0; i < d->tables.size(); ++i)
        if (lower(d->tables[i].name) == want) return i;
    for (std::size_t i = 0; i < d->tables.size(); ++i)
        if (lower(d->tables[i].name).find(want) != std::string::npos) return i;
    return std::nullopt;
}

// Records what was asked and leaves the work to contents() and canvas(); only detail and the
// search text change here directly. It also runs while no diagram is loaded, so anything reading d
// must check ready first.
void ErWindow::toolbar(Requests& r) {
    const auto* d = std::get_if<Diagram>(&state);
    const bool ready = d != nullptr;
    if (disabled_button("Fit", ready, "Show the whole diagram")) r.fit = true;
    ImGui::SameLine();
    // A factor, not a level. 0.8 and 1.25 are reciprocals, so one step out and one step in restore
    // the zoom unless a limit was reached.
    if (disabled_button("\u2212", ready, "Zoom out")) r.zoom = 0.8f;
    ImGui::SameLine();
    ImGui::Text("%.0f %%", static_cast<double>(zoom * 100));
    ImGui::SameLine();
    if (disabled_button("+", ready, "Zoom in")) r.zoom = 1.25f;
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(130);
    if (!ready) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    const std::string current(label(detail));
    if (ImGui::BeginCombo("##er_detail", current.c_str())) {
        for (Detail level : {Detail::AllColumns, Detail::KeyColumns, Detail::TableNames}) {
            const std::string l(label(level));
            // The Selectable comes first in the condition so that each entry is drawn even when
            // not ready. Picking the current level does nothing, which spares tables moved by hand
            // from a new layout.
            if (ImGui::Selectable(l.c_str(), level == detail) && ready && level != detail) {
                detail = level;
                r.arrange = true;
            }
        }
        ImGui::EndCombo();
    }
    if (!ready) ImGui::PopStyleVar();
    ImGui::SameLine();
    if (disabled_button("Arrange", ready, "Lay the tables out again")) r.arrange = true;
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    // Returns true on each edit, so the view jumps to a match while the user types.
    if (ImGui::InputTextWithHint("##er_find", "Find table", &search)) r.search = true;

    // Right-aligned group, laid out from the right edge.
    const ImGuiStyle& st = ImGui::GetStyle();
    // Text width plus padding on both sides, which is how ImGui sizes a button.
    auto width = [&](const char* s) { return ImGui::CalcTextSize(s).x + 2 * st.FramePadding.x; };
    char counts[96] = "";
    if (ready)
        std::snprintf(counts, sizeof counts, "%zu tables \u00b7 %zu relationships", d->tables.size(), d->relations.size());
    // Three buttons have two gaps between them; the counts text adds its own width and one more
    // gap.
    float w = width("\u27f3") + width("Export PNG\u2026") + width("Export SVG\u2026") + 2 * st.ItemSpacing.x;
    if (ready) w += ImGui::CalcTextSize(counts).x + st.ItemSpacing.x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
    if (ready) {
        ImGui::TextDisabled("%s", counts);
        ImGui::SameLine();
    }
    if (disabled_button("Export SVG\u2026", ready, nullptr)) r.export_kind = ExportKind::Svg;
    ImGui::SameLine();
    if (disabled_button("Export PNG\u2026", ready, nullptr)) r.export_kind = ExportKind::Png;
    ImGui::SameLine();
    if (disabled_button("\u27f3", true, "Read the tables again")) r.action = act::Reload{};
}

std::optional<ErAction> ErWindow::contents() {
    take_finished_export();
    file_panel::Using own(files);
    Requests r;
    toolbar(r);
    if (message) {
        const Palette p = palette_of(ImGui::GetStyle());
        const ImU32 c = message->ok ? IM_COL32(60, 170, 80, 255) : im(p.error);
        ImGui::PushStyleColor(ImGuiCol_Text, c);
        ImGui::TextUnformatted(message->text.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Separator();

    if (std::holds_alternative<Loading>(state)) {
        // Relaxed loads are enough, as these numbers are only displayed and guard no other data.
        const std::size_t done = progress->done.load(std::memory_order_relaxed);
        const std::size_t total = progress->total.load(std::memory_order_relaxed);
        static const char* spin = "|/-\\";
        const char s = spin[static_cast<int>(motion::clock() * 8) % 4];
        if (total == 0) ImGui::Text("%c Reading tables\u2026", s);
        else ImGui::Text("%c Reading tables\u2026 %zu of %zu", s, done, total);
        // Without this request the spinner and the counts would wait for the next input event.
        if (ctx) ctx->request_repaint_after(std::chrono::milliseconds(100));
    } else if (auto* f = std::get_if<Failed>(&state)) {
        ImGui::PushStyleColor(ImGuiCol_Text, im(palette_of(ImGui::GetStyle()).error));
        ImGui::TextWrapped("%s", f->message.c_str());
        ImGui::PopStyleColor();
    } else if (auto* d = std::get_if<Diagram>(&state)) {
        if (d->tables.empty()) ImGui::TextDisabled("This schema has no tables.");
        else canvas(*d, r);
    }

    // The save panel belongs to this window; its answer starts the export.
    if (r.export_kind && std::holds_alternative<Diagram>(state) && !std::get<Diagram>(state).tables.empty()) {
        const std::string ext(extension(*r.export_kind));
        std::string upper = ext;
        // Works for the letters a to z only: 's' - 'a' + 'A' is 'S', but a digit would come out as
        // a different character.
        for (auto& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        // A nonzero owner also means that an answer is awaited. The kind is kept in asked_ because
        // r lasts for one frame and the answer comes in a later one.
        panel_owner_ = ImGui::GetID("##er_export");
        asked_ = r.export_kind;
        files.open(panel_owner_, {.save = true, .filters = {{upper, {ext}}}, .suggested_name = suggested_name(*asked_)});
    }
    if (panel_owner_ != 0) {
        if (auto chosen = files.take(panel_owner_)) {
            // An empty answer exports nothing, but the request is still cleared below so that the
            // next one starts fresh.
            if (asked_ && !chosen->empty()) export_to(*asked_, chosen->front());
            asked_.reset();
            panel_owner_ = 0;
        }
    }
    files.draw();
    return r.action;
}

// Takes a screen position and walks backwards, because draw() paints later tables on top and the
// topmost one should win. It relies on canvas_min, which canvas() sets earlier in the frame.
std::optional<std::size_t> ErWindow::hit(const Diagram& d, ImVec2 p) const {
    const ImVec2 origin = canvas_min + ImVec2{pan.x, pan.y};
    for (std::size_t i = d.tables.size(); i-- > 0;) {
        const Table& t = d.tables[i];
        const ImVec2 a = origin + ImVec2{t.pos.x, t.pos.y} * zoom;
        const ImVec2 b = origin + ImVec2{t.pos.x + t.size.x, t.pos.y + t.size.y} * zoom;
        if (p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y) return i;
    }
    return std::nullopt;
}

// Needs at least one table, which contents() checks: the fit starts from FLT_MAX extremes that
// only a table can replace. Layout comes before fitting, since fitting reads table sizes, and all
// input is handled before drawing so the frame shows its result.
void ErWindow::canvas(Diagram& d, Requests& r) {
    if (r.arrange) {
        needs_layout = true;
        needs_fit = true;
    }
    if (needs_layout) {
        // Measured at size 13, the text size draw() uses at zoom 1, so the widths hold at other
        // zooms too.
        ImFont* font = ImGui::GetFont();
        // Wide enough for the window's font and for the export's, so a
        // name never runs into its type in the SVG or PNG either.
        d.layout(detail, fitting([font](std::string_view s) {
                     return font->CalcTextSizeA(13.0f, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
                 }));
        needs_layout = false;
    }
    // Must be read before the button below, which moves the cursor.
    canvas_min = ImGui::GetCursorScreenPos();
    canvas_size = ImGui::GetContentRegionAvail();
    // ImGui asserts on an InvisibleButton of zero size.
    canvas_size.x = std::max(canvas_size.x, 1.0f);
    canvas_size.y = std::max(canvas_size.y, 1.0f);
    ImGui::InvisibleButton("##er_canvas", canvas_size);
    const bool over = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const ImVec2 half = canvas_size * 0.5f;

    if (r.fit || needs_fit) {
        float l = FLT_MAX, t = FLT_MAX, rr = -FLT_MAX, b = -FLT_MAX;
        for (const auto& tb : d.tables) {
            l = std::min(l, tb.pos.x);
            t = std::min(t, tb.pos.y);
            rr = std::max(rr, tb.pos.x + tb.size.x);
            b = std::max(b, tb.pos.y + tb.size.y);
        }
        // The margin also keeps both extents at 40 or more, so the division below can't be by
        // zero.
        l -= 20, t -= 20, rr += 20, b += 20;
        // The tighter direction wins: a 2000 by 800 box in a 1000 by 600 canvas gives min(0.5,
        // 0.75) = 0.5. The pan then puts the centre of the box at the centre of the canvas.
        zoom = std::clamp(std::min(canvas_size.x / (rr - l), canvas_size.y / (b - t)), min_zoom, 1.0f);
        pan = {half.x - (l + rr) / 2 * zoom, half.y - (t + b) / 2 * zoom};
        needs_fit = false;
    }
    // Keeps the diagram point under a in place, with a measured from canvas_min. With a.x 100,
    // pan.x 20 and zoom going from 1 to 2, pan.x becomes -60, and the point at 80 stays under 100.
    // Using now / old instead of factor stops the view from drifting once a limit is reached.
    auto zoom_about = [&](ImVec2 a, float factor) {
        const float old = zoom, now = std::clamp(old * factor, min_zoom, max_zoom);
        pan = {a.x - (a.x - pan.x) * now / old, a.y - (a.y - pan.y) * now / old};
        zoom = now;
    };
    if (r.zoom != 1.0f) zoom_about(half, r.zoom);
    if (r.search) {
        if (auto i = find(search)) {
            const Table& t = d.tables[*i];
            selected = i;
            // Zooms in far enough to read the table, but doesn't zoom out a closer view.
            zoom = std::max(zoom, 0.8f);
            pan = {half.x - (t.pos.x + t.size.x / 2) * zoom, half.y - (t.pos.y + t.size.y / 2) * zoom};
        }
    }

    ImGuiIO& io = ImGui::GetIO();
    // With Ctrl the zoom is exponential: one notch multiplies it by exp(0.25), about 1.28, and a
    // notch back cancels that. Otherwise the wheel pans.
    if (over && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
        // Ctrl stands in for the command key here.
        if (io.KeyCtrl && io.MouseWheel != 0)
            zoom_about(io.MousePos - canvas_min, std::exp(io.MouseWheel * points_per_notch / 200.0f));
        else {
            pan.x += io.MouseWheelH * points_per_notch;
            pan.y += io.MouseWheel * points_per_notch;
        }
    }

    // Dragging: a table moves, empty canvas pans.
    if (active && !drag_moved_ && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        drag_moved_ = true;
        // Tests where the button went down, because the pointer has already travelled past the
        // drag threshold and may have left the table.
        dragging = hit(d, io.MouseClickedPos[0]);
        if (dragging) selected = dragging;
    }
    if (drag_moved_ && active) {
        if (dragging) {
            // The mouse moves in screen points: 10 points at zoom 0.5 shift the table by 20 units.
            d.tables[*dragging].pos.x += io.MouseDelta.x / zoom;
            d.tables[*dragging].pos.y += io.MouseDelta.y / zoom;
        } else {
            pan.x += io.MouseDelta.x;
            pan.y += io.MouseDelta.y;
        }
    }
    const bool released = ImGui::IsItemDeactivated();
    // A press that turned into a drag must not also count as a click. Routes are recomputed once,
    // on release; until then draw() uses simple routes for the moved table. A plain click on empty
    // canvas clears the selection.
    if (released && drag_moved_) {
        if (dragging) {
            dragging.reset();
            d.route_all();
        }
    } else if (released && over) {
        selected = hit(d, io.MousePos);
    }
    // Reset only after the branches above have used it to tell a drag from a click.
    if (released) drag_moved_ = false;
    if (over && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        if (auto i = hit(d, io.MousePos)) {
            const Table& t = d.tables[*i];
            r.action = act::OpenTable{t.schema.empty() ? schema : t.schema, t.name};
        }
    // Looked up after panning, zooming and dragging, so it matches what is drawn below.
    hovered = over ? hit(d, io.MousePos) : std::nullopt;
    if (hovered || dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(canvas_min, canvas_min + canvas_size, true);
    draw(d, dl, palette_of(ImGui::GetStyle()));
    dl->PopClipRect();
    if (hovered && !dragging) ImGui::SetTooltip("%s \u2014 double-click to open its rows", d.tables[*hovered].name.c_str());
}

// Paints background, then relationships, then tables, so lines pass behind the boxes.
void ErWindow::draw(const Diagram& d, ImDrawList* dl, const Palette& p) const {
    const ImVec2 origin = canvas_min + ImVec2{pan.x, pan.y};
    auto screen = [&](Vec2 v) { return origin + ImVec2{v.x, v.y} * zoom; };
    dl->AddRectFilled(canvas_min, canvas_min + canvas_size, im(p.background));

    // Selection takes precedence over hover. Both are indexes into d.tables, so they must not
    // outlive the diagram they were taken from.
    const std::optional<std::size_t> focus = selected ? selected : hovered;
    // Marks the focused table and its direct neighbours; with a focus set, the rest is dimmed.
    std::vector<char> linked(d.tables.size(), 0);
    if (focus) {
        linked[*focus] = 1;
        for (const auto& rel : d.relations)
            if (rel.from == *focus || rel.to == *focus) linked[rel.from] = linked[rel.to] = 1;
    }
    auto dim = [&](std::size_t i, Rgba c) { return focus && !linked[i] ? scaled(c, 0.4f) : c; };

    // Line width follows the zoom only within this range, so lines don't vanish when zoomed far
    // out.
    const float base = std::clamp(zoom, 0.4f, 1.5f);
    std::vector<std::size_t> order(d.relations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto touches = [&](std::size_t i) { return focus && (d.relations[i].from == *focus || d.relations[i].to == *focus); };
    // Puts the highlighted relationships last, so they are drawn over the others. The stable form
    // keeps the remaining order the same.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !touches(i); });
    for (std::size_t i : order) {
        const Relation& rel = d.relations[i];
        const bool on = touches(i);
        const ImU32 col = im(on ? p.highlight : focus ? scaled(p.line, 0.35f) : p.line);
        const float width = (on ? 2.0f : 1.3f) * base;
        // The stored route still leads to the old position while a table is dragged, so a simple
        // one is worked out each frame. The same fallback covers a relationship without a stored
        // route.
        const bool moving = dragging && (rel.from == *dragging || rel.to == *dragging);
        const Route route = i < d.routes.size() && !moving ? d.routes[i] : d.simple_route(i);
        std::vector<ImVec2> pts;
        for (const auto& v : route.points) pts.push_back(screen(v));
        if (pts.size() >= 2) dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), col, ImDrawFlags_None, width);
        // The marks are computed from points already on screen, so their segments are drawn
        // without another call to screen().
        Route on_screen = route;
        for (std::size_t k = 0; k < pts.size(); ++k) on_screen.points[k] = {pts[k].x, pts[k].y};
        for (const auto& [a, b] : route_marks(on_screen, zoom)) dl->AddLine({a.x, a.y}, {b.x, b.y}, col, width);
    }

    const float s = zoom, f = 13 * s;
    ImFont* font = ImGui::GetFont();
    const ImVec2 cmax = canvas_min + canvas_size;
    for (std::size_t i = 0; i < d.tables.size(); ++i) {
        const Table& t = d.tables[i];
        const ImVec2 a = screen(t.pos), b = screen({t.pos.x + t.size.x, t.pos.y + t.size.y});
        if (b.x < canvas_min.x || b.y < canvas_min.y || a.x > cmax.x || a.y > cmax.y) continue;
        const float radius = std::round(6 * s);
        dl->AddRectFilled(a, b, im(dim(i, p.body)), radius);
        dl->AddRectFilled(a, {b.x, a.y + 26 * s}, im(dim(i, p.header)), std::floor(6 * s), ImDrawFlags_RoundCornersTop);
        const ImU32 border = im(dim(i, p.border));
        if (selected == i) {
            dl->AddRect(a + ImVec2{1, 1}, b - ImVec2{1, 1}, im(p.highlight), radius, 0, 2.0f);
        } else if (t.other_schema) {
            // Dashes of 5 with gaps of 3, clockwise from the top-left corner.
            const ImVec2 c[5] = {a + ImVec2{0.5f, 0.5f}, {b.x - 0.5f, a.y + 0.5f}, b - ImVec2{0.5f, 0.5f},
                                 {a.x + 0.5f, b.y - 0.5f}, a + ImVec2{0.5f, 0.5f}};
            // The phase carries on round the corners. At phase 6 the position is inside a gap with
            // 2 left to skip; at phase 11 it is 3 into a dash with 2 left to draw.
            float phase = 0;
            for (int e = 0; e < 4; ++e) {
                const ImVec2 u = c[e + 1] - c[e];
                const float len = std::hypot(u.x, u.y);
                for (float at = 0; at < len;) {
                    const float in = std::fmod(phase, 8.0f), run = in < 5 ? 5 - in : 8 - in;
                    const float end = std::min(len, at + run);
                    if (in < 5) dl->AddLine(c[e] + u * (at / len), c[e] + u * (end / len), border, 1.0f);
                    phase += end - at;
                    at = end;
                }
            }
        } else {
            dl->AddRect(a + ImVec2{0.5f, 0.5f}, b - ImVec2{0.5f, 0.5f}, border, radius, 0, 1.0f);
        }
        // Text is dropped in two steps as it shrinks: titles below size 4, a zoom of about 0.31,
        // and rows below size 6, about 0.46. Leaving here, before the clip push, keeps push and
        // pop balanced.
        if (f < 4) continue;
        dl->PushClipRect(a, b, true);
        const std::string title = t.other_schema ? t.schema + "." + t.name : t.name;
        dl->AddText(font, f, {a.x + 9 * s, a.y + 13 * s - f / 2}, im(dim(i, p.strong)), title.c_str());
        const auto shown = d.rows(t);
        if (f >= 6)
            for (std::size_t k = 0; k < shown.size(); ++k) {
                const Column& c = *shown[k];
                // Middle of the row: 38.5 units below the top for the first and 57.5 for the
                // second, times the zoom.
                const float mid = a.y + s * ((static_cast<float>(k) + 0.5f) * 19 + 29);
                if (c.pk || c.fk) {
                    const float m = 13 * 0.62f * s;
                    // A column that is both kinds of key is labelled PK.
                    dl->AddText(font, m, {a.x + 9 * s, mid - m / 2}, im(dim(i, c.pk ? p.pk : p.weak)), c.pk ? "PK" : "FK");
                }
                dl->AddText(font, f, {a.x + 27 * s, mid - f / 2}, im(dim(i, p.strong)), c.name.c_str());
                const float tw = font->CalcTextSizeA(f, FLT_MAX, 0, c.data_type.c_str()).x;
                dl->AddText(font, f, {b.x - 9 * s - tw, mid - f / 2}, im(dim(i, p.weak)), c.data_type.c_str());
            }
        dl->PopClipRect();
    }
}

// Empties the slot while holding the lock, so a result is taken once and a job can store the next.
void ErWindow::take_finished_export() {
    std::lock_guard lock(done_->mu);
    if (done_->message) message = std::move(*std::exchange(done_->message, std::nullopt));
}

void ErWindow::export_to(ExportKind kind, const std::string& path) {
    const auto* d = std::get_if<Diagram>(&state);
    if (!d) return;
    // The document is made now, from the normal colours; the slow part runs off the frame.
    std::string text = svg(*d, palette_of(ImGui::GetStyle()));
    // Captures copies and not this, so the job touches no window members while it runs elsewhere.
    auto job = [kind, path, text = std::move(text), done = done_, c = ctx] {
        std::expected<void, std::string> r;
        if (kind == ExportKind::Svg) r = write_text(text, path);
        else if (auto png = write_png(text, path); !png) r = std::unexpected(png.error());
        Message m = r ? Message{"Saved " + path, true} : Message{"Couldn't save " + path + ": " + r.error(), false};
        {
            // The inner block releases the lock before the repaint is requested, so the frame that
            // follows can take the message.
            std::lock_guard lock(done->mu);
            done->message = std::move(m);
        }
        if (c) c->request_repaint();
    };
    // Without a background runner the job runs here and blocks until the file is written.
    if (background) background(std::move(job));
    else job();
    // After an inline run this shows the result at once; a background result not ready yet is
    // picked up by a later contents() call.
    take_finished_export();
}

}  // namespace er
