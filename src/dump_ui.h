// The dump window: the tools found, the file, the engine's options, the
// restore confirmation, the live log and the status line of one job. It
// draws its state each frame and returns one action; the application
// starts the job or saves the tools folder.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context.h"
#include "config.h"
#include "dump.h"
#include "file_panel.h"
#include "menu.h"

namespace form {
class Form;
}

namespace dump {

namespace act {
struct Nothing {};
struct Close {};
// Carries the instant of the click: the job's time counts from there, also
// while the connection's secrets are still being read.
struct Start {
    std::chrono::steady_clock::time_point asked;
};
// The tools folder the user chose; none: look in the usual places.
struct ToolsFolder {
    std::optional<std::string> folder;
};
}  // namespace act
using DumpAction = std::variant<act::Nothing, act::Close, act::Start, act::ToolsFolder>;

// Error red and success green of the window.
inline constexpr std::uint32_t kErrorRgb = 0xDC5046, kDoneRgb = 0x50AA5A;

struct DumpWindow {
    std::string connection_id;
    std::string connection_name;
    Request request;
    std::optional<std::string> tools_folder;
    std::optional<Job> job;
    std::shared_ptr<ToolSlot> tools = std::make_shared<ToolSlot>();
    bool read_only = false;
    bool confirming = false;
    app::ContextPtr ctx;  // repaints; none in tests that draw by hand
    file_panel::Panel files{"dump"};
    bool show_log = false;  // a job just started: its log comes into view
    // The window's clock: tests set it to step time by hand.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

    // Proposes the file, then starts the tools search.
    static DumpWindow make(app::ContextPtr ctx, const config::ConnectionConfig& connection, bool restore,
                           std::string database, Scope scope, const std::filesystem::path& default_folder,
                           std::optional<std::string> tools_folder);

    struct Shown {
        DumpAction action;
        bool focused = false;
    };
    // In the dialog host's window "dump_window". Closing it while a job runs
    // stops the job and keeps the window.
    Shown show(std::vector<menu::Command>& edits);
    std::string title() const;
    bool is_for(std::string_view connection, bool restore, std::string_view database, const Scope& scope) const;
    // One frame of the body inside the current window.
    DumpAction contents();

    bool running() const { return job && job->running(); }
    std::optional<bool> take_finished() { return job ? job->take_finished(clock()) : std::nullopt; }
    void look_for_tools();
    // Starts the job with the connection (its stored secrets loaded); does
    // nothing while the tools aren't found. Its time counts from `asked`
    // (the user's click) when given, else from now.
    void start(config::ConnectionConfig connection, rt::Runtime& runtime,
               std::optional<std::chrono::steady_clock::time_point> asked = std::nullopt);

    // Why the job can't start now; nothing when it can.
    std::optional<std::string> blocker(const std::optional<std::expected<Toolkit, std::string>>& found,
                                       const std::vector<std::string>& missing) const;
    std::string status_text() const;

    std::optional<DumpAction> tools_ui(const std::optional<std::expected<Toolkit, std::string>>& found,
                                       const std::vector<std::string>& missing);
    void file_ui();
    void options_ui();
    void log_ui(const std::string& text);

private:
    void footer(const std::optional<std::string>& blocker, DumpAction& out);
    void repaint() const;
};

// The Contents row: what part of the objects a job writes or restores.
void contents_row(form::Form& f, Content& content);
// Elapsed time as the status line writes it: "59 s", "1:00", "10:01:01".
std::string elapsed_text(std::chrono::seconds elapsed);
// The install hint of an engine's tools on this desktop; empty for none.
std::string_view install_hint(config::Driver driver);
// The extension a format implies ("" for pg_dump's directory format).
std::string_view extension_of(PgFormat format);
std::string_view extension_of(SqliteFormat format);

}  // namespace dump
