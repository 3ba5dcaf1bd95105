// The protocol's pure side: reading a line into a message, splitting input
// into lines, the reply builders and the answers that need no task.
#include <algorithm>
#include <cmath>
#include <exception>

#include "mcp.h"
#include "strutil.h"

namespace mcp {


namespace {

constexpr std::size_t kResultCap = 400000;
constexpr std::size_t kMaxDepth = 128;

std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Builds the DOM and, beside it, the exact compact text of "id" and of
// "params"."requestId", whose numbers the DOM would rewrite.
class Reader {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
    using string_t = std::string;

    explicit Reader(Message& m) : m_(m), dom_(m.value, false) {}

    bool null() { return skipping() || (scalar("null") && dom_.null()); }
    bool boolean(bool v) { return skipping() || (scalar(v ? "true" : "false") && dom_.boolean(v)); }
    bool number_integer(std::int64_t v) { return skipping() || (scalar(std::to_string(v)) && dom_.number_integer(v)); }
    bool number_unsigned(std::uint64_t v) { return skipping() || (scalar(std::to_string(v)) && dom_.number_unsigned(v)); }
    bool number_float(double v, const std::string& text) { return skipping() || (scalar(text) && dom_.number_float(v, text)); }
    bool string(std::string& v) { return skipping() || (scalar(compact(Json(v))) && dom_.string(v)); }
    bool binary(Json::binary_t& v) { return skipping() || dom_.binary(v); }
    bool start_object(std::size_t n) {
        if (too_deep()) return true;
        open('{');
        frames_.push_back({true, {}});
        return dom_.start_object(n);
    }
    bool key(std::string& k) {
        if (skipping()) return true;
        frames_.back().key = k;
        if (capturing()) {
            if (!first_.back()) text_ += ',';
            first_.back() = false;
            text_ += compact(Json(k));
            text_ += ':';
            after_key_ = true;
        }
        return dom_.key(k);
    }
    bool end_object() {
        if (skipping()) {
            --skip_;
            return true;
        }
        frames_.pop_back();
        close('}');
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (too_deep()) return true;
        open('[');
        frames_.push_back({false, {}});
        return dom_.start_array(n);
    }
    bool end_array() {
        if (skipping()) {
            --skip_;
            return true;
        }
        frames_.pop_back();
        close(']');
        return dom_.end_array();
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        error = e.what();
        // 406: a number out of range. As an id it is a bad id, not a bad line.
        if (e.id == 406 && target() == Target::Id) overflow = {{at, token}};
        return false;
    }

    // Ids and request ids of a batch's elements, by element.
    struct Item {
        std::optional<std::string> id, request_id;
    };
    std::vector<Item> items;
    std::string error;
    std::optional<std::pair<std::size_t, std::string>> overflow;  // where the id's number ends, its text
    bool deep = false;       // a value nested past the limit was skipped
    bool id_broken = false;  // the id itself was among what was skipped

private:
    struct Frame {
        bool object;
        std::string key;
        std::size_t values = 0;  // values begun directly inside
    };
    enum class Target { None, Id, RequestId };

