// Editor colour themes: the colour notation, the built-in themes, the themes
// folder with one JSON file per imported theme, the library that picks the
// theme for the light or dark mode, and the import of VS Code theme files.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "theme.h"

namespace editor_theme {

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", blanks around it allowed. An
// alpha part is blended over background when one is given, else dropped.
std::optional<Color> parse_color(std::string_view text, std::optional<Color> background = std::nullopt);

// "#rrggbb", lower case.
std::string hex(Color c);
// hex() of the colour, or nothing.
std::optional<std::string> hex_opt(const std::optional<Color>& c);

// One built-in theme. ui: background, foreground, selection, cursor; syntax:
// keyword, type, string, number, comment, quoted name.
Theme theme(std::string_view name, bool dark, const std::string_view (&ui)[4], const std::string_view (&syntax)[6]);

// The seventeen built-in themes, in library order.
std::vector<Theme> builtins();

// The file-name stem for a theme name: letters, digits, blank, "-", "_" and
// "." stay; every other character becomes "_".
std::string safe_file_name(std::string_view name);

// A theme file's bytes (pretty-printed; no "function"/"operator" when absent).
std::string to_file(const Theme& t);
// Reads a theme file; the error names the offending key or token.
std::expected<Theme, std::string> from_file(std::string_view text);

// config::app_file("themes").
std::filesystem::path themes_folder();

struct Library {
    std::vector<Theme> themes;  // built-ins first, then the folder's, then imports
    std::vector<std::pair<std::string, std::string>> problems;  // (file name, message)
    std::filesystem::path folder;

    // Built-ins, then every "*.json" of the themes folder. Never fails.
    static Library load();
    static Library load_from(const std::filesystem::path& folder);

    // The theme named for the mode, else "Darcula" / "IntelliJ Light", else the first.
    const Theme& for_mode(std::string_view dark_name, std::string_view light_name, bool dark) const;

    // Stores an imported theme in the folder and appends it, replacing an
    // earlier import of the same name.
    std::expected<void, std::string> add(Theme theme);
    // Deletes an imported theme's file and takes it out of the list.
    std::expected<void, std::string> remove(std::string_view name);

    // The file that holds (or would hold) the theme of that name: the stem's
    // file unless it holds another theme, then "<stem> 2.json", ...
    std::filesystem::path file_for(std::string_view name) const;
};

// Converts a VS Code colour theme (comments and trailing commas allowed).
std::expected<Theme, std::string> from_vscode(std::string_view text, std::string_view fallback_name);

}  // namespace editor_theme
