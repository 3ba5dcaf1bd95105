// Constants of this build, filled in by the build (cmake/build_info.cmake).
#pragma once
#include <string>

namespace build_info {

extern const char* const version;     // "0.1.0"
extern const unsigned build_number;   // commits in the history
extern const char* const commit;      // short commit id
extern const char* const date;        // YYYY-MM-DD
extern const char* const arch;        // processor architecture

inline constexpr const char* product = "Quilvane";

// "Version 0.1.0 (build 268)"
inline std::string short_version() {
    return std::string("Version ") + version + " (build " + std::to_string(build_number) + ")";
}
// "Version 0.1.0 (build 268, 1a2b3c4d5)"
inline std::string long_version() {
    return std::string("Version ") + version + " (build " + std::to_string(build_number) + ", " + commit + ")";
}

}  // namespace build_info
