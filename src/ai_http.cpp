// The one HTTP client of the assistant and its two ways of asking: a chat
// request (POST) and a model list (GET). Every failure becomes one short
// message; nothing is retried.
#include "ai.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "net/http.h"
#include "rt/asio.h"
#include "strutil.h"

namespace ai {

namespace {

// Atomic, so that the limit can be changed while requests on other threads read it. A request
// takes the value when it is sent; later changes don't affect it.
std::atomic<std::int64_t> g_timeout_ms{600'000};

// U+FDD0 is a noncharacter, never in real text: a string that starts with
// it stands for the number written after the mark.
// (Spelled as bytes: it is never drawn.)
constexpr char kMarkBytes[] = {'\xEF', '\xB7', '\x90', '#'};
// The length is given because the array has no terminating zero. The mark is the noncharacter plus
// '#'; the first three bytes alone are what gets replaced in real text.
constexpr std::string_view kNumberMark(kMarkBytes, 4);
constexpr std::string_view kNoncharacter(kMarkBytes, 3);

constexpr std::size_t kMaxDepth = 128;

// The DOM parser, stopped by nesting deeper than any reply needs: such a
// reply counts as no JSON, so nothing later copies or walks it by
// recursion deep enough to run the stack out.
template <class Base>
struct DepthCapped : Base {
    using Base::Base;
    // Counts the objects and arrays now open, together. The 128th level is accepted; opening the
    // 129th returns false, which ends the parse.
    std::size_t depth = 0;
    bool start_object(std::size_t n) { return ++depth <= kMaxDepth && Base::start_object(n); }
    bool end_object() {
        --depth;
        return Base::end_object();
    }
    bool start_array(std::size_t n) { return ++depth <= kMaxDepth && Base::start_array(n); }
    bool end_array() {
        --depth;
        return Base::end_array();
    }
};
using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Parses as the DOM parser does, but a decimal number becomes a marked
// string of its own text, and a noncharacter in real text becomes U+FFFD
// so that no real string can pass for a mark.
struct NumberTextParser : DepthCapped<DomParser> {
    using Base = DepthCapped<DomParser>;
    using Base::Base;
    static void clean(std::string& s) {
        // The replacement is also three bytes long and doesn't match the search, so going on from
        // the same position finds the next occurrence and the loop ends.
        for (std::size_t at = s.find(kNoncharacter); at != std::string::npos; at = s.find(kNoncharacter, at))
            s.replace(at, kNoncharacter.size(), "\xEF\xBF\xBD");
    }
    // The parser reports fractions, exponents and integers beyond 64 bits here; integers that fit
    // arrive elsewhere and stay ordinary numbers. So 1.50 becomes the mark followed by "1.50",
    // while 3 remains 3.
    bool number_float(Json::number_float_t, const std::string& text) {
        std::string marked = std::string(kNumberMark) + text;
        // Calls the base's string directly: this class's own would clean the mark away again.
        return Base::string(marked);
    }
    bool string(std::string& s) {
        clean(s);
        return Base::string(s);
    }
    // Keys are cleaned as well, because body_text searches the whole text and would turn a key
    // starting with the mark into a bare number.
    bool key(std::string& s) {
        clean(s);
        return Base::key(s);
    }
};

Json parse_number_text(const std::string& text) {
    Json out;
    // The false turns exceptions off, so bad syntax makes sax_parse return false. The tree may be
    // half built by then, hence the fresh discarded value.
    NumberTextParser sax(out, false);
    if (!Json::sax_parse(text, &sax) || out.is_discarded()) return Json(Json::value_t::discarded);
    return out;
}

}  // namespace

// Has the same depth limit as the marking parser, but numbers are converted as usual: 1.50 is read
// as 1.5 and its spelling is lost.
Json parse_reply(std::string_view text) {
    Json out;
    DepthCapped<DomParser> sax(out, false);
    if (!Json::sax_parse(text, &sax) || out.is_discarded()) return Json(Json::value_t::discarded);
    return out;
}

namespace {

// The client's own descriptions of its failures.
std::string for_url(std::string_view what, const std::string& url) {
    return std::string(what) + " for url (" + url + ")";
}

// Decides by the text of the host alone; no name is looked up. The IPv6 form is compared with its
// brackets, as key_refusal passes it.
bool is_loopback(std::string_view host) {
    std::string h = strutil::ascii_lower(host);
    if (h == "localhost" || h.ends_with(".localhost") || h == "[::1]") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (!h.starts_with("127.")) return false;
    int parts = 0;
    std::size_t i = 0;
    // The <= lets an empty part after a final dot be seen, so "127.0.0." is refused. After the
    // last part, i is size + 1 and the loop ends.
    while (i <= h.size()) {
        std::size_t j = h.find('.', i);
        if (j == std::string::npos) j = h.size();
        auto part = std::string_view(h).substr(i, j - i);
        // The length and digit checks come before stoi, which would throw on text without digits
        // or on a number too large for an int.
        if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        i = j + 1;
    }
    return parts == 4;
}

void auth_headers(const AiEngine& e, std::vector<net::Header>& headers) {
    std::string key(strutil::trim(e.api_key));
    if (e.provider == Provider::Anthropic) {
        // The true marks the header as sensitive, which is what carries_key looks for. This header
        // is added even when the key is empty, whereas the other providers get no Authorization
        // header in that case.
        headers.push_back({"x-api-key", std::move(key), true});
        headers.push_back({"anthropic-version", "2023-06-01"});
    } else if (!key.empty()) {
        headers.push_back({"Authorization", "Bearer " + key, true});
    }
}

bool carries_key(const net::Request& r) {
    // A blank value doesn't count as a key, so a request without one may go to a plain HTTP
    // server.
    return std::ranges::any_of(r.headers, [](const net::Header& h) { return h.sensitive && !strutil::is_blank(h.value); });
}

// Sends with the request's whole-time limit; none: it timed out.
asio::awaitable<std::optional<std::expected<net::Response, net::Error>>> send(net::Client& client,
                                                                              net::Request request) {
    auto limit = std::chrono::milliseconds(g_timeout_ms.load());
    co_return co_await rt::with_timeout(client.send(std::move(request)), limit);
}

}  // namespace

std::expected<std::shared_ptr<net::Client>, std::string> http() {
    static std::once_flag once;
    static std::expected<std::shared_ptr<net::Client>, std::string> client = std::unexpected(std::string());
    // Runs once for the process, whether or not it succeeds: a failure is stored and returned to
    // later callers as well.
    std::call_once(once, [] { client = net::Client::make(rt::executor(rt::global()), {"Quilvane"}); });
    return client;
}

void set_request_timeout(std::chrono::milliseconds d) { g_timeout_ms.store(d.count()); }

std::string base_of(const AiEngine& e) {
    std::string b(strutil::trim(e.base_url));
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b;
}

std::optional<std::string> key_refusal(std::string_view url) {
    // Eight characters are enough for the longer of the two schemes, so the rest of the URL isn't
    // copied.
    std::string lower = strutil::ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    if (lower.starts_with("https://")) return std::nullopt;
    if (lower.starts_with("http://")) {
        auto rest = url.substr(7);
        auto authority = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        if (host.starts_with('[')) {
            // An IPv6 host has colons of its own, so the port is cut at a colon only when there
            // are no brackets. Without a closing bracket, find gives npos, adding 1 wraps to 0,
            // and the empty host is refused.
            host = host.substr(0, host.find(']') + 1);
        } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
            host = host.substr(0, colon);
        }
        if (is_loopback(host)) return std::nullopt;
    }
    return "The API key is only sent over HTTPS or to this computer";
}

std::string body_text(const Json& body) {
    // Non-ASCII text must stay unescaped here, or the mark's bytes would not be found below. The
    // replace handler puts U+FFFD for invalid UTF-8, where the default would throw.
    std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The opening quote is part of the search text, so that it disappears along with the mark.
    const std::string open = "\"" + std::string(kNumberMark);
    if (text.find(open) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, from)) {
        // A number's text holds no quote, so the string ends at the next one.
        const std::size_t begin = at + open.size(), end = text.find('"', begin);
        // Copies what precedes the marked string, then the number without mark or quotes: a marked
        // "1.50" under "price" goes out as "price":1.50.
        out.append(text, from, at - from).append(text, begin, end - begin);
        from = end + 1;
    }
    return out.append(text, from);
}

