// The dump window: opening defaults, the checks that hold the start back,
// the restore question, the status line and the log, and the three form
// sections (tools, file, options).
#include "dump_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

#include "fonts.h"
#include "footer_ui.h"
#include "form.h"
#include "native_window.h"
#include "persist.h"
#include "strutil.h"

namespace dump {

namespace fs = std::filesystem;
using config::Driver;

namespace {

// The file panel's owners in this window.
enum Owner : unsigned { kChooseFile = 1, kChooseFolder, kToolsFolder };

// Takes 0xRRGGBB and gives full opacity: 0xFF8000 becomes red 1.0, green 0.50, blue 0.
ImVec4 rgb(std::uint32_t v) {
    return ImVec4(((v >> 16) & 0xFF) / 255.f, ((v >> 8) & 0xFF) / 255.f, (v & 0xFF) / 255.f, 1.f);
}

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Both pointers are passed because a string_view need not end in a null. Wrap position 0 wraps at
// the window's right edge, and each push needs its pop before returning, or the style leaks into
// later widgets.
void colored(std::uint32_t color, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(color));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void weak(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// These drivers open a file rather than a database on a server, so the title, the default dump
// name and the restore question use the connection or its path instead of a database name.
bool file_database(Driver d) { return d == Driver::Sqlite || d == Driver::DuckDb; }

// The separator goes in only once something has been written, so one name comes back unchanged and
// an empty list gives an empty string. Two names "a" and "b" with " and " give "a and b".
std::string joined(const std::vector<std::string>& names, std::string_view sep) {
    std::string out;
    for (auto& n : names) out += (out.empty() ? "" : std::string(sep)) + n;
    return out;
}

// Every use of the typed file name as a path goes through here, so stray spaces and a home
// shorthand mean the same in the checks, the file panel and the options. It doesn't test whether
// the file exists.
fs::path resolved(std::string_view file) { return db::credentials::expand_home(strutil::trim(file)); }

// Measures as ImGui's Button does, leaving out any "##" id suffix and adding the frame padding on
// both sides. The footer and the log use it to right-align buttons before drawing them.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// One entry of a choice_list: the value stored and the text shown for it. The label is a bare
// pointer, so it must outlive the list; the tables below use literals.
template <class E>
struct Choice {
    E value;
    const char* label;
};

// A pop-up list; true when another choice was picked.
template <class E, std::size_t N>
bool choice_list(const char* id, E& value, const std::array<Choice<E>, N>& choices) {
    // The first label stands in when the value matches no entry, so the array must not be empty.
    const char* current = choices[0].label;
    float width = 0;
    for (auto& c : choices) {
        if (c.value == value) current = c.label;
        width = std::max(width, ImGui::CalcTextSize(c.label).x);
    }
    bool changed = false;
    // Wide enough for the longest label plus the arrow, which is as wide as a frame is high, so
    // the box doesn't change size with the choice.
    ImGui::SetNextItemWidth(width + ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2);
    // Every list uses the same inner label "##list", so the caller's id is what keeps two lists in
    // one window apart.
    ImGui::PushID(id);
    if (ImGui::BeginCombo("##list", current)) {
        for (auto& c : choices) {
            // Selectable also returns true when the current entry is clicked again. The second
            // test keeps that from counting as a change, which matters to callers that rewrite the
            // file name on true.
            if (ImGui::Selectable(c.label, c.value == value) && c.value != value) {
                value = c.value;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

constexpr std::array<Choice<Content>, 3> kContents{{{Content::StructureAndData, "Structure and data"},
                                                   {Content::StructureOnly, "Structure only"},
                                                   {Content::DataOnly, "Data only"}}};
constexpr std::array<Choice<PgFormat>, 4> kPgFormats{{{PgFormat::Custom, "Custom archive (.dump)"},
                                                     {PgFormat::Plain, "SQL script (.sql)"},
                                                     {PgFormat::Directory, "Directory"},
                                                     {PgFormat::Tar, "Tar archive (.tar)"}}};
constexpr std::array<Choice<TableExists>, 4> kTableExists{{{TableExists::Skip, "Leave it alone"},
                                                          {TableExists::Append, "Add the rows"},
                                                          {TableExists::Truncate, "Empty it, then add the rows"},
                                                          {TableExists::Replace, "Drop and recreate it"}}};

// The value is captured by reference and written while the row is drawn, so it needs to live only
// as long as this call.
void toggle_row(form::Form& f, const char* label, std::optional<std::string_view> hint, bool& value) {
    f.row_with_hint(label, hint, [&] { form::toggle("##on", value); });
}

void text_row(form::Form& f, const char* label, std::optional<std::string_view> hint, std::string& value,
              const char* placeholder) {
    f.row_with_hint(label, hint, [&] { form::text_field("##text", value, placeholder); });
}

void note(form::Form& f, std::string_view text) {
    f.divider();
    space(6);
    weak(text);
    space(6);
}

}  // namespace

void contents_row(form::Form& f, Content& content) {
    f.row("Contents", [&] { choice_list("dump_contents", content, kContents); });
}

// A directory dump is a folder and gets no extension. The return after the switch covers a value
// outside the enum and keeps the switch free of a default, so compilers can warn about a new
// format left out.
std::string_view extension_of(PgFormat format) {
    switch (format) {
    case PgFormat::Custom: return "dump";
    case PgFormat::Plain: return "sql";
    case PgFormat::Directory: return "";
    case PgFormat::Tar: return "tar";
    }
    return "";
}

std::string_view extension_of(SqliteFormat format) { return format == SqliteFormat::Script ? "sql" : "sqlite"; }

// The views point at string literals, so they stay valid for the whole run. Drivers without a hint
// get an empty one, which tools_ui leaves out.
std::string_view install_hint(Driver driver) {
    switch (driver) {
    case Driver::Postgres:
        return "Install PostgreSQL's command-line tools with the postgresql-client package (sudo apt install "
               "postgresql-client), or choose the folder they're in.";
    case Driver::Sqlite: return "Install sqlite3 with its package (sudo apt install sqlite3), or choose the folder it's in.";
    case Driver::MySql:
        return "Install the MySQL-compatible command-line tools with the mariadb-client package (sudo apt install "
               "mariadb-client), or choose the folder they're in.";
    case Driver::MariaDb:
        return "Install MariaDB's command-line tools with the mariadb-client package (sudo apt install "
               "mariadb-client), or choose the folder they're in.";
    case Driver::Oracle:
        return "Install Oracle Instant Client with its Tools package (which has expdp and impdp) from Oracle's "
               "download site (oracle.com), then choose its folder.";
    case Driver::MsSql:
        return "Install SqlPackage: dotnet tool install -g microsoft.sqlpackage, or download it from "
               "https://aka.ms/sqlpackage-linux and choose the folder you unzipped it to.";
    default: return "";
    }
}

// Three shapes by length: 42 gives "42 s", 75 gives "1:15" and 3725 gives "1:02:05". Negative
// input counts as zero, and hours aren't capped at 24.
std::string elapsed_text(std::chrono::seconds elapsed) {
    const long long s = std::max<long long>(0, elapsed.count());
    char buf[48];
    if (s < 60) std::snprintf(buf, sizeof buf, "%lld s", s);
    else if (s < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Fills the request from the connection and scope, proposes a file name for a dump, and begins the
// tool search, so the returned window is already looking. A restore starts with no file proposed.
DumpWindow DumpWindow::make(app::ContextPtr ctx, const config::ConnectionConfig& c, bool restore,
                            std::string database, Scope scope, const fs::path& default_folder,
                            std::optional<std::string> tools_folder) {
    DumpWindow w;
    w.ctx = std::move(ctx);
    w.connection_id = c.id;
    w.connection_name = c.display_name();
    w.read_only = c.read_only;
    w.tools_folder = std::move(tools_folder);
    Request& r = w.request;
    r.database = std::move(database);
    r.scope = std::move(scope);
    r.restore = restore;
    r.driver = c.driver;
    const auto* schema = std::get_if<scope::Schema>(&r.scope);
    // The conditional covers both tests: only Oracle with a schema scope takes the schema's name.
    // Oracle with any other scope, and every other driver, start from the database name.
    r.target = c.driver == Driver::Oracle && schema ? schema->name : r.database;
    if (!restore) {
        const bool whole = std::holds_alternative<scope::Database>(r.scope);
        std::string base;
        if (whole && file_database(c.driver)) {
            // A connection to /data/shop.db proposes "shop". With an empty path there is no stem,
            // and "database" is used instead.
            const fs::path stem = fs::path(std::string(strutil::trim(c.path))).stem();
            base = stem.empty() ? "database" : strutil::lossy_utf8(stem.native());
        } else if (whole) {
            base = r.database;
        } else if (schema) {
            base = schema->name;
        } else {
            // Reached once Database and Schema are ruled out. std::get throws if the scope holds
            // anything but a Table, so a new scope kind needs its own branch above.
            base = std::get<scope::Table>(r.scope).name;
        }
        base = sanitize(base);
        if (c.driver == Driver::Oracle) {
            // Oracle writes on the database server, so the proposal is a bare name without the
            // local default folder.
            r.file = base + ".dmp";
        } else {
            // The extension has to agree with the format the options start from, since it is
            // rewritten only when the format changes. SQLite gets "sqlite" for the whole database,
            // while a single table falls through to "sql".
            std::string_view ext = "sql";
            if (c.driver == Driver::Postgres) ext = "dump";
            else if (c.driver == Driver::Sqlite && whole) ext = "sqlite";
            else if (c.driver == Driver::MsSql) ext = "bacpac";
            r.file = persist::display(default_folder / (base + "." + std::string(ext)));
        }
    }
    // Must come after the driver, context and tools folder are set, because the search reads all
    // three.
    w.look_for_tools();
    return w;
}

void DumpWindow::repaint() const {
    if (ctx) ctx->request_repaint();
}

void DumpWindow::look_for_tools() {
    // The callback holds its own copy of the context and not this window, so it stays valid when
    // the window is moved or destroyed before the search ends.
    search_in_background(request.driver, tools_folder, tools, [c = ctx] {
        if (c) c->request_repaint();
    });
}

// Computed anew each time it's shown. For a restore on a server it follows the target field, so it
// changes as the user types.
std::string DumpWindow::title() const {
    if (request.restore)
        return "Restore \u2014 " + (file_database(request.driver) ? connection_name : request.target);
    if (std::holds_alternative<scope::Database>(request.scope) && file_database(request.driver))
        return "Dump \u2014 " + connection_name;
    return "Dump \u2014 " + describe_scope(request);
}

// Compares only what the window was opened for. The editable target, file and options are left
// out, so changing them doesn't make it count as another window.
bool DumpWindow::is_for(std::string_view connection, bool restore, std::string_view database,
                        const Scope& scope) const {
    // Scope is compared through its variant base, so both the kind of scope and its contents must
    // match.
    return connection == connection_id && restore == request.restore && database == request.database &&
           static_cast<const Scope::variant&>(scope) == static_cast<const Scope::variant&>(request.scope);
}

DumpWindow::Shown DumpWindow::show(std::vector<menu::Command>& edits) {
    auto out = native_window::show("dump_window", title(), {720, 640}, edits, [&] { return contents(); });
    DumpAction a = out.action;
    // Closing the window wins over whatever action the contents returned in the same frame.
    if (out.closed) {
        a = act::Close{};
    } else if (auto* folder = std::get_if<act::ToolsFolder>(&a)) {
        // An empty folder clears the setting, which is how the buttons for the usual places work.
        // The action is still returned afterwards, so the caller sees the change too.
        tools_folder = folder->folder;
        look_for_tools();
    }
    // Closing stops a running job; the window goes once the job has ended.
    if (std::holds_alternative<act::Close>(a) && running()) {
        job->stop->store(true);
        a = act::Nothing{};
    }
    return {std::move(a), out.focused};
}

// Returns the first reason the start must wait, or nullopt when it may go ahead. The order is what
// the user sees: tools, read-only, file, then target. It's evaluated every frame, so a file that
// vanishes blocks the button at once.
std::optional<std::string> DumpWindow::blocker(const std::optional<std::expected<Toolkit, std::string>>& found,
                                               const std::vector<std::string>& missing) const {
    const Request& r = request;
    // An empty optional means the search is still running and an error means it failed; both hold
    // the start back with the same words. Past this line the toolkit is there.
    if (!found || !*found) return "The tools weren't found";
    if (!missing.empty()) return joined(missing, " and ") + " wasn't found";
    if (r.restore && read_only) return "This connection is read-only";
    const std::string_view file = strutil::trim(r.file);
    if (file.empty()) {
        if (r.driver == Driver::Oracle) return "Enter the dump file's name";
        return r.restore ? "Choose the dump to restore" : "Choose where to save the dump";
    }
    if (r.driver == Driver::MsSql) {
        // Lower-casing makes the test ignore case, so Shop.BACPAC passes.
        const std::string lower = strutil::ascii_lower(file);
        if (lower.size() < 7 || !lower.ends_with(".bacpac")) return "SqlPackage needs a file whose name ends with .bacpac";
    }
    // The remaining checks concern only a restore; a dump needs no existing file or target.
    if (!r.restore) return std::nullopt;
    // Oracle's file lies on the server and can't be looked up from here. For the others the
    // error_code overload keeps a failed lookup from throwing in the middle of a frame; it then
    // counts as missing.
    if (r.driver != Driver::Oracle) {
        std::error_code ec;
        if (!fs::exists(fs::status(resolved(file), ec))) return "The file doesn't exist";
    }
    // SQLite restores into the connection's own file and its options offer no target field, so a
    // blank target must not block it.
    if (r.driver != Driver::Sqlite && strutil::is_blank(r.target)) return "Enter the database to restore into";
    return std::nullopt;
}

// Runs the request as it stands now. It does nothing without a found toolkit, so the restore
// question and any earlier job stay as they were in that case.
void DumpWindow::start(config::ConnectionConfig connection, rt::Runtime& runtime,
                       std::optional<std::chrono::steady_clock::time_point> asked) {
    // The search fills the result from the background, so the toolkit is copied out under the lock
    // and the lock is released before the job is set up.
    std::optional<Toolkit> kit;
    {
        std::lock_guard lock(tools->mutex);
        if (tools->result && *tools->result) kit = **tools->result;
    }
    if (!kit) return;
    confirming = false;
    show_log = true;
    // The job gets its own copy, so later edits in the form can't reach a running dump. new_job
    // must read it before it's moved into the call below.
    Request r = request;
    job = new_job(r);
    // Counts from the user's click when that time is given, so anything done between the click and
    // this call is part of the elapsed time.
    job->started = asked.value_or(clock());
    dump::start(runtime, std::move(connection), std::move(r), std::move(*kit), *job, [c = ctx] {
        if (c) c->request_repaint();
    });
}

std::string DumpWindow::status_text() const {
    if (!job) return {};
    // A finished job has its elapsed time stored and the text stands still; until then it's
    // measured against the clock on each call.
    const auto since = job->elapsed.value_or(clock() - job->started);
    const std::string el = elapsed_text(std::chrono::duration_cast<std::chrono::seconds>(since));
    // Two layers: an empty optional means still running, and the expected inside tells success
    // from failure. The copy keeps the lock short while the text is built.
    std::optional<std::expected<void, std::string>> outcome;
    {
        std::lock_guard lock(job->outcome->mutex);
        outcome = job->outcome->value;
    }
    const auto size = job->dump_file ? output_size(*job->dump_file) : std::nullopt;
    if (!outcome) {
        if (job->input_size > 0) {
            // The count fed is clamped to the input size, so the text can't claim more than the
            // whole.
            const std::uint64_t fed = std::min(job->fed->load(), job->input_size);
            return format_bytes(fed) + " of " + format_bytes(job->input_size) + " \u00B7 " + el;
        }
        if (size) return "Running\u2026 " + format_bytes(*size) + " written \u00B7 " + el;
        return "Running\u2026 " + el;
    }
    if (!*outcome) {
        // Restoring over what is there fails on the first object already
        // there (a schema such as public): the choice that replaces it is named.
        std::string e = outcome->error();
        // The advice is added only when it could help: not if dropping is already on, and not for
        // data only, where that option isn't offered.
        if (request.restore && !request.clean && request.content != Content::DataOnly &&
            e.find("already exists") != std::string::npos)
            e += "\nTick \u201cDrop objects first\u201d to replace what's already there.";
        return e;
    }
    if (request.restore) return "Restore finished in " + el + ".";
    if (size) return "Dump finished in " + el + " (" + format_bytes(*size) + ").";
    return "Dump finished in " + el + ".";
}

// Draws one frame: a scrolling middle part, then a footer of fixed height. State shared with the
// background is copied first, and the one action of the frame is returned rather than carried out
// here.
DumpAction DumpWindow::contents() {
    const bool run = running();
    std::optional<std::expected<Toolkit, std::string>> found;
    {
        std::lock_guard lock(tools->mutex);
        found = tools->result;
    }
    std::vector<std::string> missing;
    // Stays empty while there is no toolkit; blocker and tools_ui test for that case before they
    // look at this list.
    if (found && *found) missing = (*found)->missing(request.restore);
    // Worked out before the fields are drawn, so an edit made in this frame shows its effect on
    // the button in the next.
    const std::optional<std::string> block = blocker(found, missing);

    const ImGuiStyle& st = ImGui::GetStyle();
    // A failure wraps in a few lines at most above the buttons.
    float status_h = job ? ImGui::GetFrameHeight() + st.ItemSpacing.y : 0;
    if (job && !running() && job->failure())
        status_h = std::max(status_h, footer_ui::message_height(status_text()));
    // The middle part is drawn first and has to leave room, so the footer's height is predicted
    // here. The 6 and 4 match the spaces at the footer's top and bottom; change them together.
    const float footer_h = 6 + status_h + ImGui::GetFrameHeight() + st.ItemSpacing.y * 2 + 4;
    std::optional<DumpAction> central;
    // A negative height means all the space left except that much.
    ImGui::BeginChild("dump_central", ImVec2(0, -footer_h), false);
    if (confirming && !run) {
        const std::string target = file_database(request.driver) ? connection_name : std::string(strutil::trim(request.target));
        std::string text;
        // Only a SQLite database copy replaces everything. An SQL script for SQLite goes to the
        // last wording, as it only runs statements.
        if (request.driver == Driver::Sqlite && sqlite_database(resolved(request.file)))
            text = "Everything in " + target + " will be replaced by the dump. Restore?";
        else if (request.driver == Driver::MsSql)
            text = "SqlPackage creates " + target + " (on " + connection_name + "), and stops if it already has objects. Restore?";
        else
            text = "This runs the dump's statements in " + target + " on " + connection_name + ", changing what's there. Restore?";
        const float w = ImGui::GetContentRegionAvail().x;
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // Leaves 8 pixels on each side. The text is measured with this wrap width first, because
        // the frame around it is drawn before the text.
        const float wrap = w - 16;
        const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap);
        ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + w, p.y + size.y + 16), ImGui::GetColorU32(rgb(kErrorRgb)), 6,
                                            0, 1);
        ImGui::SetCursorScreenPos(ImVec2(p.x + 8, p.y + 8));
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(kErrorRgb));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        // Moving the cursor alone doesn't reserve space in ImGui; the empty item after it makes
        // the box count in the layout.
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + size.y + 16));
        ImGui::Dummy(ImVec2(w, 0));
    }
    // While the question is open the form is locked, so the answer applies to exactly what was
    // asked about. The log is drawn after EndDisabled and can still be copied.
    ImGui::BeginDisabled(run || confirming);
    if (auto a = tools_ui(found, missing)) central = std::move(*a);
    file_ui();
    options_ui();
    ImGui::EndDisabled();
    if (job) {
        space(10);
        log_ui(strutil::join(job->log_lines(), "\n"));
        // The log stays in view while the job runs, and once more as it ends.
        if (show_log) ImGui::SetScrollHereY(1.0f);
        if (!run) show_log = false;
    }
    ImGui::EndChild();

    DumpAction out = act::Nothing{};
    footer(block, out);
    // A tools folder change wins over a footer click from the same frame.
    if (central) out = std::move(*central);
    // If a check fails while the question is open, such as the file being deleted, the question is
    // withdrawn and must be asked again.
    if (request.restore && block) confirming = false;
    files.draw();
    // ImGui draws on events, so without this the elapsed time and written size would stand still
    // between them.
    if (run && ctx) ctx->request_repaint_after(std::chrono::milliseconds(250));
    return out;
}

void DumpWindow::footer(const std::optional<std::string>& block, DumpAction& out) {
    ImGui::BeginChild("dump_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    space(6);
    const bool run = running();
    if (job) {
        const std::string text = status_text();
        const auto failed = job->failure();
        if (run && job->input_size > 0) {
            // Converted to float before dividing, as whole numbers would give 0 until the end: 512
            // of 2048 gives 0.25. The test for a size above zero rules out dividing by zero.
            const float done = static_cast<float>(std::min(job->fed->load(), job->input_size)) /
                               static_cast<float>(job->input_size);
            ImGui::ProgressBar(done, ImVec2(-1, 0), text.c_str());
        } else if (run) {
            ImGui::TextUnformatted(text.c_str());
        } else if (failed) {
            footer_ui::message("dump_message", text, footer_ui::Tone::Failed);
        } else {
            colored(kDoneRgb, text);
        }
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    const float right = ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX();
    if (run) {
        const float w = button_width("Cancel");
        // Button widths are known beforehand, so the row is laid out back from the right edge,
        // with room for the spinner before Cancel.
        ImGui::SetCursorPosX(right - w - ImGui::GetTextLineHeight() - st.ItemSpacing.x);
        form::spinner(ImGui::GetTextLineHeight() * 0.4f);
        ImGui::SameLine(right - w);
        // Only raises the flag. The job winds down by itself, and Cancel stays until it's no
        // longer running.
        if (ImGui::Button("Cancel")) job->stop->store(true);
    } else {
        // The same two buttons serve three states: dump, restore, and restore awaiting
        // confirmation, where the left one only takes the question back.
        const char* start_label = !request.restore ? "Dump" : confirming ? "Restore Now" : "Restore";
        const char* other = confirming ? "Don't Restore" : "Close";
        const float ws = button_width(start_label), wo = button_width(other);
        ImGui::SetCursorPosX(right - ws - wo - st.ItemSpacing.x);
        if (ImGui::Button(other)) {
            if (confirming) confirming = false;
            else out = act::Close{};
        }
        ImGui::SameLine(right - ws);
        ImGui::BeginDisabled(block.has_value());
        const bool clicked = ImGui::Button(start_label);
        ImGui::EndDisabled();
        // A disabled item reports no hover without this flag, and the reason would stay hidden
        // just when it's needed. The "%s" keeps a percent sign in the message from being read as a
        // format.
        if (block && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", block->c_str());
        if (clicked && !block) {
            // A dump starts on the first click. A restore needs two: the first opens the question,
            // the second returns Start with the time of the click, which start() can take as its
            // beginning.
            if (!request.restore || confirming) out = act::Start{clock()};
            else confirming = true;
        }
    }
    space(4);
    ImGui::EndChild();
}

// Shows one of four states: searching, search failed, programs missing, or ready. Returns an
// action only when the folder should change or the search run again; show() then stores it and
// searches.
std::optional<DumpAction> DumpWindow::tools_ui(const std::optional<std::expected<Toolkit, std::string>>& found,
                                               const std::vector<std::string>& missing) {
    std::optional<DumpAction> result;
    const std::string_view hint = install_hint(request.driver);
    form::section("Tools", [&](form::Form&) {
        space(6);
        if (!found) {
            form::spinner(ImGui::GetTextLineHeight() * 0.4f);
            ImGui::SameLine(0, ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.x);
            ImGui::TextUnformatted("Looking for the tools\u2026");
        } else if (!*found) {
            colored(kErrorRgb, found->error());
            if (!hint.empty()) weak(hint);
        } else if (!missing.empty()) {
            colored(kErrorRgb, joined(missing, " and ") + " isn't in " + db::credentials::tilde((*found)->folder) + ".");
            if (!hint.empty()) weak(hint);
        } else {
            const Toolkit& k = **found;
            std::string programs = std::string(k.dump);
            if (request.restore)
                programs = k.restore == k.client ? std::string(k.restore) : std::string(k.restore) + " and " + std::string(k.client);
            std::string version = k.version.empty() ? "" : " " + k.version;
            std::string line = "Using " + programs + version + " in " + db::credentials::tilde(k.folder);
            ImGui::TextUnformatted(line.c_str());
        }
        if (ImGui::Button("Choose Folder\u2026")) {
            file_panel::Request r;
            r.folder = true;
            files.open(kToolsFolder, std::move(r));
        }
        // The panel stays open over many frames, so its answer is polled on each one and not only
        // after the button's click. An empty answer changes nothing.
        if (auto chosen = files.take(kToolsFolder); chosen && !chosen->empty())
            result = act::ToolsFolder{persist::display(chosen->front())};
        if (tools_folder) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            weak(db::credentials::tilde(*tools_folder));
            ImGui::SameLine();
            if (ImGui::SmallButton("Use the Usual Places")) result = act::ToolsFolder{};
        } else if (found) {
            ImGui::SameLine();
            // No folder is set here, so an empty ToolsFolder leaves the setting as it is and only
            // makes show() search again.
            if (ImGui::SmallButton("Look Again")) result = act::ToolsFolder{};
        }
        space(6);
    });
    if (request.driver == Driver::MsSql)
        form::footnote("SqlPackage takes the password inside its connection string on the command line, where other "
                       "users of this computer can see it while it runs; the log shows it masked.");
    return result;
}

void DumpWindow::file_ui() {
    Request& r = request;
    // The file is on the server, so Oracle gets a directory object and a plain name, and returns
    // before any of the local file panel is used.
    if (r.driver == Driver::Oracle) {
        form::section("Dump file on the server", [&](form::Form& f) {
            text_row(f, "Directory", "An Oracle directory object", r.directory, "DATA_PUMP_DIR");
            f.row("File name", [&] { form::text_field("##file", r.file, "store.dmp"); });
        });
        form::footnote("Data Pump reads and writes dump files on the database server, in the folder the directory "
                       "object names; the log is written beside the dump.");
        return;
    }
    // The clicks are only noted inside the section and acted on after it, once the row has been
    // drawn.
    bool choose = false, folder = false;
    form::section(r.restore ? "Restore from" : "Save to", [&](form::Form&) {
        space(6);
        // The field ends at the box's inner margin, as the rows do.
        const float right = ImGui::GetCursorPosX() + ImGui::CalcItemWidth();
        choose = ImGui::Button("Choose\u2026");
        if (r.restore && r.driver == Driver::Postgres) {
            ImGui::SameLine();
            folder = ImGui::Button("Folder\u2026");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Choose a directory-format dump");
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(std::max(40.0f, right - ImGui::GetCursorPosX()));
        ImGui::InputTextWithHint("##file", "File", &r.file);
        space(6);
    });
    if (choose || folder) {
        const fs::path path = resolved(r.file);
        file_panel::Request fr;
        std::error_code ec;
        // The panel starts beside the current file only if that folder exists; otherwise the start
        // folder is left unset.
        if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec)) fr.start_folder = path.parent_path().string();
        if (r.restore) {
            fr.folder = folder;
        } else {
            fr.save = true;
            if (path.has_filename()) fr.suggested_name = strutil::lossy_utf8(path.filename().native());
        }
        // Each button has its own owner, so the answer from a file choice and from a folder choice
        // are kept apart until collected below.
        files.open(folder ? kChooseFolder : kChooseFile, std::move(fr));
    }
    for (unsigned owner : {kChooseFile, kChooseFolder})
        if (auto chosen = files.take(owner); chosen && !chosen->empty()) r.file = persist::display(chosen->front());
}

// Shows only the options that suit the driver, the scope and the current choices. Hiding a row
// doesn't reset its value in the request.
void DumpWindow::options_ui() {
    Request& r = request;
    const fs::path chosen = resolved(r.file);
    const bool whole = std::holds_alternative<scope::Database>(r.scope);
    form::section("Options", [&](form::Form& f) {
        if (r.restore) {
            switch (r.driver) {
            case Driver::Sqlite: note(f, "Restores a database copy (replacing everything) or runs an SQL script."); break;
            case Driver::Postgres:
                text_row(f, "Into database", std::nullopt, r.target, "");
                toggle_row(f, "Create it first", "For a database that doesn't exist yet", r.create_database);
                // Rechecked each frame against the typed path, so these rows come and go as
                // another file is chosen.
                if (pg_archive(chosen)) {
                    contents_row(f, r.content);
                    toggle_row(f, "Leave out owners and privileges", "For a server with other users", r.no_owner);
                    if (r.content != Content::DataOnly)
                        toggle_row(f, "Drop objects first", "Replace what's already there", r.clean);
                }
                toggle_row(f, "All or nothing", "Undo everything if a statement fails", r.single_transaction);
                break;
            case Driver::MySql:
            case Driver::MariaDb:
                text_row(f, "Into database", std::nullopt, r.target, "");
                toggle_row(f, "Create it first", "For a database that doesn't exist yet", r.create_database);
                note(f, "Runs the dump's SQL in the database.");
                break;
            case Driver::Oracle:
                text_row(f, "Into schema", std::nullopt, r.target, "");
                contents_row(f, r.content);
                text_row(f, "From schema", "The schema in the dump, if it's another", r.from_schema, "Same as above");
                f.row("If a table exists", [&] { choice_list("dump_table_exists", r.table_exists, kTableExists); });
                break;
            case Driver::MsSql:
                text_row(f, "Into database", std::nullopt, r.target, "");
                note(f, "Restores a .bacpac into a new database (or an empty one).");
                break;
            default: note(f, unsupported(r.driver).value_or("")); break;
            }
            return;
        }
        switch (r.driver) {
        case Driver::Postgres:
            f.row("Format", [&] {
                // The name is rewritten only when the format really changes, so an extension the
                // user typed survives until then. Going from Custom to Plain asks for "sql";
                // Directory asks for an empty one.
                if (choice_list("dump_pg_format", r.pg_format, kPgFormats))
                    r.file = with_extension(r.file, extension_of(r.pg_format));
            });
            contents_row(f, r.content);
            toggle_row(f, "Leave out owners and privileges", "For a server with other users", r.no_owner);
            if (r.content != Content::DataOnly) toggle_row(f, "Drop objects first", "Replace what's already there", r.clean);
            break;
        case Driver::Sqlite: {
            // A single table offers no format choice, so only its contents can be set.
            const bool table = std::holds_alternative<scope::Table>(r.scope);
            if (!table) {
                f.row("Format", [&] {
                    const SqliteFormat before = r.sqlite_format;
                    // The widths are given because a Selectable of width 0 fills the row and would
                    // leave no space for the second one.
                    const float w1 = ImGui::CalcTextSize("Database copy").x, w2 = ImGui::CalcTextSize("SQL script").x;
                    if (ImGui::Selectable("Database copy", r.sqlite_format == SqliteFormat::Copy, 0, ImVec2(w1, 0)))
                        r.sqlite_format = SqliteFormat::Copy;
                    ImGui::SameLine();
                    if (ImGui::Selectable("SQL script", r.sqlite_format == SqliteFormat::Script, 0, ImVec2(w2, 0)))
                        r.sqlite_format = SqliteFormat::Script;
                    // Compared with the value from before, since clicking the choice already
                    // selected also sets it and must leave the file name alone.
                    if (r.sqlite_format != before) r.file = with_extension(r.file, extension_of(r.sqlite_format));
                });
            }
            if (table || r.sqlite_format == SqliteFormat::Script) contents_row(f, r.content);
            break;
        }
        case Driver::MySql:
        case Driver::MariaDb:
            contents_row(f, r.content);
            // Offered only for a whole database whose structure is included.
            if (whole && r.content != Content::DataOnly)
                toggle_row(f, "Procedures, functions and events", std::nullopt, r.routines);
            break;
        case Driver::Oracle:
            contents_row(f, r.content);
            toggle_row(f, "Replace a file of the same name", std::nullopt, r.reuse_file);
            break;
        case Driver::MsSql: note(f, "Saves the database's structure and data as a .bacpac file."); break;
        default: note(f, unsupported(r.driver).value_or("")); break;
        }
    });
}

void DumpWindow::log_ui(const std::string& text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Output");
    const float w = button_width("Copy");
    ImGui::SameLine();
    // Pushes the button to the right edge, but never left of the cursor, so in a narrow window it
    // doesn't cover the heading.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
    if (ImGui::Button("Copy")) ImGui::SetClipboardText(text.c_str());
    ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
    // Measured after the monospace font is pushed; another font would give the wrong height.
    const float text_h = ImGui::CalcTextSize(text.c_str()).y;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
    // Grows with the text up to 260, plus 6 of padding at top and bottom: text 100 high gives 112,
    // and 1000 gives 272 with scrolling.
    ImGui::BeginChild("dump_log", ImVec2(0, std::min(text_h, 260.0f) + 12), true);
    // Follows new lines while the view is at the end; scrolled up, it holds still.
    const bool follow = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 2;
    ImGui::TextUnformatted(text.c_str());
    if (follow) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

}  // namespace dump
