// Fonts whose underscore lies below their descender keep it on the line.
#include <gtest/gtest.h>
#include <imgui.h>

#include "fonts.h"
#include "settings.h"
#include "support/imgui_headless.h"

namespace {

TEST(FontLines, UnderscoresStayInsideTheLine) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    int checked = 0;
    for (const char* family : {"DejaVu Serif", "DejaVu Sans", "DejaVu Sans Mono", "Noto Serif"}) {
        if (!cat.face(family)) continue;
        for (float size : {10.0f, 12.0f, 15.0f}) {
            settings::Settings s;
            s.ui_font = family;
            s.editor_font = family;
            s.ui_size = size;
            s.editor_size = size;
            cat.apply(s);
            for (auto style : {settings::TextStyle::Small, settings::TextStyle::Body, settings::TextStyle::Monospace}) {
                // Looked up anew after each apply, since a rebuilt atlas replaces its fonts.
                const ImFont* f = settings::text_font(style);
                // Without the fallback, a missing underscore gives null instead of another glyph's
                // box.
                const ImFontGlyph* g = f->FindGlyphNoFallback('_');
                ASSERT_NE(g, nullptr) << family;
                // Y1 counts down from the top of the line: with a FontSize of 12, 12 passes and 13
                // fails.
                EXPECT_LE(g->Y1, f->FontSize) << family << " at " << size;
                // A glyph squashed to no height would pass the check above.
                EXPECT_GT(g->Y1 - g->Y0, 0.0f) << family << " at " << size << ": no pixels";
                ++checked;
            }
        }
    }
    // With every family skipped, the test would otherwise pass having measured nothing.
    if (checked == 0) GTEST_SKIP() << "none of the fonts is installed";
}

}  // namespace
