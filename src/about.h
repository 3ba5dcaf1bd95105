// The About window and the feedback mail: which build this is, the maker,
// the way to the licences window, and a prepared issue report or feature
// request handed to the desktop's mail program as a mailto: address.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace about {

inline constexpr std::string_view kSupportAddress = "support@quilvane.app";
inline constexpr std::string_view kCompany = "Quilvane Software";
inline constexpr std::string_view kNotice = "\u00A9 2026 Quilvane Software. All rights reserved.";

enum class Action : std::uint8_t { ReportIssue, RequestFeature, ShowLicenses };

// Starts a program (argv[0] looked up on PATH, no shell) without waiting
// for it; the system's error text when it could not be started.
using Launcher = std::function<std::optional<std::string>(const std::vector<std::string>& argv)>;
std::optional<std::string> spawn_detached(const std::vector<std::string>& argv);

// Bytes other than A-Z, a-z, 0-9 and -._~ as %XX; every line break as CR LF.
std::string percent_encode(std::string_view text);
// The whole mailto: address of an issue report (false) or a feature request (true).
std::string mail_address(bool feature, std::string_view system_line);
// Opens the mail program on that address: xdg-email, else xdg-open. Nothing
// when one started, else "Could not open your mail app: " and the reason.
std::optional<std::string> compose(bool feature, const Launcher& launch = spawn_detached);

struct AboutWindow {
    std::optional<std::uintptr_t> icon;  // the icon's texture, made on the first frame
};

// The window's body; the icon texture may be 0 (no texture: a plain disc).
std::optional<Action> contents(std::uintptr_t icon);

}  // namespace about
