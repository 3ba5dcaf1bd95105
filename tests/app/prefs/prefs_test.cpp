// The preferences window driven headless through the application object,
// and the font catalogue against the machine's real fonts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "app/app.h"
#include "app/prefs.h"
#include "editor_theme.h"
#include "fonts.h"
#include "persist.h"
#include "file_panel.h"
#include "platform/fonts.h"
#include "settings.h"
#include "strutil.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;

struct Env : app_test::Env {
    ~Env() { file_panel::set_answerer({}); }
    fs::path settings_file() const { return dir / "settings.json"; }
};

// Counts the times a file is put in place (an atomic write renames a
// temporary file onto it), however many happen within one frame.
struct WriteCounter {
    fs::path path;
    int fd = -1;
    std::size_t count = 0;
    explicit WriteCounter(fs::path p) : path(std::move(p)) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd, path.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~WriteCounter() { ::close(fd); }
    std::size_t poll() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len && path.filename() == e->name) ++count;
                p += sizeof(inotify_event) + e->len;
            }
        return count;
    }
};

// Drives the application headless: each frame runs before_frame (the
// atlas rebuild a real window does between frames), then the frame.
struct Driver {
    Env env;
    ui_test::Headless ui;
    std::unique_ptr<app::QuilvaneApp> app;
    ui_test::Draw draw;
    WriteCounter writes{env.settings_file()};

    Driver() {
        app = std::make_unique<app::QuilvaneApp>(nullptr);
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        draw = [this] { app->ui(); };
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            if (app->before_frame()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
            ui.frame(draw);
            writes.poll();
        }
    }
    void open(settings::Tab tab) {
        app->execute(menu::Command::Settings);
        app->prefs->tab = tab;
        frames(3);
    }

    static ImGuiWindow* page() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("###settings_window/page_") != std::string_view::npos) return w;
        return nullptr;
    }
    // The id of a control inside a form row of the page.
    static ImGuiID row_item(const char* row_label, const char* item) {
        ImGuiWindow* p = page();
        const int row = static_cast<int>(ImHashStr(row_label, 0, p->ID));
        return ImHashStr(item, 0, ImHashData(&row, sizeof row, p->ID));
    }
    // Where the control is on screen: with the keyboard focus on it, the
    // toolkit records its rectangle; the page scrolls until it shows.
    std::optional<ImVec2> locate(ImGuiID id) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            ImGuiWindow* p = page();
            ImGui::SetFocusID(id, p);
            frames(1);
            p = page();
            if (GImGui->NavId != id) return std::nullopt;
            const ImRect& rel = p->NavRectRel[0];
            const ImVec2 o = p->DC.CursorStartPos;
            const ImRect r(rel.Min.x + o.x, rel.Min.y + o.y, rel.Max.x + o.x, rel.Max.y + o.y);
            if (p->InnerRect.Contains(r)) return r.GetCenter();
            ImGui::SetScrollY(p, p->Scroll.y + r.GetCenter().y - p->InnerRect.GetCenter().y);
            frames(2);
        }
        return std::nullopt;
    }
    void click(ImVec2 at) {
        ui.click(at, draw);
        writes.poll();
        frames(2);
    }
};

TEST(Prefs, ToggleWritesTheFileOnceAndNothingElseDoes) {
    Driver d;
    d.open(settings::Tab::Data);
    d.frames(5);
    EXPECT_EQ(d.writes.poll(), 0u) << "an untouched window saved";

    const ImGuiID toggle = Driver::row_item("Right-align numbers", "##right_align");
    auto at = d.locate(toggle);
    ASSERT_TRUE(at);
    d.click(*at);
    d.frames(5);
    EXPECT_FALSE(d.app->settings->data.right_align_numbers);
    EXPECT_EQ(d.writes.poll(), 1u);
    auto saved = settings::from_json(*strutil::read_file(d.env.settings_file()));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->data.right_align_numbers);

    // The tab is not a setting: switching pages saves nothing.
    d.app->prefs->tab = settings::Tab::Appearance;
    d.frames(3);
    EXPECT_EQ(d.writes.poll(), 1u);
}

