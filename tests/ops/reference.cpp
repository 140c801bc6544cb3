#include "tests/ops/reference.h"

#include <algorithm>
#include <functional>

namespace difftest {

Picture BlankPicture(int32_t width, int32_t height, int32_t bpp) {
    Picture p;
    p.width = width;
    p.height = height;
    p.bpp = bpp;
    p.bytes.assign(size_t(p.Stride()) * size_t(height), 0);
    return p;
}

namespace {

uint8_t Clamp(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Every byte of the rows, fill bytes included, through f.
Picture MapEveryByte(Picture p, const std::function<uint8_t(uint8_t)>& f) {
    for (uint8_t& b : p.bytes)
        b = f(b);
    return p;
}

// Pixel (r, c) of the result is pixel source(r, c) of the picture.
Picture MovePixels(const Picture& p, int32_t width, int32_t height,
                   const std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)>& source) {
    Picture out = BlankPicture(width, height, p.bpp);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const auto [sr, sc] = source(r, c);
            for (int32_t k = 0; k < p.bpp; ++k)
                out.At(r, c, k) = p.At(sr, sc, k);
        }
    return out;
}

// Moved pixels over the picture, whose fill bytes stay.
Picture InPlace(const Picture& p, const Picture& moved) {
    Picture out = p;
    for (int32_t r = 0; r < p.height; ++r)
        for (int32_t c = 0; c < p.width; ++c)
            for (int32_t k = 0; k < p.bpp; ++k)
                out.At(r, c, k) = moved.At(r, c, k);
    return out;
}

} // namespace

Picture NegativeReference(const Picture& p) {
    return MapEveryByte(p, [](uint8_t b) { return uint8_t(255 - b); });
}

Picture BrightnessReference(const Picture& p, int16_t amount) {
    return MapEveryByte(p, [amount](uint8_t b) { return Clamp(int32_t(b) + amount); });
}

// ((b - 128) * f) div 65536 + 128 with f = 8388608 div (128 - amount), both
// truncating toward zero, as a 16-bit value; amount 128 is taken as 127.
Picture ContrastReference(const Picture& p, int16_t amount) {
    int32_t d = int16_t(128 - amount);
    if (d == 0)
        d = 1;
    const int32_t f = 8388608 / d;
    return MapEveryByte(
        p, [f](uint8_t b) { return Clamp(int16_t(((int32_t(b) - 128) * f) / 65536 + 128)); });
}

Picture GrayscaleReference(const Picture& p) {
    if (p.bpp == 1)
        return MapEveryByte(p, [&p](uint8_t b) {
            const PALETTEENTRY& e = p.palette[b];
            return uint8_t((int32_t(e.peRed) + e.peGreen + e.peBlue) / 3);
        });
    Picture gray = BlankPicture(p.width, p.height, 1);
    for (int32_t r = 0; r < p.height; ++r)
        for (int32_t c = 0; c < p.width; ++c)
            gray.At(r, c, 0) =
                uint8_t((int32_t(p.At(r, c, 0)) + p.At(r, c, 1) + p.At(r, c, 2)) / 3);
    return gray;
}

// Upside down: whole rows, fill bytes included, change places.
Picture FlipReference(const Picture& p) {
    Picture out = p;
    const size_t S = size_t(p.Stride());
    for (int32_t r = 0; r < p.height; ++r)
        std::copy_n(p.bytes.begin() + ptrdiff_t(size_t(p.height - 1 - r) * S), S,
                    out.bytes.begin() + ptrdiff_t(size_t(r) * S));
    return out;
}

Picture MirrorLeftRightReference(const Picture& p) {
    return InPlace(p, MovePixels(p, p.width, p.height, [&p](int32_t r, int32_t c) {
                       return std::pair{r, p.width - 1 - c};
                   }));
}

Picture HalfTurnReference(const Picture& p) {
    return InPlace(p, MovePixels(p, p.width, p.height, [&p](int32_t r, int32_t c) {
                       return std::pair{p.height - 1 - r, p.width - 1 - c};
                   }));
}

// Old (r, c) goes to new row width - 1 - c, column r.
Picture ClockwiseReference(const Picture& p) {
    return MovePixels(p, p.height, p.width, [&p](int32_t r, int32_t c) {
        return std::pair{c, p.width - 1 - r};
    });
}

// Old (r, c) goes to new row c, column height - 1 - r.
Picture CounterClockwiseReference(const Picture& p) {
    return MovePixels(p, p.height, p.width, [&p](int32_t r, int32_t c) {
        return std::pair{p.height - 1 - c, r};
    });
}

// The coefficient in row i, column j of the kernel as listed (row 0 at the
// top of the screen) weighs the pixel j - 2 columns right of the target and
// i - 2 rows below it on the screen, which is i - 2 rows lower in memory
// (rows are stored bottom-up). Outside the pixels whose window fits, and in
// the fill bytes, the cleared block's 0 stays; a kernel without a non-zero
// coefficient computes nothing and leaves the whole block 0.
Picture ConvolveReference(const Picture& p, const int16_t* kernel, int16_t divisor,
                          int16_t offset) {
    if (p.width < 5 || p.height < 5)
        return p;
    Picture out = BlankPicture(p.width, p.height, p.bpp);
    if (std::all_of(kernel, kernel + 25, [](int16_t k) { return k == 0; }))
        return out;
    for (int32_t y = 2; y + 2 < p.height; ++y)
        for (int32_t x = 2; x + 2 < p.width; ++x)
            for (int32_t k = 0; k < p.bpp; ++k) {
                int32_t sum = 0;
                for (int32_t i = 0; i < 5; ++i)
                    for (int32_t j = 0; j < 5; ++j)
                        sum += int32_t(kernel[i * 5 + j]) * p.At(y + 2 - i, x + j - 2, k);
                const int32_t q = sum / divisor + offset;
                out.At(y, x, k) = q < 0 ? 0 : Clamp(q);
            }
    return out;
}

Picture MedianReference(const Picture& p) {
    if (p.width < 3 || p.height < 3)
        return p;
    Picture out = BlankPicture(p.width, p.height, p.bpp);
    for (int32_t y = 1; y + 1 < p.height; ++y)
        for (int32_t x = 1; x + 1 < p.width; ++x)
            for (int32_t k = 0; k < p.bpp; ++k) {
                uint8_t v[5] = {p.At(y - 1, x, k), p.At(y, x - 1, k), p.At(y, x, k),
                                p.At(y, x + 1, k), p.At(y + 1, x, k)};
                std::sort(v, v + 5);
                out.At(y, x, k) = v[2];
            }
    return out;
}

} // namespace difftest
