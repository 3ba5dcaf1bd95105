// The running side of the `--mcp` mode: the read loop, the writer task, the
// request tasks and the cancellation registry.
#include "mcp.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include <asio/buffer.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "db/credentials.h"
#include "db/duckdb.h"
#include "persist.h"
#include "rt/asio.h"
#include "strutil.h"

namespace mcp {

// ---- cancellation ----

// A semaphore that gets its one permit when cancelled: every waiter then
// takes and gives back that permit, so all of them wake, now and later.
struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    rt::Semaphore woken{0};
};

CancelToken::CancelToken() : s_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    if (!s_->cancelled.exchange(true)) s_->woken.release();
}

bool CancelToken::is_cancelled() const { return s_->cancelled.load(); }

asio::awaitable<void> CancelToken::cancelled() const {
    auto s = s_;
    auto permit = co_await s->woken.acquire();
}

CancelToken Server::track(const std::string& key) {
    CancelToken t;
    std::lock_guard lk(tokens_m);
    tokens.insert_or_assign(key, t);
    return t;
}

void Server::untrack(const std::string& key, const CancelToken& token) {
    std::lock_guard lk(tokens_m);
    auto it = tokens.find(key);
    if (it != tokens.end() && it->second.same(token)) tokens.erase(it);
}

CancelToken Server::token(const std::string& key) {
    std::lock_guard lk(tokens_m);
    auto it = tokens.find(key);
    return it != tokens.end() ? it->second : CancelToken{};
}

void Server::cancel(const std::string& key) {
    std::optional<CancelToken> t;
    {
        std::lock_guard lk(tokens_m);
        if (auto it = tokens.find(key); it != tokens.end()) t = it->second;
    }
    if (t) t->cancel();
}

// ---- dispatch ----

asio::awaitable<std::optional<std::string>> Server::handle(Message m) {
    if (!m.id) co_return std::nullopt;
    if (method_of(m.value) != "tools/call") co_return answer(m);
    // Every temporary is named before the await: g++ 12 destroys some
    // temporaries of a co_await expression twice.
    Json params = member(m.value, "params");
    Json name_value = member(params, "name");
    std::string name;
    if (name_value.is_string()) name = name_value.get<std::string>();
    Json args = Json::object();
    if (params.is_object() && params.contains("arguments")) args = params["arguments"];
    std::string key = *m.id;
    if (auto refused = call_refusal(m)) co_return refused;
    auto call = tool(std::move(name), std::move(args), key);
    auto out = co_await std::move(call);
    Json result;
    if (out) result = tool_result(*out);
    else result = tool_error(out.error());
    co_return success_reply(key, result);
}

// ---- the output queue and the writer ----

namespace {

// Many senders, one writer, all bookkeeping on the writer's strand so that
// a wake-up can't slip between the writer's look at the queue and its wait.
struct Outbox {
    explicit Outbox(asio::any_io_executor ex) : strand(asio::make_strand(ex)), wake(strand) {}

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer wake;
    std::deque<std::string> lines;  // on the strand only
    bool stopped = false;           // on the strand only
    std::atomic<std::size_t> senders{0};
    rt::Semaphore done{0};

    void poke() { wake.cancel(); }
};

// A handle that keeps the writer running; the writer ends once the queue is
// empty and every sender is gone.
class Sender {
public:
    explicit Sender(std::shared_ptr<Outbox> box) : box_(std::move(box)) { ++box_->senders; }
    Sender(const Sender& o) : Sender(o.box_) {}
    Sender& operator=(const Sender&) = delete;
    ~Sender() { reset(); }

