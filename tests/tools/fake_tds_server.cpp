// The fake SQL Server as a program, for tsql and other real TDS clients:
//   fake_tds_server [--encrypt off|on|notsup|req] [--strict] [--tls12] [--cert F --key F]
//                   [--password P]
// prints its port on the first line of stdout and serves the canned answers
// until stdin closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_tds.h"

int main(int argc, char** argv) {
    fake_tds::Options o;
    o.on_batch = fake_tds::canned_reply;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--encrypt") {
            std::string e = next();
            o.encryption = e == "on"       ? fake_tds::Enc::On
                           : e == "notsup" ? fake_tds::Enc::NotSupported
                           : e == "req"    ? fake_tds::Enc::Required
                                           : fake_tds::Enc::Off;
        } else if (a == "--tls12") {
            o.max_tls = 12;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--cert") {
            o.cert_path = next();
        } else if (a == "--key") {
            o.key_path = next();
        } else if (a == "--password") {
            o.password = next();
        } else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    fake_tds::Server server(o);
    std::cout << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
    for (auto& s : server.seen())
        for (auto& f : s.failures) std::cerr << "fake_tds: " << f << "\n";
    return 0;
}
