// The preferences window: its state, its three pages, and the swatch the
// data page colours values with. Every control writes into the live
// settings record; the window only reports that the record changed.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_panel.h"
#include "menu.h"

namespace editor_theme {
struct Library;
}

namespace settings {

struct Settings;
struct FontCatalog;
using Rgb = std::array<std::uint8_t, 3>;

enum class Tab : std::uint8_t { Appearance, Data, Ai };

struct PrefsWindow {
    std::string ui_font_query;
    std::string editor_font_query;
    std::optional<std::string> theme_message;
    bool theme_message_ok = false;
    std::map<std::string, std::string> key_edits;  // AI engine id -> key being typed
    std::set<std::string> shown_keys;              // AI engines whose key is shown in clear
    file_panel::Panel files{"preferences"};        // the window's own file panel (shared folders)
    bool open = false;
    bool monospaced_only = true;
    Tab tab = Tab::Appearance;

    struct Shown {
        bool changed = false;
        bool focused = false;
    };

    // The Settings command: opens the window, or brings it to the front.
    void show_window();
    // The assistant's "Settings › AI" link.
    void open_ai();
    // One frame of the window while it is open. A change made while a
    // control is still held (a size being dragged, a colour being picked)
    // is reported once the control is let go, so a drag saves once.
    Shown show(Settings& s, FontCatalog& fonts, editor_theme::Library& themes, std::vector<menu::Command>& edits);

    void appearance(Settings& s, FontCatalog& fonts, editor_theme::Library& themes);
    void editor_colors(Settings& s, editor_theme::Library& themes);

private:
    bool unsettled_ = false;  // changed while a control was held
};

void data_tab(Settings& s);
void queries_folder_ui(Settings& s);
// A 44 x 20 cell holding a colour button whose chooser edits the colour in place.
void color_swatch(Rgb& color);

// The system's time zone name (an IANA name such as Europe/Berlin), or
// nothing when the system gives none.
std::optional<std::string> local_zone_name();

}  // namespace settings
