// The application icon as a texture of the GUI toolkit, for the start page
// and the About window. The window framework supplies the uploader; frames
// without a window (tests) have none and get no texture.
#pragma once
#include <cstdint>
#include <vector>

namespace app_icon {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // straight alpha
};
// The built-in icon, decoded once and scaled down to 256 pixels (the
// largest it is shown at); null when the compiled-in PNG is damaged.
const Image* image();
// Starts the decoding on a thread of its own, so that it runs while the
// window opens and image() finds it done.
void prepare();

using Uploader = std::uintptr_t (*)(int width, int height, const unsigned char* rgba);
using Releaser = void (*)(std::uintptr_t texture);
void set_uploader(Uploader u, Releaser r);
// Gives a texture of make_texture back (0 is ignored).
void release(std::uintptr_t texture);
// A new texture of image(), or 0 without an uploader.
std::uintptr_t make_texture();
// Draws the icon image (or, with no texture, a rounded tile) at the cursor.
void draw(std::uintptr_t texture, float size);

}  // namespace app_icon
