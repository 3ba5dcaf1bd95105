#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

std::once_flag fc_once;

void fc_init() { std::call_once(fc_once, [] { FcInit(); }); }

// Calls with(file, pattern) for the best match of a family whose file the
// atlas can load; false when there is none.
template <class With>
bool match_with(std::string_view family, bool mono, bool bold, bool exact_family, With&& with) {
    fc_init();
    FcPattern* pat = FcPatternCreate();
    std::string fam(family);
    if (!fam.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    if (mono) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* got = FcFontMatch(nullptr, pat, &res);
    bool out = false;
    if (got) {
        FcChar8* file = nullptr;
        FcChar8* gotfam = nullptr;
        bool family_ok = true;
        if (exact_family && !fam.empty() && FcPatternGetString(got, FC_FAMILY, 0, &gotfam) == FcResultMatch) {
            std::string a(reinterpret_cast<char*>(gotfam)), b = fam;
            auto lower = [](std::string s) {
                std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
                return s;
            };
            family_ok = lower(a) == lower(b);
        }
        if (family_ok && FcPatternGetString(got, FC_FILE, 0, &file) == FcResultMatch) {
            std::string path(reinterpret_cast<char*>(file));
            // The atlas loads TrueType/OpenType only.
            if (path.ends_with(".ttf") || path.ends_with(".otf") || path.ends_with(".ttc")) {
                with(path, got);
                out = true;
            }
        }
        FcPatternDestroy(got);
    }
    FcPatternDestroy(pat);
    return out;
}

std::optional<std::string> match(std::string_view family, bool mono, bool bold, bool exact_family) {
    std::optional<std::string> out;
    match_with(family, mono, bold, exact_family, [&](const std::string& path, FcPattern*) { out = path; });
    return out;
}

}  // namespace

std::optional<std::string> font_file(std::string_view family, bool monospace, bool bold) {
    if (auto f = match(family, monospace, bold, true)) return f;
    static constexpr std::string_view sans[] = {"DejaVu Sans", "Noto Sans"};
    static constexpr std::string_view mono[] = {"DejaVu Sans Mono", "Noto Sans Mono"};
    for (std::string_view fb : monospace ? mono : sans)
        if (auto f = match(fb, monospace, bold, true)) return f;
    return match({}, monospace, bold, false);
}

std::vector<std::string> font_families(bool monospace_only) {
    fc_init();
    FcPattern* pat = FcPatternCreate();
    if (monospace_only) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    std::vector<std::string> out;
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcChar8* fam = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch) continue;
            if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            std::string path(reinterpret_cast<char*>(file));
            if (!(path.ends_with(".ttf") || path.ends_with(".otf"))) continue;
            out.emplace_back(reinterpret_cast<char*>(fam));
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// The characters of a font file, from fontconfig's cache.
FcCharSet* file_charset(const std::string& path) {
    FcCharSet* out = FcCharSetCreate();
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_CHARSET, nullptr);
    if (FcFontSet* fs = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(fs->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch) FcCharSetMerge(out, has, nullptr);
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

}  // namespace

std::vector<std::string> symbol_font_files(const unsigned short* ranges,
                                           const std::vector<std::vector<std::string>>& text_files) {
    fc_init();
    std::vector<std::string> out;
    // What each text style has so far, from fontconfig's cached charsets:
    // a symbol font is read only when it adds a glyph to one of them.
    std::vector<FcCharSet*> seen;
    for (const auto& files : text_files) {
        seen.push_back(FcCharSetCreate());
        for (const std::string& f : files) {
            FcCharSet* has = file_charset(f);
            FcCharSetMerge(seen.back(), has, nullptr);
            FcCharSetDestroy(has);
        }
    }
    if (seen.empty()) seen.push_back(FcCharSetCreate());
    for (std::string_view fam : {"Noto Sans Symbols", "Noto Sans Symbols2", "Symbola", "DejaVu Sans"})
        match_with(fam, false, false, true, [&](const std::string& path, FcPattern* got) {
            FcCharSet* has = nullptr;
            if (ranges && FcPatternGetCharSet(got, FC_CHARSET, 0, &has) == FcResultMatch) {
                bool adds = false;
                for (FcCharSet* style : seen)
                    for (const unsigned short* r = ranges; r[0] && !adds; r += 2)
                        for (FcChar32 cp = r[0]; cp <= r[1] && !adds; ++cp)
                            adds = FcCharSetHasChar(has, cp) && !FcCharSetHasChar(style, cp);
                if (!adds) return;
                for (FcCharSet* style : seen) FcCharSetMerge(style, has, nullptr);
            }
            out.push_back(path);
        });
    for (FcCharSet* style : seen) FcCharSetDestroy(style);
    return out;
}

