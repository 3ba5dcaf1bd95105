// librsvg and cairo, opened on first use (svg_libraries.cpp).
#pragma once
#include <optional>
#include <string>

namespace svg_libraries {

// Why the PNG export can't draw here (a library missing), if it can't.
std::optional<std::string> unavailable();

}  // namespace svg_libraries