    // Which captured member a value starting here is: of the message, or
    // of a batch's element.
    Target target() const {
        const std::size_t b = !frames_.empty() && !frames_[0].object ? 1 : 0;
        if (frames_.size() == b + 1 && frames_[b].object && frames_[b].key == "id") return Target::Id;
        if (frames_.size() == b + 2 && frames_[b].object && frames_[b].key == "params" && frames_[b + 1].object &&
            frames_[b + 1].key == "requestId")
            return Target::RequestId;
        return Target::None;
    }
    // A value begins: counted in the batch it is an element of.
    void begun() {
        if (frames_.size() == 1 && !frames_[0].object) ++frames_[0].values;
    }
    bool capturing() const { return capture_ != Target::None; }
    // Refused, but read past: a value nested deeper would be copied by
    // recursion later and could run the stack out, so it is skipped (the
    // reader itself keeps no stack) and the rest of the line still gives
    // the request's id for the reply.
    bool too_deep() {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (frames_.size() < kMaxDepth) return false;
        deep = true;
        if (capturing() && capture_ == Target::Id) id_broken = true;
        skip_ = 1;
        return true;
    }
    bool skipping() const { return skip_ > 0; }
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) text_ += ',';
            first_.back() = false;
        }
    }
    void begin() {
        capture_ = target();
        capture_depth_ = frames_.size();
        text_.clear();
        first_.clear();
        after_key_ = false;
    }
    void finish() {
        if (!frames_.empty() && !frames_[0].object) {
            const std::size_t n = frames_[0].values;
            if (items.size() < n) items.resize(n);
            (capture_ == Target::Id ? items[n - 1].id : items[n - 1].request_id) = std::move(text_);
        } else {
            (capture_ == Target::Id ? m_.id : m_.request_id) = std::move(text_);
        }
        capture_ = Target::None;
        text_.clear();
    }
    bool scalar(std::string_view text) {
        begun();
        if (!capturing()) {
            if (target() == Target::None) return true;
            begin();
            text_ = text;
            finish();
            return true;
        }
        separate();
        text_ += text;
        return true;
    }
    void open(char c) {
        begun();
        if (!capturing()) {
            if (target() == Target::None) return;
            begin();
        } else {
            separate();
        }
        text_ += c;
        first_.push_back(true);
    }
    void close(char c) {
        if (!capturing()) return;
        text_ += c;
        first_.pop_back();
        if (frames_.size() == capture_depth_) finish();
    }

    Message& m_;
    Dom dom_;
    std::vector<Frame> frames_;
    Target capture_ = Target::None;
    std::size_t capture_depth_ = 0;
    std::string text_;
    std::vector<bool> first_;
    bool after_key_ = false;
    std::size_t skip_ = 0;  // containers open inside the skipped value
};

// "[json.exception.parse_error.101] parse error at line 1, column 9: ..." ->
// "line 1, column 9: ...".
std::string reader_fault(std::string_view what) {
    if (auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
    constexpr std::string_view at = "parse error at ";
    constexpr std::string_view plain = "parse error: ";
    if (what.starts_with(at)) what.remove_prefix(at.size());
    else if (what.starts_with(plain)) what.remove_prefix(plain.size());
    return std::string(what);
}

}  // namespace

namespace {
bool valid_id(const Json& id);
}  // namespace

