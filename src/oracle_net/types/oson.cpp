// OSON images. All integers are big-endian. The decoder reads every form
// the server writes (relative offsets, shared field-id lists, long names);
// the encoder writes one plain form.
#include "oracle_net/types/oson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "oracle_net/buffer.h"
#include "oracle_net/types/date.h"
#include "oracle_net/types/number.h"
#include "oracle_net/types/vector.h"
#include "overloaded.h"

namespace oracle_net {

namespace {

// Turns OSON images into Json values and back. The decoder reads the header, loads the field
// names, and then follows offsets recursively from the start of the tree, moving one shared
// cursor. Because several offsets may lead to the same node, a depth limit, a list of open
// containers and a work budget together bound the walk. The encoder gathers and sorts the names
// first, since their order defines the field ids, then writes the tree, and only then the header,
// which needs the tree's size.
constexpr std::size_t kMaxDepth = 1000;

Error protocol(std::string m) { return Error::Protocol{std::move(m)}; }
Error end_of_data() { return protocol("Unexpected end of OSON data"); }

std::string hex2(std::uint8_t b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

std::string offset_text(int hours, int minutes) {
    // The sign is taken from either part, so an offset of 0 hours and -30 minutes prints as
    // -00:30.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", hours < 0 || minutes < 0 ? '-' : '+', std::abs(hours),
                  std::abs(minutes));
    return buf;
}

// Decodes a single image. run() must fill in the header fields before node() is called, because
// tree_, relative_, id_width_ and names_ decide how containers are read. The image is viewed, not
// copied, and must outlive the decoder.
class Decoder {
public:
    // The budget grows with the image: 100 bytes allow 16 * 100 + 4096 = 5696 units of work.
    explicit Decoder(std::span<const std::uint8_t> d) : d_(d), budget_(16 * d.size() + 4096) {}

