// `quilvane --mcp` as a child with piped standard input and output, for
// tests that drive the real server one request at a time.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mcp_child {

using Json = nlohmann::ordered_json;

// `quilvane --mcp` with piped standard input and output.
class Server {
public:
    explicit Server(const std::vector<std::string>& env, const char* bin = QUILVANE_BIN) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            ::execl(bin, bin, "--mcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Server() {
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // Sends one request and waits for its one reply line.
    Json ask(const Json& request) {
        std::string line = request.dump() + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        while (buf_.find('\n') == std::string::npos) {
            char b[65536];
            ssize_t n = ::read(from_, b, sizeof b);
            if (n <= 0) return {};
            buf_.append(b, static_cast<std::size_t>(n));
        }
        auto nl = buf_.find('\n');
        Json reply = Json::parse(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        return reply;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buf_;
};

}  // namespace mcp_child