    void send(std::string line) const {
        if (!box_) return;
        asio::post(box_->strand, [box = box_, l = std::move(line)]() mutable {
            if (box->stopped) return;
            box->lines.push_back(std::move(l));
            box->poke();
        });
    }
    // Released on the strand, after this sender's lines: were the count
    // dropped here, the writer could see no sender left while a line this
    // sender posted is still on its way, and end without writing it.
    void reset() {
        if (!box_) return;
        auto box = std::move(box_);
        asio::post(box->strand, [box] {
            --box->senders;
            box->poke();
        });
    }

private:
    std::shared_ptr<Outbox> box_;
};

asio::awaitable<void> write_loop(std::shared_ptr<Outbox> box, int protocol) {
    // Close-on-exec: no child (a password command) may write into the stream.
    asio::posix::stream_descriptor out(box->strand, ::fcntl(protocol, F_DUPFD_CLOEXEC, 3));
    for (;;) {
        while (box->lines.empty() && box->senders.load() > 0) {
            box->wake.expires_at(asio::steady_timer::time_point::max());
            std::error_code ec;
            co_await box->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        if (box->lines.empty()) break;
        std::string line = std::move(box->lines.front());
        box->lines.pop_front();
        line += '\n';
        std::error_code ec;
        std::size_t n = co_await asio::async_write(out, asio::buffer(line), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || n != line.size()) {
            std::fprintf(stderr, "Quilvane MCP: standard output failed: %s\n", ec.message().c_str());
            break;
        }
    }
    box->stopped = true;
    box->lines.clear();
    box->done.release();
}

// A batch's elements in order, each as a line of its own would be; one
// reply holds all their replies, none when none has one.
asio::awaitable<void> batch_task(std::shared_ptr<Server> server, std::vector<std::string> replies,
                                 std::vector<Message> elements, std::vector<std::optional<CancelToken>> tokens,
                                 Sender out) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        Message& e = elements[i];
        if (!tokens[i]) {
            if (auto r = answer(e)) replies.push_back(std::move(*r));
            continue;
        }
        std::string key = *e.id;
        std::optional<std::string> reply;
        try {
            reply = co_await server->handle(std::move(e));
        } catch (const std::exception& x) {
            std::fprintf(stderr, "Quilvane MCP: a tool call failed: %s\n", x.what());
        }
        if (reply && !tokens[i]->is_cancelled()) replies.push_back(std::move(*reply));
        server->untrack(key, *tokens[i]);
    }
    if (!replies.empty()) out.send("[" + strutil::join(replies, ",") + "]");
}

asio::awaitable<void> request_task(std::shared_ptr<Server> server, Message m, CancelToken token, Sender out,
                                   std::string key) {
    std::optional<std::string> reply;
    try {
        reply = co_await server->handle(std::move(m));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quilvane MCP: a tool call failed: %s\n", e.what());
    }
    if (reply && !token.is_cancelled()) out.send(std::move(*reply));
    server->untrack(key, token);
}

// Tool calls run side by side on every worker; what comes before them
// (initialize, the lists) is answered by the one the server starts with.
void more_workers() {
    if (rt::Runtime* r = rt::Runtime::current()) r->start_workers();
}

}  // namespace

