// libcurl's multi interface on Asio. Every curl call of a client runs on its
// strand: curl's socket callback turns into waits on the descriptor, its
// timer callback into a steady timer, and a finished transfer wakes the
// task that awaits it.
#include "net/http.h"

#include <curl/curl.h>

#include <map>
#include <mutex>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>

#include "net/curl_library.h"
#include "rt/asio.h"

namespace net {

namespace {

// curl_global_init sets up state for the whole process, so call_once runs it one time however many
// clients are made, and a thread that comes second waits until the first has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A descriptor curl asked us to watch, between its first IN/OUT and its
// REMOVE (curl reports REMOVE before it closes a socket, so the descriptor
// is handed back, never closed here).
struct Sock {
    asio::posix::stream_descriptor d;
    // What curl last asked for, replaced at each socket callback. A wait that completes checks it
    // again, since curl may have lost interest in that direction meanwhile.
    int want = 0;  // CURL_POLL_IN | CURL_POLL_OUT
    // True while a read wait is outstanding, as writing is for a write wait; arm() uses them to
    // keep at most one wait per direction.
    bool reading = false;
    bool writing = false;
    // Set once the descriptor is released. A late handler still holds this Sock and must not act
    // on fd, whose number may by then belong to a new socket.
    bool gone = false;
    Sock(const asio::any_io_executor& ex, curl_socket_t fd) : d(ex, fd) {}
};

// A connection attempt that runs out of time also ends as CURLE_OPERATION_TIMEDOUT, so it is
// reported as Lost; Connect covers failed look-ups, refusals and TLS set-up.
Failure failure_of(CURLcode c) {
    switch (c) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return Failure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return Failure::Lost;
    default: return Failure::Other;
    }
}

}  // namespace

struct Transfer;

struct Client::Impl : std::enable_shared_from_this<Impl> {
    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer timer;
    CURLM* multi = nullptr;
    ClientOptions options;
    std::map<curl_socket_t, std::shared_ptr<Sock>> socks;
    // Borrowed pointers into coroutine frames: reap() or ~Transfer erases an entry before its
    // Transfer dies.
    std::map<CURL*, Transfer*> transfers;

    Impl(asio::any_io_executor ex, ClientOptions o)
        : strand(asio::make_strand(ex)), timer(strand), options(std::move(o)) {}
    ~Impl();

    void arm(const std::shared_ptr<Sock>& s, curl_socket_t fd, int dir);
    void act(curl_socket_t fd, int flags);
    void reap();
    asio::awaitable<std::expected<Response, Error>> perform(Request req);

    static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*);
    static int on_timer(CURLM*, long ms, void* userp);
};

// One request in flight; lives in the frame of the task that awaits it.
struct Transfer {
    Client::Impl* owner;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string received;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Never expires by itself. reap() cancels it to resume perform(), which tells a finished
    // transfer from a cancelled await by done, not by the error code.
    asio::steady_timer wake;

    explicit Transfer(Client::Impl* o) : owner(o), wake(o->strand, asio::steady_timer::time_point::max()) {}
    ~Transfer() {
        // The handle must leave the multi handle before it is cleaned up. The header list goes
        // last, because the easy handle refers to it without a copy.
        if (added) {  // the awaiting task went away first
            owner->transfers.erase(easy);
            curl_multi_remove_handle(owner->multi, easy);
        }
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Returning any count other than the bytes offered makes curl abort the transfer with a write
    // error.
    static size_t on_data(char* p, size_t size, size_t n, void* user) {
        static_cast<Transfer*>(user)->received.append(p, size * n);
        return size * n;
    }
};

Client::Impl::~Impl() {
    // Comes first because closing kept connections can still call on_socket, which needs socks
    // intact. The loop then hands back whatever descriptors are left, as the Sock destructor would
    // otherwise close them.
    if (multi) curl_multi_cleanup(multi);
    for (auto& [fd, s] : socks) {
        s->gone = true;
        s->d.release();
    }
}

int Client::Impl::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    if (what == CURL_POLL_REMOVE) {
        if (auto it = self->socks.find(fd); it != self->socks.end()) {
            it->second->gone = true;
            it->second->d.release();
            self->socks.erase(it);
        }
        return 0;
    }
    auto& s = self->socks[fd];
    if (!s) s = std::make_shared<Sock>(self->strand.get_inner_executor(), fd);
    // The mask drops everything but the two directions: CURL_POLL_INOUT is 3 and keeps both bits,
    // IN is 1 and OUT is 2.
    s->want = what & (CURL_POLL_IN | CURL_POLL_OUT);
    if (s->want & CURL_POLL_IN) self->arm(s, fd, CURL_POLL_IN);
    if (s->want & CURL_POLL_OUT) self->arm(s, fd, CURL_POLL_OUT);
    return 0;
}

int Client::Impl::on_timer(CURLM*, long ms, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    if (ms < 0) {
        self->timer.cancel();
        return 0;
    }
    // Setting a new expiry cancels the earlier wait, whose handler then returns on ec. Even for 0
    // ms the action runs from the handler, since curl must not be re-entered from its own
    // callback.
    self->timer.expires_after(std::chrono::milliseconds(ms));
    self->timer.async_wait(asio::bind_executor(self->strand, [w = self->weak_from_this()](std::error_code ec) {
        auto me = w.lock();
        if (ec || !me) return;
        me->act(CURL_SOCKET_TIMEOUT, 0);
    }));
    return 0;
}

