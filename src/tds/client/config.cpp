// Address rules of the configuration.
#include "tds/client/config.h"

#include "tds/fatal.h"

namespace tds::client {

// Fills in the trust choice and derives the address from optional fields. Each trust setter checks
// the opposite choice before it writes, so mixing them stops the process in either order, while CA
// sources may be added repeatedly.
Config& Config::trust_cert() {
    if (!trust.ca.empty())
        fatal("'trust_cert' and 'trust_cert_ca' (or other CA source options) are mutual exclusive! Only use one.");
    trust.trust_all = true;
    return *this;
}

Config& Config::trust_cert_ca(std::string_view path) {
    if (trust.trust_all) fatal("'trust_cert' and 'trust_cert_ca' are mutual exclusive! Only use one.");
    trust.ca.push_back({std::string(path)});
    return *this;
}

Config& Config::trust_cert_ca_bytes(std::vector<std::uint8_t> bundle) {
    if (trust.trust_all) fatal("'trust_cert' and 'trust_cert_ca' are mutual exclusive! Only use one.");
    trust.ca.push_back({{}, std::move(bundle)});
    return *this;
}

std::string Config::get_host() const {
    if (!host_ || *host_ == ".") return "localhost";
    return *host_;
}

std::uint16_t Config::get_port() const {
    if (port_) return *port_;
    // An explicit port wins even when an instance is named; an instance name without a port gives
    // 1434.
    return instance_name ? 1434 : 1433;
}

std::string Config::get_addr() const { return get_host() + ":" + std::to_string(get_port()); }

}  // namespace tds::client
