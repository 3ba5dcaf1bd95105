#pragma once
// Stand-ins for the AI providers' HTTP APIs on loopback, on top of the
// scripted responder fake::SqlApi: replies shaped as the services send them
// (a messages API message, a chat completion, model lists) and each
// service's check of its key before anything else.
//
//   fake::SqlApi api;
//   api.on(fake::ai::keyed(fake::ai::Kind::Messages, "sk-test", [](const fake::Recorded& r) {
//       return fake::ai::message(R"([{"type":"text","text":"hi"}])", "end_turn");
//   }));
#include <functional>
#include <string>

#include "support/fake_sql_api.h"

namespace fake::ai {

enum class Kind { Messages, ChatCompletions };

// A messages API reply: the content array (JSON text) and the stop reason
// (JSON text, so that null or a missing member can be scripted: "" leaves
// it out).
Reply message(const std::string& content, const std::string& stop_reason);
// A chat completion with one choice: the message object (JSON text) and the
// finish reason.
Reply completion(const std::string& message, const std::string& finish_reason);
// The error body each service sends, with that status.
Reply error(Kind kind, int status, const std::string& message);

// Answers only requests that carry `key` the service's way (x-api-key and
// anthropic-version, or a bearer token); others get the service's 401.
SqlApi::Handler keyed(Kind kind, std::string key, SqlApi::Handler next);

// A whole provider for other clients: chat replies, and model lists (the
// messages API's in two pages of two, the second asked for with after_id).
SqlApi::Handler provider(Kind kind, std::string key);

}  // namespace fake::ai
