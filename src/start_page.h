// The start page: what the central area shows while no console is open.
// Drawing changes only the page's own state; a click that should change
// the application comes back as one StartAction.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"
#include "release_notes.h"
#include "saved.h"

namespace app::start {

struct ConnRow {
    const config::ConnectionConfig* config = nullptr;
    bool connected = false;
};

struct NewConnection {};
struct NewConsole {};
struct OpenSqliteFile {};
struct Connect { std::string id; };
struct EditConnection { std::string id; };
struct OpenSavedQuery { std::string id; };
struct ReportIssue {};
struct RequestFeature {};
struct About {};
struct MarkWhatsNewSeen { std::string title; };
using StartAction = std::variant<NewConnection, NewConsole, OpenSqliteFile, Connect, EditConnection, OpenSavedQuery,
                                 ReportIssue, RequestFeature, About, MarkWhatsNewSeen>;

using NameLookup = std::function<std::optional<std::string>(std::string_view conn_id)>;

// "just now", "5 min ago", "2 hours ago", "1 day ago", "3 months ago".
std::string ago(std::int64_t time, std::int64_t now);
std::string ago(std::uint64_t time);
// The engines the program works with, as the page's heading lists them.
std::string_view engines_line();
// The New Connection card's line: how many engines that list names.
std::string new_connection_subtitle();
// The detail line of a connection row; never a password.
std::string conn_detail(const config::ConnectionConfig& c);
// An ODBC connection string with the values of PWD and PASSWORD hidden.
std::string hide_odbc_password(std::string_view s);

struct Layout {
    float content_width = 0;
    float indent = 0;
    bool side_by_side = false;  // cards in one row, lists in two columns
};
Layout layout(float available_width);

// Which releases the user has not marked as read: [0, unseen) are new,
// [earlier_from, size) are earlier.
struct Seen {
    std::size_t unseen = 0;
    std::size_t earlier_from = 0;
};
Seen split_releases(const std::vector<whats_new::Release>& releases, std::string_view seen_title);

struct StartPage {
    std::optional<std::uintptr_t> icon;  // the icon's texture, made on the first frame
    bool show_earlier = false;

    std::optional<StartAction> ui(std::span<const ConnRow> rows, std::span<const SavedQuery* const> recent,
                                  const NameLookup& name_of, std::string_view whats_new_seen);
};

}  // namespace app::start
