// The AI assistant's model: engines' keys in the keychain, the chats with
// their turns and blocks, the tools and system prompt offered to a model,
// and the requests to the providers (a messages API and chat-completions
// APIs over HTTP). The state lives on the user-interface thread; requests
// run as tasks on copies of an engine and its turns.
#pragma once
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace db::keychain {
class Keychain;
}
namespace net {
class Client;
struct Request;
}

namespace ai {

using Json = nlohmann::ordered_json;
using settings::AiEngine;
using settings::AiSettings;
using settings::Provider;
using settings::SharedFolder;

// ---- keys -------------------------------------------------------------------

inline constexpr std::string_view key_service = "Quilvane AI";
// Items of this older service are moved to key_service at start-up.
inline constexpr std::string_view legacy_key_service = "SQLQuilvane AI";

// Fills every engine's api_key from the keychain, moving legacy items over.
// Never fails: an engine whose key can't be read keeps an empty one.
void load_keys(AiSettings& ai, db::keychain::Keychain& kc);

// The keys as last read from or written to the keychain, by engine id.
struct KeyStore {
    std::map<std::string, std::string> keys;

    static KeyStore make(const std::vector<AiEngine>& engines);
    // Makes the keychain agree with the engines' keys; the keychain's text
    // for the first item that could not be written.
    std::expected<void, std::string> sync(const std::vector<AiEngine>& engines, db::keychain::Keychain& kc);
};

// ---- chats ------------------------------------------------------------------

struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct ToolUse {
    std::string id;
    std::string name;
    Json input;
    bool operator==(const ToolUse&) const = default;
};
struct ToolResult {
    std::string tool_use_id;
    std::string content;
    bool is_error = false;
    bool operator==(const ToolResult&) const = default;
};
using Block = std::variant<Text, ToolUse, ToolResult>;

enum class Role : std::uint8_t { User, Assistant };

struct Turn {
    std::vector<Block> blocks;
    // The messages API's own content array of an assistant reply, sent back
    // as received so that blocks this program doesn't read survive.
    std::optional<Json> raw;
    Role role = Role::User;

    static Turn user_text(std::string text);
    std::vector<ToolUse> tool_uses() const;
    bool operator==(const Turn&) const = default;
};

namespace busy {
struct Idle {};
struct Waiting {};
// A run_sql call's query in a console: its run number, and whether the
// run has started (it may first wait for the connection's password).
struct PendingRun {
    std::uint64_t console = 0;
    std::uint64_t run = 0;
    bool started = true;
    bool operator==(const PendingRun&) const = default;
};
struct Tools {
    std::vector<ToolUse> queue;     // not yet run, in the model's order
    std::vector<Block> results;     // gathered so far
    std::optional<std::string> running;  // the call whose SQL run is awaited
    std::optional<PendingRun> run;       // where `running` runs
};
}  // namespace busy
using Busy = std::variant<busy::Idle, busy::Waiting, busy::Tools>;

struct Chat {
    std::string engine_id;
    std::vector<Turn> turns;
    std::string input;
    std::vector<std::string> history;
    std::size_t history_pos = 0;
    std::optional<std::string> saved_input;
    std::optional<std::string> note;
    Busy busy = busy::Idle{};
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> console;  // the id of the console it works through

    // Ends the exchange: late results are dropped, unanswered tool calls
    // get "Stopped by the user." so that the conversation can go on.
    void stop();
    void remember(const std::string& prompt);
};

// One model of a provider's list.
struct ModelInfo {
    std::string id;
    std::optional<std::string> display_name;
    bool operator==(const ModelInfo&) const = default;
};

namespace model_list {
struct Loading {};
struct Loaded {
    std::vector<ModelInfo> models;
};
struct Failed {
    std::string message;
};
}  // namespace model_list
using ModelList = std::variant<model_list::Loading, model_list::Loaded, model_list::Failed>;

struct AiState {
    std::vector<Chat> chats;
    std::string active;
    // Engine id -> (the request's signature, its list).
    std::map<std::string, std::pair<std::string, ModelList>> models;

    // One chat per enabled engine, in the engines' order.
    void sync(const std::vector<AiEngine>& engines);
    Chat* find(std::string_view engine_id);
};

// What a model-list request depends on: provider, trimmed base URL and
// trimmed key, joined by "|".
std::string list_signature(const AiEngine& e);

// ---- tools and system prompt --------------------------------------------------

struct ToolSpec {
    std::string name;
    std::string description;
    Json input_schema;
};

std::vector<ToolSpec> base_tool_specs();
// The console tools, then the file tools when a folder is shared.
std::vector<ToolSpec> tool_specs(const std::vector<SharedFolder>& shared);
std::string system_prompt(const std::vector<SharedFolder>& shared);
// Same, with the shared folders read from the settings file (blocking).
std::vector<ToolSpec> tool_specs();
std::string system_prompt();

// ---- provider requests ----------------------------------------------------------

// The process's one HTTP client for AI requests, made on first use.
std::expected<std::shared_ptr<net::Client>, std::string> http();
// A request's whole time (600 s); tests shorten it.
void set_request_timeout(std::chrono::milliseconds d);

// The base URL trimmed, without trailing slashes.
std::string base_of(const AiEngine& e);
// Why a request carrying a key must not go to this URL: only HTTPS or a
// loopback host is allowed.
std::optional<std::string> key_refusal(std::string_view url);

// The reply's JSON value, or a message for the user. The request carries
// its URL and headers; the body is sent as JSON. With `number_text`, every
// decimal number of the reply keeps its own text (1.50, 1E+05, digits past
// 64 bits) inside a marked string, and a marked string in a body goes out as
// that number again: content sent back leaves as it came.
asio::awaitable<std::expected<Json, std::string>> post(net::Request request, const Json& body,
                                                       bool number_text = false);
// A provider's JSON text; discarded when it isn't JSON or nests deeper than
// any reply needs.
Json parse_reply(std::string_view text);
// The JSON text of a body, marked numbers written back as numbers.
std::string body_text(const Json& body);
// A copy with the marked numbers as numbers again, for reading.
Json plain_numbers(const Json& value);
asio::awaitable<std::expected<Json, std::string>> models_get(std::string url, AiEngine engine);
asio::awaitable<std::expected<std::vector<ModelInfo>, std::string>> list_models(AiEngine engine);
bool is_chat_model(std::string_view id);

namespace stop {
struct EndTurn {};
struct ToolUse {};
struct MaxTokens {};
struct Declined {
    std::string message;
};
}  // namespace stop
using Stop = std::variant<stop::EndTurn, stop::ToolUse, stop::MaxTokens, stop::Declined>;

struct Reply {
    Turn turn;
    Stop stop;
};

// One request to the engine's model with the chat's turns.
asio::awaitable<std::expected<Reply, std::string>> complete(AiEngine engine, std::vector<Turn> turns);

// The two dialects' request bodies and reply readers (pure, for the tests).
Json anthropic_body(const AiEngine& e, const std::vector<Turn>& turns, const std::string& system,
                    const std::vector<ToolSpec>& tools);
Reply anthropic_reply(const Json& value);
Json openai_body(const AiEngine& e, const std::vector<Turn>& turns, const std::string& system,
                 const std::vector<ToolSpec>& tools);
std::expected<Reply, std::string> openai_reply(const Json& value);

}  // namespace ai
