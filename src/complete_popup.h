// The completion popup of one console editor: takes the keys it owns before
// the editor runs, applies the chosen suggestion, and after the editor has
// run decides whether to rebuild the list and draws it beside the caret.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "complete.h"
#include "complete_context.h"
#include "complete_signature.h"
#include "editor.h"

namespace complete {

// The placeholders of the last inserted suggestion, in characters of the text.
struct Snippet {
    std::vector<std::pair<std::size_t, std::size_t>> stops;
    std::size_t current = 0;
    std::size_t span_start = 0;
    std::size_t span_end = 0;
    std::size_t char_count = 0;
};

struct Popup {
    std::optional<std::size_t> accept;
    std::optional<std::pair<std::uint64_t, std::optional<Signature>>> signature;
    Suggestions suggestions;
    std::size_t replace_start = 0;
    std::size_t replace_end = 0;
    bool loading = false;
    bool autoshow = false;
    std::optional<std::string> typed;
    std::optional<Snippet> snippet;
    editor::Rect popup_rect;
    std::optional<std::vector<std::pair<editor::Rect, std::size_t>>> rows;
    std::string editor_id;
    bool had_focus = false;
    std::size_t selected = 0;
    float signature_w = 0, signature_h = 0;
    int tab_step = 0;
    bool open = false;
    bool explicit_request = false;
    bool structural = false;
    std::optional<std::pair<std::size_t, const Catalog*>> built_for;  // cursor byte, catalog identity
    bool deleted = false;
    bool enter = false;
    bool scroll_to_selected = false;
    bool signature_dismissed = false;

    // Before the editor: `editor_focused` is the editor's focus as the frame starts.
    void before_editor(bool editor_focused);
    // Moves between placeholders and inserts what the keys accepted.
    void apply_accept(editor::State& st);
    // After the editor; true while the list waits for the catalog.
    bool after_editor(std::string_view id, editor::State& st, const editor::Output& out,
                      const std::shared_ptr<const Catalog>& catalog, Dialect dialect);
    // Replaces the typed word with suggestion `index`; out of range does nothing.
    void insert(editor::State& st, std::size_t index);

    // The opening rules: whether this frame rebuilds the list, keeps it, or shows nothing.
    enum class Step : std::uint8_t { Hide, Keep, Rebuild };
    Step trigger(bool changed, std::size_t cursor, const Catalog* catalog, bool mongo);
    // The box of the signature cache, above the caret's line or below the editor.
    void draw_signature(const editor::Output& out);
    // Keeps the placeholders in step with typing; `k` and `n` are the cursor and text in characters.
    void follow_snippet(std::size_t k, std::size_t n);
};

// Text in a code box: monospace, small, on a tinted frame.
void code_block(std::string_view text);

}  // namespace complete
