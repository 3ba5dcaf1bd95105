// Which code page a collation uses: SQL Server's legacy sort ids, else the
// locale id.
#include "tds/collation.h"

#include <cstdio>
#include <optional>

namespace tds {

namespace {

using E = Encoding;

// The ids form ranges with gaps between them: 52 gives Windows1252, while 55 falls in a gap and
// gives nothing. Zero means no sort id, and encoding() doesn't call this for it.
std::optional<Encoding> by_sort_id(std::uint8_t s) {
    auto in = [s](int a, int b) { return s >= a && s <= b; };
    if (in(50, 54) || in(71, 75) || in(183, 186) || in(210, 217)) return E::Windows1252;
    if (in(80, 98)) return E::Windows1250;
    if (in(104, 108)) return E::Windows1251;
    if (in(112, 114) || in(120, 122) || s == 124) return E::Windows1253;
    if (in(128, 130)) return E::Windows1254;
    if (in(136, 138)) return E::Windows1255;
    if (in(144, 146)) return E::Windows1256;
    if (in(152, 160)) return E::Windows1257;
    if (s == 192 || s == 193 || s == 200) return E::ShiftJis;
    if (s == 194 || s == 195) return E::EucKr;
    if (s == 196 || s == 197 || s == 201 || s == 202) return E::Big5;
    if (s == 198 || s == 199 || s == 203) return E::Gb18030;
    if (in(204, 206)) return E::Windows874;
    return std::nullopt;
}

// Tests the locale id against lists and ranges, and the first match wins. The ids are decimal here
// but hexadecimal in the error text: 1033 is 0x409 and gives Windows1252. A locale that isn't
// listed gives an empty result.
std::optional<Encoding> by_lcid(std::uint16_t l) {
    auto in = [l](int a, int b) { return l >= a && l <= b; };
    auto any = [l](std::initializer_list<int> xs) {
        for (int x : xs)
            if (l == x) return true;
        return false;
    };
    if (l == 1054) return E::Windows874;
    if (any({1029, 1038, 1045, 1048, 1060, 1090, 2074, 4122, 5146, 6170}) || in(1050, 1052)) return E::Windows1250;
    if (any({1026, 1049, 1058, 1059, 1064, 1071, 1087, 1088, 1092, 1104, 1133, 1157, 2092, 2115, 2128, 3098, 7194,
             8218}))
        return E::Windows1251;
    if (any({1027, 1030, 1031, 1039, 1040, 1043, 1044, 1046, 1047, 1053, 1057, 1067, 1069, 1070, 1074, 1083, 1086,
             1089, 1106, 1110, 1117, 1118, 1122, 1124, 1128, 1134, 1135, 1136, 1144, 1146, 1148, 1150, 1158, 1159,
             1160, 2055, 2057, 2058, 2060, 2064, 2067, 2068, 2070, 2077, 2094, 2107, 2108, 2110, 2141, 2143, 2155,
             3079, 3081, 3082, 3084, 3131, 3179, 4103, 4105, 4106, 4108, 4155, 5127, 5129, 5130, 5132, 5179, 6153,
             6154, 6156, 6203, 7177, 7178, 7227, 8201, 8202, 8251, 9225, 9226, 9275, 10249, 10250, 11273, 11274,
             12297, 12298, 13321, 13322, 14346, 15370, 16393, 16394, 17417, 17418, 18441, 18442, 19466, 20490,
             21514}) ||
        in(1033, 1036) || in(1076, 1080) || in(1130, 1132) || in(1154, 1156))
        return E::Windows1252;
    if (l == 1032) return E::Windows1253;
    if (any({1055, 1068, 1091})) return E::Windows1254;
    if (l == 1037) return E::Windows1255;
    // The arithmetic covers the regional variants of Arabic, which share the low ten bits of 1025
    // and lie 1024 apart: 2049, 3073 and so on up to 16385. 1025 itself comes from the list.
    if (any({1025, 1056, 1065, 1152, 1164}) || (l > 1025 && l <= 16385 && (l - 1025) % 1024 == 0))
        return E::Windows1256;
    if (in(1061, 1063) || l == 2087) return E::Windows1257;
    if (l == 1066) return E::Windows1258;
    if (l == 1041) return E::ShiftJis;
    if (l == 1042) return E::EucKr;
    if (l == 2052 || l == 4100) return E::Gb18030;
    if (any({1028, 3076, 5124})) return E::Big5;
    // Hindi (1081) is among these. Windows has no ANSI code page for it, so UTF-16 is the answer
    // instead of a single-byte page.
    if (any({1081, 1082, 1105, 1107, 1108, 1111, 1114, 1115, 1121, 1123, 1125, 1153, 2117}) || in(1093, 1103))
        return E::Utf16Le;
    return std::nullopt;
}

}  // namespace

std::expected<Encoding, Error> Collation::encoding() const {
    // A _UTF8 collation keeps its locale's LCID and marks UTF-8 with a flag.
    if (info & kUtf8Flag) return Encoding::Utf8;
    // A nonzero sort id decides alone. If it isn't listed, the result is an error even when the
    // LCID would have given a code page.
    auto e = sort_id != 0 ? by_sort_id(sort_id) : by_lcid(lcid());
    if (e) return *e;
    // At least four characters with the prefix: 0x00, 0x409.
    char h[16];
    // The LCID has 16 bits, so the longest text is "0xffff", which fits the buffer with its
    // terminator.
    std::snprintf(h, sizeof h, "0x%02x", lcid());
    return std::unexpected(Error::encoding("encoding: unspported encoding (LCID: " + std::string(h) +
                                           ", sort ID: " + std::to_string(sort_id) + ")"));
}

// Any failure of encoding() becomes "None"; call encoding() itself when the reason matters.
std::string Collation::to_string() const {
    auto e = encoding();
    return e ? name(*e) : "None";
}

// Prints the raw info in decimal, flags and version bits included, so the number isn't the bare
// LCID.
std::string Collation::debug() const {
    return "Collation { info: " + std::to_string(info) + ", sort_id: " + std::to_string(sort_id) + " }";
}

}  // namespace tds
