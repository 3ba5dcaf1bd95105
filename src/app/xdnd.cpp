#include "app/xdnd.h"

namespace app::xdnd {

std::optional<bool> files_over(const Message& m, const Atoms& atoms, unsigned long window) {
    // Atom 0 is "none": an atom that could not be looked up matches nothing.
    if (m.window != window || m.format != 32 || m.message_type == 0) return std::nullopt;
    if (m.message_type == atoms.enter || m.message_type == atoms.position) return true;
    if (m.message_type == atoms.leave || m.message_type == atoms.drop) return false;
    return std::nullopt;
}

}  // namespace app::xdnd
