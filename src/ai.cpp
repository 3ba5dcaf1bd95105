// The assistant's keys in the keychain and its chats. Everything here runs
// where its caller is: the keychain calls block, so the application runs
// them as keychain jobs, never on the user-interface thread.
#include "ai.h"

#include <algorithm>

#include "db/keychain.h"
#include "strutil.h"

namespace ai {

// ---- keys -------------------------------------------------------------------

void load_keys(AiSettings& ai, db::keychain::Keychain& kc) {
    for (auto& e : ai.engines) {
        // A service that can't be opened leaves this engine's key as it was, and the loop goes on
        // with the next engine.
        if (!kc.open(key_service, e.id)) continue;
        // Two checks: the read may fail, or succeed without finding an item. Either case leads on
        // to the legacy service.
        if (auto got = kc.read(key_service, e.id); got && *got) {
            e.api_key = std::move(**got);
            continue;
        }
        if (!kc.open(legacy_key_service, e.id)) continue;
        auto legacy = kc.read(legacy_key_service, e.id);
        if (!legacy || !*legacy) continue;
        // The legacy item stays until its key is safe under the new service.
        if (!kc.write(key_service, e.id, **legacy)) continue;
        (void)kc.remove(legacy_key_service, e.id);
        e.api_key = std::move(**legacy);
    }
}

// Takes the engines' present keys as already stored, so that sync touches only what differs later.
// An engine whose key could not be read is recorded as empty, and its item is not removed as long
// as the key stays empty.
KeyStore KeyStore::make(const std::vector<AiEngine>& engines) {
    KeyStore s;
    for (const auto& e : engines) s.keys[e.id] = e.api_key;
    return s;
}

// Stops at the first item that can't be opened or written. Items handled before it are already
// recorded in keys, so another call skips them and resumes at the failed one.
std::expected<void, std::string> KeyStore::sync(const std::vector<AiEngine>& engines, db::keychain::Keychain& kc) {
    for (const auto& e : engines) {
        if (auto it = keys.find(e.id); it != keys.end() && it->second == e.api_key) continue;
        if (auto ok = kc.open(key_service, e.id); !ok) return std::unexpected(ok.error());
        if (!e.api_key.empty()) {
            if (auto ok = kc.write(key_service, e.id, e.api_key); !ok) return std::unexpected(ok.error());
        } else {
            (void)kc.remove(key_service, e.id);
        }
        keys[e.id] = e.api_key;
    }
    // A removed engine takes its item along, key or none.
    for (auto it = keys.begin(); it != keys.end();) {
        bool kept = std::ranges::any_of(engines, [&](const AiEngine& e) { return e.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        if (kc.open(key_service, it->first)) (void)kc.remove(key_service, it->first);
        it = keys.erase(it);
    }
    return {};
}

// ---- chats ------------------------------------------------------------------

Turn Turn::user_text(std::string text) {
    Turn t;
    t.role = Role::User;
    t.blocks.push_back(Text{std::move(text)});
    return t;
}

std::vector<ToolUse> Turn::tool_uses() const {
    std::vector<ToolUse> out;
    for (const auto& b : blocks)
        if (auto* u = std::get_if<ToolUse>(&b)) out.push_back(*u);
    return out;
}

void Chat::stop() {
    // Work started under the old number can be recognised as late by comparing it with the new
    // one.
    ++generation;
    Busy was = std::exchange(busy, busy::Idle{});
    if (auto* tools = std::get_if<busy::Tools>(&was)) {
        // Every tool call gets an answer in one user turn, in order: gathered results, the running
        // call, then the queue. With A answered, B running and C queued, the turn holds A's result
        // and error results for B and C.
        Turn answers;
        answers.role = Role::User;
        answers.blocks = std::move(tools->results);
        auto stopped = [&](std::string id) {
            answers.blocks.push_back(ToolResult{std::move(id), "Stopped by the user.", true});
        };
        if (tools->running) stopped(*tools->running);
        for (auto& call : tools->queue) stopped(call.id);
        turns.push_back(std::move(answers));
    }
    note = "Stopped.";
}

void Chat::remember(const std::string& prompt) {
    // Only a repeat of the latest prompt is dropped: "a", "a", "b", "a" is kept as "a", "b", "a".
    if (history.empty() || history.back() != prompt) history.push_back(prompt);
    saved_input.reset();
}

void AiState::sync(const std::vector<AiEngine>& engines) {
    std::vector<std::string> enabled;
    for (const auto& e : engines)
        if (e.enabled) enabled.push_back(e.id);
    auto position = [&](const std::string& id) {
        // An id that isn't enabled gets enabled.size(), one past the last position; the erase
        // below relies on that value.
        return static_cast<std::size_t>(std::ranges::find(enabled, id) - enabled.begin());
    };
    // Disabling an engine drops its chat along with the turns. Enabling it again starts an empty
    // chat.
    std::erase_if(chats, [&](const Chat& c) { return position(c.engine_id) == enabled.size(); });
    for (const auto& id : enabled)
        if (!find(id)) chats.push_back(Chat{.engine_id = id});
    std::ranges::stable_sort(chats, {}, [&](const Chat& c) { return position(c.engine_id); });
    if (!find(active)) active = chats.empty() ? std::string() : chats.front().engine_id;
}

// The pointer goes into the chats vector, so it must not be kept across a sync, which may add,
// erase or reorder chats.
Chat* AiState::find(std::string_view engine_id) {
    for (auto& c : chats)
        if (c.engine_id == engine_id) return &c;
    return nullptr;
}

// Keys and URLs differing only in surrounding blanks give the same signature. The result contains
// the key itself, so it doesn't belong in logs or messages.
std::string list_signature(const AiEngine& e) {
    return std::string(settings::to_string(e.provider)) + "|" + std::string(strutil::trim(e.base_url)) + "|" +
           std::string(strutil::trim(e.api_key));
}

}  // namespace ai
