// The value generators: one column's value for one row, every random number
// drawn from the plan's one SplitMix64 state in a fixed order, so that a
// seed and its settings always give the same rows.
#include "mock_data.h"
#include "strutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace mock_data {

// Makes the value of one column in one row and tells in advance how far such values can differ.
// value() may first draw for a NULL, then switches on the column's generator, which combines word
// lists, settings, the row's person and its serial, and mostly cuts the text to the column's
// length. distinct_per_row and capacity reason about the very layouts value() builds, so a change
// to one of these needs the same change in the others; code_shape is the part they share. Since
// all draws come from one Random state, adding, dropping or reordering a draw changes the values
// that follow for the same seed.
const std::array<std::string_view, 50> first_names = {
    "Ava",   "Ben",   "Chloe",  "Daniel", "Elena", "Felix", "Grace", "Hugo",  "Isla",   "Jack",
    "Keiko", "Liam",  "Maya",   "Noah",   "Olivia", "Priya", "Quinn", "Rosa",  "Sam",    "Tara",
    "Umar",  "Vera",  "Wei",    "Ximena", "Yusuf", "Zoe",   "Aaron", "Bianca", "Carlos", "Dana",
    "Emil",  "Fatima", "George", "Hannah", "Ivan", "Julia", "Kofi",  "Lena",  "Marco",  "Nadia",
    "Oscar", "Paula", "Rahul",  "Sofia",  "Tomas", "Uma",   "Victor", "Wendy", "Yara",  "Zane"};
// Company names draw from this list as well. distinct_per_row relies on the names holding no
// digit, "@" or non-ASCII letter. A std::array given fewer entries than its size fills up with
// empty ones without an error, so keep 50 here.
const std::array<std::string_view, 50> last_names = {
    "Adams",  "Baker",   "Chen",    "Diaz",     "Evans",  "Fischer", "Garcia", "Hughes",  "Ito",     "Jensen",
    "Khan",   "Lopez",   "Martin",  "Nguyen",   "Okafor", "Patel",   "Quinn",  "Rossi",   "Silva",   "Taylor",
    "Ueda",   "Varga",   "Walker",  "Xu",       "Young",  "Zimmer",  "Andersen", "Brooks", "Costa",   "Dubois",
    "Ellis",  "Ferreira", "Gupta",  "Hansen",   "Iyer",   "Johnson", "Kim",    "Larsen",  "Moreau",  "Novak",
    "Olsen",  "Park",    "Reyes",   "Schmidt",  "Tanaka", "Usman",   "Vogel",  "Wright",  "Yilmaz",  "Zhang"};
// Reserved for documentation and testing (RFC 2606, RFC 6761).
const std::array<std::string_view, 4> email_domains = {"example.com", "example.net", "example.org", "mail.example"};
const std::string_view web_domain = "example.com";

