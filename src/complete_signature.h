// What the signature box of a console editor shows: filled by the MongoDB
// completion, drawn by the popup.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace complete {

struct Signature {
    bool highlight = false;
    std::size_t active = 0;
    std::string label;
    std::string note;
    std::vector<std::string> code;
    std::vector<std::pair<std::string, std::string>> params;  // name, help
    std::string doc;

    bool operator==(const Signature&) const = default;
};

}  // namespace complete