    Result<Json> run() {
        if (d_.size() < 4) return std::unexpected(protocol("OSON data too short"));
        if (d_[0] != 0xFF || d_[1] != 0x4A || d_[2] != 0x5A) return std::unexpected(protocol("Invalid OSON magic bytes"));
        std::uint8_t version = d_[3];
        if (version != 1 && version != 3)
            return std::unexpected(protocol("Unsupported OSON version: " + std::to_string(version)));
        if (d_.size() < 6) return std::unexpected(end_of_data());
        pos_ = 4;
        ORA_TRY(flags, u16());
        relative_ = flags & 0x0001;
        // An image with this flag holds a single value without name tables, so just the tree size
        // stands between the flags and the tree.
        if (flags & 0x0010) {
            ORA_CHECK(skip(flags & 0x1000 ? 4 : 2));
            tree_ = pos_;
            return node(0);
        }
        ORA_TRY(short_count, flags & 0x0008 ? u32() : flags & 0x0400 ? u16() : u8());
        // Field ids inside objects are as wide as the count of short names, so both follow the
        // same flags.
        id_width_ = flags & 0x0008 ? 4 : flags & 0x0400 ? 2 : 1;
        bool wide = flags & 0x0800;
        ORA_TRY(names_size, wide ? u32() : u16());
        std::uint32_t long_count = 0, long_size = 0;
        bool long_u16 = false;
        // Version 3 adds a second table for long names, with two-byte hashes and two-byte length
        // prefixes. Its size fields come before the tree size, so they must be read here even when
        // the table is empty.
        if (version == 3) {
            ORA_TRY(secondary, u16());
            long_u16 = secondary & 0x0100;
            ORA_TRY(lc, u32());
            ORA_TRY(ls, u32());
            long_count = lc;
            long_size = ls;
        }
        ORA_CHECK(skip(flags & 0x1000 ? 4 : 2));  // tree segment size
        ORA_CHECK(skip(2));                        // tiny-node count
        // Short names are loaded before long ones because ids run on across both tables: with 10
        // short names, id 11 is the first long one.
        ORA_CHECK(read_names(short_count, wide ? 4 : 2, names_size, 1, 1));
        if (version == 3) ORA_CHECK(read_names(long_count, long_u16 ? 2 : 4, long_size, 2, 2));
        // The cursor now stands on the root node, and node offsets are counted from here.
        tree_ = pos_;
        return node(0);
    }

private:
    Result<void> need(std::size_t n) const {
        // container() may set the cursor beyond the end, so that is tested first; otherwise the
        // subtraction would wrap round and let the read through.
        if (pos_ > d_.size() || d_.size() - pos_ < n) return std::unexpected(end_of_data());
        return {};
    }
    Result<void> skip(std::size_t n) {
        ORA_CHECK(need(n));
        pos_ += n;
        return {};
    }
    Result<std::uint32_t> uint(std::size_t n) {
        ORA_CHECK(need(n));
        // The accumulator has 32 bits, so n must not exceed 4. On failure the cursor stays where
        // it was.
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v << 8 | d_[pos_ + i];
        pos_ += n;
        return v;
    }
    Result<std::uint32_t> u8() { return uint(1); }
    Result<std::uint32_t> u16() { return uint(2); }
    Result<std::uint32_t> u32() { return uint(4); }
    // Returns a view into the image, not a copy.
    Result<std::span<const std::uint8_t>> bytes(std::size_t n) {
        ORA_CHECK(need(n));
        auto s = d_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

    // Hash ids, offsets, then the segment; each entry must lie inside it.
    Result<void> read_names(std::uint32_t count, std::size_t offset_width, std::uint32_t segment_size,
                            std::size_t hash_width, std::size_t length_width) {
        if (count == 0 && segment_size == 0) return {};
        // The hash ids are stepped over, as names are looked up by position. The count is widened
        // before the multiplication so that a large value cannot overflow 32 bits.
        ORA_CHECK(need(std::size_t{count} * hash_width));
        pos_ += std::size_t{count} * hash_width;
        ORA_CHECK(need(std::size_t{count} * offset_width));
        // The position is kept because offsets can be followed only once the segment behind them
        // has been located.
        std::size_t offsets_at = pos_;
        pos_ += std::size_t{count} * offset_width;
        if (pos_ > d_.size() || d_.size() - pos_ < segment_size)
            return std::unexpected(protocol("OSON names segment runs past the end of the data"));
        auto segment = d_.subspan(pos_, segment_size);
        pos_ += segment_size;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t off = 0;
            for (std::size_t k = 0; k < offset_width; ++k) off = off << 8 | d_[offsets_at + i * offset_width + k];
            // The length prefix must lie inside the segment before it is read. Passing this test
            // also means that the subtraction in the next check cannot go below zero.
            if (off + length_width > segment.size())
                return std::unexpected(protocol("OSON field name runs past its segment"));
            std::size_t len = length_width == 1 ? segment[off] : (std::size_t{segment[off]} << 8 | segment[off + 1]);
            if (segment.size() - off - length_width < len)
                return std::unexpected(protocol("OSON field name runs past its segment"));
            names_.push_back(utf8_lossy(segment.subspan(off + length_width, len)));
        }
        return {};
    }

    // Charges work against the budget. A chain of 30 arrays, each holding two offsets to the next,
    // would take about 2^30 visits although no cycle exists, so neither the depth limit nor the
    // cycle check would stop it. Comparing before subtracting keeps the unsigned budget from
    // wrapping.
    Result<void> spend(std::size_t n) {
        if (budget_ < n) return std::unexpected(protocol("OSON image shares its nodes beyond its size"));
        budget_ -= n;
        return {};
    }

    Result<Json> number(std::span<const std::uint8_t> image) {
        if (image.empty()) return Json(nullptr);
        ORA_TRY(n, decode_oracle_number(image));
        // Integers that fit in 64 bits stay exact. A fraction, or an integer such as
        // 9223372036854775808, fails this parse and goes on to become a double.
        if (auto i = parse_i64(n.value)) return Json(*i);
        if (n.is_max_negative) return Json(n.value);
        return Json(std::strtod(n.value.c_str(), nullptr));
    }