namespace {

constexpr std::array<std::string_view, 18> kStreets = {"Maple", "Oak",        "Cedar",   "Pine",    "Elm",
                                                       "Lake",  "Hill",       "River",   "Park",    "Washington",
                                                       "Lincoln", "Sunset",   "Highland", "Main",   "Church",
                                                       "Mill",  "Spring",     "Union"};
constexpr std::array<std::string_view, 8> kStreetKinds = {"St", "Ave", "Rd", "Blvd", "Ln", "Way", "Dr", "Ct"};
constexpr std::array<std::string_view, 24> kCities = {
    "Austin", "Boston", "Chicago", "Denver", "Lisbon", "Madrid", "Nairobi", "Osaka",   "Paris",     "Portland",
    "Seattle", "Sydney", "Toronto", "Vienna", "Zurich", "Dublin", "Oslo",   "Lima",    "Seoul",     "Cape Town",
    "Auckland", "Montreal", "Prague", "Helsinki"};
// One draw below 23 picks from whichever of the three country lists fits the column, so the same
// draw means the same country in each: index 5 is France, FR and FRA.
constexpr std::array<std::string_view, 23> kCountries = {
    "Australia", "Brazil",  "Canada",      "Denmark",   "Egypt",     "France",      "Germany",    "India",
    "Ireland",   "Japan",   "Kenya",       "Mexico",    "Netherlands", "New Zealand", "Norway",   "Portugal",
    "Singapore", "South Korea", "Spain",   "Sweden",    "Switzerland", "United Kingdom", "United States"};
// The same countries' ISO 3166 codes, in the same order: a column two or
// three characters wide holds a code, never a cut name.
constexpr std::array<std::string_view, 23> kCountryAlpha2 = {"AU", "BR", "CA", "DK", "EG", "FR", "DE", "IN",
                                                             "IE", "JP", "KE", "MX", "NL", "NZ", "NO", "PT",
                                                             "SG", "KR", "ES", "SE", "CH", "GB", "US"};
constexpr std::array<std::string_view, 23> kCountryAlpha3 = {"AUS", "BRA", "CAN", "DNK", "EGY", "FRA", "DEU", "IND",
                                                             "IRL", "JPN", "KEN", "MEX", "NLD", "NZL", "NOR", "PRT",
                                                             "SGP", "KOR", "ESP", "SWE", "CHE", "GBR", "USA"};
constexpr std::array<std::string_view, 12> kCompanyWords = {"Labs",  "Logistics", "Systems",  "Foods",
                                                            "Partners", "Studio", "Outfitters", "Analytics",
                                                            "Holdings", "Works", "Design",   "Supply"};
// Url relies on these words holding no "/", and capitalised() on their starting with a lower-case
// ASCII letter.
constexpr std::array<std::string_view, 48> kWords = {
    "amber",  "bright", "canyon", "delta",  "ember",   "forest", "garden", "harbor", "island", "jade",
    "kettle", "lantern", "meadow", "nimbus", "orbit",  "pepper", "quartz", "ripple", "summit", "timber",
    "umbra",  "velvet", "willow", "zephyr", "anchor",  "breeze", "copper", "drift",  "echo",   "falcon",
    "glacier", "hollow", "ivory", "juniper", "kite",   "lumen",  "maple",  "north",  "olive",  "prism",
    "quiet",  "river",  "stone",  "tidal",  "upland",  "vivid",  "wander", "yonder"};

// Indexed by the numeric value of Gen, so the order has to follow the enumerators, and a new one
// needs its label at the same place.
constexpr std::array<std::string_view, kGenCount> kLabels = {
    "Database default", "Empty (NULL)", "Sequence", "Whole number", "Decimal number", "True / false",
    "Date", "Date and time", "Time of day", "First name", "Last name", "Full name", "Email address",
    "Phone number", "User name", "Company", "Street address", "City", "Country", "Postal code",
    "Web address", "Words", "Title", "Code", "UUID", "One of a list", "Same value", "From referenced table"};

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& list, Random& r) {
    // Takes exactly one draw. The list must not be empty, since below() divides by its size.
    return list[r.below(N)];
}

// A setting read as a whole number; unreadable or empty counts as 0.
std::int64_t whole_setting(std::string_view s) {
    s = strutil::trim(s);
    if (s.starts_with('+')) s.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be read: "12x" and "1.5" count as 0, and so does a number beyond 64
    // bits.
    return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

// Non-finite settings count as unreadable too: they could only come out as
// a bare inf or nan.
double real_setting(std::string_view s) {
    s = strutil::trim(s);
    if (!reads_as_finite(s)) return 0;
    if (s.starts_with('+')) s.remove_prefix(1);
    double v = 0;
    // The result code can be ignored because from_chars leaves v at 0 when it fails.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Stands in for std::to_string, which has no 128-bit form. Negating in the unsigned type keeps the
// most negative value from overflowing, and the do loop writes "0" for zero.
std::string decimal(__int128 v) {
    bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u);
    return negative ? "-" + out : out;
}

// Expects less than a day's seconds: 3661 gives 01:01:01.
std::string two_digit_time(std::uint64_t seconds) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(seconds / 3600), unsigned(seconds / 60 % 60),
                  unsigned(seconds % 60));
    return buf;
}

// Both ends count: 2024-01-01 to 2024-01-31 gives n = 31. An unreadable date counts as day 0,
// which is 1970-01-01, and a reversed range always gives its low end. One draw is taken in every
// case.
std::int64_t draw_day(const ColumnPlan& col, Random& r) {
    std::int64_t low = parse_date(col.from).value_or(0), high = parse_date(col.to).value_or(0);
    std::int64_t n = std::max<std::int64_t>(high - low + 1, 1);
    return low + static_cast<std::int64_t>(r.draw() % static_cast<std::uint64_t>(n));
}

std::string capitalised(std::string_view w) {
    std::string s(w);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
}

// Words and Title: low and high at least 1; a reversed range gives low.
template <std::size_t N>
std::size_t longest(const std::array<std::string_view, N>& list) {
    // The byte length of the longest entry, which distinct_per_row uses as the worst case.
    std::size_t n = 0;
    for (std::string_view s : list) n = std::max(n, s.size());
    return n;
}

