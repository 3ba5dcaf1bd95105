// The fonts installed on the machine, the interface and editor fonts that
// the settings choose, built into the toolkit's font atlas as text styles,
// and the widgets with which the preferences choose a font and a size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "theme.h"

struct ImFont;
struct ImFontAtlas;
struct ImDrawData;

namespace settings {

struct Settings;

// A font file's bytes, mapped read-only: only the pages the atlas reads
// take memory, and the file is read once however many faces use it.
class FontBytes {
public:
    // Null when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const FontBytes> map(const std::string& path);
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;
    ~FontBytes();
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    FontBytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    const unsigned char* data_;
    std::size_t size_;
};

// A font file's bytes, the face's index in the file, and the variation
// coordinates (axis tag, value) that pin a variable font.
struct FontData {
    std::shared_ptr<const FontBytes> bytes;
    std::string file;  // where the bytes were read
    int index = 0;
    std::vector<std::pair<std::string, float>> coordinates;
};
using FontRef = std::shared_ptr<const FontData>;

// One installed face as the system's font database lists it.
struct FaceInfo {
    std::vector<std::string> families;  // the first is the primary name
    bool monospaced = false;
    std::string file;
    int index = 0;
    int weight = 400;  // OpenType scale
    int width = 100;   // percent of normal
    bool upright = true;
};

struct VariationAxis {
    std::string tag;
    float minimum = 0, def = 0, maximum = 0;
};

// The coordinates that put weight and optical size at the regular instance;
// axes already there, and damaged axes (minimum above maximum), keep none.
std::vector<std::pair<std::string, float>> regular_coordinates(const std::vector<VariationAxis>& axes);
// Pins a variable font to its regular instance; other fonts pass unchanged.
FontData regular_weight(FontData data);

// Whether the first atlas carries the character (the text ranges and the
// interface's own marks); others come with every range once drawn.
bool in_first_atlas(char32_t cp);

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
// Points of a style for these sizes (halves round away from zero).
float text_size(TextStyle style, float ui_size, float editor_size);
// The atlas's pixels for a size in points: 96 dots per inch on this
// desktop against 72 points per inch.
inline float pixels(float points) { return points * 96.0f / 72.0f; }

struct FontCatalog {
    std::vector<FaceInfo> database;
    std::vector<std::pair<std::string, bool>> families;  // (name, monospaced), by lower-case name
    std::map<std::string, FontRef, std::less<>> faces;   // null: the family has no usable face

    // Every installed face through fontconfig. Never fails.
    static FontCatalog load();
    // The catalogue over a given database (what load does after listing).
    static FontCatalog from_faces(std::vector<FaceInfo> faces);

    // The family's regular face, read once; null when there is none.
    FontRef face(std::string_view family);
    // Rebuilds the current context's font atlas from the settings. Only
    // between frames: the fonts of the frame being drawn must stay alive.
    // The atlas prepared for the same settings while the window opened is
    // kept as it is.
    void apply(const Settings& s);
    // Builds an atlas (the toolkit's own or one of its own) from the
    // settings: what apply does, on any one thread at a time.
    void build(ImFontAtlas& atlas, const Settings& s);
    // Whether the settings ask for other fonts or sizes than the last apply,
    // or a frame drew characters the atlas lacks.
    bool needs_apply(const Settings& s) const;
    // After a frame is drawn: true when it drew the stand-in of a character
    // the atlas lacks, so that the next apply builds every range.
    bool note_frame(const ImDrawData* frame);

private:
    struct Applied {
        std::optional<std::string> ui_font, editor_font;
        float ui_size = 0, editor_size = 0;
        bool operator==(const Applied&) const = default;
    };
    // A file's bytes, read once and shared by every face and atlas font of it.
    FontRef shared_file(const std::string& path, int index);

    std::optional<Applied> applied_;
    const ImFontAtlas* prepared_ = nullptr;  // built by prepare_fonts for applied_
    std::map<std::string, std::shared_ptr<const FontBytes>, std::less<>> files_;
    bool want_all_ = false, all_ = false;               // every glyph range, not the first ones
    std::vector<std::pair<float, float>> stand_ins_;    // the stand-in glyphs' texture corners
};

// Start-up's fonts, made on a thread of their own while the window opens
// (which keeps the user-interface thread busy in the window system): the
// catalogue, and the first atlas for the font settings on file, its pixels
// ready to upload. FontCatalog::load then takes that catalogue.
void prepare_fonts();
// The prepared atlas, waiting for it; null when none was prepared or it was
// taken before. The caller owns it (IM_DELETE) and gives it to the
// toolkit's context, which must not exist yet: the thread allocates through
// the toolkit, which counts allocations in the current context.
ImFontAtlas* prepared_atlas();

// The atlas font of a text style after apply (the current font before).
ImFont* text_font(TextStyle style);

// Whether the picker lists a family for that search text and filter.
bool font_listed(std::string_view family, bool monospaced, std::string_view search, bool monospaced_only);

// The font drop-down; true when the choice changed.
bool font_picker(const char* id_salt, std::optional<std::string>& family, std::string_view default_label,
                 const FontCatalog& catalog, std::string& search, bool monospaced_only);
// "−", a drag value from 8 to 36 points, "+"; true when the size changed.
bool size_picker(float& size);
// The editor font and colours on a short SQL sample, as wide as the
// current item width (a form section's inner width).
void preview(const Theme& theme, const Settings& s);

}  // namespace settings