    // JSON has no notation for infinities or NaN, so they become null.
    static Json finite(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

    Result<Json> string_of(std::size_t len_width) {
        ORA_TRY(len, uint(len_width));
        ORA_TRY(s, bytes(len));
        // The bytes are charged as well as the node, since a shared string is copied again on each
        // visit.
        ORA_CHECK(spend(s.size()));
        return Json(utf8_lossy(s));
    }

    Result<Json> binary_of(std::size_t len_width) {
        ORA_TRY(len, uint(len_width));
        ORA_TRY(s, bytes(len));
        ORA_CHECK(spend(s.size()));
        return Json(base64_encode(s));
    }

    // The caller picks the flags to match the image length: a zone needs 13 bytes and a fraction
    // needs 11.
    Result<Json> timestamp_text(std::span<const std::uint8_t> img, bool fraction, bool zone) {
        ORA_TRY(t, decode_oracle_timestamp(img));
        std::string s = date_text(t.year, t.month, t.day, t.hour, t.minute, t.second, 'T');
        if (fraction) {
            char buf[16];
            // The fraction keeps its leading zeros: 1500 microseconds print as .001500.
            std::snprintf(buf, sizeof buf, ".%06u", t.microsecond);
            s += buf;
        }
        // The zone flag is tested first because shorter images have no bytes 11 and 12. A named
        // region leaves both offsets at 0 in the decoded value and so prints as +00:00.
        if (zone && img[11] != 0 && img[12] != 0) s += offset_text(t.tz_hour_offset, t.tz_minute_offset);
        return Json(s);
    }

    // A dense vector becomes a plain array. A sparse one becomes an object with its dimension
    // count, indices and values, so that the positions are not lost.
    Json vector_json(const OracleVector& v) {
        auto values = [](const VectorData& d) {
            Json a = Json::array();
            std::visit([&](const auto& x) {
                for (auto e : x.v) {
                    if constexpr (std::is_floating_point_v<decltype(e)>)
                        a.push_back(finite(e));
                    else
                        a.push_back(static_cast<std::int64_t>(e));
                }
            }, d.data);
            return a;
        };
        if (auto* s = std::get_if<SparseVector>(&v.v)) {
            Json o = Json::object();
            o["num_dimensions"] = s->num_dimensions;
            o["indices"] = s->indices;
            o["values"] = values(s->values);
            return o;
        }
        return values(std::get<VectorData>(v.v));
    }

    Result<Json> node(std::size_t depth) {
        // Nesting is handled by recursion, so this limit also bounds the use of the call stack.
        // The root has depth 0.
        if (depth > kMaxDepth) return std::unexpected(protocol("OSON nesting is deeper than 1000 levels"));
        ORA_CHECK(spend(1));
        // The position of the type byte identifies the node: container() uses it for relative
        // offsets and for finding cycles, so it is taken before the cursor moves.
        std::size_t at = pos_;
        ORA_TRY(type, u8());
        // Containers are the types with the top bit set; everything below this line handles values
        // up to 0x7F.
        if (type & 0x80) return container(static_cast<std::uint8_t>(type), at, depth);
        if (type == 0x00) return Json("");
        // The type byte is itself the length of a short string: 0x05 is followed by five bytes.
        if (type <= 0x1F) {
            ORA_TRY(s, bytes(type));
            ORA_CHECK(spend(s.size()));
            return Json(utf8_lossy(s));
        }
        // The low four bits hold the length minus one, so 0x21 is followed by a two-byte NUMBER
        // image.
        if (type <= 0x2F) {
            ORA_TRY(img, bytes((type & 0x0F) + 1));
            return number(img);
        }
        // Here the low four bits are the length itself. 0x40 and 0x50 therefore carry no bytes,
        // which number() turns into null.
        if (type >= 0x40 && type <= 0x5F) {
            ORA_TRY(img, bytes(type & 0x0F));
            return number(img);
        }
        if (type >= 0x60 && type <= 0x6F) {
            ORA_TRY(img, bytes((type & 0x0F) + 1));
            return number(img);
        }
        switch (type) {
            case 0x30: return Json(nullptr);
            case 0x31: return Json(true);
            case 0x32: return Json(false);
            case 0x33: return string_of(1);
            // A NUMBER with its own length byte; write_node uses this form for its numbers.
            case 0x34: {
                ORA_TRY(len, u8());
                ORA_TRY(img, bytes(len));
                return number(img);
            }
            case 0x36: {
                ORA_TRY(img, bytes(8));
                return finite(decode_binary_double(img));
            }
            case 0x37: return string_of(2);
            case 0x38: return string_of(4);
            case 0x39: {
                ORA_TRY(img, bytes(11));
                return timestamp_text(img, true, false);
            }
            case 0x3A: return binary_of(2);
            case 0x3B: return binary_of(4);
            case 0x3C:
            case 0x7D: {
                ORA_TRY(img, bytes(7));
                return timestamp_text(img, false, false);
            }
            case 0x3D:
            case 0x3E: return std::unexpected(protocol("Interval types not supported in JSON"));
            // The extended type has a subtype byte and a four-byte length in front of a vector
            // image.
            case 0x7B: {
                ORA_TRY(sub, u8());
                if (sub != 0x01)
                    return std::unexpected(protocol("Unsupported extended OSON type: 0x" + hex2(static_cast<std::uint8_t>(sub))));
                ORA_TRY(len, u32());
                ORA_TRY(img, bytes(len));
                ORA_TRY(v, decode_vector(img));
                // The charge is the smaller of the dimension count and the image length, so a
                // vector reached through several offsets is paid for each time.
                ORA_CHECK(spend(v.dimensions() > 0 ? std::min<std::uint64_t>(v.dimensions(), img.size()) : 0));
                return vector_json(v);
            }
            case 0x7C: {
                ORA_TRY(img, bytes(13));
                return timestamp_text(img, true, true);
            }
            case 0x7E: return binary_of(1);
            case 0x7F: {
                ORA_TRY(img, bytes(4));
                return finite(decode_binary_float(img));
            }
            default: return std::unexpected(protocol("Unsupported OSON node type: 0x" + hex2(static_cast<std::uint8_t>(type))));
        }
    }

    // The bits of the type byte give the layout: 0x40 array, 0x20 four-byte offsets, 0x18 the form
    // of the count. For example, 0xA4 is an object with a one-byte count and four-byte offsets.
    // The parameter at is the position of that type byte.
    Result<Json> container(std::uint8_t type, std::size_t at, std::size_t depth) {
        bool array = type & 0x40;
        std::size_t off_width = type & 0x20 ? 4 : 2;
        int count_form = (type >> 3) & 0x03;
        std::uint32_t count = 0;
        std::size_t ids_at = 0;  // where the field ids are read
        // Count form 3 means that the object borrows the count and field ids of another object.
        // The reference is counted from the start of the tree even when child offsets are
        // relative.
        if (count_form == 3 && !array) {
            ORA_TRY(shared, uint(off_width));
            std::size_t saved = pos_;
            pos_ = tree_ + shared;
            ORA_TRY(shared_type, u8());
            int form = (shared_type >> 3) & 0x03;
            // The target must be an object with ids of its own. Refusing another borrowed list
            // means there is no chain of references to follow.
            if (!(shared_type & 0x80) || (shared_type & 0x40) || form == 3)
                return std::unexpected(protocol("OSON shared field ids point at no object"));
            ORA_TRY(c, uint(form == 0 ? 1 : form == 1 ? 2 : 4));
            count = c;
            ids_at = pos_;
            // The object's own value offsets come right after the reference, so the cursor has to
            // return there.
            pos_ = saved;
        } else {
            ORA_TRY(c, uint(count_form == 0 ? 1 : count_form == 1 ? 2 : 4));
            count = c;
            if (!array) {
                ids_at = pos_;
                ORA_CHECK(need(std::size_t{count} * id_width_));
                pos_ += std::size_t{count} * id_width_;
            }
        }
        // The ids and offsets must be in the image before the loop trusts the count.
        if (!array && (ids_at > d_.size() || (d_.size() - ids_at) / id_width_ < count))
            return std::unexpected(end_of_data());
        // Together with the id check above, this lets the loop index the image directly without
        // testing each read.
        ORA_CHECK(need(std::size_t{count} * off_width));
        std::size_t offsets_at = pos_;
        // The container counts as open while its children are read. An error leaves it on the
        // list, which is harmless because the whole decode ends there.
        active_.push_back(at);
        Json out = array ? Json::array() : Json::object();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!array) {
                std::size_t id = 0;
                for (std::size_t k = 0; k < id_width_; ++k) id = id << 8 | d_[ids_at + i * id_width_ + k];
                // Ids start at 1. An id without a name does not fail the decode: id 0 becomes
                // field_0. If two ids give the same name, the later value replaces the earlier
                // one.
                name = id >= 1 && id <= names_.size() ? names_[id - 1] : "field_" + std::to_string(id);
            }
            std::size_t off = 0;
            for (std::size_t k = 0; k < off_width; ++k) off = off << 8 | d_[offsets_at + i * off_width + k];
            // With tree_ = 20, a container at 50 and an offset of 8, the child is at 58 when
            // offsets are relative and at 28 otherwise.
            std::size_t target = tree_ + off + (relative_ ? at - tree_ : 0);
            // Just the open containers are searched, so two siblings may share a node, while a
            // node that leads back to one of its ancestors is refused.
            if (std::find(active_.begin(), active_.end(), target) != active_.end())
                return std::unexpected(protocol("OSON node offsets form a cycle"));
            // The target may lie beyond the image; the first read in node() then reports the end
            // of the data.
            pos_ = target;
            ORA_TRY(value, node(depth + 1));
            if (array)
                out.push_back(std::move(value));
            else
                out[name] = std::move(value);
        }
        active_.pop_back();
        return out;
    }

