#include "fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_stdlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <tuple>

#include "platform/fonts.h"
#include "settings.h"
#include "sql_highlight.h"

namespace settings {

namespace {

std::once_flag fc_once;
void fc_init() {
    std::call_once(fc_once, [] { FcInit(); });
}

// Lower case in the Unicode sense for the scripts font names use; other
// characters stay as they are.
std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(std::tolower(c));
            ++i;
            continue;
        }
        // Latin-1 capitals À..Þ (not ×) are C3 80..9E; their small forms add 0x20.
        if (c == 0xC3 && i + 1 < s.size()) {
            unsigned char d = static_cast<unsigned char>(s[i + 1]);
            out += static_cast<char>(c);
            out += static_cast<char>(d >= 0x80 && d <= 0x9E && d != 0x97 ? d + 0x20 : d);
            i += 2;
            continue;
        }
        out += s[i++];
    }
    return out;
}

bool usable_format(FcPattern* p) {
    FcChar8* fmt = nullptr;
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &fmt) != FcResultMatch) return false;
    std::string_view f(reinterpret_cast<const char*>(fmt));
    return f == "TrueType" || f == "CFF";
}

std::optional<FaceInfo> face_info(FcPattern* p) {
    if (!usable_format(p)) return std::nullopt;
    FaceInfo f;
    FcChar8* s = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &s) == FcResultMatch; ++n)
        f.families.emplace_back(reinterpret_cast<const char*>(s));
    if (FcPatternGetString(p, FC_FILE, 0, &s) != FcResultMatch) return std::nullopt;
    f.file = reinterpret_cast<const char*>(s);
    int v = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &v) == FcResultMatch) f.index = v;
    if (FcPatternGetInteger(p, FC_SPACING, 0, &v) == FcResultMatch) f.monospaced = v == FC_MONO;
    double d = 0;
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &d) == FcResultMatch) f.weight = FcWeightToOpenType(static_cast<int>(d));
    else if (FcPatternGetInteger(p, FC_WEIGHT, 0, &v) == FcResultMatch) f.weight = FcWeightToOpenType(v);
    if (FcPatternGetDouble(p, FC_WIDTH, 0, &d) == FcResultMatch) f.width = static_cast<int>(d);
    else if (FcPatternGetInteger(p, FC_WIDTH, 0, &v) == FcResultMatch) f.width = v;
    if (FcPatternGetInteger(p, FC_SLANT, 0, &v) == FcResultMatch) f.upright = v == FC_SLANT_ROMAN;
    return f;
}

// The family fontconfig gives for a generic name ("sans-serif", "monospace"):
// what the toolkit's own fonts are on this desktop.
std::optional<std::string> generic_family(const char* generic) {
    fc_init();
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(generic));
    if (!pat) return std::nullopt;
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    std::optional<std::string> out;
    if (FcPattern* got = FcFontMatch(nullptr, pat, &res)) {
        FcChar8* fam = nullptr;
        if (usable_format(got) && FcPatternGetString(got, FC_FAMILY, 0, &fam) == FcResultMatch)
            out = reinterpret_cast<const char*>(fam);
        FcPatternDestroy(got);
    }
    FcPatternDestroy(pat);
    return out;
}

// FreeType fixed 16.16 to float.
float fixed(FT_Fixed v) { return static_cast<float>(v) / 65536.0f; }

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary() { FT_Done_FreeType(lib); }
};

// Runs f(face, mm_var) on a face with variation axes; false otherwise.
template <class F>
bool with_variations(const FontData& data, F&& f) {
    static FtLibrary ft;
    if (!ft.lib || !data.bytes) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft.lib, data.bytes->data(), static_cast<FT_Long>(data.bytes->size()), data.index & 0xFFFF,
                           &face))
        return false;
    bool ok = false;
    FT_MM_Var* mm = nullptr;
    if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &mm) == 0) {
        f(face, *mm);
        FT_Done_MM_Var(face->glyph->library, mm);
        ok = true;
    }
    FT_Done_Face(face);
    return ok;
}

