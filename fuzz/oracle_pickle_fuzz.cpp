// Fuzzes the pickled-collection decoder for each element type; a decoded
// collection encodes again (or is refused) without a crash.
#include <cstdint>
#include <cstdlib>

#include "oracle_net/row.h"
#include "oracle_net/types/pickle.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    auto element = oracle_type_from(data[0]);
    auto kind = static_cast<CollectionType>(1 + data[1] % 3);
    auto type = DbObjectType::collection("S", "T", kind, element ? std::optional(*element) : std::nullopt);
    auto obj = decode_collection(type, std::span<const std::uint8_t>(data + 2, size - 2));
    if (!obj) return 0;
    for (const auto& e : obj->elements) (void)e.to_string();
    (void)encode_collection(*obj, type);
    return 0;
}
