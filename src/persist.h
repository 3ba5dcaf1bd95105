// Crash-safe reading and writing of the program's JSON files: atomic
// replacement, a ".bak" copy of the previous content, recovery of damaged
// files, and the list of problems met while loading. Everything written
// here is private to the user: folders 0700, files 0600.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace persist {

// Turns a file's bytes into the record, or says why they are not one (the
// JSON reader's description). Each file's owner supplies its own.
template <class T>
using Parser = std::function<std::expected<T, std::string>(std::string_view bytes)>;

// Follows symbolic links (at most 32 hops) to the file finally named. Never fails.
std::filesystem::path resolve(const std::filesystem::path& path);
// The path with suffix appended to its last component.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);
// The path as text, invalid UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);
// The path as a message shows it: invalid bytes written as \xNN.
std::string shown(const std::filesystem::path& path);

// Creates the folder and its missing ancestors, each one 0700; folders that
// exist are left as they are. The error is "<folder>: <system error>".
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);
// Takes group and other permissions off an existing file, for files another
// library creates (a database and its journal). A missing file is no error.
std::expected<void, std::string> make_private(const std::filesystem::path& file);

// What a successful write has to tell its caller.
struct Written {
    // "could not back up <target>: <system error>" when the backup asked for
    // could not be made (the write itself went through); empty otherwise.
    std::string backup_error;
};

// Replaces the file's content atomically with a 0600 file; with backup set,
// an existing target's old content is first copied to "<target>.bak".
// Missing folders are created 0700. The error is "<path>: <system error>".
std::expected<Written, std::string> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 bool backup);

// Puts a backup's bytes back in place of target and appends the outcome to message.
void restore(const std::filesystem::path& target, std::string_view bytes, const std::filesystem::path& backup,
             std::string& message);

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_bytes(const std::filesystem::path& path);

// A fresh random version-4 UUID, 36 characters, hyphenated, lower case.
std::string new_uuid();

// Writes "Quilvane: <message>" to standard error and keeps the message.
void report(std::string message);

// For a process that only reads the program's files (the MCP server, which
// shares them with a running window): loading then recovers nothing on
// disk. A damaged file stays where it is, a missing one is not put back;
// the backup's value is used when it is good, and each problem is told once.
void set_read_only(bool on);
bool read_only();
// The problems reported so far; empties the list.
std::vector<std::string> take_problems();

// Where a value sits in a document: a chain of keys and indexes that lives on
// the reader's stack, so reading builds no text; the text is made only for a
// message. A JsonPath must not outlive the one it was made from.
class JsonPath {
 public:
    JsonPath() = default;  // the root
    JsonPath key(std::string_view k) const { return JsonPath(this, k, 0, false); }
    JsonPath index(std::size_t i) const { return JsonPath(this, {}, i, true); }
    // Keys joined by "." and elements written "[i]": "data.strings",
    // "[2].ssh.port"; the root is "".
    std::string text() const;

 private:
    friend class StrictJson;
    JsonPath(const JsonPath* parent, std::string_view key, std::size_t index, bool is_index)
        : parent_(parent), key_(key), index_(index), is_index_(is_index) {}
    const JsonPath* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool is_index_ = false;
};

// Deeper nesting than this is refused: no file of the program comes near it.
inline constexpr std::size_t max_json_depth = 64;

// A parsed JSON text that remembers which keys an object held more than
// once (the parsed value keeps only the last), so strict readers can refuse
// a key given twice.
class StrictJson {
 public:
    // The error is the JSON reader's description with line and column, never
    // the text itself.
    static std::expected<StrictJson, std::string> parse(std::string_view text);
    const nlohmann::ordered_json& value() const { return *value_; }
    // The keys given more than once in this object of value().
    std::span<const std::string> repeated(const nlohmann::ordered_json& object) const;
    // "line L column C" where the value at path ends, or "" when unknown.
    std::string where(const JsonPath& path) const;
    // "<msg> at <path>, line L column C" (the parts that are known).
    std::string located(const JsonPath& path, std::string msg) const;

    StrictJson(StrictJson&&) noexcept;
    StrictJson& operator=(StrictJson&&) noexcept;
    ~StrictJson();

 private:
    StrictJson();
    std::string text_;  // kept to place a value when a message needs it
    std::unique_ptr<nlohmann::ordered_json> value_;
    std::map<const void*, std::vector<std::string>> repeats_;
};

// "invalid type: <what the value is>, expected <expected>"; a string's
// content is left out.
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected);
// A JSON library exception's text without its "[json.exception...]" tag and
// without the text it had last read.
std::string json_error(const std::exception& e);

namespace detail {
// Accepts bytes (keeping the value it made) or returns why they were refused.
using Accept = std::function<std::expected<void, std::string>(std::string_view bytes)>;
// Reads the whole file and hands it to accept; the bytes when accepted.
std::optional<std::string> read_accepted(const std::filesystem::path& path, const Accept& accept);
// The recovery protocol; true when accept took the target's or the backup's bytes.
bool load(const std::filesystem::path& path, std::string_view label, const Accept& accept);
}  // namespace detail

// The parsed value and the exact bytes read, or nothing when the file can't
// be read or doesn't parse.
template <class T>
std::optional<std::pair<T, std::string>> read_json(const std::filesystem::path& path, const Parser<T>& parse) {
    std::optional<T> value;
    auto bytes = detail::read_accepted(path, [&](std::string_view b) -> std::expected<void, std::string> {
        auto v = parse(b);
        if (!v) return std::unexpected(std::move(v.error()));
        value = std::move(*v);
        return {};
    });
    if (!bytes || !value) return std::nullopt;
    return std::pair<T, std::string>{std::move(*value), std::move(*bytes)};
}

// The value of the file, else of its backup (restoring it), else nothing.
// Everything worth saying is reported under label ("Connections",
// "Preferences", "Saved queries").
template <class T>
std::optional<T> load_json(const std::filesystem::path& path, std::string_view label, const Parser<T>& parse) {
    std::optional<T> value;
    bool ok = detail::load(path, label, [&](std::string_view b) -> std::expected<void, std::string> {
        auto v = parse(b);
        if (!v) return std::unexpected(std::move(v.error()));
        value = std::move(*v);
        return {};
    });
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace persist
