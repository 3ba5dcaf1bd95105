// Small file helpers shared by the SSH tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace ssh_files {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::filesystem::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// "type base64" of a .pub file, as a known_hosts line wants it.
inline std::string pub_line(const std::filesystem::path& pub) {
    std::istringstream in(slurp(pub));
    std::string type, b64;
    in >> type >> b64;
    return type + " " + b64;
}

}  // namespace ssh_files