TEST(Prefs, DraggedSizeSavesOnceWhenLetGo) {
    Driver d;
    d.open(settings::Tab::Appearance);
    ImGuiWindow* p = Driver::page();
    ASSERT_TRUE(p);
    // The interface size's drag value: "##size" in the size picker of the
    // "Size" row under the "ui_size" scope.
    const ImGuiID scope = ImHashStr("ui_size", 0, p->ID);
    const int row = static_cast<int>(ImHashStr("Size", 0, scope));
    const ImGuiID picker = ImHashStr("size_picker", 0, ImHashData(&row, sizeof row, scope));
    const ImGuiID drag = ImHashStr("##size", 0, picker);
    auto at = d.locate(drag);
    ASSERT_TRUE(at);
    d.ui.move(*at, d.draw);
    ImGuiIO& io = d.ui.io();
    io.MouseDown[0] = true;
    d.frames(1);
    for (int i = 1; i <= 10; ++i) {
        io.MousePos = ImVec2(at->x + 4.0f * i, at->y);
        d.frames(1);
    }
    EXPECT_GT(d.app->settings->ui_size, 14.0f);
    EXPECT_EQ(d.writes.poll(), 0u) << "saved while the drag went on";
    io.MouseDown[0] = false;
    d.frames(4);
    EXPECT_EQ(d.writes.poll(), 1u);
    // The atlas follows between frames: the body font has the new size.
    EXPECT_EQ(settings::text_font(settings::TextStyle::Body)->FontSize, settings::pixels(d.app->settings->ui_size));
}

TEST(Prefs, PickingDejaVuSansMonoRebuildsTheAtlas) {
    settings::FontCatalog probe = settings::FontCatalog::load();
    if (!probe.face("DejaVu Sans Mono")) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    Driver d;
    d.open(settings::Tab::Appearance);
    const ImGuiID combo = Driver::row_item("Font", "editor_font_picker");
    // The combo's own id is "##font" under the picker's id.
    auto at = d.locate(ImHashStr("##font", 0, combo));
    ASSERT_TRUE(at);
    d.app->prefs->editor_font_query = "dejavu sans MONO";
    d.click(*at);
    ImGuiWindow* popup = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    ASSERT_TRUE(popup);
    // Listed: the default entry, then the one family that matches; pick the last row.
    const float last = popup->DC.CursorMaxPos.y - ImGui::GetTextLineHeight() / 2 - 1;
    d.click(ImVec2(popup->InnerRect.GetCenter().x, last));
    ASSERT_EQ(d.app->settings->editor_font, std::optional<std::string>("DejaVu Sans Mono"));
    d.frames(3);
    ImFont* mono = settings::text_font(settings::TextStyle::Monospace);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->FontSize, settings::pixels(14));
    ASSERT_FALSE(mono->ConfigData == nullptr);
    EXPECT_EQ(mono->ConfigData->FontDataSize, static_cast<int>(probe.face("DejaVu Sans Mono")->bytes->size()));
    EXPECT_EQ(d.writes.poll(), 1u);
}

TEST(Prefs, ImportingAVsCodeThemeStoresAndSelectsIt) {
    Driver d;
    const fs::path fixture = fs::path(QUILVANE_SOURCE_DIR) / "tests/settings/plain.json";
    std::vector<file_panel::Request> asked;
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        return std::vector<std::string>{fixture.string()};
    });
    d.open(settings::Tab::Appearance);
    auto at = d.locate(Driver::row_item("More themes", "Import\u2026"));
    ASSERT_TRUE(at);
    d.click(*at);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Import a Visual Studio Code Theme");
    EXPECT_FALSE(asked[0].folder);
    EXPECT_EQ(d.app->settings->editor_theme_dark, "Harbour Night");
    EXPECT_EQ(d.app->prefs->theme_message, std::optional<std::string>("Imported Harbour Night for dark mode"));
    EXPECT_TRUE(fs::exists(d.env.dir / "Quilvane/themes/Harbour Night.json"));
    d.frames(3);
    auto saved = settings::from_json(*strutil::read_file(d.env.settings_file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->editor_theme_dark, "Harbour Night");

    // The theme in use is imported, so it can be removed; both names fall back.
    d.app->settings->theme = settings::ThemeMode::Dark;
    d.frames(3);
    auto remove = d.locate(Driver::row_item("More themes", "Remove Harbour Night"));
    ASSERT_TRUE(remove);
    d.click(*remove);
    EXPECT_EQ(d.app->settings->editor_theme_dark, "Darcula");
    EXPECT_EQ(d.app->prefs->theme_message, std::optional<std::string>("Removed Harbour Night"));
    EXPECT_FALSE(fs::exists(d.env.dir / "Quilvane/themes/Harbour Night.json"));
}