std::string tag_text(FT_ULong tag) {
    return {static_cast<char>((tag >> 24) & 0xFF), static_cast<char>((tag >> 16) & 0xFF),
            static_cast<char>((tag >> 8) & 0xFF), static_cast<char>(tag & 0xFF)};
}

// The toolkit draws a variable font at a named instance: the one whose
// coordinates equal the pinned ones, as the face number's upper half.
int face_number(const FontData& data) {
    if (data.coordinates.empty()) return data.index;
    int number = data.index;
    with_variations(data, [&](FT_Face, const FT_MM_Var& mm) {
        for (FT_UInt i = 0; i < mm.num_namedstyles; ++i) {
            bool all = true;
            for (FT_UInt a = 0; a < mm.num_axis && all; ++a) {
                const std::string tag = tag_text(mm.axis[a].tag);
                float want = fixed(mm.axis[a].def);
                for (auto& [t, v] : data.coordinates)
                    if (t == tag) want = v;
                all = std::fabs(fixed(mm.namedstyle[i].coords[a]) - want) < 0.5f;
            }
            if (all) {
                number = static_cast<int>(((i + 1) << 16) | (data.index & 0xFFFF));
                return;
            }
        }
    });
    return number;
}

// Every letter range the text faces give once all ranges are built: Latin
// Extended, Greek and Cyrillic (names in data), punctuation, the currency
// signs (amounts in data: € ₽ ₹), the minus sign, and
// U+FFFD, the stand-in for characters the atlas lacks (so that a stand-in
// is told apart from a real '?').
const ImWchar* text_ranges() {
    static const ImWchar ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F,
                                     0x20A0, 0x20CF, 0x2212, 0x2212, 0x3000, 0x3000, 0xFFFD, 0xFFFD, 0};
    return ranges;
}

// What the first atlas holds, from every font: Latin-1, the letters,
// punctuation and symbols of the interface's own labels and marks (with
// the stand-ins fold_symbols gives for emoji), and U+FFFD. Other
// characters come with every range once a frame draws one.
const ImWchar* first_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> marks = {
            0x0192, 0x03BB, 0x03C4, 0x2013, 0x2014, 0x201C, 0x201D, 0x2022, 0x2026, 0x203A, 0x2139, 0x2191, 0x2193,
            0x2192, 0x2194, 0x21A9, 0x21B5, 0x21BA, 0x21BB, 0x21C6, 0x21E5, 0x21E7, 0x21E9, 0x2212, 0x2260, 0x2261,
            0x229E, 0x229F, 0x2303, 0x2318, 0x2325, 0x232B, 0x2387, 0x238B, 0x2398, 0x23CE, 0x23CF, 0x23F3, 0x23F5,
            0x23F6, 0x23F7, 0x23F9, 0x23FA, 0x25A0, 0x25B2, 0x25B6, 0x25B8, 0x25BC, 0x25BE, 0x25C0, 0x25CB, 0x25CF, 0x25FB, 0x25FC, 0x2611,
            0x240D, 0x2630, 0x2699, 0x26A0, 0x26A1, 0x26D4, 0x270F, 0x2714, 0x2716, 0x2728, 0x2733, 0x2750, 0x2795,
            0x2796,
            0x27F2, 0x27F3, 0x29C9, 0xFFFD,
        };
        for (char32_t cp : platform::symbol_stand_ins()) marks.push_back(static_cast<ImWchar>(cp));
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        std::vector<ImWchar> out = {0x0020, 0x00FF};
        for (ImWchar m : marks) {
            if (out.back() + 1 == m) out.back() = m;
            else out.insert(out.end(), {m, m});
        }
        out.push_back(0);
        return out;
    }();
    return ranges.data();
}

