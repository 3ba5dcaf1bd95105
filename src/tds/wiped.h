// Exact-size byte buffers that are overwritten with zeros before their
// memory is released: passwords, tokens, the encoded login and every packet
// cut from it. They never grow, so no copy is left behind by a reallocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tds {

class WipedBytes {
public:
    WipedBytes() = default;
    explicit WipedBytes(std::size_t size);  // zero-filled
    ~WipedBytes() { release(); }
    WipedBytes(WipedBytes&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
    WipedBytes& operator=(WipedBytes&& o) noexcept;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    static WipedBytes copy_of(std::span<const std::uint8_t> bytes);

    std::uint8_t* data() { return p_; }
    const std::uint8_t* data() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    std::span<std::uint8_t> span() { return {p_, n_}; }
    std::span<const std::uint8_t> span() const { return {p_, n_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(p_), n_}; }

    // Zeroes the bytes in place; the memory stays owned.
    void wipe();
    // Zeroes and frees; the holder is then empty.
    void release();

private:
    std::uint8_t* p_ = nullptr;
    std::size_t n_ = 0;
};

// Test hook: called with each buffer right before its memory is freed,
// after the wipe.
using WipeHook = void (*)(std::span<const std::uint8_t>);
void set_wipe_hook(WipeHook hook);

// Zeroes memory the optimiser cannot skip.
void cleanse(void* p, std::size_t n);

}  // namespace tds