void Client::Impl::arm(const std::shared_ptr<Sock>& s, curl_socket_t fd, int dir) {
    bool& pending = dir == CURL_POLL_IN ? s->reading : s->writing;
    if (pending) return;
    pending = true;
    auto kind = dir == CURL_POLL_IN ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write;
    // The handler holds the Sock strongly but the client weakly, so an idle wait doesn't keep the
    // client alive. It is bound to the strand because the descriptor itself runs on the inner
    // executor.
    s->d.async_wait(kind, asio::bind_executor(strand, [w = weak_from_this(), s, fd, dir](std::error_code ec) {
        (dir == CURL_POLL_IN ? s->reading : s->writing) = false;
        auto me = w.lock();
        if (!me || s->gone || ec || !(s->want & dir)) return;
        me->act(fd, dir == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
        // A wait fires once, so it is renewed while curl still wants the direction. If on_socket
        // has already armed it during act(), the pending flag makes this a no-op.
        if (!s->gone && (s->want & dir)) me->arm(s, fd, dir);
    }));
}

void Client::Impl::act(curl_socket_t fd, int flags) {
    int running = 0;
    curl_multi_socket_action(multi, fd, flags, &running);
    reap();
}

void Client::Impl::reap() {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = transfers.find(m->easy_handle);
        if (it == transfers.end()) continue;
        Transfer* t = it->second;
        // Copied out before the handle is removed, since removal invalidates the message m points
        // to.
        t->result = m->data.result;
        t->done = true;
        // Cleared so that ~Transfer doesn't remove the handle a second time.
        t->added = false;
        transfers.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        t->wake.cancel();
    }
}

asio::awaitable<std::expected<Response, Error>> Client::Impl::perform(Request req) {
    // Declared before the Transfer so that it is destroyed after it: ~Transfer still uses the
    // owner's map and multi handle.
    auto keep = shared_from_this();
    Transfer t(this);
    t.easy = curl_easy_init();
    if (!t.easy) co_return std::unexpected(Error{Failure::Other, "Could not start an HTTP request"});
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals, which don't suit a process with several threads. The value
    // must be a long, as the variadic setopt reads it as one.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    // Offer every encoding curl can decode and decode the answer: a
    // compressed body must arrive as its text, never as bytes nobody reads.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_data);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    for (const auto& h : req.headers) t.headers = curl_slist_append(t.headers, (h.name + ": " + h.value).c_str());
    // No "Expect: 100-continue" pause before larger bodies.
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    if (req.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        if (req.method == "POST") curl_easy_setopt(e, CURLOPT_POST, 1L);
        else curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        const std::string& body = req.body ? *req.body : std::string();
        // The size must be set before the copy: curl then copies that many bytes, zero bytes
        // included, instead of stopping at the first one. The copy is needed because body ends
        // with this block.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    // Registered before the handle is added. If adding fails, the entry is erased here, because
    // ~Transfer only does so when added is set.
    transfers[e] = &t;
    if (CURLMcode mc = curl_multi_add_handle(multi, e); mc != CURLM_OK) {
        transfers.erase(e);
        co_return std::unexpected(Error{Failure::Other, curl_multi_strerror(mc)});
    }
    t.added = true;
    std::error_code ec;
    // No completion can slip in between adding the handle and this wait: reap() runs on the same
    // strand, which is held until the coroutine suspends.
    co_await t.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!t.done) co_return std::unexpected(Error{Failure::Other, "The request was cancelled"});
    if (t.result != CURLE_OK) {
        std::string text = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(t.result));
        co_return std::unexpected(Error{failure_of(t.result), std::move(text)});
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    co_return Response{static_cast<int>(status), std::move(t.received)};
}

std::expected<std::shared_ptr<Client>, std::string> Client::make(asio::any_io_executor ex, ClientOptions options) {
    // Must come before any curl call, since those forward into the library this opens.
    if (auto why = curl::library_error()) return std::unexpected(*why);
    global_init();
    auto impl = std::make_shared<Impl>(std::move(ex), std::move(options));
    impl->multi = curl_multi_init();
    if (!impl->multi) return std::unexpected(std::string("Could not start the HTTP client"));
    curl_multi_setopt(impl->multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
    // A raw pointer is enough here: Impl owns the multi handle and cleans it up in its destructor,
    // so no callback outlives it.
    curl_multi_setopt(impl->multi, CURLMOPT_SOCKETDATA, impl.get());
    curl_multi_setopt(impl->multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
    curl_multi_setopt(impl->multi, CURLMOPT_TIMERDATA, impl.get());
    return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::~Client() = default;

asio::awaitable<std::expected<Response, Error>> Client::send(Request request) {
    // The transfer runs on the client's strand, whatever thread awaits it.
    auto impl = impl_;
    co_return co_await asio::co_spawn(impl->strand, impl->perform(std::move(request)), asio::use_awaitable);
}

std::string status_text(int status) {
    static const std::map<int, std::string_view> kPhrases = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    // A code outside the table gives just its number: 404 becomes "404 Not Found", 299 stays
    // "299".
    std::string out = std::to_string(status);
    if (auto it = kPhrases.find(status); it != kPhrases.end()) {
        out += ' ';
        out += it->second;
    }
    return out;
}

}  // namespace net
