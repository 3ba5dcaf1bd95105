// A scripted messages-API provider as a program, for the end-to-end run of
// the AI panel:
//   fake_ai_provider KEY REPLIES_FILE [LOG_FILE]
// REPLIES_FILE holds one reply per line: {"content": [...], "stop_reason": "..."},
// given in order to the chat requests that carry KEY; a model-list request
// gets one model. Prints its base URL on the first line of stdout, appends
// each request's body to LOG_FILE, and serves until stdin closes.
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_ai.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: fake_ai_provider KEY REPLIES_FILE [LOG_FILE]\n";
        return 2;
    }
    const std::string key = argv[1];
    std::vector<nlohmann::json> replies;
    std::ifstream in(argv[2]);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) replies.push_back(nlohmann::json::parse(line));
    const std::string log = argc > 3 ? argv[3] : "";

    std::mutex mutex;
    std::size_t next = 0;
    fake::SqlApi api;
    api.on(fake::ai::keyed(fake::ai::Kind::Messages, key, [&](const fake::Recorded& r) -> fake::Reply {
        std::lock_guard lock(mutex);
        if (r.method == "GET")
            return {200, R"({"data":[{"type":"model","id":"claude-e2e","display_name":"Claude E2E",)"
                         R"("created_at":"2025-01-01T00:00:00Z"}],"has_more":false,"first_id":"claude-e2e","last_id":"claude-e2e"})"};
        if (!log.empty()) std::ofstream(log, std::ios::app) << r.body << "\n";
        if (next >= replies.size()) return fake::ai::message(R"([{"type":"text","text":"No more replies."}])", R"("end_turn")");
        const nlohmann::json& reply = replies[next++];
        return fake::ai::message(reply["content"].dump(), reply["stop_reason"].dump());
    }));
    std::cout << api.base() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