Json plain_numbers(const Json& value) {
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (!s.starts_with(kNumberMark)) return value;
        Json n = Json::parse(s.substr(kNumberMark.size()), nullptr, false);
        // A marked string whose rest isn't valid JSON is returned unchanged.
        return n.is_discarded() ? value : n;
    }
    if (!value.is_structured()) return value;
    // Containers are rebuilt by recursion, one call per level. Values from the parsers above are
    // at most 128 levels deep; a value built elsewhere has no such limit here.
    Json out = value.is_array() ? Json::array() : Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.is_array()) out.push_back(plain_numbers(*it));
        else out[it.key()] = plain_numbers(*it);
    }
    return out;
}

// The body is taken by reference and the coroutine doesn't start until it is awaited, so the
// caller must keep the body alive until then. It is turned into text before the first suspension.
asio::awaitable<std::expected<Json, std::string>> post(net::Request request, const Json& body, bool number_text) {
    if (carries_key(request))
        if (auto why = key_refusal(request.url)) co_return std::unexpected(*why);
    // This local shared pointer keeps the client alive while send, which holds only a reference,
    // is suspended.
    auto client = http();
    if (!client) co_return std::unexpected(client.error());
    // Copied for the error messages, since the request is moved into send.
    const std::string url = request.url;
    request.method = "POST";
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body_text(body);
    auto sent = co_await send(**client, std::move(request));
    if (!sent) co_return std::unexpected(std::string("The request timed out"));
    if (!*sent) {
        auto text = for_url("error sending request", url);
        if (sent->error().failure == net::Failure::Connect) co_return std::unexpected("Could not connect: " + text);
        co_return std::unexpected(text);
    }
    const net::Response& r = **sent;
    std::string text = strutil::lossy_utf8(r.body);
    // Number text is kept only for a successful reply; from an error reply nothing but the message
    // is read.
    Json value = number_text && r.status >= 200 && r.status <= 299 ? parse_number_text(text)
                                                                   : parse_reply(text);
    // A reply that isn't JSON becomes a JSON string of its whole text. With a 2xx status the
    // caller receives that string as the value, not an error.
    if (value.is_discarded()) value = text;
    if (r.status >= 200 && r.status <= 299) co_return value;
    std::string detail;
    static const Json::json_pointer message("/error/message");
    // Two error shapes are understood: an object with a message under "error", or a plain string
    // there. Anything else falls back to the start of the raw text.
    if (value.is_object() && value.contains(message) && value.at(message).is_string()) {
        detail = value.at(message).get<std::string>();
    } else if (value.is_object() && value.contains("error") && value["error"].is_string()) {
        detail = value["error"].get<std::string>();
    } else {
        // The first 500 characters, not bytes.
        std::size_t end = 0, chars = 0;
        // Each round takes one byte and the continuation bytes (10xxxxxx) after it, so a two-byte
        // letter counts as one character and the cut can't split it.
        while (end < text.size() && chars < 500) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            ++chars;
        }
        detail = text.substr(0, end);
    }
    co_return std::unexpected(net::status_text(r.status) + ": " + detail);
}

