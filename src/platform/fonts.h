// Finding font files through fontconfig, and drawing the symbols the
// interface uses above U+FFFF with glyphs our 16-bit font atlas can hold.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FontFace {
    std::string family;  // as fontconfig names it
    std::string path;    // the file to load
};

// The file of the best match for a family name; fontconfig falls back on
// its own, and we fall back to DejaVu Sans / Noto Sans when the name is
// unknown (macOS families such as "SF Pro" or "Menlo" aren't here).
std::optional<std::string> font_file(std::string_view family, bool monospace = false, bool bold = false);

// Every installed family, sorted, without duplicates.
std::vector<std::string> font_families(bool monospace_only = false);

// Fonts with the BMP symbols that stand in for emoji (Noto Sans Symbols,
// Symbols2, Symbola, DejaVu Sans). With glyph ranges (zero-terminated
// pairs), only those that have a character of the ranges which one of the
// text styles (given by the files of its faces) and the symbol fonts
// before lack.
std::vector<std::string> symbol_font_files(const unsigned short* ranges = nullptr,
                                           const std::vector<std::vector<std::string>>& text_files = {});

// Replaces characters above U+FFFF by a BMP stand-in (or U+25A1 when none
// is known), so that text drawn through the 16-bit atlas shows a glyph
// instead of "?".
std::string fold_symbols(std::string_view utf8);
char32_t bmp_symbol(char32_t cp);
// Every character bmp_symbol gives for a character above U+FFFF.
std::vector<char32_t> symbol_stand_ins();

// The BMP ranges the interface draws from symbol fonts (arrows, math,
// technical, geometric shapes, misc symbols, dingbats), zero-terminated for
// ImGui's glyph-range API.
const unsigned short* symbol_glyph_ranges();

}  // namespace platform
