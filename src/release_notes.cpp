#include "release_notes.h"

#include <algorithm>

#include "strutil.h"

std::string_view quilvane_release_notes();

namespace whats_new {

namespace {

bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

}  // namespace

Item item(std::string_view raw) {
    std::string s;
    for (char c : raw)
        if (c != '`') s += c;
    Item it;
    if (s.starts_with("**")) {
        if (auto close = s.find("**", 2); close != std::string::npos) {
            it.label = std::string(strutil::trim(std::string_view(s).substr(2, close - 2)));
            std::string_view rest = std::string_view(s).substr(close + 2);
            static constexpr std::string_view kDash = "\u2014";
            for (;;) {
                if (!rest.empty() && (rest.front() == ' ' || rest.front() == '-' || rest.front() == ':'))
                    rest.remove_prefix(1);
                else if (rest.starts_with(kDash))
                    rest.remove_prefix(kDash.size());
                else
                    break;
            }
            rest = strutil::trim(rest);
            if (!std::all_of(rest.begin(), rest.end(), is_ascii_punct)) it.text = std::string(rest);
            return it;
        }
    }
    it.text = std::move(s);
    return it;
}

std::vector<Release> parse(std::string_view text) {
    std::vector<Release> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        line = strutil::trim_end(line);  // also takes the carriage return
        if (line.size() < 2) continue;
        if (line.starts_with("## ")) {
            out.push_back(Release{std::string(strutil::trim(line.substr(3))), {}});
        } else if (line.starts_with("- ")) {
            if (!out.empty()) out.back().items.push_back(item(strutil::trim(line.substr(2))));
        } else if (line.starts_with("  ")) {
            std::string_view body = strutil::trim(line);
            if (body.starts_with("- ")) {
                if (out.empty()) continue;
                Item it = item(strutil::trim(body.substr(2)));
                it.nested = true;
                out.back().items.push_back(std::move(it));
            } else if (!body.empty() && !out.empty() && !out.back().items.empty()) {
                out.back().items.back().text += ' ';
                out.back().items.back().text += body;
            }
        }
    }
    std::erase_if(out, [](const Release& r) { return r.items.empty(); });
    return out;
}

const std::vector<Release>& releases() {
    static const std::vector<Release> RELEASES = parse(quilvane_release_notes());
    return RELEASES;
}

}  // namespace whats_new
