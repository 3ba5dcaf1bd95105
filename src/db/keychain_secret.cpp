// Secret Service items through libsecret: one schema with the attributes
// "service" and "account", stored in the default collection.
#include "db/keychain_secret.h"

#include <libsecret/secret.h>


namespace db::keychain::secret {

namespace {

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

std::string take_error(GError* err, std::string_view fallback) {
    if (!err) return std::string(fallback);
    std::string text = err->message ? err->message : std::string(fallback);
    g_error_free(err);
    return text;
}

}  // namespace

std::expected<void, std::string> probe() {
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (!svc) return std::unexpected(take_error(err, "no Secret Service"));
    g_object_unref(svc);
    return {};
}

std::expected<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) {
    std::string s(service), a(account);
    GError* err = nullptr;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", s.c_str(), "account", a.c_str(),
                                            nullptr);
    if (err) {
        if (pw) secret_password_free(pw);
        return std::unexpected(take_error(err, "the keychain could not be read"));
    }
    if (!pw) return std::nullopt;
    std::string out(pw);
    secret_password_free(pw);
    return out;
}

std::expected<void, std::string> write(std::string_view service, std::string_view account, std::string_view secret) {
    std::string s(service), a(account), pw(secret);
    std::string label = s + " (" + a + ")";
    GError* err = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), pw.c_str(), nullptr,
                                             &err, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (!ok || err) return std::unexpected(take_error(err, "the keychain refused to save the item"));
    return {};
}

std::expected<void, std::string> remove(std::string_view service, std::string_view account) {
    std::string s(service), a(account);
    GError* err = nullptr;
    gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &err, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (err) return std::unexpected(take_error(err, "the keychain could not delete the item"));
    if (!removed) return std::unexpected(std::string("The specified item could not be found in the keychain."));
    return {};
}

}  // namespace db::keychain::secret