TEST(Prefs, ImportFailuresKeepTheSettings) {
    Driver d;
    const fs::path broken = d.env.dir / "broken.json";
    std::ofstream(broken) << "{\"tokenColors\": \"other.json\"}";
    std::optional<std::vector<std::string>> answer = std::vector<std::string>{broken.string()};
    file_panel::set_answerer([&](const file_panel::Request&) { return answer; });
    d.open(settings::Tab::Appearance);
    const ImGuiID import = Driver::row_item("More themes", "Import\u2026");
    auto at = d.locate(import);
    ASSERT_TRUE(at);
    d.click(*at);
    EXPECT_EQ(d.app->prefs->theme_message,
              "Couldn't import " + broken.string() +
                  ": This theme keeps its colors in another file (other.json); import that file instead");
    EXPECT_FALSE(d.app->prefs->theme_message_ok);
    EXPECT_EQ(d.app->settings->editor_theme_dark, "Darcula");
    // A cancelled dialog leaves the old message.
    answer.reset();
    d.click(*d.locate(import));
    EXPECT_FALSE(d.app->prefs->theme_message_ok);
    EXPECT_NE(d.app->prefs->theme_message->find("other.json"), std::string::npos);
    EXPECT_EQ(d.writes.poll(), 0u);
}

// Choose Folder… and Import… use the program's own file panel, so they work
// without any desktop chooser: the panel shows in the Settings window, and
// what is chosen there is applied.
TEST(Prefs, ChooseFolderAndImportOpenTheProgramsFilePanel) {
    Driver d;
    const fs::path folder = d.env.dir / "queries here";
    fs::create_directories(folder);
    d.open(settings::Tab::Data);
    const ImGuiID choose = Driver::row_item("Keep them in", "Choose Folder\u2026");
    auto at = d.locate(choose);
    ASSERT_TRUE(at);
    d.click(*at);
    ImGuiWindow* panel = ImGui::FindWindowByName("Keep Saved Queries in a Folder###file_panel");
    ASSERT_TRUE(panel && panel->Active) << "Choose Folder… showed no panel";
    ASSERT_TRUE(d.app->prefs->files.is_open());
    // Escape closes the panel alone; the Settings window stays.
    d.ui.key(ImGuiKey_Escape, d.draw);
    d.frames(1);
    EXPECT_FALSE(d.app->prefs->files.is_open());
    EXPECT_TRUE(d.app->prefs->open);
    EXPECT_FALSE(d.app->settings->queries_folder);

    // Chosen (answered here): a folder is asked for, and it becomes the place.
    std::vector<file_panel::Request> asked;
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        return std::vector<std::string>{folder.string()};
    });
    d.click(*d.locate(choose));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].folder);
    EXPECT_EQ(asked[0].title, "Keep Saved Queries in a Folder");
    EXPECT_EQ(d.app->settings->queries_folder, std::optional<std::string>(folder.string()));

    // Import… without an answer shows the panel too.
    file_panel::set_answerer({});
    d.app->prefs->tab = settings::Tab::Appearance;
    d.frames(3);
    auto import = d.locate(Driver::row_item("More themes", "Import\u2026"));
    ASSERT_TRUE(import);
    d.click(*import);
    panel = ImGui::FindWindowByName("Import a Visual Studio Code Theme###file_panel");
    EXPECT_TRUE(panel && panel->Active) << "Import… showed no panel";
}