// Zero-terminated ranges covering every range of the lists given.
std::vector<ImWchar> joined_ranges(std::initializer_list<const ImWchar*> lists) {
    std::vector<std::pair<ImWchar, ImWchar>> all;
    for (const ImWchar* r : lists)
        for (; r[0]; r += 2) all.emplace_back(r[0], r[1]);
    std::sort(all.begin(), all.end());
    std::vector<ImWchar> out;
    for (auto [from, to] : all) {
        if (!out.empty() && from <= out.back() + 1) out.back() = std::max(out.back(), to);
        else out.insert(out.end(), {from, to});
    }
    out.push_back(0);
    return out;
}

// What the text faces give once every range is built: the letters and
// also every symbol range, so that a symbol comes from the same font as
// in the first atlas (where the text faces hold the interface's marks)
// and does not change size or shape when the atlas grows mid-session.
const ImWchar* all_text_ranges() {
    static const std::vector<ImWchar> ranges =
        joined_ranges({text_ranges(), platform::symbol_glyph_ranges(), first_ranges()});
    return ranges.data();
}

// What the symbol fonts give once every range is built: the symbol blocks
// and the interface's marks outside them.
const ImWchar* all_symbol_ranges() {
    static const std::vector<ImWchar> ranges = joined_ranges({platform::symbol_glyph_ranges(), first_ranges()});
    return ranges.data();
}

bool in_ranges(const ImWchar* ranges, char32_t cp) {
    for (; ranges[0]; ranges += 2)
        if (cp >= ranges[0] && cp <= ranges[1]) return true;
    return false;
}

}  // namespace

std::shared_ptr<const FontBytes> FontBytes::map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* at = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) return nullptr;
    return std::shared_ptr<const FontBytes>(
        new FontBytes(static_cast<const unsigned char*>(at), static_cast<std::size_t>(st.st_size)));
}

FontBytes::~FontBytes() { ::munmap(const_cast<unsigned char*>(data_), size_); }

std::vector<std::pair<std::string, float>> regular_coordinates(const std::vector<VariationAxis>& axes) {
    std::vector<std::pair<std::string, float>> out;
    for (const VariationAxis& a : axes) {
        float target;
        if (a.tag == "wght" || a.tag == "YAXS") target = 400;
        else if (a.tag == "opsz") target = 14;
        else continue;
        // A damaged axis is left at its default.
        if (!(a.minimum <= a.maximum)) continue;
        float v = std::clamp(target, a.minimum, a.maximum);
        if (v != a.def) out.emplace_back(a.tag, v);
    }
    return out;
}

FontData regular_weight(FontData data) {
    std::vector<VariationAxis> axes;
    with_variations(data, [&](FT_Face, const FT_MM_Var& mm) {
        for (FT_UInt a = 0; a < mm.num_axis; ++a)
            axes.push_back({tag_text(mm.axis[a].tag), fixed(mm.axis[a].minimum), fixed(mm.axis[a].def),
                            fixed(mm.axis[a].maximum)});
    });
    if (axes.empty()) return data;
    auto coords = regular_coordinates(axes);
    if (!coords.empty()) data.coordinates = std::move(coords);
    return data;
}

bool in_first_atlas(char32_t cp) { return in_ranges(first_ranges(), cp); }

float text_size(TextStyle style, float ui_size, float editor_size) {
    switch (style) {
        case TextStyle::Small: return std::round(ui_size * 0.78f);
        case TextStyle::Heading: return std::round(ui_size * 1.3f);
        case TextStyle::Monospace: return editor_size;
        case TextStyle::Body:
        case TextStyle::Button: break;
    }
    return ui_size;
}

namespace {

std::vector<FaceInfo> list_faces() {
    fc_init();
    std::vector<FaceInfo> faces;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_SPACING, FC_WEIGHT, FC_WIDTH, FC_SLANT,
                                       FC_FONTFORMAT, nullptr);
    if (FcFontSet* fs = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < fs->nfont; ++i)
            if (auto f = face_info(fs->fonts[i])) faces.push_back(std::move(*f));
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // Listing order differs between runs; faces of one family are compared
    // by file and index so that the same face wins every time.
    std::sort(faces.begin(), faces.end(),
              [](const FaceInfo& a, const FaceInfo& b) { return std::tie(a.file, a.index) < std::tie(b.file, b.index); });
    return faces;
}

