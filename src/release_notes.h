// The program's own release notes, compiled in as Markdown and parsed once
// into releases and their items for the start page's What's New section.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace whats_new {

struct Item {
    std::string label;  // the leading bold part; empty when there is none
    std::string text;   // the sentence
    bool nested = false;
};

struct Release {
    std::string title;  // "Unreleased" or "Build N · YYYY-MM-DD"
    std::vector<Item> items;
};

// A bullet's text: backticks dropped, the leading "**label**" split off.
Item item(std::string_view text);
// The releases of a notes file, newest first; releases without items are left out.
std::vector<Release> parse(std::string_view text);
// The compiled-in notes, parsed on the first call.
const std::vector<Release>& releases();

}  // namespace whats_new