std::expected<Message, ParseFault> parse_line(std::string_view line) {
    Message m;
    Reader r(m);
    bool ok = false;
    try {
        ok = Json::sax_parse(line, &r, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    if (!ok && r.overflow) {
        // Read again with the id as null, which no request may have.
        auto [end, token] = *r.overflow;
        auto at = line.rfind(token, end);
        if (at != std::string_view::npos && !token.empty()) {
            std::string again(line);
            again.replace(at, token.size(), "null");
            return parse_line(again);
        }
    }
    if (!ok) return std::unexpected(ParseFault{reader_fault(r.error.empty() ? "unknown fault" : r.error), std::nullopt});
    if (r.deep) {
        ParseFault f{"nesting deeper than " + std::to_string(kMaxDepth) + " levels", std::nullopt};
        // The id of a request whose top level was read whole; a batch's
        // elements are not answered one by one here.
        if (m.value.is_object() && m.id && !r.id_broken) {
            Json id = Json::parse(*m.id, nullptr, false);
            if (!id.is_discarded() && valid_id(id)) f.id = m.id;
        }
        return std::unexpected(std::move(f));
    }
    // Only a member of an object is an id.
    if (!m.value.is_object()) {
        m.id.reset();
        m.request_id.reset();
    }
    if (m.value.is_array()) {
        r.items.resize(m.value.size());
        for (std::size_t i = 0; i < m.value.size(); ++i) {
            Message e;
            e.value = std::move(m.value[i]);
            if (e.value.is_object()) {
                e.id = std::move(r.items[i].id);
                e.request_id = std::move(r.items[i].request_id);
            }
            m.batch.push_back(std::move(e));
        }
    }
    return m;
}

// ---- lines ----

void LineSplitter::feed(std::string_view bytes) {
    if (start_ > 0 && start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
        scanned_ = 0;
    }
    buf_.append(bytes);
}

std::optional<std::string> LineSplitter::next() {
    // The search resumes where the last one gave up, so a long line costs
    // one pass however many reads it arrives in.
    auto nl = buf_.find('\n', std::max(start_, scanned_));
    if (nl == std::string::npos) {
        // Keep the unfinished tail only.
        if (start_ > 0) {
            buf_.erase(0, start_);
            start_ = 0;
        }
        scanned_ = buf_.size();
        return std::nullopt;
    }
    std::string line = buf_.substr(start_, nl - start_);
    start_ = nl + 1;
    scanned_ = start_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> LineSplitter::rest() {
    if (start_ >= buf_.size()) return std::nullopt;
    std::string line = buf_.substr(start_);
    buf_.clear();
    start_ = 0;
    scanned_ = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// ---- replies ----

std::string error_reply(const std::string& id, std::int64_t code, std::string_view message) {
    Json error;
    error["code"] = code;
    error["message"] = std::string(message);
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":)" + compact(error) + "}";
}

std::string success_reply(const std::string& id, const Json& result) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + compact(result) + "}";
}

std::string protocol_version(const Json& params) {
    if (params.is_object()) {
        auto it = params.find("protocolVersion");
        if (it != params.end() && it->is_string()) {
            auto& v = it->get_ref<const std::string&>();
            if (v == "2025-06-18" || v == kBatchVersion || v == "2024-11-05") return v;
        }
    }
    return kDefaultVersion;
}

Json initialize(const Json& params) {
    Json r;
    r["protocolVersion"] = protocol_version(params);
    r["capabilities"] = {{"tools", {{"listChanged", false}}}};
    r["serverInfo"] = {{"name", "quilvane"}, {"title", "Quilvane"}, {"version", "0.1.0"}};
    r["instructions"] =
        "Quilvane gives access to the database connections the user saved in the Quilvane app. Start with "
        "list_connections, then explore with list_databases, list_schemas, list_objects and describe_table before "
        "writing SQL; use the dialect named by the connection's type. Connections are read-only unless the user "
        "allowed changes for them.";
    return r;
}

Json tool_result(const Json& value) {
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    Json r;
    if (text.size() > kResultCap) {
        std::size_t n = kResultCap;
        // Never cut inside a character: step back over continuation bytes.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        text.resize(n);
        text += "\n\u2026 (cut off)";
        r["content"] = Json::array({{{"type", "text"}, {"text", std::move(text)}}});
        return r;
    }
    r["content"] = Json::array({{{"type", "text"}, {"text", std::move(text)}}});
    r["structuredContent"] = value;
    return r;
}

std::string cut_message(std::string_view message) {
    if (message.size() <= kMessageCap) return std::string(message);
    std::size_t n = kMessageCap;
    while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
    return std::string(message.substr(0, n)) + "\u2026 (cut off: " + std::to_string(message.size()) + " bytes in all)";
}

Json tool_error(std::string_view message) {
    Json r;
    r["content"] = Json::array({{{"type", "text"}, {"text", cut_message(message)}}});
    r["isError"] = true;
    return r;
}

std::optional<std::string> arg(const Json& args, std::string_view name) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    auto t = strutil::trim(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// ---- dispatch ----

std::string method_of(const Json& v) {
    if (!v.is_object()) return {};
    auto it = v.find("method");
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json member(const Json& v, std::string_view name) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(name);
    return it != v.end() ? *it : Json(nullptr);
}

namespace {

// Ids are strings or integers; a number with a fraction of zero (1.0) is
// one too, and is echoed as written.
bool valid_id(const Json& id) {
    if (id.is_string() || id.is_number_integer()) return true;
    if (!id.is_number_float()) return false;
    const double d = id.get<double>();
    return std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

}  // namespace

Standing standing(const Message& m) {
    auto refuse = [](const std::string& id, std::string_view why) {
        return Standing{false, error_reply(id, -32600, "invalid request: " + std::string(why))};
    };
    if (!m.value.is_object()) return refuse("null", "a message must be a JSON object");
    const auto& v = m.value;
    // A client's own response: JSON-RPC never answers one.
    if (!v.contains("method") && v.contains("id") && (v.contains("result") || v.contains("error")))
        return Standing{false, std::nullopt};
    const bool id_ok = !v.contains("id") || valid_id(v["id"]);
    const std::string id = v.contains("id") && id_ok && m.id ? *m.id : std::string("null");
    if (auto it = v.find("jsonrpc"); it == v.end() || !it->is_string() || *it != "2.0")
        return refuse(id, "\"jsonrpc\" must be \"2.0\"");
    if (!id_ok) return refuse(id, "\"id\" must be a string or an integer");
    if (auto it = v.find("method"); it == v.end() || !it->is_string())
        return refuse(id, "\"method\" must be a string");
    return Standing{true, std::nullopt};
}

namespace {

// A value the client sent, for a message: compact, and cut where long.
std::string shown(const Json& v) {
    constexpr std::size_t kMost = 80;
    std::string text = compact(v);
    if (text.size() <= kMost) return text;
    std::size_t n = kMost;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n) + "\u2026";
}

bool whole_number(const Json& v) {
    if (v.is_number_integer()) return true;
    if (!v.is_number_float()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && std::trunc(d) == d;
}

// The first argument whose JSON type is not the one the tool's schema
// gives it, worded for the client. A null counts as not given.
std::optional<std::string> wrong_type(const Json& schema, const Json& args) {
    if (!args.is_object() || !schema.is_object() || !schema.contains("properties")) return std::nullopt;
    for (const auto& [name, prop] : schema["properties"].items()) {
        auto it = args.find(name);
        if (it == args.end() || it->is_null()) continue;
        const std::string type = prop.value("type", std::string());
        if (type == "string" && !it->is_string()) return name + " must be a string, not " + shown(*it);
        if (type == "integer" && !whole_number(*it)) return name + " must be a whole number, not " + shown(*it);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> call_refusal(const Message& m) {
    if (!m.id) return std::nullopt;
    auto refuse = [&](const std::string& why) { return error_reply(*m.id, -32602, "invalid params: " + why); };
    if (!m.value.contains("params") || m.value["params"].is_null())
        return refuse("tools/call needs params with the name of the tool to call");
    const Json& params = m.value["params"];
    if (!params.is_object()) return refuse("the params of tools/call must be an object, not " + shown(params));
    auto name = params.find("name");
    if (name == params.end() || name->is_null()) return refuse("name is required: the tool to call");
    if (!name->is_string()) return refuse("name must be a string, not " + shown(*name));
    const std::string& text = name->get_ref<const std::string&>();
    const Json listed = tools();
    auto tool = std::find_if(listed.begin(), listed.end(), [&](const Json& t) { return t["name"] == text; });
    if (tool == listed.end()) return error_reply(*m.id, -32602, "unknown tool: " + text);
    if (params.contains("arguments") && !params["arguments"].is_object())
        return refuse("the arguments of " + text + " must be an object");
    Json args = member(params, "arguments");
    // A row count outside the range the tool lists is the client's mistake
    // to hear about, not one to mend quietly.
    if (text == "run_query") {
        Json max_rows = member(args, "max_rows");
        if (!max_rows.is_null() && !row_count_allowed(max_rows))
            return refuse("max_rows must be a whole number from 1 to " + std::to_string(kMostRows) + ", not " +
                          shown(max_rows));
    }
    if (auto why = wrong_type((*tool)["inputSchema"], args)) return refuse(*why);
    return std::nullopt;
}

std::optional<std::string> initialize_fault(const Json& params) {
    if (!params.is_object())
        return "initialize needs params with protocolVersion, capabilities and clientInfo" +
               (params.is_null() ? std::string() : ", not " + shown(params));
    Json version = member(params, "protocolVersion"), capabilities = member(params, "capabilities"),
         client = member(params, "clientInfo");
    if (!version.is_string())
        return version.is_null() ? std::string("protocolVersion is required")
                                 : "protocolVersion must be a string, not " + shown(version);
    if (!capabilities.is_object())
        return capabilities.is_null() ? std::string("capabilities is required")
                                      : "capabilities must be an object, not " + shown(capabilities);
    if (!client.is_object())
        return client.is_null() ? std::string("clientInfo is required")
                                : "clientInfo must be an object, not " + shown(client);
    for (const char* key : {"name", "version"}) {
        Json v = member(client, key);
        if (!v.is_string())
            return v.is_null() ? "clientInfo." + std::string(key) + " is required"
                               : "clientInfo." + std::string(key) + " must be a string, not " + shown(v);
    }
    return std::nullopt;
}

std::optional<std::string> answer(const Message& m) {
    if (!m.id) return std::nullopt;
    auto method = method_of(m.value);
    if (method == "ping") return success_reply(*m.id, Json::object());
    if (method == "initialize") {
        Json params = member(m.value, "params");
        if (auto why = initialize_fault(params)) return error_reply(*m.id, -32602, "invalid params: " + *why);
        return success_reply(*m.id, initialize(params));
    }
    if (method == "tools/list") return success_reply(*m.id, Json{{"tools", tools()}});
    // A notification sent as a request: refused, and nothing is cancelled.
    if (method == "notifications/cancelled")
        return error_reply(*m.id, -32600, "invalid request: notifications/cancelled is a notification and takes no id");
    return error_reply(*m.id, -32601, "method not found: " + method);
}

}  // namespace mcp