// What prepare_fonts made; read once its thread has ended.
struct Prepared {
    std::future<void> done;
    std::optional<FontCatalog> catalog;
    ImFontAtlas* atlas = nullptr;
    bool atlas_taken = false;
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

// True when prepare_fonts ran; its results are then there to read.
bool wait_prepared() {
    Prepared& p = prepared();
    if (!p.done.valid()) return false;
    p.done.wait();
    return true;
}

}  // namespace

void prepare_fonts() {
    Prepared& p = prepared();
    if (p.done.valid()) return;
    try {
        p.done = std::async(std::launch::async, [&p] {
            // A failure here leaves nothing prepared: start-up then lists
            // and builds on the user-interface thread, as without this.
            try {
                FontCatalog c = FontCatalog::from_faces(list_faces());
                ImFontAtlas* atlas = IM_NEW(ImFontAtlas)();
                c.build(*atlas, Settings::peek());
                unsigned char* pixels = nullptr;
                int width = 0, height = 0;
                atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
                p.catalog = std::move(c);
                p.atlas = atlas;
            } catch (const std::exception&) {
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: start-up builds as it goes.
    }
}

ImFontAtlas* prepared_atlas() {
    if (!wait_prepared()) return nullptr;
    Prepared& p = prepared();
    if (p.atlas_taken) return nullptr;
    p.atlas_taken = true;
    return p.atlas;
}

FontCatalog FontCatalog::load() {
    if (wait_prepared())
        if (auto& c = prepared().catalog) {
            FontCatalog out = std::move(*c);
            c.reset();
            out.prepared_ = prepared().atlas;
            return out;
        }
    return from_faces(list_faces());
}

FontCatalog FontCatalog::from_faces(std::vector<FaceInfo> faces) {
    FontCatalog c;
    c.database = std::move(faces);
    std::vector<std::pair<std::string, bool>> seen;
    for (const FaceInfo& f : c.database) {
        if (f.families.empty() || f.families.front().starts_with(".")) continue;
        const std::string& name = f.families.front();
        auto it = std::find_if(seen.begin(), seen.end(), [&](auto& s) { return s.first == name; });
        if (it == seen.end()) seen.emplace_back(name, f.monospaced);
        else it->second = it->second || f.monospaced;
    }
    std::stable_sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return lower(a.first) < lower(b.first); });
    c.families = std::move(seen);
    return c;
}

FontRef FontCatalog::face(std::string_view family) {
    if (auto it = faces.find(family); it != faces.end()) return it->second;
    // The nearest face to regular, normal width, upright.
    const FaceInfo* best = nullptr;
    auto score = [](const FaceInfo& f) {
        return std::make_tuple(f.upright ? 0 : 1, std::abs(f.width - 100), std::abs(f.weight - 400), f.index >> 16);
    };
    for (const FaceInfo& f : database) {
        if (std::find(f.families.begin(), f.families.end(), family) == f.families.end()) continue;
        if (!best || score(f) < score(*best)) best = &f;
    }
    FontRef out;
    if (best)
        if (FontRef raw = shared_file(best->file, best->index & 0xFFFF))
            out = std::make_shared<const FontData>(regular_weight(*raw));
    faces.emplace(std::string(family), out);
    return out;
}

FontRef FontCatalog::shared_file(const std::string& path, int index) {
    auto it = files_.find(path);
    if (it == files_.end()) it = files_.emplace(path, FontBytes::map(path)).first;
    if (!it->second) return nullptr;
    auto data = std::make_shared<FontData>();
    data->bytes = it->second;
    data->file = path;
    data->index = index;
    return data;
}

bool FontCatalog::needs_apply(const Settings& s) const {
    return applied_ != Applied{s.ui_font, s.editor_font, s.ui_size, s.editor_size} || want_all_ != all_;
}

void FontCatalog::apply(const Settings& s) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const bool kept = std::exchange(prepared_, nullptr) == atlas &&
                      applied_ == Applied{s.ui_font, s.editor_font, s.ui_size, s.editor_size} && all_ == want_all_;
    if (!kept) build(*atlas, s);
}