// The letters a Code value starts with: SKU, or the first three letters of
// the column's name.
std::string code_prefix(const ColumnPlan& col) {
    // product_sku gives SKU, order_no gives ORD and a1 gives A. A name without ASCII letters gives
    // an empty prefix, and the code is then written without its "-".
    if (strutil::ascii_lower(col.name).find("sku") != std::string::npos) return "SKU";
    std::string prefix;
    for (char c : col.name) {
        if (prefix.size() == 3) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) prefix.push_back(c);
    }
    return strutil::ascii_upper(prefix);
}

// How a Code value is laid out: the prefix, "-" and six digits. A declared
// length shorter than that form gives every character to what varies: no
// prefix, and digits and capital letters (36 to a place), so a short column
// still holds as many different codes as its characters can.
struct CodeShape {
    std::string prefix;
    // The least number of decimal digits, or the exact width in base 36 when cut is set.
    std::size_t digits = 6;
    bool cut = false;  // the width is the length's, in base 36, the number taken modulo 36^digits
};

CodeShape code_shape(const ColumnPlan& col) {
    CodeShape c{code_prefix(col)};
    // With the prefix ORD the full form takes 3 + 1 + 6 = 10 characters: a length of 10 keeps it,
    // and a length of 8 gives eight base-36 places instead. A cut width is therefore 9 at most.
    if (!col.max_len || *col.max_len >= c.prefix.size() + 1 + c.digits) return c;
    c.cut = true;
    c.prefix.clear();
    c.digits = static_cast<std::size_t>(*col.max_len);
    return c;
}

// 36^n, or nothing past what 64 bits hold.
std::optional<std::uint64_t> power_of_36(std::size_t n) {
    std::uint64_t p = 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Tested before multiplying, because unsigned arithmetic would wrap round silently. 36^12
        // still fits and 36^13 does not.
        if (p > std::numeric_limits<std::uint64_t>::max() / 36) return std::nullopt;
        p *= 36;
    }
    return p;
}

// The number in `width` places of 0-9 and A-Z, zeros first.
std::string base36(std::uint64_t number, std::size_t width) {
    // 37 in three places is 011. Digits beyond the width are lost, so the caller takes the number
    // modulo 36^width first.
    std::string out(width, '0');
    for (std::size_t i = width; i > 0 && number > 0; --i) {
        out[i - 1] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[number % 36];
        number /= 36;
    }
    return out;
}

std::uint64_t word_count(const ColumnPlan& col, Random& r) {
    std::int64_t low = std::max<std::int64_t>(whole_setting(col.from), 1);
    std::int64_t high = std::max<std::int64_t>(whole_setting(col.to), 1);
    // Drawn before the range is looked at, so a reversed range uses up one draw like any other and
    // the values after it do not shift.
    std::uint64_t d = r.draw();
    if (high < low) return static_cast<std::uint64_t>(low);
    std::uint64_t n = static_cast<std::uint64_t>(high - low) + 1;
    return static_cast<std::uint64_t>(low) + d % n;
}

}  // namespace

std::string_view label(Gen g) {
    auto i = static_cast<std::size_t>(g);
    // A value outside the enumeration gives an empty label instead of reading past the array.
    return i < kLabels.size() ? kLabels[i] : std::string_view();
}