asio::awaitable<std::expected<Json, std::string>> models_get(std::string url, AiEngine engine) {
    net::Request request;
    request.method = "GET";
    request.url = url;
    auth_headers(engine, request.headers);
    if (carries_key(request))
        if (auto why = key_refusal(url)) co_return std::unexpected(*why);
    auto client = http();
    if (!client) co_return std::unexpected(client.error());
    auto sent = co_await send(**client, std::move(request));
    // Timeouts and transport failures give the same message here, unlike in post.
    if (!sent || !*sent) co_return std::unexpected(for_url("error sending request", url));
    const net::Response& r = **sent;
    Json value = parse_reply(r.body);
    // The body is parsed before the status is looked at, so an error page that isn't JSON is
    // reported as a decoding failure, without its status.
    if (value.is_discarded()) co_return std::unexpected(for_url("error decoding response body", url));
    if (r.status >= 200 && r.status <= 299) co_return value;
    static const Json::json_pointer message("/error/message");
    std::string detail = value.is_object() && value.contains(message) && value.at(message).is_string()
                             ? value.at(message).get<std::string>()
                             : std::string("request failed");
    co_return std::unexpected(net::status_text(r.status) + ": " + detail);
}

asio::awaitable<std::expected<std::vector<ModelInfo>, std::string>> list_models(AiEngine engine) {
    const std::string base = base_of(engine);
    std::vector<ModelInfo> out;
    // Entries without a string "id" are skipped, and a page without a "data" array adds nothing;
    // neither is an error.
    auto ids = [](const Json& page, auto&& add) {
        if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) return;
        for (const auto& m : page["data"])
            if (m.is_object() && m.contains("id") && m["id"].is_string()) add(m);
    };
    if (engine.provider == Provider::Anthropic) {
        std::string url = base + "/v1/models?limit=1000";
        // Each page is a request with its own time limit. A failure on a later page discards the
        // models already gathered.
        for (;;) {
            auto page = co_await models_get(url, engine);
            if (!page) co_return std::unexpected(page.error());
            ids(*page, [&](const Json& m) {
                ModelInfo info{m["id"].get<std::string>(), std::nullopt};
                if (m.contains("display_name") && m["display_name"].is_string())
                    info.display_name = m["display_name"].get<std::string>();
                out.push_back(std::move(info));
            });
            const Json& p = *page;
            bool more = p.is_object() && p.contains("has_more") && p["has_more"] == true;
            // Another page is fetched only if has_more is true and last_id is a string; without
            // that id there is nothing to continue after.
            if (!more || !p.contains("last_id") || !p["last_id"].is_string()) break;
            url = base + "/v1/models?limit=1000&after_id=" + strutil::percent_encode(p["last_id"].get<std::string>());
        }
        co_return out;
    }
    auto page = co_await models_get(base + "/models", engine);
    if (!page) co_return std::unexpected(page.error());
    ids(*page, [&](const Json& m) {
        std::string id = m["id"].get<std::string>();
        // The prefix is removed before filtering and sorting, so "models/abc" is listed as "abc".
        if (id.starts_with("models/")) id.erase(0, 7);
        if (is_chat_model(id)) out.push_back({std::move(id), std::nullopt});
    });
    // This list is ordered by id, while the paged list above keeps the server's order.
    std::ranges::stable_sort(out, {}, &ModelInfo::id);
    co_return out;
}

// A word counts wherever it stands in the id: "text-embedding-x" is refused because it contains
// "embed". An id with none of the words passes, so unknown models are listed.
bool is_chat_model(std::string_view id) {
    // The words are ASCII; folding other letters could not make them appear.
    std::string lower = strutil::ascii_lower(id);
    for (const char* w : {"embed", "tts", "whisper", "dall-e", "image", "audio", "realtime", "moderation", "transcribe",
                          "aqa"})
        if (lower.find(w) != std::string::npos) return false;
    return true;
}

}  // namespace ai
