// The editor's random-edit sweeps: one edit drawn from a seeded sequence,
// so that a seed names the same edits in every sweep that uses it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <random>
#include <span>

#include "editor.h"

namespace editor_edits {

// Up to four bytes at a drawn place (moved on to a character's start) give
// way to a drawn snippet; with a view, the shown lines end up to 30 lines
// below the edit before it and now and then at the text's end after it.
inline void random_edit(editor::State& st, std::mt19937& rng, std::span<const char* const> snippets, bool view) {
    const std::string& text = st.text();
    std::size_t pos = rng() % (text.size() + 1), remove = rng() % 4 == 0 ? rng() % 5 : 0;
    auto boundary = [&](std::size_t p) {
        while (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) ++p;
        return std::min(p, text.size());
    };
    pos = boundary(pos);
    std::size_t end = boundary(pos + remove);
    const char* insert = snippets[rng() % snippets.size()];
    std::size_t shown = st.colouring().line_of(pos) + 1 + rng() % 30;
    if (view) st.show_lines(std::min(shown, st.colouring().line_count()));
    st.replace(pos, end, insert, {});
    if (view && rng() % 3 == 0) st.show_lines(st.colouring().line_count());
}

}  // namespace editor_edits
