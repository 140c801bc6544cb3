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

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool WriteRgbaPng(const char* path, int width, int height, const std::vector<png_byte>& rgba) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, &rgba[std::size_t(y) * width * 4]);
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

} // namespace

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
    std::vector<png_byte> rgba(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::size_t from = std::size_t(y * pixels.height / size) * pixels.width +
                               std::size_t(x * pixels.width / size);
            png_byte* to = &rgba[(std::size_t(y) * size + x) * 4];
            COLORREF c = pixels.colour[from];
            to[0] = GetRValue(c);
            to[1] = GetGValue(c);
            to[2] = GetBValue(c);
            // Where the mask is set the screen shows through.
            to[3] = pixels.mask[from] ? 0 : 255;
        }
    }
    if (!WriteRgbaPng(argv[2], size, size, rgba)) {
        std::fprintf(stderr, "desktop_icon: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
