// Wiped buffers over OpenSSL's cleanse, which the compiler cannot drop.
#include "tds/wiped.h"

#include <atomic>
#include <cstring>

#include <openssl/crypto.h>

namespace tds {

namespace {
std::atomic<WipeHook> hook{nullptr};
}

void set_wipe_hook(WipeHook h) { hook.store(h); }

void cleanse(void* p, std::size_t n) {
    if (p && n) OPENSSL_cleanse(p, n);
}

WipedBytes::WipedBytes(std::size_t size) {
    if (size == 0) return;
    p_ = new std::uint8_t[size]();
    n_ = size;
}

WipedBytes& WipedBytes::operator=(WipedBytes&& o) noexcept {
    if (this != &o) {
        release();
        p_ = o.p_, n_ = o.n_;
        o.p_ = nullptr, o.n_ = 0;
    }
    return *this;
}

WipedBytes WipedBytes::copy_of(std::span<const std::uint8_t> bytes) {
    WipedBytes b(bytes.size());
    if (!bytes.empty()) std::memcpy(b.p_, bytes.data(), bytes.size());
    return b;
}

void WipedBytes::wipe() { cleanse(p_, n_); }

void WipedBytes::release() {
    if (!p_) return;
    cleanse(p_, n_);
    if (auto h = hook.load()) h({p_, n_});
    delete[] p_;
    p_ = nullptr;
    n_ = 0;
}

}  // namespace tds