void FontCatalog::build(ImFontAtlas& into, const Settings& s) {
    applied_ = Applied{s.ui_font, s.editor_font, s.ui_size, s.editor_size};
    auto first_of = [&](std::initializer_list<const char*> names) -> FontRef {
        for (const char* n : names)
            if (FontRef f = face(n)) return f;
        return nullptr;
    };
    // A chosen family that is gone is not replaced by the system font.
    FontRef ui = s.ui_font ? face(*s.ui_font) : first_of({"System Font", ".SF NS", "Helvetica Neue"});
    FontRef editor = s.editor_font ? face(*s.editor_font) : first_of({".SF NS Mono", "SF Mono", "Menlo"});
    // The toolkit's own fonts on this desktop: DejaVu or Noto where
    // installed, else what fontconfig gives for the generic family.
    auto own = [&](std::initializer_list<const char*> names, const char* generic) {
        if (FontRef f = first_of(names)) return f;
        auto g = generic_family(generic);
        return g ? face(*g) : nullptr;
    };
    const FontRef own_sans = own({"DejaVu Sans", "Noto Sans"}, "sans-serif");
    const FontRef own_mono = own({"DejaVu Sans Mono", "Noto Sans Mono"}, "monospace");
    // The first atlas holds what the interface's own texts use; every range
    // follows once a frame draws a character it lacks.
    all_ = want_all_;
    const ImWchar* letters = all_ ? all_text_ranges() : first_ranges();
    const ImWchar* symbol_ranges = all_ ? all_symbol_ranges() : first_ranges();
    // Symbol fonts are read when they give a glyph the ones before them lack.
    // Each style's own faces come first; symbol fonts fill what they lack
    // (in the first atlas, where both take the same ranges).
    auto files = [](std::initializer_list<const FontRef*> faces) {
        std::vector<std::string> out;
        for (const FontRef* f : faces)
            if (*f) out.push_back((*f)->file);
        return out;
    };
    std::vector<std::vector<std::string>> styles;
    if (!all_) styles = {files({&ui, &own_sans}), files({&editor, &own_mono})};
    std::vector<FontRef> symbols;
    for (const std::string& file : platform::symbol_font_files(symbol_ranges, styles))
        if (FontRef f = shared_file(file, 0)) symbols.push_back(std::move(f));

    ImFontAtlas* atlas = &into;
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    auto add = [&](const FontData& f, float size, bool merge, const ImWchar* ranges) {
        ImFontConfig cfg;
        // Owned, the atlas takes the pointer instead of copying the file;
        // the catalogue keeps the bytes, so the atlas must never free them.
        cfg.FontDataOwnedByAtlas = true;
        cfg.FontNo = face_number(f);
        cfg.MergeMode = merge;
        void* bytes = const_cast<unsigned char*>(f.bytes->data());
        if (atlas->AddFontFromMemoryTTF(bytes, static_cast<int>(f.bytes->size()), size, &cfg, ranges))
            atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    };
    // One atlas font per style, in TextStyle order (Body serves Button):
    // the chosen face, then the toolkit's own under it for what it lacks.
    // Every style gets the symbol fonts: the interface's own font may lack
    // even the minus sign of the shortcut labels.
    struct Slot {
        const FontRef& chosen;
        const FontRef& own;
        float size;
    };
    const float u = s.ui_size, e = s.editor_size;
    auto px = [&](TextStyle style) { return pixels(text_size(style, u, e)); };
    const Slot slots[] = {
        {ui, own_sans, px(TextStyle::Body)},
        {ui, own_sans, px(TextStyle::Small)},
        {ui, own_sans, px(TextStyle::Heading)},
        {editor, own_mono, px(TextStyle::Monospace)},
    };
    for (const Slot& slot : slots) {
        bool any = false;
        for (const FontRef* f : {&slot.chosen, &slot.own}) {
            if (!*f || (any && f->get() == slot.chosen.get())) continue;
            add(**f, slot.size, any, letters);
            any = true;
        }
        if (!any) {
            ImFontConfig cfg;
            cfg.SizePixels = slot.size;
            atlas->AddFontDefault(&cfg);
        }
        for (const FontRef& f : symbols) add(*f, slot.size, true, symbol_ranges);
    }
    if (!atlas->Build()) {
        // A face FreeType refused: fall back to the toolkit's built-in font.
        atlas->Clear();
        atlas->FontBuilderIO = nullptr;
        for (const Slot& slot : slots) {
            ImFontConfig cfg;
            cfg.SizePixels = slot.size;
            atlas->AddFontDefault(&cfg);
        }
        atlas->Build();
    }
    // FreeType sizes a face by its ascender and descender; a face whose
    // underscore lies below its descender (DejaVu Serif) would draw it
    // past the line, where fields and cells clip it away. It is lifted to
    // end on the line's last pixel row.
    for (ImFont* f : atlas->Fonts)
        if (ImFontGlyph* g = const_cast<ImFontGlyph*>(f->FindGlyphNoFallback('_')); g && g->Y1 > f->FontSize) {
            const float lift = std::ceil(g->Y1 - f->FontSize);
            g->Y0 -= lift;
            g->Y1 -= lift;
        }
    stand_ins_.clear();
    for (const ImFont* f : atlas->Fonts)
        if (const ImFontGlyph* g = f->FallbackGlyph) stand_ins_.emplace_back(g->U0, g->V0);
}

