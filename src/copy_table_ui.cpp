/*
 * Draws the copy window one frame at a time and turns clicks into an action for the caller to
 * carry out. show wraps contents in a native window; contents draws the body's sections, then the
 * footer with status and buttons. The sections edit the dialog and its CopyPlan in place, so notes
 * and SQL follow what was just changed. settle_target keeps the plan in step with the chosen
 * target and uses a list of CopyTargets only when for_conn and for_db show that it belongs to that
 * target. Until init has built the plan, a spinner stands in for the sections that need it.
 */
#include "copy_table_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "footer_ui.h"
#include "form.h"
#include "motion.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace copy_table {

using namespace strutil;

namespace {

using form::dimmed;
using form::red;
using form::text;

// Belongs directly after the item it describes, since ImGui tests the last item drawn. The flag
// lets the tip show on disabled items too, as the whole body is while a copy runs.
void tip(const char* s) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", s);
}

// The dialect's number is the index, without a range check: the names must stay in the order of
// Dialect's values, and a new dialect needs its name at its own position.
std::string_view dialect_label(Dialect d) {
    static constexpr std::string_view names[] = {"PostgreSQL", "SQLite", "Snowflake", "MySQL", "Oracle",
                                                 "SQL Server", "ODBC",   "DuckDB",    "MongoDB"};
    return names[static_cast<std::size_t>(d.value)];
}

float field_width() { return form::field_width().value_or(240.0f); }

// The pointer leads into t.destinations, so it is good only as long as that list is unchanged.
// Null when the id isn't among the destinations; callers then fall back to an empty label or the
// source's dialect.
const Destination* destination(const CopyTargets& t, std::string_view id) {
    auto it = std::ranges::find(t.destinations, id, &Destination::id);
    return it == t.destinations.end() ? nullptr : &*it;
}

// Null both while the list loads and when loading failed. Callers that only need names treat the
// two alike; pick tells them apart to show the error.
const std::vector<std::string>* loaded(const Names& list) { return list && *list ? &**list : nullptr; }

bool has_foreign_key(const CopyPlan& p) {
    return std::ranges::any_of(p.details.keys, [](const db::KeyInfo& k) { return k.kind == db::KeyKind::Foreign; });
}

// Only entries whose text starts with CHECK count, after trimming and in any case: " check (a >
// 0)" does, a bare "a > 0" doesn't.
bool has_check(const CopyPlan& p) {
    return std::ranges::any_of(p.details.checks, [](const auto& c) {
        return ascii_upper(trim(c.second)).starts_with("CHECK");
    });
}

// The copy's name is already an object of the target schema.
bool name_taken(const CopyDialog& d, const CopyTargets& t) {
    // While the names aren't known the answer is no, so a missing list doesn't block the start.
    // The comparison ignores ASCII case: "Orders" is taken when "orders" exists.
    if (!d.plan || !t.existing_names) return false;
    const std::string_view name = trim(d.plan->target_table);
    return std::ranges::any_of(*t.existing_names, [&](const std::string& n) { return iequals_ascii(n, name); });
}

// A fraction of -1 tells contents that there is no total yet, which also avoids dividing by 0.
// Otherwise 50 of 200 rows gives 0.25, and the bar stops at 1 even if more rows arrive than the
// total said.
std::string progress_line(const Progress& p, float& fraction) {
    const std::string stage = p.stage();
    const std::uint64_t done = p.rows_done, total = p.rows_total;
    if (total == 0) {
        fraction = -1;
        return stage + "\u2026";
    }
    fraction = std::min(1.0f, static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
    return stage + ": " + mock_data::group_digits(done) + " of " + mock_data::group_digits(total) + " rows";
}

}  // namespace

// The plan stays unset: it needs the table's details, which init gets later. Until then contents
// shows the place section and a spinner.
CopyDialog CopyDialog::make(std::string conn, std::string database, std::string schema, db::DbObject object,
                            Dialect dialect, std::string label) {
    CopyDialog d;
    d.source_conn = d.target_conn = std::move(conn);
    d.source_db = d.target_db = std::move(database);
    d.source_schema = d.target_schema = std::move(schema);
    d.source_object = std::move(object);
    d.source_dialect = dialect;
    d.source_label = std::move(label);
    return d;
}