namespace {

struct SymbolMap {
    char32_t from;
    char32_t to;
};
    // Emoji the interface uses, each mapped to a BMP symbol of like meaning.
constexpr SymbolMap symbol_table[] = {
    {0x1F4C1, 0x25A4},  // folder
    {0x1F4C2, 0x25A4},  // open folder
    {0x1F5C1, 0x25A4},  // open folder (the file choosers)
    {0x1F4C4, 0x2399},  // page
    {0x1F4CB, 0x2630},  // clipboard
    {0x1F4CC, 0x2691},  // pin
    {0x1F4CD, 0x2691},  // round pin
    {0x1F50D, 0x2315},  // magnifier
    {0x1F50E, 0x2315},
    {0x1F511, 0x26BF},  // key
    {0x1F512, 0x26BF},  // lock
    {0x1F513, 0x26BF},
    {0x1F517, 0x26AD},  // link
    {0x1F4BE, 0x25A3},  // floppy: save
    {0x1F5D1, 0x2716},  // wastebasket
    {0x1F504, 0x21BB},  // refresh
    {0x1F503, 0x21BB},
    {0x1F4CA, 0x25A5},  // chart
    {0x1F4C8, 0x2197},  // chart up
    {0x1F4DD, 0x270E},  // memo
    {0x1F41B, 0x26A0},  // bug
    {0x1F916, 0x2699},  // robot
    {0x1F4AC, 0x2709},  // speech
    {0x1F310, 0x25CE},  // globe
    {0x1F5C2, 0x25A4},  // dividers
    {0x1F9EA, 0x2697},  // test tube
    {0x1F6E0, 0x2692},  // tools
    {0x1F4E5, 0x2B07},  // inbox
    {0x1F4E4, 0x2B06},  // outbox
    {0x1F4E6, 0x25A3},  // package
    {0x1F3A8, 0x2740},  // palette
    {0x1F4D6, 0x2630},  // book
    {0x1F552, 0x231A},  // clock
    {0x1F7E2, 0x25CF},  // green circle
    {0x1F534, 0x25CF},  // red circle
    {0x1F7E1, 0x25CF},
    {0x1F7E0, 0x25CF},
    {0x1F535, 0x25CF},
    {0x1F5A7, 0x2637},  // networked computers
    {0x1F5A5, 0x2328},  // desktop computer
    {0x1F527, 0x2692},  // wrench
    {0x1F5C4, 0x25A4},  // file cabinet
    {0x1F441, 0x25C9},  // eye
    {0x1F41E, 0x26A0},  // lady beetle: an issue report
    {0x1F4A1, 0x263C},  // light bulb: a feature request
    {0x1F500, 0x21C4},  // twisted arrows: shuffle
    {0x1F3B2, 0x2684},  // die: generated data
    {0x1F4D1, 0x2630},  // bookmark tabs: saved queries
    {0x1F50C, 0x26A1},  // plug: connect
    {0x1F5C0, 0x25A4},  // folder: schemas and groups
};

}  // namespace

char32_t bmp_symbol(char32_t cp) {
    if (cp <= 0xFFFF) return cp;
    for (auto& m : symbol_table)
        if (m.from == cp) return m.to;
    return 0x25A1;
}

std::vector<char32_t> symbol_stand_ins() {
    std::vector<char32_t> out{0x25A1};
    for (auto& m : symbol_table) out.push_back(m.to);
    return out;
}

std::string fold_symbols(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0 && c < 0xF8 && i + 4 <= s.size()) {
            char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
                          (char32_t(s[i + 2] & 0x3F) << 6) | char32_t(s[i + 3] & 0x3F);
            char32_t r = bmp_symbol(cp);
            out += static_cast<char>(0xE0 | (r >> 12));
            out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (r & 0x3F));
            i += 4;
            // A variation selector after an emoji goes with it.
            while (i + 3 <= s.size() && s.compare(i, 3, "\xEF\xB8\x8F") == 0) i += 3;
            continue;
        }
        out += s[i++];
    }
    return out;
}

const unsigned short* symbol_glyph_ranges() {
    static const unsigned short ranges[] = {
        0x0100, 0x024F,  // Latin Extended (ƒ), for faces that lack it
        0x0370, 0x03FF,  // Greek (λ τ)
        0x2000, 0x206F,  // punctuation (… › ·)
        0x2100, 0x214F,  // letterlike (ℹ)
        0x2190, 0x23FF,  // arrows, math, technical (⌘ ⇧ ⌥)
        0x2460, 0x2BFF,  // enclosed, box, shapes, dingbats, arrows (⟳ ⟲), more symbols
        0,
    };
    return ranges;
}

}  // namespace platform
