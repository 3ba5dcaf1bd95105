// The licences of the open-source components the program is built from,
// compiled in as a text list (generated at build time) and shown in the
// "Third-Party Licenses" window.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace licenses {

// One licence text and the components under it; views into the list text.
struct License {
    std::vector<std::string_view> used_by;  // "package version", in file order
    std::string_view name;
    std::string_view text;  // without white space at its end
};

struct Parsed {
    std::string_view fingerprint;  // of the component set the list was made from
    std::vector<License> list;
};

// The views point into `text`, which must outlive the result.
Parsed parse(std::string_view text);
// The compiled-in list, parsed on the first call.
const std::vector<License>& licenses();

// Indices of the blocks whose name or a component contains the query
// (trimmed, case-blind); every block for an empty query.
std::vector<std::size_t> matches(const std::vector<License>& list, std::string_view filter);

struct LicensesWindow {
    std::string filter;
    std::set<std::size_t> expanded;  // indices into the whole list

    // The body; `mono` draws the licence texts (none: the current font).
    void contents(ImFont* mono = nullptr);
    void entry(std::size_t index, const License& l);

    ImFont* mono_ = nullptr;  // this frame's
};

}  // namespace licenses
