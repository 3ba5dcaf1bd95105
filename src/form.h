// The layout every dialog shares: titled sections of rows, each row a label
// (with an optional hint) at the left and its control at the right, and the
// few widgets used in rows. Per-window values (the text field width, the
// current row's label) live in the toolkit's storage, not here.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace form {

class Form {
public:
    void divider();
    // The control runs at the row's right edge; its result is the row's.
    template <class F>
    auto row_with_hint(std::string_view label, std::optional<std::string_view> hint, F&& control) {
        begin_row(label, hint);
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            control();
            end_row();
        } else {
            auto r = control();
            end_row();
            return r;
        }
    }
    template <class F>
    auto row(std::string_view label, F&& control) {
        return row_with_hint(label, std::nullopt, std::forward<F>(control));
    }
    bool first() const { return first_; }

private:
    friend void section(std::string_view, const std::function<void(Form&)>&);
    Form() = default;
    void begin_row(std::string_view label, std::optional<std::string_view> hint);
    void end_row();
    bool first_ = true;
};

// Lines of text with the interface's symbols folded for the fonts here:
// plain, dimmed, and an error in red that wraps at the window's edge.
void text(std::string_view s);
void dimmed(std::string_view s);
void red(std::string_view s);
// One line as a row's control: cut short with "…" where the row has no
// room for all of it, the whole text then its tooltip.
void fitted_text(std::string_view s);
// A tooltip of the text, wrapped at 40 letters' width (less on a narrow
// screen): a long message is read whole on the screen, never past its edge.
void wrapped_tooltip(std::string_view s);

// The longest beginning of `text` that, followed by "…", measures at most
// `width`; the text itself when it fits or the width is not positive.
std::string cut_to_fit(std::string_view text, float width, const std::function<float(std::string_view)>& measure);
// A drop-down `width` wide whose closed face shows `face`, cut short with
// "…" when it has no room for all of it (the whole text then its tooltip);
// true while its list is open, as ImGui::BeginCombo.
bool begin_combo(const char* id, std::string_view face, float width);

// A titled, softly framed box whose body lays out rows.
void section(std::string_view title, const std::function<void(Form&)>& body);

// A single-line text field as wide as the window's field width (240 points
// when the window never set one); true when the text changed.
bool text_field(const char* id, std::string& text, const char* hint);
void set_field_width(float width);
std::optional<float> field_width();

// A whole number held to lo … hi, shown with `format` ("%llu", "%llu s").
// A click puts the cursor in it to type; a drag changes it by `speed` per
// point (0: 10 when the range passes 100,000, else 1). A typed value
// outside the limits is brought to the nearest one and the field says so
// with the range; text that is no number is refused the same way and the
// value kept. True when the value changed.
bool number_field(const char* id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi, const char* format,
                  float width, float speed = 0);
// What a typed text makes of a number field's value: the value to keep and
// the note shown beside the field (empty when the text was a number in range).
struct TypedNumber {
    std::uint64_t value;
    std::string note;
};
TypedNumber typed_number(std::string_view text, std::uint64_t old, std::uint64_t lo, std::uint64_t hi);

// An on/off switch; true when flipped this frame.
bool toggle(const char* id, bool& on);
// The label of the row being drawn (empty outside a row): what the
// switch's accessibility text is.
std::string current_row_label();

// True when a row of this frame placed its control with a width that
// turned out other than the one measured before (a row shown for the first
// time, a spinner that became a list): the frame is laid out wrong, and
// the next one, drawn at once, is right.
bool frame_misplaced();

void footnote(std::string_view text);

// Puts the next item, w wide, on the current line when it still fits there,
// else at the start of the next: a row of controls wraps rather than runs
// past the window's edge.
void same_line_if_fits(float w);

struct Tab {
    std::string icon;
    int value;
    std::string label;
};
// The big icon tabs at the top of a dialog; sets `current` on a click.
void tab_bar(int& current, const std::vector<Tab>& tabs);
// The width each tab of such a bar gets.
float tab_width(const std::vector<Tab>& tabs);

// A turning arc one text line high, while something runs.
void spinner(float radius);

}  // namespace form