asio::awaitable<void> serve(int protocol) {
    // Before any session opens: writes allowed on a DuckDB connection are
    // writes to its database, not a way to the user's files.
    db::duckdb::keep_files_out();
    // What a password command writes on failure may be the secret itself.
    db::credentials::keep_command_errors_in_log();
    auto ex = co_await asio::this_coro::executor;
    auto server = std::make_shared<Server>();
    auto box = std::make_shared<Outbox>(ex);
    Sender out(box);
    asio::co_spawn(box->strand, write_loop(box, protocol), asio::detached);

    asio::posix::stream_descriptor in(ex, ::dup(STDIN_FILENO));
    LineSplitter lines;
    // As the last "initialize" agreed: it decides whether a batch is served.
    std::string version = kDefaultVersion;
    std::array<char, 8192> buf;
    bool ended = false;
    while (!ended) {
        std::optional<std::string> line = lines.next();
        if (!line) {
            std::error_code ec;
            std::size_t n = co_await in.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
            if (n > 0) lines.feed(std::string_view(buf.data(), n));
            if (ec) {
                if (ec != asio::error::eof) std::fprintf(stderr, "Quilvane MCP: reading standard input failed: %s\n", ec.message().c_str());
                ended = true;
                line = lines.rest();
                if (!line) break;
            } else {
                continue;
            }
        }
        if (strutil::is_blank(*line)) continue;
        // Text that isn't UTF-8 is a bad line, not the end of the conversation.
        if (!strutil::valid_utf8(*line)) {
            out.send(error_reply("null", -32700, "parse error: the line is not valid UTF-8"));
            continue;
        }
        auto msg = parse_line(*line);
        if (!msg) {
            out.send(error_reply(msg.error().id.value_or("null"), -32700, "parse error: " + msg.error().message));
            continue;
        }
        if (msg->value.is_array() && !msg->batch.empty() && version == kBatchVersion) {
            // Answered in a task of its own, as a "tools/call" is; the rest
            // of the batch is checked and registered now, in order.
            std::vector<Message> served;
            std::vector<std::optional<CancelToken>> tokens;
            std::vector<std::string> refused;
            for (auto& e : msg->batch) {
                auto st = standing(e);
                if (!st.serve) {
                    if (st.reply) refused.push_back(std::move(*st.reply));
                    continue;
                }
                auto m = method_of(e.value);
                if (m == "notifications/cancelled" && !e.id) {
                    if (e.request_id) server->cancel(*e.request_id);
                    continue;
                }
                if (m == "initialize" && e.id && !initialize_fault(member(e.value, "params")))
                    version = protocol_version(member(e.value, "params"));
                tokens.push_back(m == "tools/call" && e.id ? std::optional(server->track(*e.id)) : std::nullopt);
                served.push_back(std::move(e));
            }
            more_workers();
            asio::co_spawn(ex, batch_task(server, std::move(refused), std::move(served), std::move(tokens), out),
                           asio::detached);
            continue;
        }
        if (auto st = standing(*msg); !st.serve) {
            if (msg->value.is_array())
                st.reply = error_reply("null", -32600,
                                       msg->batch.empty() ? "invalid request: an empty batch"
                                                          : "invalid request: batches are not supported in protocol version " + version);
            if (st.reply) out.send(std::move(*st.reply));
            continue;
        }
        auto method = method_of(msg->value);
        if (method == "initialize" && msg->id && !initialize_fault(member(msg->value, "params")))
            version = protocol_version(member(msg->value, "params"));
        if (method == "tools/call" && msg->id) {
            if (auto refused = call_refusal(*msg)) {
                out.send(std::move(*refused));
                continue;
            }
            std::string key = *msg->id;
            auto token = server->track(key);
            more_workers();
            asio::co_spawn(ex, request_task(server, std::move(*msg), token, out, key), asio::detached);
        } else if (method == "notifications/cancelled" && !msg->id) {
            if (msg->request_id) server->cancel(*msg->request_id);
        } else if (auto reply = answer(*msg)) {
            out.send(std::move(*reply));
        }
    }
    out.reset();
    auto finished = co_await box->done.acquire();
}

void run() {
    // A reader that goes away must not kill us mid-write: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The files are the desktop window's too: reading them here changes none.
    persist::set_read_only(true);
    // The protocol keeps standard output's pipe on a descriptor of its own,
    // and descriptor 1 becomes standard error before any engine opens: what
    // a library prints there (DuckDB's progress bar) lands in the log, never
    // in the stream.
    const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocol < 0) {
        std::fprintf(stderr, "Quilvane MCP: standard output can't be used: %s\n", std::strerror(errno));
        return;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    // Asio makes the descriptors non-blocking, which the terminal or the
    // parent's pipes share with us: put their flags back when done.
    int in_flags = ::fcntl(STDIN_FILENO, F_GETFL), out_flags = ::fcntl(protocol, F_GETFL);
    std::unique_ptr<rt::Runtime> runtime;
    try {
        rt::Options o;
        // One thread a core: this one serves alone until the first tool
        // call starts the others.
        o.workers = std::max(2u, std::thread::hardware_concurrency()) - 1;
        o.first_workers = 0;
        o.worker_name = "quilvane-mcp";
        runtime = std::make_unique<rt::Runtime>(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quilvane MCP: %s\n", e.what());
        return;
    }
    rt::spawn(*runtime, serve(protocol), [served = runtime.get()](rt::Result<void> r) {
        if (!r) std::fprintf(stderr, "Quilvane MCP: %s\n", r.error().c_str());
        // Served to the end (shutdown, destroying the task, stops anyway).
        if (!served->stopped()) served->io().stop();
    });
    runtime->work_here();
    runtime->shutdown();
    if (in_flags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, in_flags);
    if (out_flags >= 0) ::fcntl(protocol, F_SETFL, out_flags);
    ::close(protocol);
}

}  // namespace mcp