    std::span<const std::uint8_t> d_;
    std::size_t pos_ = 0;
    // Where the tree starts in the image, the base for node offsets and borrowed field ids.
    std::size_t tree_ = 0;
    bool relative_ = false;
    std::size_t id_width_ = 1;
    // Short names followed by long ones; field id n is the entry n - 1.
    std::vector<std::string> names_;
    // Start positions of the containers between the root and the current node.
    std::vector<std::size_t> active_;
    std::size_t budget_;
};

// ---- encoder

void collect_names(const Json& v, std::vector<std::string>& names) {
    // Names are collected from all levels and kept once, in the order first seen: {"a": {"a": 1,
    // "b": 2}} yields a and b.
    if (v.is_object()) {
        for (const auto& [k, _] : v.items())
            if (std::find(names.begin(), names.end(), k) == names.end()) names.push_back(k);
        for (const auto& [_, x] : v.items()) collect_names(x, names);
    } else if (v.is_array()) {
        for (const auto& x : v) collect_names(x, names);
    }
}

// Writes the low bytes in big-endian order. Higher bits are dropped, so callers must choose a
// width that holds the value.
void put(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already exist; write_node uses it to fill in reserved offsets.
void patch_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::string number_text(const Json& v) {
    // The unsigned case has to come first because is_number_integer is also true for unsigned
    // values, and reading 18446744073709551615 as signed would give -1.
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    char buf[64];
    // This gives the shortest text that reads back as the same double, possibly with an exponent,
    // which encode_oracle_number accepts. Infinity and NaN come out as words and are refused there
    // as invalid characters.
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
    return std::string(buf, r.ptr);
}

// Appends a node and its children to the tree. The sorted list must contain each key in the value,
// because a key's position there becomes its id.
Result<void> write_node(const Json& v, const std::vector<std::string>& sorted, std::vector<std::uint8_t>& tree) {
    switch (v.type()) {
        case Json::value_t::null: tree.push_back(0x30); return {};
        case Json::value_t::boolean: tree.push_back(v.get<bool>() ? 0x31 : 0x32); return {};
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            ORA_TRY(img, encode_oracle_number(number_text(v)));
            tree.push_back(0x34);
            tree.push_back(static_cast<std::uint8_t>(img.size()));
            tree.insert(tree.end(), img.begin(), img.end());
            return {};
        }
        case Json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            // The smallest length field that fits is used: a string of 300 bytes starts with 37 01
            // 2C.
            if (s.size() < 256) {
                tree.push_back(0x33);
                put(tree, s.size(), 1);
            } else if (s.size() < 65536) {
                tree.push_back(0x37);
                put(tree, s.size(), 2);
            } else {
                tree.push_back(0x38);
                put(tree, s.size(), 4);
            }
            tree.insert(tree.end(), s.begin(), s.end());
            return {};
        }
        case Json::value_t::array:
        case Json::value_t::object: {
            bool object = v.is_object();
            std::size_t n = v.size();
            int width = n < 256 ? 1 : n < 65536 ? 2 : 4;
            std::uint8_t base = object ? 0xA4 : 0xE0;
            // The base selects four-byte offsets, and the count width goes into the 0x18 bits: an
            // array of 300 elements starts with E8 01 2C.
            tree.push_back(static_cast<std::uint8_t>(base | (width == 1 ? 0x00 : width == 2 ? 0x08 : 0x10)));
            put(tree, n, width);
            if (object) {
                for (const auto& [k, _] : v.items()) {
                    auto it = std::find(sorted.begin(), sorted.end(), k);
                    // Ids start at 1 and take one byte, which is enough because encode() refuses
                    // more than 255 names.
                    tree.push_back(static_cast<std::uint8_t>(it - sorted.begin() + 1));
                }
            }
            // The size of each child is unknown until it is written, so the offsets are reserved
            // as zeros and patched later. An index is kept rather than a pointer because the
            // vector may reallocate as it grows.
            std::size_t slots = tree.size();
            tree.insert(tree.end(), 4 * n, 0);
            std::size_t i = 0;
            for (const auto& x : v) {
                // The offset is recorded before the child is written and counts from the start of
                // the tree. Values are visited in the same order as the keys above, which keeps
                // ids and offsets paired.
                patch_u32(tree, slots + 4 * i++, static_cast<std::uint32_t>(tree.size()));
                ORA_CHECK(write_node(x, sorted, tree));
            }
            return {};
        }
        default: return std::unexpected(Error::DataConversion{"value cannot be written as OSON"});
    }
}

}  // namespace