// The plan is replaced as a whole, so column names, types and options edited in an earlier one are
// gone. The name is folded with the source's dialect on both sides because the target starts as
// the source.
void CopyDialog::init(const db::RelationDetails& details) {
    CopyPlan p = CopyPlan::make(source_dialect, source_schema, source_object.name,
                                source_object.comment.value_or(""), details);
    p.target_table = fold_name(p.target_table, source_dialect, source_dialect);
    plan = std::move(p);
}

// Looks at the source alone, so the answer doesn't change when another target is chosen in the
// window.
bool CopyDialog::is_for(std::string_view conn, std::string_view database, const db::DbObject& object) const {
    return source_conn == conn && source_db == database && source_object.id() == object.id();
}

std::string CopyDialog::title() const {
    return std::string(source_dialect == Dialect::Mongo ? "Copy Collection" : "Copy Table") + " \u2014 " +
           source_object.name;
}

// Choosing the name that is already chosen returns false. Callers rely on this: true makes them
// clear the schema or settle the target again.
bool pick(const char* id, std::string& chosen, const Names& list) {
    if (!list) {
        form::spinner(7);
        return false;
    }
    if (!*list) {
        red(list->error());
        return false;
    }
    bool changed = false;
    if (form::begin_combo(id, chosen, field_width())) {
        for (const auto& name : **list) {
            // The folded text is for display only; comparing and storing use the name as the
            // database gave it.
            const std::string l = platform::fold_symbols(name);
            if (ImGui::Selectable(l.c_str(), name == chosen) && name != chosen) {
                chosen = name;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

void place_section(CopyDialog& d, const CopyTargets& t) {
    bool changed = false;
    form::section("Copy", [&](form::Form& f) {
        f.row("From", [&] {
            form::fitted_text(d.source_label + " \u203a " + d.source_dialect.qualified(d.source_schema, d.source_object.name));
        });
        f.row("To connection", [&] {
            const Destination* current = destination(t, d.target_conn);
            if (form::begin_combo("##copy_to_conn", current ? current->label : "", field_width())) {
                for (const auto& dest : t.destinations) {
                    const std::string l =
                        platform::fold_symbols(dest.label + "  (" +
                                               (dest.engine.empty() ? std::string(dialect_label(dest.dialect)) : dest.engine) + ")");
                    // Two connections may have the same label, and ImGui would then take both
                    // entries for one item; the destination's id keeps them apart.
                    ImGui::PushID(dest.id.c_str());
                    if (ImGui::Selectable(l.c_str(), dest.id == d.target_conn) && dest.id != d.target_conn) {
                        d.target_conn = dest.id;
                        // Both names belong to the connection just left. Empty, they make
                        // settle_target choose new ones when the lists of the new connection
                        // arrive.
                        d.target_db.clear();
                        d.target_schema.clear();
                        changed = true;
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        });
        f.row("Database", [&] {
            // An empty Names reads as still loading. It replaces lists that belong to another
            // connection, so their names can't be chosen for this one while the right list is on
            // its way.
            const Names loading;
            if (pick("##copy_to_db", d.target_db, t.for_conn == d.target_conn ? t.databases : loading)) {
                d.target_schema.clear();
                changed = true;
            }
        });
        // Read before settle_target runs, so after a change to or from MongoDB the schema row and
        // the name's label follow in the next frame.
        const bool to_mongo = d.plan && d.plan->target_dialect == Dialect::Mongo;
        if (!to_mongo)
            f.row("Schema", [&] {
                const Names loading;
                const bool ours = t.for_conn == d.target_conn && t.for_db == d.target_db;
                if (pick("##copy_to_schema", d.target_schema, ours ? t.schemas : loading)) changed = true;
            });
        if (d.plan)
            f.row_with_hint(to_mongo ? "New collection name" : "New table name", "name of the copy",
                            [&] { form::text_field("##copy_name", d.plan->target_table, nullptr); });
    });
    // Called every frame, not just after a click, because a list that finishes loading later must
    // still fill an empty database or schema.
    settle_target(d, t, changed);
}

// Works in two steps that may lie frames apart: the database is filled from the connection's list,
// and the schema once the caller delivers the list for that database. If nothing was chosen or
// filled, the plan and the message are left alone.
void settle_target(CopyDialog& d, const CopyTargets& t, bool changed) {
    if (d.target_db.empty() && t.for_conn == d.target_conn)
        if (const auto* dbs = loaded(t.databases); dbs && !dbs->empty()) {
            const Destination* dest = destination(t, d.target_conn);
            // The connection's default database is taken only if the list has it, else the first
            // one. With default "app", the list "main, app" gives "app" and the list "main, test"
            // gives "main".
            const bool listed = dest && std::ranges::find(*dbs, dest->default_db) != dbs->end();
            d.target_db = listed ? dest->default_db : dbs->front();
            changed = true;
        }
    if (d.target_schema.empty() && t.for_conn == d.target_conn && t.for_db == d.target_db)
        if (const auto* schemas = loaded(t.schemas); schemas && !schemas->empty()) {
            d.target_schema = schemas->front();
            changed = true;
        }
    if (!changed) return;
    const Destination* dest = destination(t, d.target_conn);
    const Dialect target = dest ? dest->dialect : d.source_dialect;
    const bool same_place = d.target_conn == d.source_conn && d.target_db == d.source_db;
    if (d.plan) {
        CopyPlan& p = *d.plan;
        // The starting value for the foreign key option: on only within the same connection and
        // database, where the tables referred to are, and not for ODBC or MongoDB.
        auto foreign_keys = [&] { return same_place && target != Dialect::Odbc && target != Dialect::Mongo; };
        p.target_schema = d.target_schema;
        const bool moved = p.same_place != same_place;
        p.same_place = same_place;
        // Only another dialect translates the columns again, which discards names and types edited
        // by hand. Moving to another database or schema of the same dialect keeps those edits.
        if (target != p.target_dialect) {
            // The name goes back from the old target's dialect to the source's before it is folded
            // for the new one. This must come before target_dialect is overwritten, which the
            // first step still reads.
            p.target_table = fold_name(fold_name(p.target_table, p.target_dialect, p.source_dialect), p.source_dialect, target);
            p.target_dialect = target;
            p.columns = p.translated_columns();
            // Check texts are in the source's SQL, so they start switched on only when the
            // dialects match. The user can still switch them on by hand.
            p.copy_checks = target == p.source_dialect;
            p.copy_foreign_keys = foreign_keys();
        } else if (moved) {
            // With the dialect unchanged, the option is set anew only when the target enters or
            // leaves the source's database. A move between two other databases keeps the user's
            // choice.
            p.copy_foreign_keys = foreign_keys();
        }
    }
    // The message was about the earlier target; left standing it would also hide the plan's
    // problem in the footer, where a message comes first.
    d.message.reset();
}

// Needs a plan, which contents checks before the call. The toggles write straight into it, and a
// row that isn't shown leaves its option as it was.
void options_section(CopyDialog& d) {
    CopyPlan& p = *d.plan;
    form::section("Include", [&](form::Form& f) {
        f.row_with_hint("Rows", "Otherwise only the structure is copied", [&] { form::toggle("##copy_rows", p.copy_rows); });
        f.row("Indexes", [&] { form::toggle("##copy_indexes", p.copy_indexes); });
        if (has_foreign_key(p) && p.target_dialect != Dialect::Mongo) {
            std::optional<std::string_view> hint;
            if (!p.same_place) hint = "The tables they refer to must be in the copy's schema";
            f.row_with_hint("Foreign keys", hint, [&] { form::toggle("##copy_fks", p.copy_foreign_keys); });
        }
        if (has_check(p) && p.target_dialect != Dialect::Mongo) {
            std::optional<std::string_view> hint;
            if (p.target_dialect != p.source_dialect) hint = "Written for the source database; may not work here";
            f.row_with_hint("Check constraints", hint, [&] { form::toggle("##copy_checks", p.copy_checks); });
        }
    });
}

void columns_section(std::vector<CopyColumn>& columns, bool to_mongo, bool dialects_differ) {
    form::section("Columns", [&](form::Form&) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 4));
        if (ImGui::BeginTable("copy_columns", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
            const char* heads[] = {"Column", "Type", to_mongo ? "Field in the copy" : "Name in the copy",
                                   to_mongo ? "BSON type" : "Type in the copy"};
            for (int i = 0; i < 4; ++i) {
                ImGui::TableSetColumnIndex(i);
                ImGui::TableHeader(heads[i]);
            }
            static constexpr const char* kBson[] = {"string", "int",  "long",   "double", "decimal",
                                                    "bool",   "date", "object", "binData"};
            for (std::size_t i = 0; i < columns.size(); ++i) {
                CopyColumn& c = columns[i];
                // Each row uses the same "##name" and "##type", so the row number must be part of
                // the ID; without it the fields of different rows would share their state.
                ImGui::PushID(static_cast<int>(i));
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::AlignTextToFramePadding();
                text(c.primary_key ? "\U0001F511 " + c.source_name : c.source_name);
                ImGui::TableSetColumnIndex(1);
                ImGui::AlignTextToFramePadding();
                dimmed(c.source_type);
                ImGui::TableSetColumnIndex(2);
                ImGui::SetNextItemWidth(180);
                ImGui::InputText("##name", &c.target_name);
                ImGui::TableSetColumnIndex(3);
                ImGui::SetNextItemWidth(180);
                if (to_mongo) {
                    const std::string id = "##copy_bson_type" + std::to_string(i);
                    if (ImGui::BeginCombo(id.c_str(), c.target_type.c_str())) {
                        for (const char* type : kBson)
                            if (ImGui::Selectable(type, c.target_type == type)) c.target_type = type;
                        ImGui::EndCombo();
                    }
                } else {
                    ImGui::InputText("##type", &c.target_type);
                }
                // A column gets one mark at most, and "auto" goes before "translated". Types that
                // differ only in case, such as INTEGER and integer, don't count as translated.
                if (c.auto_number) {
                    ImGui::SameLine();
                    dimmed("auto");
                    tip("Numbered by the database, after the copied values");
                } else if (!to_mongo && dialects_differ && !iequals_ascii(c.target_type, c.source_type)) {
                    ImGui::SameLine();
                    dimmed("translated");
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, 6));
    });
}

// Collected anew from the plan on each call. MongoDB to MongoDB has a single note; a MongoDB
// target ends early, since the notes after it are about SQL tables; without a plan there are none.
std::vector<std::string> notes(const CopyDialog& d) {
    std::vector<std::string> out;
    if (!d.plan) return out;
    const CopyPlan& p = *d.plan;
    const Dialect s = p.source_dialect, t = p.target_dialect;
    if (s == Dialect::Mongo && t == Dialect::Mongo) return {"The documents and indexes are copied as they are."};
    if (s == Dialect::Mongo)
        out.push_back("The fields and their types come from a sample of the documents; fields only in others aren't "
                      "copied. Sub-documents and arrays are copied as JSON, and a field a document doesn't have is NULL.");
    if (t == Dialect::Mongo) {
        out.push_back("Each row becomes a document, with NULLs kept as null. A primary key of one column becomes _id; "
                      "other keys and indexes become indexes. Foreign keys, checks, defaults and triggers have no place "
                      "in a collection.");
        return out;
    }
    if (!p.details.triggers.empty()) out.push_back("Triggers aren't copied.");
    const Notes n = p.notes();
    if (!n.computed.empty())
        out.push_back("Computed columns become plain columns holding the copied values: " + join(n.computed, ", ") + ".");
    if (!n.dropped_defaults.empty())
        out.push_back("Defaults this database can't take are left out: " + join(n.dropped_defaults, ", ") + ".");
    if (!n.zone_dropped.empty())
        out.push_back(zones_to_utc(t)
                          ? "The target's type keeps no time zone: these times are written in UTC: " +
                                join(n.zone_dropped, ", ") + "."
                          : "The target's type keeps no time zone: these times lose theirs: " +
                                join(n.zone_dropped, ", ") + ".");
    if (p.copy_indexes) {
        // Counts the indexes one would expect in the copy, leaving out primary ones, those that
        // share a key's name and SQLite's own. Of 5 indexes with one primary and one behind a
        // unique key, 3 remain; if index_specs makes 2, the note speaks of 1.
        std::size_t candidates = 0;
        for (const auto& ix : p.details.indexes) {
            if (ix.primary || ix.name.starts_with("sqlite_autoindex_")) continue;
            if (std::ranges::any_of(p.details.keys, [&](const db::KeyInfo& k) { return k.name == ix.name; })) continue;
            if (s == Dialect::Sqlite && !ascii_upper(trim(ix.definition)).starts_with("CREATE")) continue;
            ++candidates;
        }
        const std::size_t made = p.index_specs().size();
        // Snowflake is tested first, as otherwise its indexes could be reported as left out for
        // their expressions or conditions.
        if (t == Dialect::Snowflake && candidates > 0) out.push_back("Snowflake tables have no indexes.");
        else if (made < candidates)
            out.push_back(std::to_string(candidates - made) + " index(es) on expressions or with conditions aren't copied.");
    }
    if (p.copy_foreign_keys && !p.same_place && has_foreign_key(p))
        out.push_back("Foreign keys point to tables of the same names in the copy's schema; those tables must be there.");
    return out;
}

void notes_section(const CopyDialog& d) {
    const auto lines = notes(d);
    if (!lines.empty()) form::footnote(join(lines, "\n"));
}

// Needs a plan. The open state lives in the dialog and is handed to ImGui before the header each
// frame, and the script for this box is built only while the header is open.
void sql_section(CopyDialog& d) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::SetNextItemOpen(d.sql_open);
    const bool open = ImGui::CollapsingHeader("SQL##copy_sql");
    if (open != d.sql_open) d.sql_open = open;
    if (!open) return;
    auto script = d.plan->script();
    if (!script) {
        ImGui::PushTextWrapPos(0.0f);
        text(script.error());
        ImGui::PopTextWrapPos();
        return;
    }
    // Made again from the plan every frame: nothing typed here is kept.
    std::string shown = *script;
    // A text with 3 line ends is 4 lines high. From 24 lines on the box stops growing and scrolls
    // instead.
    const float lines = static_cast<float>(std::ranges::count(shown, '\n') + 1);
    ImGui::InputTextMultiline("##copy_sql_text", &shown,
                              ImVec2(-FLT_MIN, std::min(lines, 24.0f) * ImGui::GetTextLineHeight() + 12),
                              ImGuiInputTextFlags_ReadOnly);
}

// Returns one action at most. Open in Console is looked at first, and the later buttons act only
// while none is set.
std::optional<CopyAction> CopyDialog::contents(const CopyTargets& t) {
    std::optional<CopyAction> out;
    const bool busy = progress != nullptr;
    std::optional<std::string> problem = plan ? plan->problem() : std::optional<std::string>("Reading the table\u2026");
    const bool taken = name_taken(*this, t);
    // The lists must belong to the chosen target and the schema must be filled. This holds for
    // MongoDB too: its schema row is hidden, but settle_target still fills the name.
    const bool ready = t.for_conn == target_conn && t.for_db == target_db && loaded(t.schemas) && !target_schema.empty();
    std::optional<std::expected<std::string, std::string>> script;
    if (plan && !busy) script = plan->script();

    const ImGuiStyle& st = ImGui::GetStyle();
    // The footer's line: a progress bar, or a message that wraps in a few
    // lines at most, so the buttons below it always show.
    auto status = [&]() -> std::pair<std::string, bool> {
        // The first that applies wins: the application's message, then the plan's problem, then a
        // taken name. The flag selects the failed tone; a problem is shown plainly, as it may just
        // mean that the table is still being read.
        if (message) return {*message, true};
        if (problem) return {*problem, false};
        if (taken) return {"A table of that name is already there", true};
        return {"", false};
    };
    const float status_h =
        busy ? ImGui::GetFrameHeightWithSpacing()
             : std::max(ImGui::GetFrameHeightWithSpacing(), footer_ui::message_height(status().first));
    const float footer = 4 + status_h + ImGui::GetFrameHeightWithSpacing() + 4 + st.WindowPadding.y * 2;

    // The negative height leaves exactly the footer's space below the body, which is why the
    // status line is measured before anything is drawn.
    ImGui::BeginChild("copy_body", ImVec2(0, -footer));
    // While a copy runs nothing in the body can be edited. The footer lies outside this block, so
    // Stop stays usable.
    ImGui::BeginDisabled(busy);
    place_section(*this, t);
    if (!plan) {
        ImGui::Dummy(ImVec2(0, 10));
        form::spinner(7);
        ImGui::SameLine();
        text("Reading the table\u2026");
    } else {
        options_section(*this);
        if (!(plan->source_dialect == Dialect::Mongo && plan->target_dialect == Dialect::Mongo))
            columns_section(plan->columns, plan->target_dialect == Dialect::Mongo,
                            plan->source_dialect != plan->target_dialect);
        notes_section(*this);
        sql_section(*this);
    }
    ImGui::EndDisabled();
    ImGui::EndChild();

    // The place section may have changed the plan: the checks read it again.
    problem = plan ? plan->problem() : std::optional<std::string>("Reading the table\u2026");
    ImGui::BeginChild("copy_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(0, 4));
    if (busy) {
        float fraction = 0;
        const std::string line = progress_line(*progress, fraction);
        const std::string shown = platform::fold_symbols(line);
        // No total to measure against: the bar sweeps instead.
        if (fraction < 0) fraction = static_cast<float>(std::fmod(motion::clock() * 0.5, 1.0));
        ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0), shown.c_str());
    } else if (const auto [line, failed] = status(); !line.empty()) {
        footer_ui::message("copy_message", line, failed ? footer_ui::Tone::Failed : footer_ui::Tone::Plain);
    } else {
        // Keeps the line's height when there is nothing to say, so the buttons don't jump up.
        ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
    }

    const bool collection = source_dialect == Dialect::Mongo;
    const std::string copy_label = collection ? (plan && plan->copy_rows ? "Copy Collection and Documents" : "Copy Collection")
                                              : (plan && plan->copy_rows ? "Copy Table and Rows" : "Copy Table");
    auto width = [&](const std::string& l) { return ImGui::CalcTextSize(l.c_str()).x + st.FramePadding.x * 2; };
    const bool console = !busy && script && *script;
    // The width of the two right-hand buttons and the gap between them, computed ahead because the
    // cursor must be placed before they are drawn.
    float right = width(copy_label) + st.ItemSpacing.x + width(busy ? "Stop" : "Cancel");
    if (console) {
        if (ImGui::Button("Open in Console")) out = action::OpenInConsole{**script};
        tip("Put the copy's statements in a new console on the target");
        ImGui::SameLine();
    }
    // Aligns the buttons to the right edge; in a narrow window they start after Open in Console
    // instead of covering it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
    if (busy) {
        if (ImGui::Button("Stop") && !out) out = action::Stop{};
    } else if (ImGui::Button("Cancel") && !out) {
        out = action::Close{};
    }
    ImGui::SameLine();
    // Uses the problem read after the sections were drawn, so an edit in this very frame that
    // breaks the plan already blocks the start.
    const bool can_start = !busy && !problem && !taken && ready;
    ImGui::BeginDisabled(!can_start);
    ImGui::PushStyleColor(ImGuiCol_Button, st.Colors[ImGuiCol_ButtonActive]);
    if (ImGui::Button(copy_label.c_str()) && can_start && !out) out = action::Start{};
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::EndChild();
    return out;
}

native_window::WindowOutput<std::optional<CopyAction>> CopyDialog::show(std::vector<menu::Command>& edits,
                                                                        const CopyTargets& targets) {
    auto out = native_window::show("copy_table", title(), {900, 720}, edits, [&] { return contents(targets); });
    // An action chosen in the same frame goes before closing. During a copy the closed flag is
    // still returned, but without an action.
    if (out.closed && !progress && !out.action) out.action = action::Close{};
    return out;
}

}  // namespace copy_table
