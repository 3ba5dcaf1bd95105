// The application icon as a texture of the GUI toolkit, for the start page
// and the About window. The window framework supplies the uploader; frames
// without a window (tests) have none and get no texture.
#pragma once
#include <cstdint>

namespace app_icon {

using Uploader = std::uintptr_t (*)(int width, int height, const unsigned char* rgba);
using Releaser = void (*)(std::uintptr_t texture);
void set_uploader(Uploader u, Releaser r);
// Gives a texture of make_texture back (0 is ignored).
void release(std::uintptr_t texture);
// A new texture of the icon (scaled down to 256 pixels), or 0 without an uploader.
std::uintptr_t make_texture();
// Draws the icon image (or, with no texture, a rounded tile) at the cursor.
void draw(std::uintptr_t texture, float size);

}  // namespace app_icon
