// The AI assistant's windows: the side panel (engine tabs, transcript,
// input area with the model menu) and the AI page of the preferences. The
// panel only draws and changes its own view state; what needs the
// application comes back as PanelActions, performed after the panel.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ai.h"
#include "form.h"

struct ImFont;

namespace ai {

namespace action {
struct Send {
    std::string engine_id;
    bool operator==(const Send&) const = default;
};
struct StopChat {
    std::string engine_id;
    bool operator==(const StopChat&) const = default;
};
struct NewChat {
    std::string engine_id;
    bool operator==(const NewChat&) const = default;
};
struct UseInConsole {
    std::string engine_id;
    std::string text;
    bool operator==(const UseInConsole&) const = default;
};
struct ListModels {
    std::string engine_id;
    bool operator==(const ListModels&) const = default;
};
struct SetModel {
    std::string engine_id;
    std::string model;
    bool operator==(const SetModel&) const = default;
};
struct OpenSettings {
    bool operator==(const OpenSettings&) const = default;
};
struct HidePanel {
    bool operator==(const HidePanel&) const = default;
};
}  // namespace action
using PanelAction = std::variant<action::Send, action::StopChat, action::NewChat, action::UseInConsole,
                                 action::ListModels, action::SetModel, action::OpenSettings, action::HidePanel>;

// Model, base URL and (for the hosted providers) key are set.
bool engine_ready(const AiEngine& e);
// What the engine lacks, as the panel and a request say it; none when ready.
std::optional<std::string> engine_problem(const AiEngine& e);

// One frame of the panel in the current window.
std::vector<PanelAction> panel(AiState& state, const AiSettings& settings);

// The model drop-down of the panel's button row.
void model_menu(const AiEngine& engine, const std::optional<ModelList>& list, std::vector<PanelAction>& actions);

// ---- transcript ----
struct TextSegment {
    bool is_code = false;
    std::string info;  // after the opening fence, trimmed; empty for prose
    std::string body;  // its lines, each ending in a line feed
    bool operator==(const TextSegment&) const = default;
};
std::vector<TextSegment> split_fences(std::string_view text);
// Whether a code block of that language offers "Use in Console".
bool console_language(std::string_view info);
// The one-line description of a tool call.
std::string tool_description(const ToolUse& call);
// Marker, description and the result's first line.
std::string tool_summary(const ToolUse& call, const ToolResult* result);
using form::cut_to_fit;

void transcript(const Chat& chat, const AiEngine& engine, std::vector<PanelAction>& actions);
void user_bubble(const std::string& text);
void assistant_text(const std::string& text, const std::string& engine_id, std::vector<PanelAction>& actions);
void tool_line(const ToolUse& call, const ToolResult* result, std::size_t turn, std::size_t block);
float fit(std::string_view text, ImFont* font);

// ---- the AI page of the preferences ----
std::string provider_label(Provider p);
// The default name made unique among the engines: "X", "X 2", "X 3", …
std::string unique_name(const std::vector<AiEngine>& engines, const std::string& base);
// The keys being typed (engine id -> text) and the engines whose key shows.
void settings_ui(AiSettings& ai, std::map<std::string, std::string>& typed, std::set<std::string>& revealed);
void files_ui(std::vector<SharedFolder>& folders);

}  // namespace ai
