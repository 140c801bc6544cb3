// desktop_icon SIZE OUTPUT.png
//
// Writes the program's icon resource ICON_1, decoded by the platform as the
// program shows it, as a SIZE x SIZE PNG with transparency for the desktop
// entry. The 32 x 32 picture is scaled by taking for every pixel the one
// under its top left corner, never by blending: 64, 128 and 256 repeat
// each pixel 2, 4 or 8 times, 48 repeats every second one, 16 keeps every
// second one, and the edges stay as sharp as the icon's own. Run by the
// build; not installed.
#include "w16/resources.h"

#include "w16/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "Usage: desktop_icon SIZE OUTPUT.png (SIZE from 1 to 1024)\n");
        return 2;
    }
    const w16::res::Icon* icon = w16::res::FindIcon("ICON_1");
    w16::res::IconPixels pixels;
    if (icon == nullptr || !w16::res::DecodeIcon(*icon, 32, 32, pixels)) {
        std::fprintf(stderr, "desktop_icon: ICON_1 cannot be decoded\n");
        return 1;
    }
    std::vector<uint8_t> rgba(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::size_t from = std::size_t(y * pixels.height / size) * pixels.width +
                               std::size_t(x * pixels.width / size);
            uint8_t* to = &rgba[(std::size_t(y) * size + x) * 4];
            COLORREF c = pixels.colour[from];
            to[0] = GetRValue(c);
            to[1] = GetGValue(c);
            to[2] = GetBValue(c);
            // Where the mask is set the screen shows through.
            to[3] = pixels.mask[from] ? 0 : 255;
        }
    }
    w16::PngRows picture;
    picture.width = picture.height = size;
    picture.colours = w16::PngColours::Rgba;
    picture.row = [&](int y, uint8_t* out) {
        std::memcpy(out, &rgba[std::size_t(y) * size * 4], std::size_t(size) * 4);
        return true;
    };
    std::string why;
    if (!w16::WritePng(argv[2], picture, why)) {
        std::fprintf(stderr, "desktop_icon: %s cannot be written: %s\n", argv[2], why.c_str());
        return 1;
    }
    return 0;
}
