// The entity-relationship diagram of a schema.
#pragma once
#include <string>
#include <string_view>

namespace er {

// Text made safe inside XML and HTML elements and quoted attributes.
std::string xml(std::string_view text);

}  // namespace er