TEST(Prefs, WindowKeepsItsTabAndHidesKeysWhenReopened) {
    Driver d;
    d.open(settings::Tab::Data);
    d.app->prefs->shown_keys.insert("engine-1");
    d.app->execute(menu::Command::Settings);  // already open: stays on its tab
    EXPECT_EQ(d.app->prefs->tab, settings::Tab::Data);
    EXPECT_EQ(d.app->prefs->shown_keys.size(), 1u);
    d.app->prefs->open_ai();
    EXPECT_EQ(d.app->prefs->tab, settings::Tab::Ai);
    d.frames(2);
    d.ui.key(ImGuiKey_Escape, d.draw);
    d.frames(2);
    EXPECT_FALSE(d.app->prefs->open);
    d.app->execute(menu::Command::Settings);
    EXPECT_TRUE(d.app->prefs->open);
    EXPECT_EQ(d.app->prefs->tab, settings::Tab::Ai);
    EXPECT_TRUE(d.app->prefs->shown_keys.empty());
}

TEST(Fonts, CatalogListsFamiliesOnceSortedWithoutHiddenOnes) {
    using settings::FaceInfo;
    auto cat = settings::FontCatalog::from_faces({
        FaceInfo{{"menlo"}, true, "/a", 0},
        FaceInfo{{".SF NS"}, false, "/b", 0},
        FaceInfo{{"Menlo"}, false, "/c", 0},
        FaceInfo{{"Arial", "Arial Narrow"}, false, "/d", 0},
        FaceInfo{{"Menlo"}, true, "/e", 0},
        FaceInfo{{"Ärger Sans"}, false, "/f", 0},
    });
    const std::vector<std::pair<std::string, bool>> want{
        {"Arial", false}, {"menlo", true}, {"Menlo", true}, {"Ärger Sans", false}};
    EXPECT_EQ(cat.families, want);
}

TEST(Fonts, FaceIsLookedUpOnceAndMissingFamiliesStayMissing) {
    auto cat = settings::FontCatalog::load();
    EXPECT_EQ(cat.face("No Such Family Here"), nullptr);
    EXPECT_TRUE(cat.faces.contains("No Such Family Here"));
    for (auto& [name, mono] : cat.families) EXPECT_FALSE(name.starts_with("."));
    if (auto f = cat.face("DejaVu Sans Mono")) {
        EXPECT_EQ(cat.face("DejaVu Sans Mono"), f);  // the cached answer
        EXPECT_GT(f->bytes->size(), 10000u);
        EXPECT_TRUE(f->coordinates.empty());
    }
}

TEST(Fonts, TextSizesRoundHalvesAwayFromZero) {
    using settings::TextStyle;
    struct Case {
        float ui;
        float small, body, heading;
    };
    for (Case c : {Case{14, 11, 14, 18}, Case{15, 12, 15, 20}, Case{8, 6, 8, 10}, Case{36, 28, 36, 47}}) {
        EXPECT_EQ(settings::text_size(TextStyle::Small, c.ui, 12), c.small) << c.ui;
        EXPECT_EQ(settings::text_size(TextStyle::Body, c.ui, 12), c.body) << c.ui;
        EXPECT_EQ(settings::text_size(TextStyle::Button, c.ui, 12), c.body) << c.ui;
        EXPECT_EQ(settings::text_size(TextStyle::Heading, c.ui, 12), c.heading) << c.ui;
        EXPECT_EQ(settings::text_size(TextStyle::Monospace, c.ui, 12), 12) << c.ui;
    }
}