bool FontCatalog::note_frame(const ImDrawData* frame) {
    if (all_ || want_all_ || !frame) return false;
    // A glyph quad's first corner carries its top-left texture coordinates.
    for (int i = 0; i < frame->CmdListsCount; ++i)
        for (const ImDrawVert& v : frame->CmdLists[i]->VtxBuffer)
            for (const auto& [u, w] : stand_ins_)
                if (v.uv.x == u && v.uv.y == w) return want_all_ = true;
    return false;
}

ImFont* text_font(TextStyle style) {
    static constexpr int slot[] = {1, 0, 0, 2, 3};
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int i = slot[static_cast<int>(style)];
    return atlas->Fonts.Size == 4 ? atlas->Fonts[i] : ImGui::GetFont();
}

bool font_listed(std::string_view family, bool monospaced, std::string_view search, bool monospaced_only) {
    if (monospaced_only && !monospaced) return false;
    return search.empty() || lower(family).find(lower(search)) != std::string::npos;
}

bool font_picker(const char* id_salt, std::optional<std::string>& family, std::string_view default_label,
                 const FontCatalog& catalog, std::string& search, bool monospaced_only) {
    bool changed = false;
    ImGui::PushID(id_salt);
    ImGui::SetNextItemWidth(240);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 360));
    const std::string shown(family ? std::string_view(*family) : default_label);
    if (ImGui::BeginCombo("##font", shown.c_str())) {
        ImGui::SetNextItemWidth(240);
        ImGui::InputTextWithHint("##search", platform::fold_symbols("\xF0\x9F\x94\x8D Search fonts").c_str(), &search);
        ImGui::Separator();
        const std::string label(default_label);
        if (ImGui::Selectable(label.c_str(), !family)) {
            changed = family.has_value();
            family.reset();
        }
        for (std::size_t i = 0; i < catalog.families.size(); ++i) {
            const auto& [name, mono] = catalog.families[i];
            if (!font_listed(name, mono, search, monospaced_only)) continue;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(name.c_str(), family && *family == name)) {
                changed = !family || *family != name;
                family = name;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

bool size_picker(float& size) {
    const float before = size;
    ImGui::PushID("size_picker");
    if (ImGui::Button("\xE2\x88\x92")) size = std::max(size - 1, 8.0f);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    ImGui::DragFloat("##size", &size, 0.25f, 8.0f, 36.0f, "%.4g pt", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ImGui::Button("+")) size = std::min(size + 1, 36.0f);
    ImGui::PopID();
    return size != before;
}

namespace {

ImU32 u32(editor_theme::Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

constexpr std::string_view kSample =
    "-- Customers who ordered this year\n"
    "SELECT c.id, c.\"Full Name\", count(*) AS orders\n"
    "FROM customers c JOIN orders o ON o.customer_id = c.id\n"
    "WHERE o.ordered_at >= '2026-01-01' AND o.total > 99.5\n"
    "GROUP BY c.id::integer;";

}  // namespace

void preview(const Theme& theme, const Settings& s) {
    const float size = pixels(s.editor_size);
    ImFont* font = text_font(TextStyle::Monospace);
    const auto job = sql_highlight::highlight_marked(kSample, Dialect::Postgres,
                                                     {sql_highlight::FontFamily::Monospace, size}, theme, {});
    // Where a byte offset of the sample stands: its row and x.
    auto x_of = [&](std::size_t at) {
        std::size_t line = kSample.rfind('\n', at == 0 ? 0 : at - 1);
        line = line == std::string_view::npos || at == 0 ? 0 : line + 1;
        const std::string_view prefix = kSample.substr(line, at - line);
        return font->CalcTextSizeA(size, FLT_MAX, 0, prefix.data(), prefix.data() + prefix.size()).x;
    };
    const ImVec2 text_size = font->CalcTextSizeA(size, FLT_MAX, 0, kSample.data(), kSample.data() + kSample.size());
    const float h = size > 0 ? font->CalcTextSizeA(size, FLT_MAX, 0, "X").y : 16.0f;

    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::CalcItemWidth(), text_size.x + 20);
    const ImVec2 bottom(top.x + width, top.y + text_size.y + 20);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(top, bottom, u32(theme.background), 4);
    const ImVec2 origin(top.x + 10, top.y + 10);

    const float sel_from = x_of(kSample.find("customers c"));
    const float sel_to = x_of(kSample.find(" c JOIN"));
    dl->AddRectFilled(ImVec2(origin.x + sel_from, origin.y + 2 * h), ImVec2(origin.x + sel_to, origin.y + 3 * h),
                      u32(theme.selection), 2);
    // Sections carry their own colour; gaps between them use the foreground.
    std::size_t at = 0;
    auto draw = [&](std::size_t from, std::size_t to, editor_theme::Color c) {
        while (from < to) {
            std::size_t nl = kSample.find('\n', from);
            std::size_t end = std::min(to, nl == std::string_view::npos ? to : nl);
            if (end > from) {
                const float row = static_cast<float>(std::count(kSample.begin(), kSample.begin() + from, '\n'));
                dl->AddText(font, size, ImVec2(origin.x + x_of(from), origin.y + row * h), u32(c),
                            kSample.data() + from, kSample.data() + end);
            }
            from = end == nl ? end + 1 : end;
        }
    };
    for (const auto& sec : job.sections) {
        if (sec.start > at) draw(at, sec.start, theme.foreground);
        draw(sec.start, sec.end, sec.format.color);
        at = sec.end;
    }
    if (at < kSample.size()) draw(at, kSample.size(), theme.foreground);
    const float cx = origin.x + sel_to;
    dl->AddLine(ImVec2(cx, origin.y + 2 * h), ImVec2(cx, origin.y + 3 * h), u32(theme.cursor), 2);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
}

}  // namespace settings