// Computes a 32-bit FNV-1a hash and keeps its low byte. Iterating as unsigned char keeps bytes
// above 0x7F from being sign-extended.
std::uint8_t oson_name_hash(std::string_view name) {
    std::uint32_t h = 0x811C9DC5;
    for (unsigned char c : name) h = (h ^ c) * 0x01000193;
    return static_cast<std::uint8_t>(h);
}

std::string base64_encode(std::span<const std::uint8_t> b) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    // Each group of up to three bytes gives four characters, with = for the missing ones: Man
    // becomes TWFu, Ma becomes TWE= and M becomes TQ==.
    for (std::size_t i = 0; i < b.size(); i += 3) {
        std::uint32_t v = std::uint32_t{b[i]} << 16;
        if (i + 1 < b.size()) v |= std::uint32_t{b[i + 1]} << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += i + 1 < b.size() ? k[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

// A fresh decoder for each call means that no names, budget or cursor carry over between images.
Result<Json> OsonDecoder::decode(std::span<const std::uint8_t> image) { return Decoder(image).run(); }

Result<std::vector<std::uint8_t>> OsonEncoder::encode(const Json& value) {
    std::vector<std::string> names;
    collect_names(value, names);
    // The name count and the ids are single bytes, and id 0 is not used, which leaves 255. With
    // the length limit below, the names segment is at most 255 * 256 = 65280 bytes and fits its
    // two-byte size field.
    if (names.size() > 255) return std::unexpected(Error::DataConversion{"OSON images hold at most 255 field names"});
    for (const auto& n : names)
        if (n.size() > 255) return std::unexpected(Error::DataConversion{"OSON field names are at most 255 bytes"});
    // Sorts by hash and then by length; names equal in both keep the order in which they were
    // collected. This must happen before the tree is written, because the ids in the tree are
    // positions in this list.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        auto ha = oson_name_hash(a), hb = oson_name_hash(b);
        return ha != hb ? ha < hb : a.size() < b.size();
    });
    std::vector<std::uint8_t> tree;
    ORA_CHECK(write_node(value, names, tree));
    // A tree larger than 65535 bytes needs a four-byte size field, and the 0x1000 flag tells the
    // reader so.
    bool big = tree.size() > 65535;
    std::vector<std::uint8_t> out{0xFF, 0x4A, 0x5A, 0x01};
    // A single value needs no name tables: true is written as FF 4A 5A 01 00 12 00 01 31.
    if (!value.is_object() && !value.is_array()) {
        put(out, 0x0012 | (big ? 0x1000 : 0), 2);
        put(out, tree.size(), big ? 4 : 2);
    } else {
        // These flags leave the wide and relative bits clear, so the field widths written below
        // must stay at one byte for the name count and two for the segment size and name offsets.
        put(out, 0x2102 | (big ? 0x1000 : 0), 2);
        std::size_t segment = 0;
        for (const auto& n : names) segment += 1 + n.size();
        put(out, names.size(), 1);
        put(out, segment, 2);
        put(out, tree.size(), big ? 4 : 2);
        // The tiny-node count, which the decoder skips.
        put(out, 0, 2);
        for (const auto& n : names) out.push_back(oson_name_hash(n));
        // Offsets count from the start of the segment and point at the length byte: names of one
        // and three bytes get offsets 0 and 2, in a segment of 6 bytes. Hashes, offsets and names
        // must all follow the sorted order.
        std::size_t off = 0;
        for (const auto& n : names) {
            put(out, off, 2);
            off += 1 + n.size();
        }
        for (const auto& n : names) {
            out.push_back(static_cast<std::uint8_t>(n.size()));
            out.insert(out.end(), n.begin(), n.end());
        }
    }
    // Offsets in the tree count from its own start, so putting it behind a header of any length
    // does not change them.
    out.insert(out.end(), tree.begin(), tree.end());
    return out;
}

}  // namespace oracle_net