TEST(Fonts, RegularCoordinatesPinWeightAndOpticalSize) {
    using Axes = std::vector<settings::VariationAxis>;
    using Coords = std::vector<std::pair<std::string, float>>;
    struct Case {
        Axes axes;
        Coords want;
    };
    const Case cases[] = {
        {{{"wght", 100, 400, 900}}, {}},
        {{{"wght", 100, 500, 900}}, {{"wght", 400}}},
        {{{"wght", 500, 700, 900}}, {{"wght", 500}}},  // clamped into the range
        {{{"opsz", 8, 12, 144}, {"wdth", 75, 100, 125}}, {{"opsz", 14}}},
        {{{"YAXS", 300, 300, 700}}, {{"YAXS", 400}}},
        {{{"wght", 900, 500, 100}}, {}},  // damaged: left at its default
    };
    for (const Case& c : cases) EXPECT_EQ(settings::regular_coordinates(c.axes), c.want);
}

TEST(Fonts, PickerFiltersByLowerCaseSearchAndMonospace) {
    struct Case {
        const char* family;
        bool mono;
        const char* search;
        bool mono_only;
        bool listed;
    };
    for (Case c : {Case{"SF Mono", true, "MONO", false, true}, Case{"Menlo", true, "MONO", false, false},
                   Case{"Menlo", true, "", true, true}, Case{"Helvetica", false, "", true, false},
                   Case{"Helvetica", false, "", false, true}, Case{"DejaVu Sans Mono", true, "sans m", true, true}})
        EXPECT_EQ(settings::font_listed(c.family, c.mono, c.search, c.mono_only), c.listed) << c.family << "/" << c.search;
}

TEST(Fonts, SizePickerStaysWithinItsRange) {
    ui_test::Headless ui;
    struct Case {
        float start;
        bool plus;
        float want;
    };
    for (Case c : {Case{8, false, 8}, Case{36, true, 36}, Case{8.5f, false, 8}, Case{14, true, 15}}) {
        float size = c.start;
        ImVec2 start, plus_at;
        auto draw = [&] {
            ImGui::Begin("w");
            start = ImGui::GetCursorScreenPos();
            settings::size_picker(size);
            plus_at = ui_test::item_center();  // "+" is the last item
            ImGui::End();
        };
        ui.frame(draw);
        ui.click(c.plus ? plus_at : ImVec2(start.x + 4, plus_at.y), draw);
        EXPECT_EQ(size, c.want) << c.start;
        ui.wait(0.5f, draw);
    }
}

TEST(Fonts, ApplyKeepsTheToolkitFontsForAMissingFamily) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    settings::Settings s;
    s.editor_font = "Menlo That Is Gone";
    s.editor_size = 17;
    cat.apply(s);
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImFont* mono = settings::text_font(settings::TextStyle::Monospace);
    EXPECT_EQ(mono->FontSize, settings::pixels(17));
    EXPECT_FALSE(cat.needs_apply(s));
    // The shortcut labels' minus sign is in every style, the small one too.
    for (auto style : {settings::TextStyle::Small, settings::TextStyle::Body, settings::TextStyle::Monospace})
        EXPECT_NE(settings::text_font(style)->FindGlyphNoFallback(0x2212), nullptr);
    if (auto own = cat.face("DejaVu Sans Mono")) {
        // The generic monospace family of this desktop, not a system font by another name.
        EXPECT_EQ(mono->ConfigData->FontDataSize, static_cast<int>(own->bytes->size()));
    }
    ui.frames(2, [] {
        ImGui::Begin("w");
        ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
        ImGui::TextUnformatted("SELECT 1");
        ImGui::PopFont();
        ImGui::End();
    });
    s.editor_size = 18;
    EXPECT_TRUE(cat.needs_apply(s));
}

}  // namespace

