// Secret Service items through libsecret: one schema with the attributes
// "service" and "account", stored in the default collection. libsecret
// (with GIO under it) is opened on first use: most runs never reach the
// keychain, and loading it cost a large part of the start of `--mcp`.
#include "db/keychain_secret.h"

#include <libsecret/secret.h>

#include <optional>
#include <string>

#include "lazy_library.h"

namespace db::keychain::secret {

namespace {

// The attribute-table forms: the list forms take variable arguments.
#define SECRET_FUNCTIONS(X)          \
    X(secret_service_get_sync)       \
    X(secret_password_lookupv_sync)  \
    X(secret_password_storev_sync)   \
    X(secret_password_clearv_sync)   \
    X(secret_password_free)
// The X-macro list above is the whole set of libsecret calls made through api(), so a new call
// needs its name added there first. Each entry point below asks unavailable() before it touches
// api().
LAZY_LIBRARY(SECRET_FUNCTIONS, "libsecret-1.so.0", "libsecret")

// The item's attributes; the table borrows the strings.
class Attributes {
public:
    // Keys and values go in as bare pointers with no free functions, so both strings must outlive
    // the table. Callers keep them as locals and build the table inside the call expression, where
    // it lives until that call returns.
    Attributes(const std::string& service, const std::string& account) : t_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(t_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(t_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(t_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return t_; }

private:
    GHashTable* t_;
};

// Why the keychain can't be reached when libsecret can't be opened.
std::optional<std::string> unavailable() { return lazy_library::reason(load().error); }

// The static storage keeps the pointer valid for every call. With SECRET_SCHEMA_NONE the schema
// name takes part in matching, so renaming it would hide items already stored. The null name ends
// the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.quilvane.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of err and frees it, so the message is copied out first and callers must not use
// err afterwards. A null err yields the bare fallback.
std::string take_error(GError* err, std::string_view fallback) {
    if (!err) return std::string(fallback);
    std::string text = readable_error(err->message ? err->message : "", fallback);
    g_error_free(err);
    return text;
}

}  // namespace

std::string readable_error(std::string_view raw, std::string_view fallback) {
    auto has = [&](std::string_view w) { return raw.find(w) != std::string_view::npos; };
    if (has("No such secret collection") || has("No such object path"))
        return std::string(fallback) +
               ": the keyring has no default collection; create one (or unlock it) in the desktop's password "
               "manager, then save again";
    if (has("locked") || has("Locked")) return std::string(fallback) + ": the keyring is locked; unlock it and save again";
    if (has("dismissed") || has("Dismissed")) return std::string(fallback) + ": the keyring's prompt was dismissed";
    // Anything else keeps its words but loses the object paths in it.
    std::string out;
    // The loop has no step of its own: a path moves i to the next space, anything else copies one
    // byte. "No such interface at path: /org/freedesktop/secrets" leaves "No such interface at
    // path", which comes back in brackets after the fallback.
    for (std::size_t i = 0; i < raw.size();) {
        if (raw.substr(i).starts_with("/org/freedesktop/")) {
            while (i < raw.size() && raw[i] != ' ') ++i;  // the path and a closing quote after it
            // An opening quote was already copied before the path was recognised, so it is taken
            // back here. The curly one is three bytes in UTF-8, hence the 3.
            if (out.ends_with("\u201c")) out.resize(out.size() - 3);
            if (out.ends_with('"') || out.ends_with('\'')) out.pop_back();
            while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
            continue;
        }
        out += raw[i++];
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ':' || out.back() == '.')) out.pop_back();
    // A message that was nothing but a path leaves no words, and empty brackets would tell the
    // user nothing.
    if (out.empty()) return std::string(fallback);
    return std::string(fallback) + " (" + out + ")";
}

std::expected<void, std::string> probe() {
    if (auto why = unavailable()) return std::unexpected(*why);
    GError* err = nullptr;
    // Opening a session makes the service really answer, which merely loading the library doesn't
    // show. The returned reference is ours to drop.
    SecretService* svc = api().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (!svc) return std::unexpected(take_error(err, "no Secret Service"));
    g_object_unref(svc);
    return {};
}

std::expected<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) {
    if (auto why = unavailable()) return std::unexpected(*why);
    // The views need not end in a null byte, and the attribute table needs C strings that stay
    // alive through the call.
    std::string s(service), a(account);
    GError* err = nullptr;
    gchar* pw = api().secret_password_lookupv_sync(schema(), Attributes(s, a).get(), nullptr, &err);
    // A null password alone doesn't mean failure: with err set the read failed, without it there
    // is no such item. Testing err first keeps the two apart for the caller.
    if (err) {
        if (pw) api().secret_password_free(pw);
        return std::unexpected(take_error(err, "the keychain could not be read"));
    }
    if (!pw) return std::nullopt;
    // The secret is copied before libsecret's buffer goes back through its own free function,
    // which also clears it.
    std::string out(pw);
    api().secret_password_free(pw);
    return out;
}

std::expected<void, std::string> write(std::string_view service, std::string_view account, std::string_view secret) {
    if (auto why = unavailable()) return std::unexpected(*why);
    std::string s(service), a(account), pw(secret);
    // The label is only what a keyring manager displays; lookups go by the attributes.
    std::string label = s + " (" + a + ")";
    GError* err = nullptr;
    gboolean ok = api().secret_password_storev_sync(schema(), Attributes(s, a).get(), SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), pw.c_str(), nullptr, &err);
    if (!ok || err) return std::unexpected(take_error(err, "the keychain refused to save the item"));
    return {};
}

std::expected<void, std::string> remove(std::string_view service, std::string_view account) {
    if (auto why = unavailable()) return std::unexpected(*why);
    std::string s(service), a(account);
    GError* err = nullptr;
    gboolean removed = api().secret_password_clearv_sync(schema(), Attributes(s, a).get(), nullptr, &err);
    if (err) return std::unexpected(take_error(err, "the keychain could not delete the item"));
    // libsecret reports a missing item as false with no error set, so this case needs its own
    // text. Removing something absent therefore comes back as a failure, which the caller may
    // choose to ignore.
    if (!removed) return std::unexpected(std::string("The specified item could not be found in the keychain."));
    return {};
}

}  // namespace db::keychain::secret
