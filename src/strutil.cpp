// Text and file helpers. The UTF-8 rules are the standard's well-formed
// table, so every module accepts and rejects the same bytes.
#include "strutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace strutil {

namespace {

// Length of the well-formed sequence at s[i]; when there is none, 0 and in
// bad the length of the maximal invalid part to replace (at least 1).
std::size_t utf8_at(std::string_view s, std::size_t i, std::size_t& bad) {
    // Plain char may be signed, and then bytes from 0x80 up would compare as negative numbers;
    // every range test here needs the unsigned value.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // C0, C1, F5 to FF and a stray continuation byte (80 to BF) match no branch, so len stays 0
    // and bad stays 1.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;  // no overlong forms
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
    if (len == 0) return 0;
    std::size_t j = 1;
    // Stops at the first byte that can't continue the sequence, which is then read again as a
    // possible start. E2 82 41 ends with j = 2: two bytes are bad and 41 survives as "A". ED A0 80
    // fails on its second byte, so bad is 1, and A0 and 80 then count as one bad part each.
    while (j < len && i + j < s.size()) {
        unsigned char x = b(i + j);
        if (x < (j == 1 ? lo : 0x80) || x > (j == 1 ? hi : 0xBF)) break;
        ++j;
    }
    if (j == len) return len;
    bad = j;
    return 0;
}

// Comparing an error_code with a std::errc value goes through default_error_condition, which is
// what makes this category's code equal invalid_argument.
class FileCategory : public std::error_category {
 public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int) const override { return "not a regular file"; }
    std::error_condition default_error_condition(int) const noexcept override {
        return std::errc::invalid_argument;
    }
};

std::error_code not_regular() {
    // An error_code keeps a pointer to its category, and categories compare by address, so there
    // must be one object that outlives the codes.
    static const FileCategory category;
    // The value must not be 0, or the code would test as no error.
    return {1, category};
}

std::error_code os(int err) { return {err, std::system_category()}; }

// Copies s, handing each maximal invalid part to bad, which writes its stand-in.
template <class Bad>
std::string copy_valid(std::string_view s, Bad bad) {
    std::string out;
    out.reserve(s.size());
    std::size_t part = 0;
    std::size_t valid_from = 0;  // valid bytes are copied a run at a time
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else if (std::size_t n = utf8_at(s, i, part)) {
            i += n;
        } else {
            out.append(s.substr(valid_from, i - valid_from));
            bad(s.substr(i, part), out);
            i += part;
            valid_from = i;
        }
    }
    out.append(s.substr(valid_from));
    return out;
}

}  // namespace

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's bytes, so it is good only as long as they are.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Empty parts keep their separators: "a", "" and "b" joined with "," give "a,,b".
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

namespace {
// Plain range tests rather than toupper, so the locale has no effect.
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char down(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = up(c);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = down(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Folding never changes the length, so different sizes settle it.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (down(a[i]) != down(b[i])) return false;
    return true;
}

std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index into hex; a blank (0x20) gives
    // "%20".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool valid_utf8(std::string_view s) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_at(s, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    return copy_valid(s, [](std::string_view, std::string& out) { out += "\xEF\xBF\xBD"; });
}

std::string escape_invalid(std::string_view s) {
    return copy_valid(s, [](std::string_view part, std::string& out) {
        static const char digits[] = "0123456789ABCDEF";
        for (char ch : part) {
            auto c = static_cast<unsigned char>(ch);
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    });
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    // Non-blocking so that opening a FIFO returns at once; fstat then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(os(errno));
    struct stat st{};
    // Checks the open descriptor, not the path, so the file tested is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so it is saved first.
        int err = errno;
        ::close(fd);
        return std::unexpected(os(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder gets the system's EISDIR, which equals std::errc::is_a_directory; other kinds
        // get not_regular's code.
        return std::unexpected(S_ISDIR(st.st_mode) ? os(EISDIR) : not_regular());
    }
    std::string out;
    // The size only spares reallocations. The loop reads until end of file, so a file that grows,
    // or reports size 0 as many under /proc do, is still read.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the call before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            // What was read so far is dropped: the caller gets the whole content or an error.
            return std::unexpected(os(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace strutil