// Start-up's atlas, made on its own thread while the window opens, is built
// for the settings on file; apply keeps it for those settings (its pixels,
// converted for the upload, are still there) and rebuilds for others.
TEST(Fonts, PreparedAtlasIsTheOneTheSettingsOnFileAskFor) {
    Env env;
    settings::Settings on_file;
    on_file.ui_size = 15;
    on_file.editor_size = 19;
    env.write("settings.json", settings::to_json(on_file));
    ImGuiContext* outer = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    settings::prepare_fonts();
    ImFontAtlas* atlas = settings::prepared_atlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(settings::prepared_atlas(), nullptr);  // handed over once
    ImGuiContext* ctx = ImGui::CreateContext(atlas);
    auto size = [](settings::TextStyle t) { return settings::text_font(t)->FontSize; };
    EXPECT_EQ(size(settings::TextStyle::Body), settings::pixels(15));
    EXPECT_EQ(size(settings::TextStyle::Heading), settings::pixels(20));
    EXPECT_EQ(size(settings::TextStyle::Monospace), settings::pixels(19));
    EXPECT_NE(atlas->TexPixelsRGBA32, nullptr);

    auto cat = settings::FontCatalog::load();
    EXPECT_EQ(cat.families, settings::FontCatalog::load().families);
    settings::Settings loaded = settings::Settings::load();
    cat.apply(loaded);
    EXPECT_NE(atlas->TexPixelsRGBA32, nullptr);
    EXPECT_FALSE(cat.needs_apply(loaded));
    loaded.ui_size = 16;
    cat.apply(loaded);
    EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr);
    EXPECT_EQ(size(settings::TextStyle::Body), settings::pixels(16));
    EXPECT_EQ(size(settings::TextStyle::Monospace), settings::pixels(19));

    ImGui::DestroyContext(ctx);
    IM_DELETE(atlas);
    ImGui::SetCurrentContext(outer);
}

TEST(Fonts, InterfaceMarksAreInEveryStyle) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    if (!cat.face("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
    cat.apply(settings::Settings{});
    // Refresh ⟳, restore ⟲ and the explorer's function, procedure and type marks.
    for (ImWchar cp : {0x27F3, 0x27F2, 0x0192, 0x03BB, 0x03C4})
        for (auto style : {settings::TextStyle::Small, settings::TextStyle::Body, settings::TextStyle::Heading,
                           settings::TextStyle::Monospace})
            EXPECT_NE(settings::text_font(style)->FindGlyphNoFallback(cp), nullptr)
                << std::hex << cp << " style " << static_cast<int>(style);
}

namespace {

// The characters above Latin-1 in the string literals of a source file
// (escapes decoded, comments skipped), as written.
std::vector<char32_t> literal_characters(const std::string& text) {
    std::vector<char32_t> out;
    std::string bytes;
    auto hex = [&](std::size_t& i, std::size_t most) {
        std::size_t n = 0;
        unsigned long v = 0;
        for (; n < most && i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++n, ++i)
            v = v * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                         ? text[i] - '0'
                                                         : std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10);
        return v;
    };
    auto utf8 = [&](char32_t cp) {
        if (cp < 0x800) bytes += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000) bytes += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        else
            bytes += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                      char(0x80 | (cp & 0x3F))};
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\'' && text[i] != '\n'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"' && text[i] != '\n';) {
                if (text[i] != '\\') {
                    bytes += text[i++];
                    continue;
                }
                const char e = i + 1 < text.size() ? text[i + 1] : 0;
                i += 2;
                if (e == 'x') bytes += static_cast<char>(hex(i, 2));
                else if (e == 'u') utf8(static_cast<char32_t>(hex(i, 4)));
                else if (e == 'U') utf8(static_cast<char32_t>(hex(i, 8)));
            }
            ++i;
            bytes += '\n';
        } else {
            ++i;
        }
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        bool text = n > 0 && i + n <= bytes.size();
        for (std::size_t k = 1; text && k < n; ++k) {
            text = (bytes[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // Binary literals (an OID's bytes) are not text.
        if (!text) {
            ++i;
            continue;
        }
        i += n;
        if (cp > 0xFF) out.push_back(cp);
    }
    return out;
}

// Every character the interface's texts draw, as written in the sources,
// with the file it was first met in. Left out: a variation selector
// (fold_symbols drops it), the byte order mark, and the white space that
// lexers recognise.
std::map<char32_t, std::string> interface_characters() {
    const std::set<char32_t> not_drawn = {0xFE0F, 0xFEFF, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                          0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                          0x3000};
    const std::filesystem::path src = std::filesystem::path(QUILVANE_SOURCE_DIR) / "src";
    std::map<char32_t, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char32_t cp : literal_characters(text))
            if (!not_drawn.contains(cp)) out.emplace(cp, e.path().filename().string());
    }
    return out;
}

