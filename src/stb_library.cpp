// libstb is opened on first use, not at start-up: the toolkit's font atlas
// and the application icon call it, a run of `--mcp` never does. Each
// function they call forwards to the library's own, looked up once when it
// is opened; the window can't start without it.
#include <stb/stb_image.h>
#include <stb/stb_truetype.h>
#include <stb/stb_rect_pack.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define STB_FUNCTIONS(X) \
    X(stbi_image_free) \
    X(stbi_load_from_memory) \
    X(stbrp_init_target) \
    X(stbrp_pack_rects) \
    X(stbtt_FindGlyphIndex) \
    X(stbtt_GetFontOffsetForIndex) \
    X(stbtt_GetFontVMetrics) \
    X(stbtt_GetGlyphBitmapBoxSubpixel) \
    X(stbtt_GetPackedQuad) \
    X(stbtt_InitFont) \
    X(stbtt_PackBegin) \
    X(stbtt_PackEnd) \
    X(stbtt_PackFontRangesRenderIntoRects) \
    X(stbtt_ScaleForMappingEmToPixels) \
    X(stbtt_ScaleForPixelHeight)
// clang-format on

LAZY_LIBRARY(STB_FUNCTIONS, "libstb.so.0", "libstb")

}  // namespace

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
void stbi_image_free(void *a0) { api().stbi_image_free(a0); }
stbi_uc *stbi_load_from_memory(const stbi_uc *a0, int a1, int *a2, int *a3, int *a4, int a5) { return api().stbi_load_from_memory(a0, a1, a2, a3, a4, a5); }
void stbrp_init_target(stbrp_context *a0, int a1, int a2, stbrp_node *a3, int a4) { api().stbrp_init_target(a0, a1, a2, a3, a4); }
int stbrp_pack_rects(stbrp_context *a0, stbrp_rect *a1, int a2) { return api().stbrp_pack_rects(a0, a1, a2); }
int stbtt_FindGlyphIndex(const stbtt_fontinfo *a0, int a1) { return api().stbtt_FindGlyphIndex(a0, a1); }
int stbtt_GetFontOffsetForIndex(const unsigned char *a0, int a1) { return api().stbtt_GetFontOffsetForIndex(a0, a1); }
void stbtt_GetFontVMetrics(const stbtt_fontinfo *a0, int *a1, int *a2, int *a3) { api().stbtt_GetFontVMetrics(a0, a1, a2, a3); }
void stbtt_GetGlyphBitmapBoxSubpixel(const stbtt_fontinfo *a0, int a1, float a2, float a3, float a4, float a5, int *a6, int *a7, int *a8, int *a9) { api().stbtt_GetGlyphBitmapBoxSubpixel(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); }
void stbtt_GetPackedQuad(const stbtt_packedchar *a0, int a1, int a2, int a3, float *a4, float *a5, stbtt_aligned_quad *a6, int a7) { api().stbtt_GetPackedQuad(a0, a1, a2, a3, a4, a5, a6, a7); }
int stbtt_InitFont(stbtt_fontinfo *a0, const unsigned char *a1, int a2) { return api().stbtt_InitFont(a0, a1, a2); }
int stbtt_PackBegin(stbtt_pack_context *a0, unsigned char *a1, int a2, int a3, int a4, int a5, void *a6) { return api().stbtt_PackBegin(a0, a1, a2, a3, a4, a5, a6); }
void stbtt_PackEnd(stbtt_pack_context *a0) { api().stbtt_PackEnd(a0); }
int stbtt_PackFontRangesRenderIntoRects(stbtt_pack_context *a0, const stbtt_fontinfo *a1, stbtt_pack_range *a2, int a3, stbrp_rect *a4) { return api().stbtt_PackFontRangesRenderIntoRects(a0, a1, a2, a3, a4); }
float stbtt_ScaleForMappingEmToPixels(const stbtt_fontinfo *a0, float a1) { return api().stbtt_ScaleForMappingEmToPixels(a0, a1); }
float stbtt_ScaleForPixelHeight(const stbtt_fontinfo *a0, float a1) { return api().stbtt_ScaleForPixelHeight(a0, a1); }

#pragma GCC visibility pop