std::uint64_t Random::draw() {
    // The state moves on by a fixed odd step, so it passes through all 2^64 values before
    // repeating. The lines below only scramble a copy of it. Altering any constant alters the rows
    // of every seed.
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53 and
// never rounds up to 1.
double Random::fraction() { return static_cast<double>(draw() >> 11) * 0x1.0p-53; }

std::vector<Gen> ColumnPlan::choices() const {
    std::vector<Gen> out;
    // Reference comes first, and only for a foreign key. The loop ends at Same, the enumerator
    // just before Reference, so it cannot add it a second time.
    if (fk) out.push_back(Gen::Reference);
    for (std::size_t i = 0; i <= static_cast<std::size_t>(Gen::Same); ++i) {
        auto g = static_cast<Gen>(i);
        if (g == Gen::Sequence && class_ != Class::Integer) continue;
        if (g == Gen::Null && !nullable) continue;
        out.push_back(g);
    }
    return out;
}

Value value(const ColumnPlan& col, const Prepared& prepared, std::span<const Row* const> picked,
            const Person& person, std::uint64_t row_index, std::uint64_t serial, Random& r) {
    // The draw sits last in the condition, so it is taken only where a NULL is possible. A share
    // of 20 turns the remainders 0 to 19 into NULL, and 100 turns every row into one.
    if (col.nullable && col.null_share != 0 && col.gen != Gen::Default && col.gen != Gen::Null &&
        r.draw() % 100 < col.null_share)
        return {Value::Null{}};

    std::string serial_text = std::to_string(serial);
    // Unique columns carry the row's serial number, which survives a length cut.
    auto suffixed = [&](std::string text) {
        // With serial 17, Ava becomes Ava-17 in a unique column, and Av-17 if the column holds
        // five characters.
        return Value{Value::Text{fit(std::move(text), col.max_len, col.unique ? "-" + serial_text : "")}};
    };
    auto fitted = [&](std::string text) { return Value{Value::Text{fit(std::move(text), col.max_len, "")}}; };
    auto lower = [](std::string_view s) { return strutil::ascii_lower(s); };
    std::string first(person.first), last(person.last);

    switch (col.gen) {
    case Gen::Default:
    case Gen::Null: return {Value::Null{}};
    case Gen::Sequence: {
        auto it = prepared.maxima.find(col.name);
        // Continues above the column's largest known value: a maximum of 41 gives 42 for row index
        // 0, and no entry starts at 1. The sum is made in 128 bits because the maximum may be the
        // largest 64-bit integer. No random number is drawn.
        __int128 start = it == prepared.maxima.end() ? 1 : static_cast<__int128>(it->second) + 1;
        return {Value::Number{decimal(start + row_index)}};
    }
    case Gen::Integer: {
        std::int64_t low = whole_setting(col.from), high = whole_setting(col.to);
        // The full 64-bit range holds 2^64 values, one more than 64 bits can count, hence the
        // 128-bit width. A reversed range counts as one value, the low end.
        unsigned __int128 n = high < low ? 1 : static_cast<unsigned __int128>(static_cast<__int128>(high) - low + 1);
        std::uint64_t d = r.draw();
        auto v = static_cast<std::int64_t>(static_cast<__int128>(low) + static_cast<__int128>(d % n));
        return {Value::Number{std::to_string(v)}};
    }
    case Gen::Decimal: {
        double low = real_setting(col.from), high = real_setting(col.to);
        double f = r.fraction();
        double v = low + (high - low) * f;
        // high - low can overflow to infinity when the ends lie far apart with opposite signs. The
        // weighted form never takes that difference.
        if (!std::isfinite(v)) v = low * (1 - f) + high * f;
        int decimals = 2;
        // decimal(10,4) gives four places. Six is the ceiling, and two the default for a type
        // without a scale.
        if (auto scale = precision_scale(strutil::ascii_lower(col.type)).second) decimals = std::min<int>(*scale, 6);
        // The largest double has 309 digits before the point, so sign, point and six places fit
        // easily.
        std::string out(400, '\0');
        int n = std::snprintf(out.data(), out.size(), "%.*f", decimals, v);
        out.resize(static_cast<std::size_t>(std::max(n, 0)));
        return {Value::Number{std::move(out)}};
    }
    case Gen::Boolean: {
        bool bit = r.draw() & 1;
        // Columns of any other class get the number 1 or 0 instead of a boolean literal.
        if (col.class_ == Class::Boolean) return {Value::Bool{bit}};
        return {Value::Number{bit ? "1" : "0"}};
    }
    case Gen::Date: return {Value::Date{format_date(draw_day(col, r))}};
    case Gen::Timestamp: {
        // The day is drawn in a statement of its own because C++ leaves the order of operands of +
        // open, and both draws come from the same state.
        std::string day = format_date(draw_day(col, r));
        return {Value::Timestamp{day + " " + two_digit_time(r.draw() % 86400)}};
    }
    case Gen::Time: return {Value::Time{two_digit_time(r.draw() % 86400)}};
    case Gen::FirstName: return suffixed(first);
    case Gen::LastName: return suffixed(last);
    case Gen::FullName: return suffixed(first + " " + last);
    case Gen::Email: {
        std::string_view domain = pick(email_domains, r);
        // The serial goes in whether or not the column is unique: Ava Chen with serial 17 gives
        // ava.chen17@ and a domain.
        return fitted(lower(first) + "." + lower(last) + serial_text + "@" + std::string(domain));
    }
    case Gen::Phone: {
        // Two separate statements fix the order of the draws, which would be unspecified among
        // function arguments.
        std::uint64_t a = r.draw() % 1000;
        std::uint64_t b = r.draw() % 10000;
        char buf[32];
        std::snprintf(buf, sizeof buf, "+1-555-%03u-%04u", unsigned(a), unsigned(b));
        return fitted(buf);
    }
    case Gen::UserName: {
        std::string base = lower(first) + lower(last.substr(0, 1));
        // Ava Chen gives avac, followed by -17 for serial 17 in a unique column and by a random
        // number from 0 to 99 otherwise.
        if (col.unique) return suffixed(base);
        return fitted(base + std::to_string(r.draw() % 100));
    }
    case Gen::Company: {
        std::string name(last_names[r.below(last_names.size())]);
        return suffixed(name + " " + std::string(pick(kCompanyWords, r)));
    }
    case Gen::Street: {
        std::string number = std::to_string(r.draw() % 9999 + 1);
        std::string street(pick(kStreets, r));
        return fitted(number + " " + street + " " + std::string(pick(kStreetKinds, r)));
    }
    case Gen::City: return suffixed(std::string(pick(kCities, r)));
    case Gen::Country: {
        // An empty optional never equals a number, so a column without a length gets the full
        // name.
        if (col.max_len == 2u) return suffixed(std::string(pick(kCountryAlpha2, r)));
        if (col.max_len == 3u) return suffixed(std::string(pick(kCountryAlpha3, r)));
        return suffixed(std::string(pick(kCountries, r)));
    }
    case Gen::PostalCode: {
        char buf[16];
        // Padded to five digits, so 42 becomes 00042.
        std::snprintf(buf, sizeof buf, "%05u", unsigned(r.draw() % 100000));
        return fitted(buf);
    }
    case Gen::Url: {
        std::string one(pick(kWords, r));
        std::string two(pick(kWords, r));
        return fitted("https://" + one + "." + std::string(web_domain) + "/" + two + "/" + serial_text);
    }
    case Gen::Words: {
        std::uint64_t count = word_count(col, r);
        std::string text;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += pick(kWords, r);
        }
        text = capitalised(text);
        // Six words or more are ended with a full stop like a sentence.
        if (count >= 6) text += '.';
        return suffixed(std::move(text));
    }
    case Gen::Title: {
        std::uint64_t count = word_count(col, r);
        std::string text;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += capitalised(pick(kWords, r));
        }
        return suffixed(std::move(text));
    }
    case Gen::Code: {
        const CodeShape shape = code_shape(col);
        if (shape.cut) {
            // Consecutive serials stay apart in the last places for 36^digits rows.
            std::uint64_t number = col.unique ? serial : r.draw();
            // Makes the number fit the width before base36 writes it: in two places there are 1296
            // codes, so serial 1297 gives 01. Without this the leading digits would simply be
            // dropped.
            if (auto n = power_of_36(shape.digits)) number %= *n;
            return fitted(base36(number, shape.digits));
        }
        // A unique column takes the serial, so ORD-000017 belongs to serial 17. Six digits are a
        // minimum: a serial of 1234567 is written with all seven, which distinct_per_row allows
        // for.
        std::uint64_t number = col.unique ? serial : r.draw() % 1000000;
        char buf[32];
        // No 64-bit number has more than 20 digits, so capping the width at 20 keeps the text
        // within the buffer.
        std::snprintf(buf, sizeof buf, "%0*llu", static_cast<int>(std::min<std::size_t>(shape.digits, 20)),
                      static_cast<unsigned long long>(number));
        return fitted(shape.prefix.empty() ? std::string(buf) : shape.prefix + "-" + buf);
    }
    case Gen::Uuid: {
        std::array<std::uint8_t, 16> b{};
        std::uint64_t hi = r.draw();
        std::uint64_t lo = r.draw();
        for (int i = 0; i < 8; ++i) {
            b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
            b[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
        }
        // The upper four bits of byte 6 hold the UUID version, here 4 for random, and the top two
        // bits of byte 8 hold the variant, here binary 10.
        b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
        b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
        std::string text;
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < 16; ++i) {
            // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digits.
            if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
            text += kHex[b[i] >> 4];
            text += kHex[b[i] & 0xF];
        }
        return fitted(std::move(text));
    }
    case Gen::OneOf: {
        auto items = list_values(col.values);
        // Has to come before the draw, as the remainder by an empty list's size would divide by
        // zero.
        if (items.empty()) return {Value::Null{}};
        Value v = typed(col.class_, items[r.draw() % items.size()]);
        // Only text is cut to the length; a number or date with characters missing would be
        // another value.
        if (auto* t = std::get_if<Value::Text>(&v.v)) return fitted(std::move(t->text));
        return v;
    }
    case Gen::Same: {
        Value v = typed(col.class_, strutil::trim(col.values));
        if (auto* t = std::get_if<Value::Text>(&v.v)) return fitted(std::move(t->text));
        return v;
    }
    case Gen::Reference: {
        if (!col.fk) return {Value::Null{}};
        auto [key, pos] = *col.fk;
        // Columns of the same foreign key read the same picked row, each at its own position, so a
        // key of several columns is always a combination that exists together.
        const Row* row = key < picked.size() ? picked[key] : nullptr;
        // No row, a position beyond it and a NULL in the referenced column all end as NULL.
        if (!row || pos >= row->size() || !(*row)[pos]) return {Value::Null{}};
        db::ValueKind kind = db::ValueKind::Other;
        if (key < prepared.fk_values.size() && pos < prepared.fk_values[key].kinds.size())
            kind = prepared.fk_values[key].kinds[pos];
        return {Value::Typed{*(*row)[pos], kind}};
    }
    }
    // Reached only when gen holds a value outside the enumeration.
    return {Value::Null{}};
}