std::string code_point(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

}  // namespace

// Every character the interface's own texts use is in the first atlas, so
// no label waits for a rebuild (or shows a stand-in for a frame).
TEST(Fonts, FirstAtlasHoldsEveryCharacterOfTheInterfacesTexts) {
    const auto used = interface_characters();
    ASSERT_FALSE(used.empty()) << "the scan found the interface's marks";
    for (const auto& [cp, file] : used)
        EXPECT_TRUE(settings::in_first_atlas(platform::bmp_symbol(cp))) << code_point(cp) << " in " << file;
}

// Every symbol the interface draws has ink in every text style, never the
// empty square of an emoji without a stand-in, and comes from the same
// font before and after the rebuild that a character beyond the first
// atlas (Cyrillic here) brings: same size, same advance.
TEST(Fonts, EverySymbolHasInkFromOneFontBeforeAndAfterARebuild) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    if (!cat.face("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
    settings::Settings s;
    cat.apply(s);
    const auto used = interface_characters();
    ASSERT_FALSE(used.empty());
    using Style = settings::TextStyle;
    const Style styles[] = {Style::Small, Style::Body, Style::Heading, Style::Monospace};
    struct Shape {
        float advance, x0, y0, x1, y1;
        bool operator==(const Shape&) const = default;
    };
    // The glyph's shape, and whether its pixels in the atlas hold ink.
    auto look = [](Style style, char32_t cp) -> std::optional<std::pair<Shape, bool>> {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        const ImFontGlyph* g = settings::text_font(style)->FindGlyphNoFallback(static_cast<ImWchar>(cp));
        if (!g) return std::nullopt;
        // The built pixels as they are: asking for another format would build again.
        const int w = atlas->TexWidth, h = atlas->TexHeight;
        auto alpha = [&](int x, int y) {
            return atlas->TexPixelsAlpha8 ? atlas->TexPixelsAlpha8[y * w + x] : atlas->TexPixelsRGBA32[y * w + x] >> 24;
        };
        int ink = 0;
        for (int y = static_cast<int>(g->V0 * h); y < static_cast<int>(g->V1 * h); ++y)
            for (int x = static_cast<int>(g->U0 * w); x < static_cast<int>(g->U1 * w); ++x) ink += alpha(x, y) > 64;
        return std::pair{Shape{g->AdvanceX, g->X0, g->Y0, g->X1, g->Y1}, g->Visible && ink > 0};
    };
    std::map<std::pair<int, char32_t>, Shape> first;
    for (const auto& [cp, file] : used) {
        const char32_t drawn = platform::bmp_symbol(cp);
        if (cp > 0xFFFF) {
            EXPECT_NE(drawn, 0x25A1u) << code_point(cp) << " in " << file << " has no stand-in";
        }
        for (Style style : styles) {
            auto got = look(style, drawn);
            ASSERT_TRUE(got) << code_point(cp) << " in " << file << ", style " << static_cast<int>(style);
            EXPECT_TRUE(got->second) << code_point(cp) << " in " << file << " has no ink, style "
                                     << static_cast<int>(style);
            first.emplace(std::pair{static_cast<int>(style), drawn}, got->first);
        }
    }
    // A Cyrillic cell: the frame draws a stand-in, and every range comes.
    ui.frames(2, [] {
        ImGui::Begin("w");
        ImGui::TextUnformatted("\xD0\x96\xD1\x83\xD0\xBA");
        ImGui::End();
    });
    ASSERT_TRUE(cat.note_frame(ImGui::GetDrawData()));
    cat.apply(s);
    ASSERT_NE(settings::text_font(Style::Body)->FindGlyphNoFallback(0x0416), nullptr);
    for (const auto& [key, shape] : first) {
        auto got = look(static_cast<Style>(key.first), key.second);
        ASSERT_TRUE(got) << code_point(key.second) << " after the rebuild";
        EXPECT_TRUE(got->second) << code_point(key.second) << " has no ink after the rebuild";
        EXPECT_EQ(got->first, shape) << code_point(key.second) << " changed font in the rebuild, style " << key.first;
    }
}

// Amounts in data show their currency signs (€ ₽ ₹ beside £ ¥), in the
// editor's face and the grid's alike: a frame that draws one brings them.
TEST(Fonts, CurrencySignsComeWithEveryRange) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    if (!cat.face("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
    settings::Settings s;
    cat.apply(s);
    ui.frames(2, [] {
        ImGui::Begin("w");
        ImGui::TextUnformatted("'\xE2\x82\xAC \xC2\xA3 \xC2\xA5 \xE2\x82\xBD'");
        ImGui::End();
    });
    ASSERT_TRUE(cat.note_frame(ImGui::GetDrawData()));
    cat.apply(s);
    using Style = settings::TextStyle;
    for (Style style : {Style::Body, Style::Small, Style::Monospace})
        for (ImWchar cp : {0x20AC, 0x00A3, 0x00A5, 0x20BD, 0x20B9})
            EXPECT_NE(settings::text_font(style)->FindGlyphNoFallback(cp), nullptr)
                << code_point(cp) << ", style " << static_cast<int>(style);
}

// The atlas reads the font files where the catalogue holds them: nothing
// is copied, and one file serves every style that uses it.
TEST(Fonts, AtlasSharesTheCataloguesBytes) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    const settings::FontRef own = cat.face("DejaVu Sans");
    if (!own) GTEST_SKIP() << "DejaVu Sans is not installed";
    cat.apply(settings::Settings{});
    int uses = 0;
    for (const ImFontConfig& c : ImGui::GetIO().Fonts->ConfigData) {
        EXPECT_FALSE(c.FontDataOwnedByAtlas) << c.Name;
        if (c.FontDataSize == static_cast<int>(own->bytes->size())) {
            EXPECT_EQ(c.FontData, own->bytes->data()) << c.Name;
            ++uses;
        }
    }
    EXPECT_GE(uses, 3) << "body, small and heading are all DejaVu Sans";
}

// A frame that draws a character the first atlas lacks asks for every
// range, and the next apply has it; a real '?' is not taken for the
// stand-in of a missing character.
TEST(Fonts, CharactersBeyondTheFirstAtlasComeOnceDrawn) {
    ui_test::Headless ui;
    auto cat = settings::FontCatalog::load();
    if (!cat.face("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
    settings::Settings s;
    cat.apply(s);
    constexpr ImWchar sun = 0x2600;  // ☀: among the symbol blocks, no mark of the interface
    ASSERT_FALSE(settings::in_first_atlas(sun));
    ImFont* body = settings::text_font(settings::TextStyle::Body);
    EXPECT_EQ(body->FindGlyphNoFallback(sun), nullptr);
    // Two frames: a new window draws nothing in its first.
    auto draw = [&](const char* text) {
        ui.frames(2, [&] {
            ImGui::Begin("w");
            ImGui::TextUnformatted(text);
            ImGui::End();
        });
        return cat.note_frame(ImGui::GetDrawData());
    };
    EXPECT_FALSE(draw("Save changes? \xC6\x92 \xE2\x9F\xB3"));
    EXPECT_FALSE(cat.needs_apply(s));
    EXPECT_TRUE(draw("\xE2\x98\x80"));
    EXPECT_TRUE(cat.needs_apply(s));
    cat.apply(s);
    EXPECT_FALSE(cat.needs_apply(s));
    EXPECT_NE(settings::text_font(settings::TextStyle::Body)->FindGlyphNoFallback(sun), nullptr);
    EXPECT_FALSE(draw("\xE2\x98\x80"));
}
