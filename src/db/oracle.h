// Oracle helpers shared with other engines before the Oracle session exists.
#pragma once
#include <string>
#include <string_view>

namespace db::oracle {

// x'…' of the first 64 bytes in upper-case hex, then "…" when longer.
std::string hex(std::string_view bytes);

}  // namespace db::oracle