bool distinct_per_row(const ColumnPlan& col, std::size_t serial_digits) {
    // Every list entry is ASCII: bytes count as characters here.
    auto whole = [&](std::size_t longest_text) { return !col.max_len || longest_text <= *col.max_len; };
    const std::size_t d = serial_digits;
    switch (col.gen) {
    case Gen::Sequence: return true;  // the row's index above a start
    // Names hold no digit or "@": the digits before the "@" are the serial.
    case Gen::Email:
        // The longest address: first name 6, dot 1, last name 8, serial d, "@" 1 and domain 12, or
        // 28 + d. Three serial digits thus need a length of 31.
        return whole(longest(first_names) + 1 + longest(last_names) + d + 1 + longest(email_domains));
    // The serial follows the last "/", which no word holds.
    case Gen::Url: return whole(8 + longest(kWords) + 1 + web_domain.size() + 1 + longest(kWords) + 1 + d);
    // A code cut to a short column repeats its digits after 10^digits rows.
    case Gen::Code:
        // The larger of 6 and d, because a long serial widens the number: with the prefix ORD, d =
        // 7 needs 3 + 1 + 7 = 11 characters.
        return col.unique && !code_shape(col).cut && whole(code_prefix(col).size() + 1 + std::max<std::size_t>(6, d));
    // "-" and the serial end the value, and fit keeps them whole whenever
    // they fit at all; the serial's digits hold no "-".
    case Gen::FirstName:
    case Gen::LastName:
    case Gen::FullName:
    case Gen::UserName:
    case Gen::Company:
    case Gen::City:
    case Gen::Country:
    case Gen::Words:
    // Only the suffix has to fit, since the text before it may be cut freely: four serial digits
    // need a length of 5. Without unique no suffix is added and rows may repeat.
    case Gen::Title: return col.unique && whole(1 + d);
    // False means that a repeat is not ruled out by the layout, as with random numbers and UUIDs.
    default: return false;
    }
}

