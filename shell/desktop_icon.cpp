// desktop_icon OUTPUT.png
//
// Writes the program's icon resource ICON_1, decoded by the platform as the
// program shows it, as a 32 x 32 PNG with transparency for the desktop
// entry. Run by the build; not installed.
#include "w16/resources.h"

#include <png.h>

#include <cstdio>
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
    if (argc != 2) {
        std::fprintf(stderr, "Usage: desktop_icon OUTPUT.png\n");
        return 2;
    }
    const w16::res::Icon* icon = w16::res::FindIcon("ICON_1");
    w16::res::IconPixels pixels;
    if (icon == nullptr || !w16::res::DecodeIcon(*icon, 32, 32, pixels)) {
        std::fprintf(stderr, "desktop_icon: ICON_1 cannot be decoded\n");
        return 1;
    }
    std::vector<png_byte> rgba(std::size_t(pixels.width) * pixels.height * 4);
    for (std::size_t i = 0; i < pixels.colour.size(); ++i) {
        COLORREF c = pixels.colour[i];
        rgba[4 * i] = GetRValue(c);
        rgba[4 * i + 1] = GetGValue(c);
        rgba[4 * i + 2] = GetBValue(c);
        // Where the mask is set the screen shows through.
        rgba[4 * i + 3] = pixels.mask[i] ? 0 : 255;
    }
    if (!WriteRgbaPng(argv[1], pixels.width, pixels.height, rgba)) {
        std::fprintf(stderr, "desktop_icon: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
