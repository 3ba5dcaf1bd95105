// The fake AI providers as a program, for other clients (the providers' own
// SDKs): prints the messages API's and the chat-completions API's base URLs
// on one line and serves until standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_ai.h"

int main(int argc, char** argv) {
    const std::string key = argc > 1 ? argv[1] : "sk-fake";
    fake::SqlApi messages, completions;
    messages.on(fake::ai::provider(fake::ai::Kind::Messages, key));
    completions.on(fake::ai::provider(fake::ai::Kind::ChatCompletions, key));
    std::cout << messages.base() << ' ' << completions.base() << "/v1" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