std::optional<Capacity> capacity(const ColumnPlan& col) {
    switch (col.gen) {
    case Gen::Code: {
        const CodeShape shape = code_shape(col);
        // Only a cut code has a fixed number of forms; a full one widens with its serial, so no
        // limit is given. A length of 4 holds 36^4 = 1,679,616 codes.
        const auto n = shape.cut ? power_of_36(shape.digits) : std::nullopt;
        if (!n) return std::nullopt;
        return Capacity{*n, "its " + std::to_string(*col.max_len) + " characters hold " + group_digits(*n) +
                                " different codes"};
    }
    case Gen::Boolean: return Capacity{2, "yes and no are 2 values"};
    case Gen::Same: return Capacity{1, "every row gets the same value"};
    case Gen::OneOf: {
        auto items = list_values(col.values);
        // unique() only drops neighbours, so equal items must be sorted together first. It returns
        // the leftover tail, whose size is subtracted: a, b, a gives 3 - 1 = 2. Items are compared
        // as text, and an empty list gives 0.
        std::ranges::sort(items);
        const auto n = static_cast<std::uint64_t>(items.size() - std::ranges::unique(items).size());
        return Capacity{n, "the list holds " + group_digits(n) + (n == 1 ? " value" : " values")};
    }
    default: return std::nullopt;
    }
}

}  // namespace mock_data
