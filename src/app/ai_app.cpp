// The application's side of the AI assistant: the keys read at start-up and
// written back after the settings change (keychain jobs: the Secret Service
// may hold a call for its unlock prompt), the requests to the models and
// the model lists started as tasks, and their results applied. A result
// carries the chat's generation or the list's signature from when it was
// asked for; one that no longer matches is dropped.
#include "ai.h"

#include "app/app.h"
#include "app/tasks.h"
#include "db/keychain.h"
#include "overloaded.h"
#include "settings.h"
#include "strutil.h"

namespace app {

namespace {

settings::AiEngine* find_engine(settings::Settings& s, std::string_view id) {
    for (auto& e : s.ai.engines)
        if (e.id == id) return &e;
    return nullptr;
}

bool needs_key(settings::Provider p) {
    return p == settings::Provider::Anthropic || p == settings::Provider::OpenAi || p == settings::Provider::Gemini;
}

asio::awaitable<Msg> reply_task(ai::AiEngine engine, std::vector<ai::Turn> turns, std::uint64_t generation) {
    std::string id = engine.id;
    auto r = co_await ai::complete(std::move(engine), std::move(turns));
    msg::AiReplied m{std::move(id), generation, std::unexpected(std::string())};
    if (r) m.result = std::make_shared<ai::Reply>(std::move(*r));
    else m.result = std::unexpected(std::move(r.error()));
    co_return m;
}

asio::awaitable<Msg> models_task(ai::AiEngine engine, std::string fingerprint) {
    std::string id = engine.id;
    auto r = co_await ai::list_models(std::move(engine));
    msg::ModelsListed m{std::unexpected(std::string()), std::move(id), std::move(fingerprint)};
    if (r) m.result = std::make_shared<const std::vector<ai::ModelInfo>>(std::move(*r));
    else m.result = std::unexpected(std::move(r.error()));
    co_return m;
}

}  // namespace

void QuilvaneApp::ai_start() {
    ai_state = std::make_unique<ai::AiState>();
    ai_keys = std::make_shared<ai::KeyStore>();
    ai_state->sync(settings->ai.engines);
    if (settings->ai.engines.empty()) {
        ai_keys_loaded = true;
        return;
    }
    keychain_job([engines = settings->ai.engines, store = ai_keys, kc = keychain, sender = sender_,
                  ctx = ctx_]() mutable {
        settings::AiSettings read;
        read.engines = std::move(engines);
        ai::load_keys(read, kc ? *kc : db::keychain::system());
        *store = ai::KeyStore::make(read.engines);
        msg::AiKeys m;
        for (auto& e : read.engines) m.loaded[e.id] = std::move(e.api_key);
        sender.send(std::move(m));
        if (ctx) ctx->request_repaint();
    });
}

void QuilvaneApp::ai_settings_applied() {
    if (!ai_state) return;
    ai_state->sync(settings->ai.engines);
    if (!ai_keys_loaded) {
        ai_keys_sync_pending = true;
        return;
    }
    keychain_job([engines = settings->ai.engines, store = ai_keys, kc = keychain, sender = sender_,
                  ctx = ctx_]() mutable {
        auto r = store->sync(engines, kc ? *kc : db::keychain::system());
        for (auto& e : engines) wipe(e.api_key);
        if (r) return;
        sender.send(msg::AiKeys{{}, std::move(r.error())});
        if (ctx) ctx->request_repaint();
    });
}

void QuilvaneApp::apply_ai(msg::AiKeys& m) {
    if (m.save_error) {
        status = "Could not save an AI key to the keychain: " + *m.save_error;
        return;
    }
    // A key typed before the keychain answered stands.
    for (auto& e : settings->ai.engines)
        if (auto it = m.loaded.find(e.id); it != m.loaded.end() && e.api_key.empty()) e.api_key = it->second;
    for (auto& [id, key] : m.loaded) wipe(key);
    ai_keys_loaded = true;
    if (std::exchange(ai_keys_sync_pending, false)) ai_settings_applied();
}

void QuilvaneApp::ai_request(const std::string& engine_id) {
    settings::AiEngine* engine = find_engine(*settings, engine_id);
    ai::Chat* chat = ai_state ? ai_state->find(engine_id) : nullptr;
    if (!engine || !chat) return;
    const char* problem = nullptr;
    if (strutil::is_blank(engine->model)) problem = "Choose a model in Settings \u203A AI.";
    else if (strutil::is_blank(engine->base_url)) problem = "Enter the server's base URL in Settings \u203A AI.";
    else if (needs_key(engine->provider) && strutil::is_blank(engine->api_key))
        problem = "Add an API key in Settings \u203A AI.";
    if (problem) {
        chat->busy = ai::busy::Idle{};
        chat->note = std::string("\u26A0 ") + problem;
        return;
    }
    chat->busy = ai::busy::Waiting{};
    spawn_task(runtime(), sender(), ctx_, reply_task(*engine, chat->turns, chat->generation));
}

void QuilvaneApp::ai_list_models(const std::string& engine_id) {
    settings::AiEngine* engine = find_engine(*settings, engine_id);
    if (!engine || !ai_state) return;
    std::string fingerprint = ai::list_signature(*engine);
    ai_state->models[engine_id] = {fingerprint, ai::model_list::Loading{}};
    spawn_task(runtime(), sender(), ctx_, models_task(*engine, std::move(fingerprint)));
}

void QuilvaneApp::apply_ai(msg::ModelsListed& m) {
    if (!ai_state) return;
    auto it = ai_state->models.find(m.engine_id);
    // The engine's provider, address or key changed since: a newer list is on its way.
    if (it == ai_state->models.end() || it->second.first != m.fingerprint) return;
    if (m.result) it->second.second = ai::model_list::Loaded{**m.result};
    else it->second.second = ai::model_list::Failed{m.result.error()};
}

void QuilvaneApp::apply_ai(msg::AiReplied& m) {
    ai::Chat* chat = ai_state ? ai_state->find(m.engine_id) : nullptr;
    // Stopped or started anew since this request went out.
    if (!chat || chat->generation != m.generation) return;
    chat->busy = ai::busy::Idle{};
    if (!m.result) {
        chat->note = "\u26A0 " + m.result.error();
        return;
    }
    ai::Reply& reply = **m.result;
    std::visit(overloaded{
                   [&](ai::stop::MaxTokens&) { chat->note = "The reply was cut off at the output limit."; },
                   [&](ai::stop::Declined& d) { chat->note = "\u26A0 " + d.message; },
                   // A finished turn or tool calls: the turn itself is what the panel shows.
                   [](ai::stop::EndTurn&) {},
                   [](ai::stop::ToolUse&) {},
               },
               reply.stop);
    auto calls = reply.turn.tool_uses();
    chat->turns.push_back(std::move(reply.turn));
    // Whatever the stop: a cut-off reply's tool calls still need answers.
    if (!calls.empty()) chat->busy = ai::busy::Tools{std::move(calls), {}, std::nullopt};
}

}  // namespace app
