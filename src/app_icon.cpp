/*
 * Decodes the PNG compiled into the program, scales it down and hands it out as pixels or as a
 * texture. prepare() starts the decoding in the background and image() waits for the result, which
 * is shared from then on. make_texture() passes those pixels to the registered uploader, so
 * set_uploader must run before it; draw() falls back to a plain tile when the texture is 0.
 */
#include "app_icon.h"

#include <imgui.h>
#include <stb_image.h>

#include <cstddef>
#include <future>
#include <optional>
#include <vector>

extern const unsigned char quilvane_icon_png[];
extern const std::size_t quilvane_icon_png_size;

namespace app_icon {

namespace {
Uploader uploader = nullptr;
Releaser releaser = nullptr;
}  // namespace

void set_uploader(Uploader u, Releaser r) {
    uploader = u;
    releaser = r;
}

// Without a releaser this does nothing, so set_uploader must not clear it while textures are still
// to be given back.
void release(std::uintptr_t texture) {
    if (texture && releaser) releaser(texture);
}

namespace {

std::optional<Image> decode() {
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the PNG holds, so the steps of 4 below are
    // right; n, the file's own channel count, isn't used.
    unsigned char* px = stbi_load_from_memory(quilvane_icon_png, static_cast<int>(quilvane_icon_png_size), &w, &h, &n, 4);
    if (!px) return std::nullopt;
    // Shown at 72 to 112 points and as the window's icon: a box filter to
    // at most 256 pixels keeps it smooth without mipmaps. The decoded alpha
    // is straight, as the toolkit's blending wants it.
    int f = 1;
    while (w / (f * 2) >= 256 && h / (f * 2) >= 256) f *= 2;
    // f doubles as long as neither side would fall below 256: 1024 by 1024 ends at f = 4 and 256
    // by 256. A smaller image keeps f = 1 and its size.
    Image out{w / f, h / f, {}};
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            unsigned sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx) {
                    const unsigned char* p = px + (std::size_t(y * f + dy) * w + (x * f + dx)) * 4;
                    // Colour weighted by alpha so transparent edges don't darken.
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];
                    sum[3] += p[3];
                }
            unsigned char* o = &out.rgba[(std::size_t(y) * out.width + x) * 4];
            // Dividing by the summed alpha undoes the weighting. One opaque pixel of red 255 among
            // three transparent ones gives 65025 / 255 = 255 for red and 255 / 4 = 63 for alpha. A
            // fully transparent block would divide by zero, so it becomes black.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(sum[3] ? sum[c] / sum[3] : 0);
            o[3] = static_cast<unsigned char>(sum[3] / unsigned(f * f));
        }
    stbi_image_free(px);
    return out;
}

}  // namespace

namespace {

// The static starts the decoding on the first call, from whichever thread, and only once. A
// shared_future can be read repeatedly.
const std::shared_future<std::optional<Image>>& decoded() {
    static const std::shared_future<std::optional<Image>> once = std::async(std::launch::async, decode).share();
    return once;
}

}  // namespace

void prepare() { (void)decoded(); }

// Blocks until the decoding is done. The pointer refers to the static result, so the caller must
// not free it.
const Image* image() {
    const std::optional<Image>& icon = decoded().get();
    return icon ? &*icon : nullptr;
}

std::uintptr_t make_texture() {
    // Tested before image(), so that without an uploader nothing waits for the decoding.
    if (!uploader) return 0;
    const Image* icon = image();
    return icon ? uploader(icon->width, icon->height, icon->rgba.data()) : 0;
}

void draw(std::uintptr_t texture, float size) {
    if (texture) {
        ImGui::Image(reinterpret_cast<ImTextureID>(texture), ImVec2(size, size));
        return;
    }
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size, p.y + size), IM_COL32(60, 110, 200, 255),
                                              size * 0.22f);
    // AddRectFilled only paints; this item takes up the space, so the layout is the same with and
    // without a texture.
    ImGui::Dummy(ImVec2(size, size));
}

}  // namespace app_icon
