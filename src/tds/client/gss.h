// The integrated (Kerberos) login's GSS-API calls. The calls may block on
// the network (the KDC), so the login runs each one on the blocking pool.
// Tests replace the layer, since no KDC runs here.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace tds::client {

// One client security context. `step` with no input starts it; an empty
// result means the step produced no token. Errors are the library's text.
struct GssContext {
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(const std::vector<std::uint8_t>& input)> step;
};

// Makes a context for a service principal name ("MSSQLSvc/host:port").
using GssLayer = std::function<std::expected<GssContext, std::string>(const std::string& spn)>;

// The Kerberos V5 layer of libgssapi-krb5.
GssLayer krb5_gss_layer();
// The layer logins use; replaced by tests.
GssLayer& gss_layer();

}  // namespace tds::client
